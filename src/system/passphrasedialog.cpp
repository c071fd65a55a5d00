/*
 * Builds the dialog for the book's passphrase and carries out the change. The constructor reads
 * once whether the book has a passphrase, and that fixes the captions, the fields shown and the
 * checks made later. Button1Click goes from checks to confirmation, then has changeBookKey write
 * the book, makes the new key current and reopens the book through x_Data. The keyring and the
 * closing messages follow only after the reopening has succeeded.
 */
#include "system/passphrasedialog.h"

#include "core/bookkey.h"
#include "core/datamodule.h"
#include "core/programsettings.h"
#include "ui/busycursor.h"
#include "ui/guard.h"
#include "ui/keyring.h"
#include "ui/messageboxes.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace dovra {

Tf_passphrase::Tf_passphrase(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("f_passphrase"));
    setWindowTitle(QStringLiteral("账本密码"));
    // Kept for the life of the dialog; Button1Click relies on it to decide whether Edit1 must
    // match and whether an empty new passphrase is allowed.
    m_hasPassphrase = currentBookKey().isPassphrase();
    auto *about = new QLabel(QStringLiteral("账本密码加密整个账本文件（fmy.dll）和以后做的备份：没有它，复制走的文件谁也打不开。"
                                            "程序开着并已登录时，它保护不了什么。\n"
                                            "忘记账本密码又没有恢复码，账本就再也打不开，谁也无法帮你找回。"),
                             this);
    about->setWordWrap(true);
    const auto secretField = [this](const char *name, const QString &accessible) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setEchoMode(QLineEdit::Password);
        edit->setAccessibleName(accessible);
        // One limit for all three fields: an overlong text is cut at the same length in each, so
        // the repeated entry can still match.
        edit->setMaxLength(200);
        return edit;
    };
    Edit1 = secretField("Edit1", QStringLiteral("当前账本密码"));
    Edit2 = secretField("Edit2", QStringLiteral("新账本密码"));
    Edit3 = secretField("Edit3", QStringLiteral("再输入一次"));
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    CheckBox1 = new QCheckBox(m_hasPassphrase ? QStringLiteral("生成新的恢复码（原来的恢复码作废）(&R)") : QStringLiteral("生成恢复码（只显示一次，请抄下）(&R)"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // Ticked when there is no recovery code to keep: the book has no passphrase, or its note is
    // missing or holds no public key. Otherwise it starts unticked, so that a plain change of
    // passphrase leaves the existing code valid.
    CheckBox1->setChecked(!m_hasPassphrase || !readPassphraseNote(programSettings().dataFile()).value_or(PassphraseNote{}).publicKey.size());
    auto *form = new QFormLayout;
    const auto row = [&](const QString &caption, QWidget *field) {
        auto *label = new QLabel(caption, this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    // Edit1 exists in both cases, as Button1Click reads its text regardless; without a passphrase
    // it is merely hidden and gets no row.
    if (m_hasPassphrase)
        row(QStringLiteral("当前账本密码(&C)："), Edit1);
    else
        Edit1->hide();
    row(QStringLiteral("新账本密码(&N)："), Edit2);
    row(QStringLiteral("再输入一次(&A)："), Edit3);
    form->addRow(QString(), Label4);
    auto *hint = new QLabel(m_hasPassphrase ? QStringLiteral("新账本密码留空：取消账本密码，账本回到程序自带的密钥。")
                                            : QStringLiteral("至少 %1 个字符；长一些的一句话比短而复杂的更好记也更安全。").arg(ShortestPassphrase),
                            this);
    hint->setWordWrap(true);
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, guarded(this, &Tf_passphrase::Button1Click));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Edit2, &QLineEdit::textChanged, this, [this] { Edit2Change(); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(about);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(CheckBox1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    setFixedWidth(460);
    // Sets the strength label for the still empty field, which leaves it blank.
    Edit2Change();
    (m_hasPassphrase ? Edit1 : Edit2)->setFocus();
}

void Tf_passphrase::Edit2Change()
{
    const QString phrase = Edit2->text();
    Label4->setText(phrase.isEmpty() ? QString() : QStringLiteral("强度：%1").arg(passphraseStrength(phrase)));
}

// The order of the checks matters, since an empty new passphrase has two meanings: refused for a
// book without one, removal for a book that has one. Each refusal returns before anything is
// written and leaves the dialog open.
void Tf_passphrase::Button1Click()
{
    const QString current = Edit1->text(), phrase = Edit2->text(), again = Edit3->text();
    // Returns nothing, so "return refuse(...)" shows the message, selects the field's text and
    // leaves the method in one statement.
    const auto refuse = [](const QString &text, QLineEdit *field) {
        MessageBoxes::error(text);
        field->setFocus();
        field->selectAll();
    };
    if (m_hasPassphrase && current != currentBookKey().secret)
        return refuse(QStringLiteral("当前账本密码不正确。"), Edit1);
    if (phrase.isEmpty() && !m_hasPassphrase)
        return refuse(QStringLiteral("请输入新账本密码。"), Edit2);
    // The length applies only to a text that was typed; an empty one that got this far is a
    // removal.
    if (!phrase.isEmpty() && phrase.size() < ShortestPassphrase)
        return refuse(QStringLiteral("新账本密码至少要 %1 个字符。").arg(ShortestPassphrase), Edit2);
    // This holds for a removal too: Edit3 must then be empty as well.
    if (phrase != again)
        return refuse(QStringLiteral("两次输入的新账本密码不一样，请在“再输入一次”中重新输入。"), Edit3);
    const bool removing = phrase.isEmpty();
    if (!removing && phrase == currentBookKey().secret)
        return refuse(QStringLiteral("新账本密码和当前账本密码一样。"), Edit2);
    // A removal ignores the check box, whatever its state.
    const bool newCode = !removing && CheckBox1->isChecked();
    const QString question =
        removing ? QStringLiteral("取消账本密码后，账本文件和以后的备份只用程序自带的密钥加密，拿到文件的人就能读出账目。是否确定取消账本密码？")
                 : QStringLiteral("设置后，每次打开账本都要输入这个账本密码。忘记账本密码又没有恢复码，账本就再也打不开，谁也无法帮你找回。\n"
                                  "是否确定使用新的账本密码？");
    if (!MessageBoxes::riskyQuestion(question))
        return;

    const QString book = programSettings().dataFile();
    // Removing does not leave the book without a key: it goes back to the program's own, built
    // from databasePassword.
    const BookKey to = removing ? BookKey(programSettings().databasePassword) : BookKey::passphrase(phrase);
    // Fetched before setCurrentBookKey below replaces it.
    const BookKey from = currentBookKey();
    std::optional<RecoveryCode> code;
    try {
        // Declared inside the try block so that the busy cursor has ended before the handler shows
        // its message.
        BusyCursor busy;
        // Three cases: a removal passes None, a ticked box New, and an unticked one Keep. If this
        // throws BookKeyError, the current key has not been switched yet.
        code = changeBookKey(x_Data->ADOConnection1, book, to, removing ? Recovery::None : newCode ? Recovery::New : Recovery::Keep);
    } catch (const BookKeyError &e) {
        MessageBoxes::error(e.message());
        return;
    }
    // The connection still reads the file as it was: the book is opened again under its new key.
    setCurrentBookKey(to);
    {
        BusyCursor busy;
        if (!x_Data->DataModuleCreate(Tx_Data::Checks::Later)) {
            setCurrentBookKey(from);
            MessageBoxes::defaultError(x_Data->OpenError.isEmpty() ? QStringLiteral("账本无法用新的账本密码打开。") : x_Data->OpenError);
            return;
        }
    }
    // A passphrase kept in the keyring is kept as it is now.
    if (Keyring::heldThisRun()) {
        // Reached only when the keyring was in use in this run: a removal forgets the entry for
        // this book, a change stores the new phrase under the same path.
        if (removing)
            Keyring::forget(book);
        else
            Keyring::remember(book, phrase, qApp, {});
    }
    // The value is set only if changeBookKey returned a code; otherwise just the closing message
    // appears.
    if (code)
        MessageBoxes::notice(QStringLiteral("请把下面的恢复码抄下来或打印出来，和账本分开放在安全的地方。它只显示这一次；"
                                            "忘记账本密码时，在登录窗口点“忘记账本密码？”输入它。\n\n%1")
                                 .arg(code->text));
    MessageBoxes::notice(removing ? QStringLiteral("账本密码已取消。以前用账本密码做的备份，还原时仍要输入做备份时的账本密码。")
                                  : QStringLiteral("账本密码已设置，以后做的备份也用它加密。以前做的备份仍用原来的密码：还原它们时会要求输入做备份时的账本密码。"));
    accept();
}

} // namespace dovra
