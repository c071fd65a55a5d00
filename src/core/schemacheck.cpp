/*
 * Compares the schema stored in a data file with the one this program would make, object by
 * object. The program's own layout is built once in an in-memory database from the same scripts
 * that make and upgrade real files, then kept for the life of the process. Both sides are read by
 * readSchema and their definitions passed through normalizedSql, so differences in comments and
 * spacing do not count. Three checks rest on this: one refuses triggers, one puts views right, and
 * one names the first object that does not match.
 */
#include "core/schemacheck.h"

#include "core/datafile.h"
#include "core/schemaupgrade.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/transaction.h"

#include <QDir>
#include <QHash>
#include <QVector>

#include <sqlcipher/sqlite3.h>

namespace dovra {

namespace {

struct SchemaObject
{
    QString type; // table, index, view, trigger
    QString name;
    QString sql;  // as stored; empty for the engine's own indexes
};

// A NULL column gives an empty text. That is how the indexes behind constraints, which have no
// SQL, come to have an empty definition in isEngineObject.
QString columnText(sqlite3_stmt *stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)));
}

// Every object of the file's schema in the order it was made. Throws DbError (damaged file)
// when the schema cannot be read.
QVector<SchemaObject> readSchema(sqlite3 *db, const QString &path)
{
    QVector<SchemaObject> objects;
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid", -1, &stmt, nullptr);
    while (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        objects.append({columnText(stmt, 0).toLower(), columnText(stmt, 1), columnText(stmt, 2)});
    // The loop ends on the last row and on an error alike; finalize returns the error of a failed
    // step, which tells the two apart. When prepare failed there is no statement, and its own code
    // is used.
    const int done = stmt ? sqlite3_finalize(stmt) : rc;
    if (rc != SQLITE_OK || done != SQLITE_OK)
        throw DbError(damagedFileText(path), SQLITE_CORRUPT);
    return objects;
}

// The engine's own bookkeeping: the counters of AUTOINCREMENT, the planner's statistics and the
// indexes behind UNIQUE and PRIMARY KEY constraints (which have no definition of their own).
bool isEngineObject(const SchemaObject &o)
{
    // The prefix alone is not enough: any other object named sqlite_… counts as the file's own and
    // has to match the program's layout like the rest.
    if (!o.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        return false;
    if (o.type == QLatin1String("index"))
        return o.name.startsWith(QLatin1String("sqlite_autoindex_"), Qt::CaseInsensitive) && o.sql.isEmpty();
    if (o.type == QLatin1String("table"))
        return o.name == QLatin1String("sqlite_sequence") || o.name.startsWith(QLatin1String("sqlite_stat"));
    return false;
}

// The layout of a new file, made once in memory from the program's own scripts.
struct OwnLayout
{
    // In creation order with the SQL as stored, since rebuildOwnViews runs these texts again.
    QVector<SchemaObject> objects;
    QHash<QString, QString> tables, indexes, views; // lower-case name → normalized definition
    // Multi-hashes, because one name can have several earlier forms: change_row exists without its
    // uuid column at version 5 and with it from version 6.
    QMultiHash<QString, QString> olderTables, olderIndexes; // the same, as earlier versions left them
};

const OwnLayout &ownLayout()
{
    static const OwnLayout layout = [] {
        OwnLayout own;
        sqlite3 *db = nullptr;
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // Built version by version: a table a later step altered is kept in each of its forms, as
        // a file not yet upgraded holds it (the upgrade runs after this check).
        QStringList done = {schemaScript()};
        // Version 0 is the base script alone, and each later round runs just the one step that
        // leads to its version.
        for (int version = 0; version <= SchemaVersion; ++version) {
            if (version > 0)
                done = upgradeStatements(version - 1, version);
            for (const QString &script : std::as_const(done))
                if (sqlite3_exec(db, script.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
                    qFatal("the built-in layout does not build: %s", sqlite3_errmsg(db));
            // The final version is left out here, as it becomes the current layout below. An index
            // a later step drops is still caught: ix_row_identity_uuid is there at versions 6 and
            // 7 and gone at 8.
            if (version < SchemaVersion)
                for (const SchemaObject &o : readSchema(db, QString())) {
                    if (isEngineObject(o))
                        continue;
                    if (o.type == QLatin1String("table"))
                        own.olderTables.insert(o.name.toLower(), normalizedSql(o.sql));
                    else if (o.type == QLatin1String("index"))
                        own.olderIndexes.insert(o.name.toLower(), normalizedSql(o.sql).toLower());
                }
        }
        own.objects = readSchema(db, QString());
        sqlite3_close(db);
        // Without this, tables like sqlite_sequence would count among those a file must have.
        own.objects.removeIf(isEngineObject);
        for (const SchemaObject &o : std::as_const(own.objects)) {
            QHash<QString, QString> &kind = o.type == QLatin1String("table") ? own.tables
                                            : o.type == QLatin1String("index") ? own.indexes
                                                                               : own.views;
            kind.insert(o.name.toLower(), normalizedSql(o.sql));
        }
        // Indexes older versions made; files keep them until a version drops them on opening.
        const char *const older[] = {
            "CREATE INDEX ix_shouru_date ON s_shouru (s_date)",
            "CREATE INDEX ix_shouru_category ON s_shouru (f_fenleiid, s_date)",
            "CREATE INDEX ix_shouru_member ON s_shouru (s_userid)",
            "CREATE INDEX ix_shouru_day_cover ON s_shouru (s_date, f_fenleiid, s_userid, s_zhanghuid, s_jine)",
            "CREATE INDEX ix_shouru_day_cover ON s_shouru (s_date, s_userid, f_fenleiid, s_zhanghuid, s_jine)",
        };
        for (const char *sql : older) {
            const QString text = normalizedSql(QString::fromLatin1(sql)).toLower();
            // The third word is the index name, and the key is that name, a bar and the whole
            // definition. ix_shouru_day_cover has two older forms, and under its plain name one
            // would overwrite the other or the current definition.
            own.indexes.insert(text.section(QLatin1Char(' '), 2, 2) + QLatin1Char('|') + text, text);
        }
        return own;
    }();
    return layout;
}

// An index is ours when it equals the current definition of its name, or when its name and
// definition together match one of the older ones.
bool isOwnIndex(const OwnLayout &own, const SchemaObject &o)
{
    // Our index definitions hold no quoted text, so the words' case does not matter.
    const QString name = o.name.toLower();
    const QString sql = normalizedSql(o.sql).toLower();
    return own.indexes.value(name).toLower() == sql || own.indexes.contains(name + QLatin1Char('|') + sql);
}

QString named(const char *what, const QString &name)
{
    return QStringLiteral("%1“%2”").arg(QString::fromUtf8(what), name);
}

} // namespace

// Walks the text once. A gap, whether of spaces or a comment, is only remembered in `space` and
// written as a single space before the next character, if neither side is a bracket or comma. So
// "t ( a, -- note" followed on the next line by "b )" becomes "t(a,b)".
QString normalizedSql(const QString &sql)
{
    QString out;
    out.reserve(sql.size());
    const auto isTight = [](QChar c) { return c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(','); };
    bool space = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            // Quoted text is copied whole, so spaces, dashes or commas inside it are not touched.
            // A doubled quote needs no special case: 'a''b' is read as two quoted pieces side by
            // side and comes out unchanged. Without a closing quote the rest of the text is
            // copied.
            const qsizetype end = sql.indexOf(close, i + 1);
            const qsizetype last = end < 0 ? sql.size() - 1 : end;
            if (space && !out.isEmpty() && !isTight(out.back()))
                out += QLatin1Char(' ');
            space = false;
            out += sql.mid(i, last - i + 1);
            i = last;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('-')) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            // Left on the line break, which the loop's own step then passes. The comment counts as
            // a gap, so the words on either side of it do not run together.
            i = end < 0 ? sql.size() : end;
            space = true;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? sql.size() : end + 1;
            space = true;
            continue;
        }
        if (c.isSpace()) {
            space = true;
            continue;
        }
        if (space && !out.isEmpty() && !isTight(out.back()) && !isTight(c))
            out += QLatin1Char(' ');
        space = false;
        out += c;
    }
    return out;
}

