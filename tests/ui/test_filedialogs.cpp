#include "ui/filedialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QDialog>
#include <QTest>

using namespace dovra;

namespace {
// Answers the next real file dialog with `file` (nothing: cancel), noting the folder it opened in.
void answerNextDialog(const QString &file, QString *openedIn)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [=] {
        QFileDialog *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                dialog = d;
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        *openedIn = dialog->directory().absolutePath();
        if (file.isEmpty()) {
            dialog->reject();
        } else {
            // Typed into the name box, as a user would; the whole path picks the folder too.
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(file);
            static_cast<QDialog *>(dialog)->accept(); // as 打开 or 保存
        }
    });
    poll->start(20);
}

QString touch(const QTemporaryDir &dir, const QString &name)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    return QFileInfo(f.fileName()).absoluteFilePath();
}

QString folderOf(const QTemporaryDir &dir)
{
    return QFileInfo(dir.path()).absoluteFilePath();
}
} // namespace

class TestFileDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Choosing a file in a dialog is not remembering it: the next dialog still opens where the
    // last file was really read or written (at first the home folder), until the caller says its
    // file was used.
    void onlyUsedFilesAreRemembered()
    {
        QTemporaryDir chosen, used;
        const QString file = touch(chosen, QStringLiteral("bill.csv"));
        QString openedIn;

        answerNextDialog(file, &openedIn);
        QCOMPARE(FileDialogs::getOpenFile(QStringLiteral("选择账单文件"), {QStringLiteral("所有文件 (*)")}).fileName, file);
        QCOMPARE(openedIn, QDir::homePath());
        QCOMPARE(FileDialogs::lastFolder(), QString());

        answerNextDialog(chosen.filePath(QStringLiteral("out.xls")), &openedIn);
        QVERIFY(!FileDialogs::getSaveFile(QStringLiteral("导出Excel"), {QStringLiteral("Excel表格 (.xls)")}).fileName.isEmpty());
        QCOMPARE(openedIn, QDir::homePath()); // not where the file was only chosen

        FileDialogs::remember(touch(used, QStringLiteral("backup.bak")));
        QCOMPARE(FileDialogs::lastFolder(), folderOf(used));
        answerNextDialog(QString(), &openedIn);
        QVERIFY(FileDialogs::getSaveFile(QStringLiteral("数据库备份"), {QStringLiteral("bak (.bak)")}).fileName.isEmpty());
        QCOMPARE(openedIn, folderOf(used));

        // A folder given to an open dialog wins; choosing there remembers nothing either.
        answerNextDialog(file, &openedIn);
        QCOMPARE(FileDialogs::getOpenFile(QStringLiteral("数据库还原"), {QStringLiteral("所有文件 (*)")}, chosen.path()).fileName, file);
        QCOMPARE(openedIn, folderOf(chosen));
        QCOMPARE(FileDialogs::lastFolder(), folderOf(used));
    }
};

QTEST_MAIN(TestFileDialogs)
#include "test_filedialogs.moc"
