#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

class QWidget;

namespace dovra {

// Every message box of the program goes through here, so tests can answer and record them.
class MessageBoxes
{
public:
    enum class Icon { None, Question, Error, Warning, Information };
    enum class Buttons { Ok, OkCancel };
    static inline const QString SystemCaption = QStringLiteral("系统提示");

    virtual ~MessageBoxes() = default;

    // Shows a box; true when the user chose OK.
    virtual bool show(const QString &caption, const QString &text, Icon icon, Buttons buttons);

    // A question: caption 系统提示, question icon, OK and Cancel; true only on OK.
    static bool question(const QString &text);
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
    void setNextAnswer(bool ok) { answers.push_back(ok); }
    QStringList texts() const;

    std::vector<Shown> shown;
    std::deque<bool> answers;
};

} // namespace dovra
