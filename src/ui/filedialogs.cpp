#include "ui/filedialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace dovra {

namespace {
FileDialogs *g_instance = nullptr;
// Where the last file was chosen; the first dialog opens in the home folder, not wherever the
// program happened to be started.
QString g_lastFolder;
}

FileDialogs::Choice FileDialogs::saveFile(const QString &caption, const QStringList &filters)
{
    QFileDialog dialog(QApplication::activeWindow(), caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(filters);
    dialog.setDirectory(g_lastFolder.isEmpty() ? QDir::homePath() : g_lastFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    g_lastFolder = dialog.directory().absolutePath();
    return {dialog.selectedFiles().constFirst(), dialog.selectedNameFilter()};
}

FileDialogs::Choice FileDialogs::getSaveFile(const QString &caption, const QStringList &filters)
{
    return instance().saveFile(caption, filters);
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

FileDialogs::Choice ScriptedFileDialogs::saveFile(const QString &caption, const QStringList &filters)
{
    asked.push_back({caption, filters});
    if (answers.empty())
        return {};
    Choice c = answers.front();
    answers.pop_front();
    return c;
}

} // namespace dovra
