#pragma once

#include <QObject>
#include <QString>

#include "db/bookkey.h"
#include <memory>

class QThread;

namespace dovra {

class Database;

// What has to happen to the data file before any page shows it, done on a connection of its own
// in a thread while the login window waits for the password: the check of every page when the
// data module left it (Tx_Data::finishOpening), then the roll-up of the account totals.
class StartupWork : public QObject
{
    Q_OBJECT
public:
    StartupWork(const QString &path, const BookKey &key, bool finishOpening, QObject *parent = nullptr);
    ~StartupWork() override; // waits for the work

    // For a file exactly as a normal end left it the work is small: done here, on the connection
    // the data module has just opened and nothing else uses yet, it spares the second key
    // derivation a connection of its own costs. True when that was all (this object is then not
    // started: it counts as finished and succeeded); false when start() must do the whole work.
    static bool finishAsLeft(Database &db, const QString &path, bool finishOpening);

    void start();
    bool isFinished() const;
    // Blocks until the work is done (at once when it is, or was never started).
    void wait();
    // Why the work failed, in the user's words; empty while it runs and when it succeeded.
    QString error() const;
    bool succeeded() const { return isFinished() && m_error.isEmpty(); }

signals:
    void finished(); // in the thread that made this object

private:
    void run(); // in the worker thread

    QString m_path;
    BookKey m_key;
    bool m_finishOpening;
    QString m_error; // written by the worker before it ends, read only after that
    std::unique_ptr<QThread> m_thread;
};

} // namespace dovra
