#pragma once

#include "db/database.h"
#include "db/query.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace dovra {

// The data module: owns the one connection every page uses, reads the start page and makes sure
// the two views exist. It has no window.
class Tx_Data : public QObject
{
    Q_OBJECT
public:
    explicit Tx_Data(QObject *parent = nullptr);

    // How much of the checking of the file DataModuleCreate does itself.
    enum class Checks {
        Now,   // all of it
        Later, // all but reading every page, when the file needs no upgrade; finishOpening does the rest
    };

    // Opens the data file with its password (both from the program settings), after making sure
    // it is whole and can be saved to; a file with a trigger this program did not make is refused
    // too. When it cannot be used, nothing is written to it, the
    // connection stays closed, OpenError tells why and the result is false; the main window
    // reports it and ends the program. With Checks::Later the file's pages may be left unread:
    // finishPending() says so, and nothing but the login may use the file before finishOpening
    // has passed on a connection of its own.
    bool DataModuleCreate(Checks checks = Checks::Now);
    bool finishPending() const { return m_finishPending; }
    // What Checks::Later leaves: reads every page of the file (throws DbError when it is
    // damaged), then adds the views and indexes a file may lack. With `wholeCheck` false (the
    // file is exactly as a normal end left it, checkedAsLeft) only the tables are checked.
    static void finishOpening(Database &db, bool wholeCheck = true);
    // Throws DbError with OpenError when the data file could not be opened.
    void checkOpened() const;

    Database ADOConnection1;
    Query ADOQuery1{ADOConnection1}; // settings row

    QString StartPage; // skinx of the settings row; empty when it could not be read
    QString OpenError; // why the data file could not be used; empty when it is open

    static const QStringList IndexesAddedLater; // brings the indexes of an older file up to date on opening

    // A book with a passphrase of its own (core/bookkey.h) does not open with the program's key:
    // DataModuleCreate then leaves the connection closed without an OpenError, and the login asks
    // for the passphrase, which openWithPassphrase tries (the key derived only then).
    bool needsPassphrase() const { return m_needsPassphrase; }
    enum class Passphrase { Opened, Wrong, Failed };
    Passphrase openWithPassphrase(const QString &passphrase, Checks checks = Checks::Later);

private:
    static void addViewsAndIndexes(Database &db);
    bool m_finishPending = false;
    bool m_needsPassphrase = false;
    int m_openCode = 0;
};

// The program's data module; set while it exists.
extern Tx_Data *x_Data;

} // namespace dovra
