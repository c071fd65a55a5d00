#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

class QWidget;

namespace dovra {

// Every file dialog of the program goes through here, so tests can answer and record them.
class FileDialogs
{
public:
    // What the user chose: an empty name when the dialog was cancelled.
    struct Choice
    {
        QString fileName;
        QString filter; // the filter that was selected
    };

    virtual ~FileDialogs() = default;

    // A save dialog with these filters ("Excel表格 (.xls)"). It does not ask before replacing a
    // file: the caller decides which name is really written and asks itself.
    virtual Choice saveFile(const QString &caption, const QStringList &filters);
    // An open dialog for an existing file, in `folder` when one is given (else where the last
    // file was chosen).
    virtual Choice openFile(const QString &caption, const QStringList &filters, const QString &folder = QString());

    static Choice getSaveFile(const QString &caption, const QStringList &filters);
    static Choice getOpenFile(const QString &caption, const QStringList &filters, const QString &folder = QString());

    // The file at `path` was really read or written: the next dialog not told otherwise opens in
    // its folder. Choosing a file is not enough, since reading or writing it may still fail.
    static void remember(const QString &path);
    // Where the next dialog not told otherwise opens; empty for the home folder.
    static QString lastFolder();

    static FileDialogs &instance();
    // Replaces the service (tests); nullptr restores the real dialogs. Not owned.
    static void setInstance(FileDialogs *dialogs);
};

// Test double: answers from a queue (cancel when empty) and records what was asked.
class ScriptedFileDialogs : public FileDialogs
{
public:
    struct Asked
    {
        QString caption;
        QStringList filters;
        QString folder; // the folder an open dialog was asked to start in
    };

    ScriptedFileDialogs() { setInstance(this); }
    ~ScriptedFileDialogs() override { setInstance(nullptr); }

    Choice saveFile(const QString &caption, const QStringList &filters) override;
    Choice openFile(const QString &caption, const QStringList &filters, const QString &folder = QString()) override;
    void answer(const QString &fileName, const QString &filter) { answers.push_back({fileName, filter}); }

    std::vector<Asked> asked;
    std::deque<Choice> answers;
};

} // namespace dovra
