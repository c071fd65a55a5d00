#include "ui/keyring.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace dovra::Keyring {

namespace {

const QString Service = QStringLiteral("DovraBook2012");

QString keyOf(const QString &book)
{
    const QFileInfo info(book);
    const QString real = info.canonicalFilePath();
    return QStringLiteral("账本密码 ") + (real.isEmpty() ? info.absoluteFilePath() : real);
}

// Runs a job to its end; a keyring that does not answer within a few seconds counts as none.
Result run(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(8000, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished)
        return Result::NoKeyring;
    switch (job.error()) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        return Result::Done;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return Result::NoKeyring;
    default:
        return Result::Failed;
    }
}

} // namespace

std::optional<QString> passphraseOf(const QString &book)
{
    QKeychain::ReadPasswordJob job(Service);
    job.setKey(keyOf(book));
    if (run(job) != Result::Done || job.error() != QKeychain::NoError || job.textData().isEmpty())
        return std::nullopt;
    return job.textData();
}

Result remember(const QString &book, const QString &passphrase)
{
    QKeychain::WritePasswordJob job(Service);
    job.setKey(keyOf(book));
    job.setTextData(passphrase);
    return run(job);
}

Result forget(const QString &book)
{
    QKeychain::DeletePasswordJob job(Service);
    job.setKey(keyOf(book));
    return run(job);
}

} // namespace dovra::Keyring
