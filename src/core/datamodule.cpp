#include "core/datamodule.h"

#include "core/bookkey.h"
#include "core/checkedfile.h"
#include "core/keptsums.h"

#include "core/schemacheck.h"
#include "core/schemaupgrade.h"

#include "core/programsettings.h"
#include "core/datafile.h"
#include "core/ledger.h"
#include "db/changelog.h"
#include "db/dberror.h"

#include <sqlcipher/sqlite3.h>

namespace dovra {

Tx_Data *x_Data = nullptr;

const QStringList Tx_Data::IndexesAddedLater = {
    QStringLiteral("CREATE INDEX IF NOT EXISTS ix_shouru_category_cover ON s_shouru (f_fenleiid, s_date, s_userid, s_zhanghuid, s_jine)"),
    // Indexes files were made with once that no query needs: they only made the file larger,
    // each change slower and, for the seven days of the entry pages, the plan worse. The pages
    // they free are used again by new entries.
    QStringLiteral("DROP INDEX IF EXISTS ix_shouru_date"),
    QStringLiteral("DROP INDEX IF EXISTS ix_shouru_category"),
    QStringLiteral("DROP INDEX IF EXISTS ix_shouru_member"),
};

Tx_Data::Tx_Data(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("x_Data"));
}

bool Tx_Data::DataModuleCreate(Checks checks)
{
    // Dates are always 'YYYY-MM-DD' (SqlDate); nothing of the desktop's own settings is touched.
    const ProgramSettings &settings = programSettings();
    StartPage.clear();
    OpenError.clear();
    m_finishPending = false;
    m_needsPassphrase = false;
    m_openCode = 0;
    try {
        ADOConnection1.close();
        try {
            ADOConnection1.open(settings.dataFile(), currentBookKey());
        } catch (const DbError &e) {
            // Not the program's key: a book with a passphrase, when its note says so.
            if (e.code() == SQLITE_NOTADB && !currentBookKey().isPassphrase() && readPassphraseNote(settings.dataFile())) {
                m_needsPassphrase = true;
                return false;
            }
            throw;
        }
        // The program's key opens it: a note left by a change of key a kill cut short (or by a
        // backup restored since) says nothing any more.
        if (!currentBookKey().isPassphrase() && QFileInfo::exists(passphraseNotePath(settings.dataFile())))
            QFile::remove(passphraseNotePath(settings.dataFile()));
        // A file of this layout needs nothing written to it on opening, so the slow reading of
        // every page may wait; a file to be upgraded is checked whole before anything is written.
        const bool later = checks == Checks::Later && schemaVersionOf(ADOConnection1) == SchemaVersion;
        if (later)
            ADOConnection1.checkTables(schemaTables());
        else
            ADOConnection1.checkIntegrity(schemaTables());
        refuseForeignTriggers(ADOConnection1);
        ADOConnection1.checkWritable();
        upgradeSchema(ADOConnection1); // an older file gets the newer tables; a newer one is refused
        ChangeLog::install(ADOConnection1); // every change from here on can be taken back
        KeptSums::install(ADOConnection1, checkedAsLeft(settings.dataFile())); // and the reports' sums follow it
        ChangeLog::setCommittedHook([](const QString &label) { Q_EMIT LedgerEvents::instance().changed(label); });
        m_finishPending = later;
    } catch (const DbError &e) {
        ADOConnection1.close();
        OpenError = e.message();
        m_openCode = e.code();
        return false;
    } catch (const std::exception &e) {
        ADOConnection1.close();
        OpenError = QString::fromUtf8(e.what());
        return false;
    }

    try {
        ADOQuery1.setSql(QStringLiteral("Select * from sys_sys where id=1"));
        ADOQuery1.open();
        StartPage = ADOQuery1.fieldText(QStringLiteral("skinx"));
    } catch (const std::exception &) {
        // The login window reports a settings row it cannot read.
    }

    if (!m_finishPending)
        addViewsAndIndexes(ADOConnection1);
    return true;
}

void Tx_Data::finishOpening(Database &db, bool wholeCheck)
{
    if (wholeCheck)
        db.checkIntegrity(schemaTables());
    else
        db.checkTables(schemaTables());
    addViewsAndIndexes(db);
}

void Tx_Data::addViewsAndIndexes(Database &db)
{
    // The lists and reports read the views: any that is missing or was defined otherwise (by an
    // older version, or by hand) is put back as this program defines it. Nothing is written when
    // they are as they should be.
    try {
        rebuildOwnViews(db);
    } catch (const std::exception &) {
        // A name taken by something else: the pages will say what they cannot read.
    }

    // Indexes added to the layout after files were made: an older file gets them once. Without
    // them the reports are only slower, so a failure here is left alone.
    Query query(db);
    for (const QString &sql : IndexesAddedLater) {
        try {
            query.clear();
            query.setSql(sql);
            query.exec();
        } catch (const std::exception &) {
        }
    }
}

Tx_Data::Passphrase Tx_Data::openWithPassphrase(const QString &passphrase, Checks checks)
{
    const BookKey before = currentBookKey();
    setCurrentBookKey(BookKey::passphrase(passphrase));
    if (DataModuleCreate(checks))
        return Passphrase::Opened;
    setCurrentBookKey(before);
    if (m_openCode == SQLITE_NOTADB) {
        // Not said which part of the login was wrong; the login tells it.
        OpenError.clear();
        m_needsPassphrase = true;
        return Passphrase::Wrong;
    }
    return Passphrase::Failed;
}

void Tx_Data::checkOpened() const
{
    if (!OpenError.isEmpty())
        throw DbError(OpenError);
}

} // namespace dovra