void refuseForeignTriggers(Database &db)
{
    // Looks at the type alone, which readSchema has put in lower case; the first trigger found
    // ends the check.
    for (const SchemaObject &o : readSchema(db.handle(), db.path()))
        if (o.type == QLatin1String("trigger"))
            throw DbError(QStringLiteral("数据文件“%1”中有本软件没有建立的触发器“%2”，它可能改变或撤销保存的数据。"
                                         "为了数据安全，本程序不打开这个文件。")
                              .arg(QDir::toNativeSeparators(db.path()), o.name),
                          SQLITE_CORRUPT);
}

bool rebuildOwnViews(Database &db)
{
    QHash<QString, QString> stored;
    for (const SchemaObject &o : readSchema(db.handle(), db.path()))
        if (o.type == QLatin1String("view"))
            stored.insert(o.name.toLower(), normalizedSql(o.sql));
    const OwnLayout &own = ownLayout();
    QVector<const SchemaObject *> changed;
    // A view missing from the file gives an empty text here, which differs from the program's
    // definition, so missing and altered views are handled alike. Views the program does not know
    // are left alone; foreignSchemaObject reports those.
    for (const SchemaObject &o : own.objects)
        if (o.type == QLatin1String("view") && stored.value(o.name.toLower()) != own.views.value(o.name.toLower()))
            changed.append(&o);
    // With nothing to put back, no transaction is opened and the file is not written to.
    if (changed.isEmpty())
        return false;
    Transaction t(db);
    for (const SchemaObject *o : std::as_const(changed)) {
        // Only a view the file already has is dropped; DROP VIEW on a missing one would fail.
        if (stored.contains(o->name.toLower()))
            db.execScript(QStringLiteral("DROP VIEW \"%1\"").arg(o->name));
        db.execScript(o->sql);
    }
    t.commit();
    return true;
}

