#include "db/changelog.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/transaction.h"

#include <QHash>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QUuid>
#include <sqlcipher/sqlite3.h>

namespace dovra {

namespace {

// The tables a change of the book writes, and for some the columns whose update is a change of
// its own (the others are figures the ledger keeps and counts again; a password is not taken
// back by undoing a change of name).
struct Recorded
{
    const char *table;
    QStringList updatedColumns; // empty: all
    // A row known by a key of its own (a bill's key, a schedule's number and occurrence) needs no
    // identity beside it: the key is the same in every book.
    bool keyed = false;
};

const QList<Recorded> &recordedTables()
{
    static const QList<Recorded> tables = {
        {"s_shouru", {}},
        {"s_zhanghistory", {}},
        {"s_jie", {}},
        {"z_zhanghu", {QStringLiteral("z_name"), QStringLiteral("z_qcje"), QStringLiteral("z_other")}},
        {"s_user", {QStringLiteral("sys_name")}},
        {"s_fenlei", {}},
        {"s_yushuan", {}},
        {"s_zhouqi", {}},
        {"s_zhouqi_log", {}, true},
        {"bill_imported", {}, true},
        {"bill_source", {}, true},
        {"bill_category", {}, true},
        {"bill_account", {}, true},
    };
    return tables;
}

// A row's image takes at most this many columns (b0… before, a0… after).
constexpr int ImageColumns = 16;

QStringList columnsOf(Database &db, const QString &table)
{
    Query q(db);
    q.setSql(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    q.open();
    QStringList names;
    for (int r = 0; r < q.rowCount(); ++r)
        names << q.value(r, QStringLiteral("name")).toString();
    if (names.isEmpty() || names.size() > ImageColumns)
        throw DbError(QStringLiteral("表 %1 的列数不合撤销记录的格式").arg(table));
    return names;
}

void exec(Database &db, const QString &sql, qint64 id = -1)
{
    Query q(db);
    q.setSql(sql);
    if (id >= 0)
        q.bind(QStringLiteral("s"), id);
    q.exec();
}

qint64 openSet(Database &db)
{
    if (!db.recordsChanges())
        return -1; // a connection that keeps no history (tests of other parts, tools)
    return db.openChangeSet();
}

void setOpen(Database &db, qint64 id)
{
    if (db.recordsChanges())
        db.openChangeSet() = id;
}

// change_set_open(): the set the triggers record under, read from the connection.
void changeSetOpen(sqlite3_context *context, int, sqlite3_value **)
{
    sqlite3_result_int64(context, *static_cast<qint64 *>(sqlite3_user_data(context)));
}

// new_row_uuid(): a random (version 4) UUID as its 16 bytes, from the process's generator (seeded
// from the system's; one system call per row would cost a booking of many rows dearly).
void newRowUuid(sqlite3_context *context, int, sqlite3_value **)
{
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    auto *bytes = reinterpret_cast<unsigned char *>(words);
    bytes[6] = (bytes[6] & 0x0f) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3f) | 0x80; // RFC 4122 variant
    sqlite3_result_blob(context, bytes, 16, SQLITE_TRANSIENT);
}

std::optional<ChangeLog::Set> setFrom(Query &q)
{
    if (q.isEmpty())
        return std::nullopt;
    ChangeLog::Set s;
    s.id = q.field(QStringLiteral("id")).toLongLong();
    s.label = q.fieldText(QStringLiteral("label"));
    s.made = QDateTime::fromString(q.fieldText(QStringLiteral("made")), Qt::ISODate);
    s.undone = q.field(QStringLiteral("undone")).toLongLong() != 0;
    return s;
}

std::optional<ChangeLog::Set> oneSet(Database &db, const QString &where, qint64 id = -1)
{
    Query q(db);
    q.setSql(QStringLiteral("select id, label, made, undone from change_set ") + where);
    if (id >= 0)
        q.bind(QStringLiteral("s"), id);
    q.open();
    return setFrom(q);
}

std::function<void(const QString &)> &committedHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// Writes the rows set `id` touched as they stood before it (undo) or after it (redo): the rows
// gone from that state are deleted first, then the rows in both are updated, then the rows
// missing are inserted again under their own rowid.
void apply(Database &db, qint64 id, bool undo)
{
    const QString image = undo ? QStringLiteral("b") : QStringLiteral("a");
    const QString from = undo ? QStringLiteral("first_id") : QStringLiteral("last_id");
    const QString wanted = undo ? QStringLiteral("before_exists") : QStringLiteral("after_exists");
    const QString present = undo ? QStringLiteral("after_exists") : QStringLiteral("before_exists");
    struct Step
    {
        QString table;
        QStringList columns;
        QStringList updated;
    };
    QList<Step> steps;
    for (const Recorded &r : recordedTables()) {
        const QString table = QLatin1String(r.table);
        Query q(db);
        q.setSql(QStringLiteral("select 1 from change_row where set_id = :s and tbl = :t limit 1"));
        q.bind(QStringLiteral("s"), id);
        q.bind(QStringLiteral("t"), table);
        q.open();
        if (!q.isEmpty())
            steps << Step{table, columnsOf(db, table), r.updatedColumns};
    }
    // The rows the set inserted get their image after (and their identity) from how they stand,
    // before they go: 重做 writes them back from it.
    if (undo) {
        for (const Step &s : std::as_const(steps)) {
            QStringList sets;
            for (int c = 0; c < s.columns.size(); ++c)
                sets << QStringLiteral("a%1 = (select %2 from %3 where rowid = change_row.row_id)").arg(c).arg(s.columns.at(c), s.table);
            sets << QStringLiteral("uuid = (select uuid from row_identity where tbl = '%1' and row_id = change_row.row_id)").arg(s.table);
            exec(db, QStringLiteral("update change_row set %1 where set_id = :s and tbl = '%2' and op = 'I'"
                                    " and exists (select 1 from %2 where rowid = change_row.row_id)")
                         .arg(sets.join(QStringLiteral(", ")), s.table),
                 id);
        }
    }
    const auto net = [&](const QString &table) {
        exec(db, QStringLiteral("delete from temp.change_net"));
        Query q(db);
        q.setSql(QStringLiteral("insert into temp.change_net (row_id, first_id, last_id)"
                                " select row_id, min(id), max(id) from change_row where set_id = :s and tbl = :t group by row_id"));
        q.bind(QStringLiteral("s"), id);
        q.bind(QStringLiteral("t"), table);
        q.exec();
        exec(db, QStringLiteral("update temp.change_net set"
                                " before_exists = (select op <> 'I' from change_row where id = first_id),"
                                " after_exists = (select op <> 'D' from change_row where id = last_id)"));
    };
    for (const Step &s : std::as_const(steps)) {
        net(s.table);
        exec(db, QStringLiteral("delete from %1 where rowid in (select row_id from temp.change_net where %2 and not %3)")
                     .arg(s.table, present, wanted));
        exec(db, QStringLiteral("delete from row_identity where tbl = '%1' and row_id in (select row_id from temp.change_net where %2 and not %3)")
                     .arg(s.table, present, wanted));
    }
    for (const Step &s : std::as_const(steps)) {
        net(s.table);
        QStringList sets;
        for (int c = 0; c < s.columns.size(); ++c) {
            if (!s.updated.isEmpty() && !s.updated.contains(s.columns.at(c), Qt::CaseInsensitive))
                continue;
            sets << QStringLiteral("%1 = (select r.%2%3 from temp.change_net n join change_row r on r.id = n.%4 where n.row_id = %5.rowid)")
                        .arg(s.columns.at(c), image)
                        .arg(c)
                        .arg(from, s.table);
        }
        exec(db, QStringLiteral("update %1 set %2 where rowid in (select row_id from temp.change_net where %3 and %4)")
                     .arg(s.table, sets.join(QStringLiteral(", ")), present, wanted));
    }
    for (const Step &s : std::as_const(steps)) {
        net(s.table);
        QStringList values;
        for (int c = 0; c < s.columns.size(); ++c)
            values << QStringLiteral("r.%1%2").arg(image).arg(c);
        exec(db, QStringLiteral("insert into %1 (rowid, %2) select n.row_id, %3 from temp.change_net n join change_row r on r.id = n.%4"
                                " where %5 and not %6 order by n.%4")
                     .arg(s.table, s.columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")), from, wanted, present));
        // A row brought back is the same row as before: its identity comes back with it.
        exec(db, QStringLiteral("insert or replace into row_identity (tbl, row_id, uuid) select '%1', n.row_id, r.uuid"
                                " from temp.change_net n join change_row r on r.id = n.%2 where %3 and not %4 and r.uuid is not null")
                     .arg(s.table, from, wanted, present));
    }
    // An undone set keeps its place in the order of undoing: 重做 makes the last one undone again.
    Query mark(db);
    mark.setSql(undo ? QStringLiteral("update change_set set undone = (select max(undone) + 1 from change_set) where id = :s")
                     : QStringLiteral("update change_set set undone = 0 where id = :s"));
    mark.bind(QStringLiteral("s"), id);
    mark.exec();
}

} // namespace

namespace ChangeLog {

void install(Database &db)
{
    // A replaced row (insert or replace) is a delete and an insert: both are recorded.
    db.execScript(QStringLiteral("PRAGMA recursive_triggers = ON"));
    if (sqlite3_create_function(db.handle(), "change_set_open", 0, SQLITE_UTF8, &db.openChangeSet(), changeSetOpen, nullptr, nullptr)
            != SQLITE_OK
        || sqlite3_create_function(db.handle(), "new_row_uuid", 0, SQLITE_UTF8, nullptr, newRowUuid, nullptr, nullptr) != SQLITE_OK)
        db.throwError();
    db.execScript(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS change_net (row_id INTEGER PRIMARY KEY, first_id INTEGER,"
                                 " last_id INTEGER, before_exists INTEGER, after_exists INTEGER)"));
    // A write is recorded under the set open (0: none), not while the log itself writes (-1).
    const QString set = QStringLiteral("change_set_open()");
    for (const Recorded &r : recordedTables()) {
        const QString table = QLatin1String(r.table);
        const QStringList columns = columnsOf(db, table);
        QStringList before, after, oldValues, newValues;
        for (int c = 0; c < columns.size(); ++c) {
            before << QStringLiteral("b%1").arg(c);
            after << QStringLiteral("a%1").arg(c);
            oldValues << QStringLiteral("old.") + columns.at(c);
            newValues << QStringLiteral("new.") + columns.at(c);
        }
        // A row inserted gets an identity of its own; a row older than identities gets one when a
        // change first touches it; a row deleted takes its identity along in its image.
        // The statements of a trigger take the conflict rule of the statement that fired it (the
        // ledger's INSERT OR FAIL, which spares the engine a statement journal per row): none of
        // them may meet a conflict.
        const auto identify = [&](const char *row, bool fresh) {
            if (r.keyed)
                return QString();
            if (fresh) // an identity left under a rowid used again belongs to a row gone
                return QStringLiteral("delete from row_identity where tbl = '%1' and row_id = %2.rowid; "
                                      "insert into row_identity (tbl, row_id, uuid) values ('%1', %2.rowid, new_row_uuid()); ")
                    .arg(table, QLatin1String(row));
            return QStringLiteral("insert into row_identity (tbl, row_id, uuid) select '%1', %2.rowid, new_row_uuid()"
                                  " where not exists (select 1 from row_identity where tbl = '%1' and row_id = %2.rowid); ")
                .arg(table, QLatin1String(row));
        };
        const QString record = QStringLiteral("insert into change_row (set_id, tbl, row_id, op, uuid, ");
        const auto identity = [&](const char *row) {
            if (r.keyed)
                return QStringLiteral("null");
            return QStringLiteral("(select uuid from row_identity where tbl = '%1' and row_id = %2.rowid)").arg(table, QLatin1String(row));
        };
        const QString when = QStringLiteral(" when %1 >= 0 begin ").arg(set);
        // An insert is recorded by its rowid alone: the row as it stands is its image after, taken
        // when the change is undone (a later change that touched it refuses the undo).
        db.execScript(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS change_%1_i AFTER INSERT ON main.%1%2%3"
                                     "insert into change_row (set_id, tbl, row_id, op) values (%4, '%1', new.rowid, 'I'); end")
                          .arg(table, when, identify("new", true), set));
        db.execScript(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS change_%1_d AFTER DELETE ON main.%1%2%3%4%5) values (%6, '%1', old.rowid, 'D', %7, %8);"
                                     "%9 end")
                          .arg(table, when, identify("old", false), record, before.join(u','), set, identity("old"), oldValues.join(u','))
                          .arg(r.keyed ? QString() : QStringLiteral(" delete from row_identity where tbl = '%1' and row_id = old.rowid;").arg(table)));
        const QString of = r.updatedColumns.isEmpty() ? QString() : QStringLiteral(" OF ") + r.updatedColumns.join(u',');
        db.execScript(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS change_%1_u AFTER UPDATE%2 ON main.%1%3%4%5%6,%7) values (%8, '%1', new.rowid, 'U', %9, %10,%11); end")
                          .arg(table, of, when, identify("new", false), record, before.join(u','), after.join(u','), set, identity("new"))
                          .arg(oldValues.join(u','), newValues.join(u',')));
    }
    db.setRecordsChanges();
}

