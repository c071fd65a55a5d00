/*
 * Keeps the passphrase of each book in the system keyring through QtKeychain. read, remember and
 * forget each create a job and hand it to start(), which returns at once; the answer comes later
 * through the event loop, so the application object must exist. A successful read or write sets
 * the flag behind heldThisRun(), and forget clears it.
 */
#include "ui/keyring.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace dovra::Keyring {

namespace {

const QString Service = QStringLiteral("DovraBook2012");
constexpr int AnswerWithinMs = 8000;

QString keyOf(const QString &book)
{
    // The canonical path gives one key to a book reached through different links. It is empty for
    // a file that does not exist, hence the absolute path instead.
    const QFileInfo info(book);
    const QString real = info.canonicalFilePath();
    return QStringLiteral("账本密码 ") + (real.isEmpty() ? info.absoluteFilePath() : real);
}

Result resultOf(QKeychain::Error error)
{
    switch (error) {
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

// Starts `job` (owned by the application, deleted once finished) and calls `finished` once: with
// the job when it answered, with nullptr when it did not in time.
void start(QKeychain::Job *job, QObject *context, std::function<void(QKeychain::Job *)> finished)
{
    job->setAutoDelete(true);
    // Without a keyring the job must fail rather than store the passphrase unencrypted.
    job->setInsecureFallback(false);
    // Shared by the copies of `tell` in both connections below, so the first of answer and timeout
    // wins and the other is ignored.
    auto told = std::make_shared<bool>(false);
    QPointer<QObject> alive(context);
    // A null `alive` alone could mean no context or a destroyed one; only the latter suppresses
    // the callback.
    const bool wanted = context != nullptr;
    auto tell = [told, alive, wanted, finished](QKeychain::Job *answered) {
        if (*told)
            return;
        *told = true;
        if (!wanted || alive)
            finished(answered);
    };
    QObject::connect(job, &QKeychain::Job::finished, qApp, [tell](QKeychain::Job *j) { tell(j); });
    QTimer::singleShot(AnswerWithinMs, qApp, [tell] { tell(nullptr); });
    job->start();
}

} // namespace

void read(const QString &book, QObject *context, std::function<void(std::optional<QString>)> done)
{
    auto *job = new QKeychain::ReadPasswordJob(Service, qApp);
    job->setKey(keyOf(book));
    start(job, context, [done](QKeychain::Job *answered) {
        // A timeout passes nullptr, which the cast keeps, so it ends in nullopt just like an error
        // or an empty entry.
        auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(answered);
        if (read && read->error() == QKeychain::NoError && !read->textData().isEmpty()) {
            heldThisRun() = true;
            done(read->textData());
        } else {
            done(std::nullopt);
        }
    });
}

void remember(const QString &book, const QString &passphrase, QObject *context, std::function<void(Result)> done)
{
    auto *job = new QKeychain::WritePasswordJob(Service, qApp);
    job->setKey(keyOf(book));
    job->setTextData(passphrase);
    start(job, context, [done](QKeychain::Job *answered) {
        // No answer in time counts as having no keyring.
        const Result r = answered ? resultOf(answered->error()) : Result::NoKeyring;
        if (r == Result::Done)
            heldThisRun() = true;
        if (done)
            done(r);
    });
}

void forget(const QString &book)
{
    // Cleared at once, without waiting for the deletion, whose outcome is ignored.
    heldThisRun() = false;
    auto *job = new QKeychain::DeletePasswordJob(Service, qApp);
    job->setKey(keyOf(book));
    start(job, nullptr, [](QKeychain::Job *) {});
}

bool &heldThisRun()
{
    static bool held = false;
    return held;
}

} // namespace dovra::Keyring