// Goes through the file's objects in creation order and returns at the first mismatch; only when
// all of them match does it look for missing tables.
QString foreignSchemaObject(Database &db)
{
    const OwnLayout &own = ownLayout();
    const QVector<SchemaObject> objects = readSchema(db.handle(), db.path());
    // Earlier forms of tables and indexes are accepted only in a file that still has its upgrade
    // ahead. A change_row without the uuid column passes in a version 5 file but is reported in
    // one at the current version.
    const bool older = schemaVersionOf(db) < SchemaVersion;
    QSet<QString> tables;
    for (const SchemaObject &o : objects) {
        if (isEngineObject(o))
            continue;
        const QString name = o.name.toLower();
        if (o.type == QLatin1String("table")) {
            const QString sql = normalizedSql(o.sql);
            if (own.tables.value(name) != sql && !(older && own.olderTables.contains(name, sql)))
                return named("数据表", o.name);
            tables.insert(name);
        } else if (o.type == QLatin1String("index")) {
            if (!isOwnIndex(own, o) && !(older && own.olderIndexes.contains(name, normalizedSql(o.sql).toLower())))
                return named("索引", o.name);
        } else if (o.type == QLatin1String("view")) {
            // Views have no earlier forms to fall back on, so a file with outdated views passes
            // only after rebuildOwnViews has replaced them.
            if (own.views.value(name) != normalizedSql(o.sql))
                return named("视图", o.name);
        } else if (o.type == QLatin1String("trigger")) {
            return named("触发器", o.name);
        } else {
            return named("对象", o.name);
        }
    }
    // Tables an upgrade adds may be missing from an older file: opening it adds them.
    QStringList needed = schemaTables();
    // A file at the current version has no upgrade left to add anything, so it must have every
    // table of the program's layout.
    if (schemaVersionOf(db) >= SchemaVersion) {
        needed.clear();
        for (const SchemaObject &o : own.objects)
            if (o.type == QLatin1String("table"))
                needed << o.name;
    }
    for (const QString &table : std::as_const(needed))
        if (!tables.contains(table.toLower()))
            return QStringLiteral("缺少数据表“%1”").arg(table);
    return {};
}

} // namespace dovra