std::optional<Set> lastDone(Database &db)
{
    return oneSet(db, QStringLiteral("where undone = 0 order by id desc limit 1"));
}

std::optional<Set> lastUndone(Database &db)
{
    // Only while nothing was changed since: a change drops what could be redone.
    return oneSet(db, QStringLiteral("where undone > 0 order by undone desc limit 1"));
}

std::optional<Set> find(Database &db, qint64 id)
{
    return oneSet(db, QStringLiteral("where id = :s"), id);
}

std::optional<QString> laterChangeOf(Database &db, qint64 id)
{
    Query q(db);
    q.setSql(QStringLiteral("select r.set_id as set_id, s.label as label from change_row r left join change_set s on s.id = r.set_id"
                            " where r.id > (select max(id) from change_row where set_id = :s)"
                            " and (r.set_id = 0 or s.undone = 0) and r.set_id <> :s"
                            " and exists (select 1 from change_row m where m.set_id = :s and m.tbl = r.tbl and m.row_id = r.row_id)"
                            " order by r.id limit 1"));
    q.bind(QStringLiteral("s"), id);
    q.open();
    if (q.isEmpty())
        return std::nullopt;
    if (q.field(QStringLiteral("set_id")).toLongLong() == 0)
        return QStringLiteral("不在撤销记录里的修改");
    return q.fieldText(QStringLiteral("label"));
}

