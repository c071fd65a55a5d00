/*
 * Runs the open and save dialogs behind one replaceable service. The static calls go through
 * instance(), which picks either a substitute set by setInstance or the built-in object, and the
 * virtual methods then show a QFileDialog or take a scripted answer. Choosing a file does not move
 * the starting folder; that changes only through remember(), so a caller reports a path once its
 * reading or writing has worked.
 */
#include "ui/filedialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace dovra {

namespace {
FileDialogs *g_instance = nullptr;
// Where the last file was really read or written; the first dialog opens in the home folder, not
// wherever the program happened to be started.
QString g_lastFolder;

FileDialogs::Choice runDialog(const QString &caption, const QStringList &filters, bool save,
                              const QString &folder = QString())
{
    QFileDialog dialog(QApplication::activeWindow(), caption);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(filters);
    // A given folder counts only if it is an existing directory; otherwise the last remembered
    // folder is used, and the home folder while none is remembered.
    dialog.setDirectory(!folder.isEmpty() && QFileInfo(folder).isDir() ? folder
                        : g_lastFolder.isEmpty()                       ? QDir::homePath()
                                                                       : g_lastFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return {dialog.selectedFiles().constFirst(), dialog.selectedNameFilter()};
}
} // namespace

FileDialogs::Choice FileDialogs::saveFile(const QString &caption, const QStringList &filters)
{
    return runDialog(caption, filters, true);
}

FileDialogs::Choice FileDialogs::openFile(const QString &caption, const QStringList &filters, const QString &folder)
{
    return runDialog(caption, filters, false, folder);
}

FileDialogs::Choice FileDialogs::getSaveFile(const QString &caption, const QStringList &filters)
{
    return instance().saveFile(caption, filters);
}

FileDialogs::Choice FileDialogs::getOpenFile(const QString &caption, const QStringList &filters, const QString &folder)
{
    return instance().openFile(caption, filters, folder);
}

void FileDialogs::remember(const QString &path)
{
    // The path is made absolute now, so a relative one keeps its meaning if the working directory
    // changes later.
    g_lastFolder = QFileInfo(path).absolutePath();
}

QString FileDialogs::lastFolder()
{
    return g_lastFolder;
}

FileDialogs &FileDialogs::instance()
{
    static FileDialogs real;
    return g_instance ? *g_instance : real;
}

void FileDialogs::setInstance(FileDialogs *dialogs)
{
    g_instance = dialogs;
}

FileDialogs::Choice ScriptedFileDialogs::openFile(const QString &caption, const QStringList &filters, const QString &folder)
{
    // saveFile records the question and takes the answer; the entry it has just added is the last
    // one, so the folder is filled in there.
    const Choice c = saveFile(caption, filters);
    asked.back().folder = folder;
    return c;
}

FileDialogs::Choice ScriptedFileDialogs::saveFile(const QString &caption, const QStringList &filters)
{
    asked.push_back({caption, filters, QString()});
    if (answers.empty())
        return {};
    Choice c = answers.front();
    answers.pop_front();
    return c;
}

} // namespace dovra
