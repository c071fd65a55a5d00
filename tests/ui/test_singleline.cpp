// One-line fields keep what is pasted into them on one line, wherever the box is: a page's field,
// a list's cell editor, a dialog.
#include "accounts/accountspage.h"
#include "core/clock.h"
#include "db/batchmodel.h"
#include "fixtures/fixture.h"
#include "records/entrypage.h"
#include "ui/footergrid.h"
#include "ui/messageboxes.h"
#include "ui/singleline.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace dovra;

namespace {
// Selects everything before pasting, so the field ends up with the pasted text alone. The
// clipboard is shared by the whole program and keeps the text afterwards.
void paste(QLineEdit *edit, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}
} // namespace

class TestSingleLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test, so the fields made later, including those inside pages and
    // cell editors, come under it without a call of their own.
    void initTestCase() { installSingleLineFields(); }
    // Runs after each test and data row, also when a check failed midway, so the time set in
    // pastedRemarkIsStoredOnOneLine does not stay for the next test.
    void cleanup() { Clock::setFixed(QDateTime()); }

    // One space per break or tab, with no merging or trimming: two line feeds give two spaces and
    // a trailing one leaves a space. Only CR LF shrinks, from two characters to one.
    void breaksAndTabsBecomeSpaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("LF and TAB") << "line1\nline2\tTAB" << "line1 line2 TAB";
        QTest::newRow("CR LF is one break") << "a\r\nb" << "a b";
        QTest::newRow("CR alone") << "a\rb" << "a b";
        QTest::newRow("two breaks") << "a\n\nb" << "a  b";
        QTest::newRow("trailing break") << "午饭\n" << "午饭 ";
        QTest::newRow("nothing to do") << "早市 白菜" << "早市 白菜";
    }
    // The same result is expected three ways: from the function itself, from a paste and from
    // setText.
    void breaksAndTabsBecomeSpaces()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QCOMPARE(singleLine(text), stored);
        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        paste(&edit, text);
        QCOMPARE(edit.text(), stored);
        edit.setText(text); // set from code, as a form loads an older entry
        QCOMPARE(edit.text(), stored);
    }

    // A box that checks its own text keeps its own validator.
    void ownValidatorStays()
    {
        // The validator is set before the field is shown and compared by pointer afterwards, so a
        // replacement made on showing would be noticed.
        QLineEdit edit;
        auto *digits = new QIntValidator(0, 99, &edit);
        edit.setValidator(digits);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QCOMPARE(edit.validator(), digits);
    }

    // The remark pasted on the expense page is stored on one line.
    void pastedRemarkIsStoredOnOneLine()
    {
        Clock::setFixed(QDateTime(QDate(2024, 5, 20), QTime(10, 0)));
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        ShownPage<EntryPage> p(QStringLiteral("Z"));
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        p.get<QLineEdit>("Edit3")->setText(QStringLiteral("买菜"));
        p.get<QLineEdit>("Edit1")->setText(QStringLiteral("3"));
        paste(p.get<QLineEdit>("Edit2"), QStringLiteral("line1\nline2\tTAB"));
        QTest::mouseClick(p.get<QPushButton>("Button3"), Qt::LeftButton);
        // Reads the database, not the field. The query has no condition, so it relies on the new
        // entry being the only row in s_shouru.
        QCOMPARE(f.scalar(QStringLiteral("select s_other from s_shouru")).toString(), QStringLiteral("line1 line2 TAB"));
    }

    // A cell of an editable list: its editor is a one-line box too.
    void pastedCellIsStoredOnOneLine()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        ShownPage<Tf_zhanghu> p;
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        auto *grid = p.get<FooterGrid>("DBGridEh3");
        BatchModel &list = listIn(p.page, "DBGridEh3");
        // The column is looked up by field name, so the test does not depend on the order of
        // columns.
        const QModelIndex name = list.index(0, list.fieldIndex(QStringLiteral("z_name")));
        grid->view()->setCurrentIndex(name);
        grid->view()->edit(name);
        // The view creates the editor only when edit() succeeds; for a cell that cannot be edited
        // the pointer is null, which the next check reports.
        auto *editor = qobject_cast<QLineEdit *>(grid->view()->indexWidget(name));
        QVERIFY(editor);
        paste(editor, QStringLiteral("零钱\n包"));
        QCOMPARE(editor->text(), QStringLiteral("零钱 包"));
        // Tab commits the editor's text to the model. The database gets it only with
        // savePendingEdits, whose failure is reported with the recorded messages.
        QTest::keyClick(editor, Qt::Key_Tab);
        QCOMPARE(list.data(name).toString(), QStringLiteral("零钱 包"));
        QVERIFY2(p.page.savePendingEdits(), qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from z_zhanghu where z_name = '零钱 包'")).toInt(), 1);
    }
};

QTEST_MAIN(TestSingleLine)
#include "test_singleline.moc"