std::optional<QList<qint64>> writtenInOpenSet(Database &db, const QString &table)
{
    const qint64 open = openSet(db);
    if (open <= 0)
        return std::nullopt;
    Query q(db);
    q.setSql(QStringLiteral("select distinct row_id from change_row where set_id = :s and tbl = :t and op <> 'D'"));
    q.bind(QStringLiteral("s"), open);
    q.bind(QStringLiteral("t"), table);
    q.open();
    QList<qint64> rows;
    for (int r = 0; r < q.rowCount(); ++r)
        rows << q.value(r, QStringLiteral("row_id")).toLongLong();
    return rows;
}

void applyUndo(Database &db, qint64 id)
{
    withoutRecording(db, [&] { apply(db, id, true); });
}

void applyRedo(Database &db, qint64 id)
{
    withoutRecording(db, [&] { apply(db, id, false); });
}

void withoutRecording(Database &db, const std::function<void()> &action)
{
    Transaction t(db);
    const qint64 open = openSet(db);
    setOpen(db, -1);
    const auto restore = qScopeGuard([&] { setOpen(db, open); });
    action();
    t.commit();
}

void clear(Database &db)
{
    if (!db.recordsChanges())
        return;
    Transaction t(db);
    exec(db, QStringLiteral("delete from change_row"));
    exec(db, QStringLiteral("delete from change_set"));
    // The identities of rows gone with the books go too (accounts, members, categories stay).
    for (const Recorded &r : recordedTables())
        exec(db, QStringLiteral("delete from row_identity where tbl = '%1' and row_id not in (select rowid from %1)").arg(QLatin1String(r.table)));
    t.commit();
}

