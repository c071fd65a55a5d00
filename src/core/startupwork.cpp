#include "core/startupwork.h"

#include "core/checkedfile.h"

#include "core/datamodule.h"
#include "core/rollup.h"
#include "db/database.h"
#include "db/query.h"

#include <QThread>

namespace dovra {

StartupWork::StartupWork(const QString &path, const BookKey &key, bool finishOpening, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_key(key)
    , m_finishOpening(finishOpening)
{
}

StartupWork::~StartupWork()
{
    wait();
}

void StartupWork::start()
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] { run(); }));
    connect(m_thread.get(), &QThread::finished, this, &StartupWork::finished);
    m_thread->start();
}

bool StartupWork::isFinished() const
{
    return !m_thread || m_thread->isFinished();
}

void StartupWork::wait()
{
    if (m_thread)
        m_thread->wait();
}

QString StartupWork::error() const
{
    return isFinished() ? m_error : QString();
}

bool StartupWork::finishAsLeft(Database &db, const QString &path, bool finishOpening)
{
    if (!db.isOpen() || !checkedAsLeft(path))
        return false;
    try {
        if (finishOpening)
            Tx_Data::finishOpening(db, false);
    } catch (const std::exception &) {
        return false; // the whole work, on a connection of its own, tells what is wrong
    }
    return true;
}

void StartupWork::run()
{
    try {
        Database db;
        db.open(m_path, m_key);
        // Every page is read once: a cache would only hold memory.
        db.execScript(QStringLiteral("PRAGMA cache_size = -2048;"));
        // A file exactly as a normal end left it was read whole then and its totals rolled up.
        const bool asLeft = checkedAsLeft(m_path);
        if (m_finishOpening)
            Tx_Data::finishOpening(db, !asLeft);
        if (!asLeft) {
            Query query(db);
            RollupBalances(query);
            RecountCategoryTotals(query); // whatever they were, never shown wrong
        }
    } catch (const std::exception &e) {
        m_error = QString::fromUtf8(e.what());
    }
}

} // namespace dovra
