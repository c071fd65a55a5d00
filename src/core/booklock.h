#pragma once

#include <QDateTime>
#include <QString>

namespace dovra {

// One program at a time on one book: a lock file beside the data file ("fmy.dll.lock"; beside
// the file a link leads to, when the data file's name is one) naming
// the host, process, user and time of the program that holds it. The holder keeps an advisory
// lock on the file as long as it runs, so a lock left by a program that died on this host is
// taken over; one written on another host (a shared folder) is never taken over, only shown.
class BookLock
{
public:
    struct Holder
    {
        QString host;
        qint64 pid = 0;
        QString user;
        QDateTime since;
    };
    enum class Result {
        Taken,         // ours until release()
        HeldHere,      // a running program on this host holds it
        HeldElsewhere, // written on another host; it may still be running there
        Failed,        // the lock file cannot be made (folder not writable): `error()` says why
    };

    BookLock() = default;
    ~BookLock() { release(); }
    BookLock(const BookLock &) = delete;
    BookLock &operator=(const BookLock &) = delete;

    Result acquire(const QString &dataFile, const QDateTime &now = QDateTime::currentDateTime());
    // Removes the lock file and lets go of it; nothing when not held.
    void release();
    bool held() const { return m_fd >= 0; }

    // Who holds the lock when acquire() did not take it.
    const Holder &holder() const { return m_holder; }
    QString error() const { return m_error; }
    // What a second start on the book says.
    QString refusal(const QString &dataFile, const QDateTime &now = QDateTime::currentDateTime()) const;

    // The book a data file's name leads to, whatever links lie on the way: the lock and the
    // request to come to the front belong to it, so a second way to the same file is a second
    // start on the same book.
    static QString bookPath(const QString &dataFile);
    static QString lockPath(const QString &dataFile);
    static QString thisHost();

private:
    int m_fd = -1;
    QString m_path;
    Holder m_holder;
    QString m_error;
};

} // namespace dovra