void setCommittedHook(std::function<void(const QString &label)> hook)
{
    committedHook() = std::move(hook);
}

} // namespace ChangeLog

ChangeSet::ChangeSet(Database &db, const QString &label)
    : m_db(db)
    , m_ownTransaction(!db.inTransaction())
{
    if (m_ownTransaction)
        m_db.beginTransaction();
    try {
        const qint64 open = openSet(m_db);
        if (open != 0) {
            m_joined = true; // inside another change (or the log's own writing)
            return;
        }
        // What was undone cannot be redone once something else changed.
        exec(m_db, QStringLiteral("delete from change_row where set_id in (select id from change_set where undone > 0)"));
        exec(m_db, QStringLiteral("delete from change_set where undone > 0"));
        Query q(m_db);
        q.setSql(QStringLiteral("insert into change_set (uuid, label, made, undone) values (:u, :l, :m, 0)"));
        q.bind(QStringLiteral("u"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        q.bind(QStringLiteral("l"), label);
        q.bind(QStringLiteral("m"), QDateTime::currentDateTime().toString(Qt::ISODate));
        q.exec();
        m_id = m_db.lastInsertId();
        setOpen(m_db, m_id);
    } catch (...) {
        if (m_id != 0)
            setOpen(m_db, 0);
        if (m_ownTransaction)
            m_db.rollback();
        throw;
    }
}

ChangeSet::~ChangeSet()
{
    if (m_done)
        return;
    if (m_id != 0)
        setOpen(m_db, 0); // the caller's transaction goes on (or rolls back) without it
    try {
        if (m_ownTransaction)
            m_db.rollback();
    } catch (...) {
    }
}

void ChangeSet::setLabel(const QString &label)
{
    if (m_joined || m_id == 0)
        return;
    Query q(m_db);
    q.setSql(QStringLiteral("update change_set set label = :l where id = :s"));
    q.bind(QStringLiteral("l"), label);
    q.bind(QStringLiteral("s"), m_id);
    q.exec();
}

void ChangeSet::commit()
{
    if (!m_joined) {
        setOpen(m_db, 0);
        Query q(m_db);
        q.setSql(QStringLiteral("select 1 from change_row where set_id = :s limit 1"));
        q.bind(QStringLiteral("s"), m_id);
        q.open();
        if (q.isEmpty()) {
            exec(m_db, QStringLiteral("delete from change_set where id = :s"), m_id);
        } else {
            // The newest sets are kept; writes outside any set only as far back as they reach.
            const QString older = QStringLiteral("select id from change_set where id not in (select id from change_set order by id desc limit %1)")
                                      .arg(ChangeLog::KeptSets);
            exec(m_db, QStringLiteral("delete from change_row where set_id in (%1)").arg(older));
            exec(m_db, QStringLiteral("delete from change_set where id in (%1)").arg(older));
            exec(m_db, QStringLiteral("delete from change_row where set_id = 0 and id < (select min(id) from change_row where set_id > 0)"));
            Query label(m_db);
            label.setSql(QStringLiteral("select label from change_set where id = :s"));
            label.bind(QStringLiteral("s"), m_id);
            label.open();
            const QString said = label.fieldText(QStringLiteral("label"));
            m_db.whenCommitted([said] {
                if (committedHook())
                    committedHook()(said);
            });
        }
    }
    if (m_ownTransaction)
        m_db.commit();
    m_done = true;
}

} // namespace dovra
