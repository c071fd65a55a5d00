#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace dovra {

// Every message box of the program goes through here, so tests can answer and record them.
class MessageBoxes
{
public:
    enum class Icon { None, Question, Error, Warning, Information };
    enum class Buttons { Ok, OkCancel, CancelFirst, SaveDiscardCancel }; // CancelFirst: OK and Cancel, Cancel the default
    // What the user said to "save these edits?"
    enum class Choice { Save, Discard, Cancel };
    // What the user said to a delete that takes entries: move them to `target` first, let them
    // go too, or keep everything.
    struct MoveChoice
    {
        enum What { Cancel, Delete, Move } what = Cancel;
        qint64 target = 0;
    };
    // A place the entries may go: its id and its name.
    struct Target
    {
        qint64 id = 0;
        QString name;
    };
    static inline const QString SystemCaption = QStringLiteral("系统提示");

    virtual ~MessageBoxes() = default;

    // Shows a box; true when the user chose OK.
    virtual bool show(const QString &caption, const QString &text, Icon icon, Buttons buttons);
    // Shows a box with 保存, 不保存 and 取消 (Escape: 取消).
    virtual Choice choose(const QString &caption, const QString &text);
    // Shows `text` with a list of `targets` (移到) and 移过去再删除 / 连同收支一起删除 / 取消, 取消 the
    // default and Escape.
    virtual MoveChoice chooseMove(const QString &caption, const QString &text, const std::vector<Target> &targets);
    // Asks for a secret (shown as dots) in a box with `text` and a field captioned `field`;
    // nothing on 取消 or Escape.
    virtual std::optional<QString> askSecret(const QString &caption, const QString &text, const QString &field);

    // A question: caption 系统提示, question icon, OK and Cancel; true only on OK.
    static bool question(const QString &text);
    // The same for a question whose OK loses data (a delete that takes entries with it): Cancel
    // is the default button, so Return keeps everything.
    static bool riskyQuestion(const QString &text);
    // Whether to save pending edits: caption 系统提示, question icon, 保存 / 不保存 / 取消.
    static Choice saveQuestion(const QString &text);
    // A delete that takes entries: caption 系统提示, the entries moved first, deleted, or nothing.
    static MoveChoice moveQuestion(const QString &text, const std::vector<Target> &targets);
    // A passphrase asked for: caption 系统提示.
    static std::optional<QString> secret(const QString &text, const QString &field);
    // An input error: caption 系统提示, error icon, OK.
    static void error(const QString &text);
    // A plain notice captioned with the application title.
    static void notice(const QString &text);
    // The application's default error box for an error nobody handled.
    static void defaultError(const QString &text);

    static MessageBoxes &instance();
    // Replaces the service (tests); nullptr restores the real boxes. Not owned.
    static void setInstance(MessageBoxes *boxes);
};

// Test double: answers from a queue (OK when empty) and records what was shown.
class RecordingMessageBoxes : public MessageBoxes
{
public:
    struct Shown
    {
        QString caption;
        QString text;
        Icon icon;
        Buttons buttons;
    };

    RecordingMessageBoxes() { setInstance(this); }
    ~RecordingMessageBoxes() override { setInstance(nullptr); }

    bool show(const QString &caption, const QString &text, Icon icon, Buttons buttons) override;
    // Answered from `choices` (保存 when empty), recorded in `shown` like the other boxes.
    Choice choose(const QString &caption, const QString &text) override;
    // Answered from `moves`, else from `answers` (OK: the entries go too; Cancel), else as OK.
    MoveChoice chooseMove(const QString &caption, const QString &text, const std::vector<Target> &targets) override;
    void setNextMove(MoveChoice m) { moves.push_back(m); }
    // Answered from `secrets` (取消 when empty), recorded in `shown`.
    std::optional<QString> askSecret(const QString &caption, const QString &text, const QString &field) override;
    std::deque<std::optional<QString>> secrets;
    void setNextAnswer(bool ok) { answers.push_back(ok); }
    void setNextChoice(Choice c) { choices.push_back(c); }
    QStringList texts() const;

    std::vector<Shown> shown;
    std::deque<bool> answers;
    std::deque<Choice> choices;
    std::deque<MoveChoice> moves;
    std::vector<std::vector<Target>> offered; // the targets each move question listed
};

} // namespace dovra
