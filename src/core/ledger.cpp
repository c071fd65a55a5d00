/*
 * Writes the book: entries, transfers, loans, accounts, members, categories and recurring
 * schedules, with the account and category totals kept beside them. Single bookings and deletions
 * move those totals by the amount involved, through countEntry, addToAccount and addToCategory;
 * saved lists and wider deletions work them out again from the rows. Where a method opens a change
 * set or transaction, it commits last, so a refusal returned or an error thrown on the way leaves
 * nothing written. A broken rule comes back as a Result with a Refusal, while bookOccurrence turns
 * refusals into DbError. Undo and redo replay recorded changes and then recount.
 */
#include "core/ledger.h"

#include "core/rollup.h"
#include "db/batchmodel.h"
#include "db/changelog.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/sqldate.h"
#include "db/transaction.h"

#include <QHash>
#include <QPair>

#include <limits>
#include <sqlcipher/sqlite3.h>

namespace dovra {

namespace {
QString ledgerItemText(const QString &title)
{
    return QStringLiteral("周期记账“%1”").arg(title);
}

bool ledgerExists(Database &db, const QString &sql, const QVariant &id, const QString &kind = QString())
{
    Query q(db);
    q.setSql(sql);
    q.bind(QStringLiteral("id"), id);
    if (!kind.isEmpty())
        q.bind(QStringLiteral("k"), kind);
    q.open();
    return !q.isEmpty();
}

void ledgerExec(Database &db, const QString &sql, const QVariant &id = QVariant())
{
    Query q(db);
    q.setSql(sql);
    if (id.isValid())
        q.bind(QStringLiteral("id"), id);
    q.exec();
}

// The balance of the accounts named (all when `where` is empty), from their totals.
void ledgerBalances(Database &db, const QString &where = QString(), const QVariant &id = QVariant())
{
    // Needs a statement of its own after the totals are written, because the right side of an
    // UPDATE reads the values from before it. Opening 100, income 50, expense 30 and 20 borrowed
    // give a balance of 140.
    ledgerExec(db, QStringLiteral("UPDATE z_zhanghu SET z_yue=z_qcje+z_shouru+z_jieru+z_zhuanru-z_zhichu-z_jiechu-z_zhuanchu ")
                       + where,
               id);
}

// The transfer totals, each account's sum of what went out and came in (as the roll-up makes it).
void ledgerTransferTotals(Database &db)
{
    // A sum over no rows is NULL; coalesce makes it 0, which the balance needs because one NULL
    // term would make the whole balance NULL.
    ledgerExec(db, QStringLiteral("UPDATE z_zhanghu SET "
                                  "z_zhuanru=coalesce((select sum(zXmoney) from s_zhanghistory where zh2=z_zhanghu.id),0),"
                                  "z_zhuanchu=coalesce((select sum(zXmoney) from s_zhanghistory where zh1=z_zhanghu.id),0)"));
    ledgerBalances(db);
}

// The loan totals: borrowed money (kind S) still owed, lent money (kind Z) still out.
void ledgerLoanTotals(Database &db)
{
    // Adds up j_yuMoney as stored, so a caller that changed loan or repaid amounts must bring that
    // column up to date first.
    ledgerExec(db, QStringLiteral("UPDATE z_zhanghu SET "
                                  "z_jieru=coalesce((select sum(j_yuMoney) from s_jie where j_class='S' and z_id=z_zhanghu.id),0),"
                                  "z_jiechu=coalesce((select sum(j_yuMoney) from s_jie where j_class='Z' and z_id=z_zhanghu.id),0)"));
    ledgerBalances(db);
}

// A category's name, an account's, a member's (for the labels of the changes).
QString ledgerName(Database &db, const char *sql, qint64 id)
{
    Query q(db);
    q.setSql(QString::fromLatin1(sql));
    q.bind(QStringLiteral("id"), id);
    q.open();
    return q.isEmpty() ? QString() : q.fieldText(QStringLiteral("name"));
}

QString ledgerCategoryName(Database &db, qint64 id)
{
    return ledgerName(db, "select f_name as name from s_fenlei where id = :id", id);
}

QString ledgerAccountName(Database &db, qint64 id)
{
    return ledgerName(db, "select z_name as name from z_zhanghu where id = :id", id);
}

QString ledgerKindName(const QString &kind)
{
    return kind == QLatin1String("S") ? QStringLiteral("收入") : QStringLiteral("支出");
}

// "支出 买菜 12.34"
QString ledgerEntryLabel(Database &db, const QString &kind, qint64 category, Money amount)
{
    return QStringLiteral("%1 %2 %3").arg(ledgerKindName(kind), ledgerCategoryName(db, category), amount.plainText());
}

// How many entries a statement's rows take with them.
qint64 ledgerCount(Database &db, const QString &sql, qint64 id)
{
    Query q(db);
    q.setSql(sql);
    q.bind(QStringLiteral("id"), id);
    q.open();
    return q.field(QStringLiteral("n")).toLongLong();
}

// A sum past what an amount can hold: the engine stops with "integer overflow", or the total turns
// into a real number the account table refuses.
[[noreturn]] void ledgerTooLarge()
{
    throw DbError(QStringLiteral("账户金额合计太大，超出了可以计算的范围，没有记账。"));
}

// Runs an update of a kept total; a total past the range is said as such.
void ledgerExecTotal(Query &q)
{
    // The low byte of an extended result code is the basic code: SQLITE_CONSTRAINT_CHECK is 275,
    // and 275 & 0xff is 19, SQLITE_CONSTRAINT. Other errors pass on unchanged.
    try {
        q.exec();
    } catch (const DbError &e) {
        if (e.message() == SumOverflowMessage || (e.code() & 0xff) == SQLITE_CONSTRAINT)
            ledgerTooLarge();
        throw;
    }
}
} // namespace

// Two statements, the total and then the balance made from it, so the caller must hold the
// transaction that keeps them together. A negative amount takes back an earlier one. The column
// goes into the SQL text as it is, so it has to be a fixed name from this code.
void Ledger::addToAccount(qint64 account, const char *column, Money amount)
{
    Query q(m_db);
    q.setSql(QStringLiteral("UPDATE z_zhanghu SET %1=coalesce(%1,0)+:amount WHERE id=:id").arg(QLatin1String(column)));
    q.bind(QStringLiteral("amount"), amount);
    q.bind(QStringLiteral("id"), account);
    ledgerExecTotal(q);
    ledgerBalances(m_db, QStringLiteral("WHERE id=:id"), QVariant::fromValue<qlonglong>(account));
}

// Reads the entry as it is stored now. A caller therefore passes -1 before it changes or deletes
// the row and +1 after it has written one: for 30 corrected to 45 the totals go down by 30 and up
// by 45. The sign is also the number added to the category's count, so only -1 and +1 fit.
void Ledger::countEntry(qint64 entryId, int sign)
{
    // Only an entry s_z_all lists counts in the totals, as in the roll-up.
    Query q(m_db);
    q.setSql(QStringLiteral("select s.s_zhanghuid as account, s.s_jine as amount, v.f_class as kind, s.f_fenleiid as category"
                            " from s_shouru s"
                            " join v_fenlei v on v.id = s.f_fenleiid"
                            " where s.id = :id and s.s_userid in (select id from s_user)"
                            " and s.s_zhanghuid in (select id from z_zhanghu)"));
    q.bind(QStringLiteral("id"), entryId);
    q.open();
    if (q.isEmpty())
        return;
    const QString kind = q.fieldText(QStringLiteral("kind"));
    // A kind other than S or Z has no column in the account table, so the entry is left out of the
    // category total too.
    const char *column = kind == QLatin1String("S") ? "z_shouru" : kind == QLatin1String("Z") ? "z_zhichu" : nullptr;
    if (!column)
        return;
    // A NULL amount moves no money but still counts as one entry of its category.
    const Money amount = q.fieldMoney(QStringLiteral("amount")).value_or(Money());
    addToAccount(q.field(QStringLiteral("account")).toLongLong(), column, sign < 0 ? Money() - amount : amount);
    addToCategory(q.field(QStringLiteral("category")).toLongLong(), sign, sign < 0 ? Money() - amount : amount);
}

// The first statement makes sure there is a row to add to, because an update of a missing row
// would change nothing without an error. Both belong inside the caller's transaction.
void Ledger::addToCategory(qint64 category, qint64 entries, Money amount)
{
    Query q(m_db);
    q.setSql(QStringLiteral("insert or ignore into s_fenlei_total (f_fenleiid, n, total) values (:id, 0, 0)"));
    q.bind(QStringLiteral("id"), category);
    q.exec();
    q.setSql(QStringLiteral("update s_fenlei_total set n = n + :n, total = total + :amount where f_fenleiid = :id"));
    q.bind(QStringLiteral("n"), entries);
    q.bind(QStringLiteral("amount"), amount);
    q.bind(QStringLiteral("id"), category);
    ledgerExecTotal(q);
}

// Inserts or updates one entry and moves the totals with it. The amount and date rules need no
// database and come first; the lookups run inside the change set, so what they found still holds
// when the row is written.
Ledger::Result Ledger::saveEntry(const Entry &e)
{
    if (!bookableAmount(e.amount))
        return {Refusal::EntryAmount, e.id, {}};
    if (!bookableDate(e.date))
        return {Refusal::DateOutOfRange, e.id, {}};
    ChangeSet t(m_db, (e.id != 0 ? QStringLiteral("修改") : QString()) + ledgerEntryLabel(m_db, e.kind, e.category, e.amount));
    if (!ledgerExists(m_db, QStringLiteral("select 1 from v_fenlei where id = :id and f_class = :k"), e.category, e.kind))
        return {Refusal::EntryCategory, e.id, {}};
    if (!ledgerExists(m_db, QStringLiteral("select 1 from s_user where id = :id"), e.member))
        return {Refusal::EntryMember, e.id, {}};
    if (!ledgerExists(m_db, QStringLiteral("select 1 from z_zhanghu where id = :id"), e.account))
        return {Refusal::EntryAccount, e.id, {}};
    Query q(m_db);
    const auto bindValues = [&] {
        q.bind(QStringLiteral("f"), e.category);
        q.bind(QStringLiteral("j"), e.amount);
        q.bind(QStringLiteral("u"), e.member);
        q.bind(QStringLiteral("o"), e.remark);
        q.bind(QStringLiteral("z"), e.account);
        q.bind(QStringLiteral("d"), e.date);
    };
    qint64 id = 0;
    if (e.id != 0 && ledgerExists(m_db, QStringLiteral("select 1 from s_shouru where id = :id"), e.id)) {
        // The old row must leave the totals before the update: afterwards its old account,
        // category and amount could no longer be read.
        countEntry(e.id, -1);
        q.setSql(QStringLiteral("update s_shouru set f_fenleiid=:f, s_jine=:j, s_userid=:u, s_other=:o, "
                                "s_zhanghuid=:z, s_date=:d where id=:id"));
        bindValues();
        q.bind(QStringLiteral("id"), e.id);
        q.exec();
        id = e.id;
    } else {
        // A new entry, or the one loaded was deleted meanwhile: the form becomes a new entry.
        q.setSql(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, "
                                "s_date, f_class) values (:f, :j, :u, :o, :z, :d, :k)"));
        bindValues();
        q.bind(QStringLiteral("k"), e.kind);
        q.exec();
        // Taken before countEntry, which may insert a row into s_fenlei_total and move the last
        // insert id.
        id = m_db.lastInsertId();
    }
    countEntry(id, +1);
    t.commit();
    return {Refusal::None, id, {}};
}

// Books a whole list or nothing. The rules are those of saveEntry, but a refusal carries the index
// of the entry in the list where saveEntry gives its id. Totals are gathered per account and
// category and added once at the end, not per entry. booked is called with index and new id before
// the commit, so what it writes on this connection belongs to the same change.
Ledger::Result Ledger::bookEntries(const QVector<Entry> &entries, const std::function<void(qsizetype, qint64)> &booked)
{
    ChangeSet t(m_db, QStringLiteral("记账 %1 笔").arg(entries.size())); // an import's own label when it opened one
    // What each entry names is looked up once.
    QHash<QString, bool> known;
    // The leading letter keeps equal ids apart: category 12 of kind S has the key c12S, member 12
    // has u12 and account 12 has a12.
    const auto exists = [&](const char *what, const QString &sql, qint64 id, const QString &kind = QString()) {
        const QString key = QLatin1String(what) + QString::number(id) + kind;
        auto it = known.find(key);
        if (it == known.end())
            it = known.insert(key, ledgerExists(m_db, sql, id, kind));
        return it.value();
    };
    // Wider than the 64 bits of an amount, so adding cannot overflow here; the range is checked
    // once, where the sums are written.
    QHash<QPair<qint64, QString>, __int128> sums; // (account, kind) → amount
    QHash<qint64, QPair<qint64, __int128>> categories; // category → (entries, amount)
    Query q(m_db);
    // The entries are staged in a table of the connection's own and written by one statement:
    // the triggers that record the change and note the sums then run inside it, at a few
    // microseconds a row (a statement of their own per row cost ten times that).
    ledgerExec(m_db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS entry_stage (n INTEGER PRIMARY KEY, f, j, u, o, z, d, k)"));
    // The table lasts as long as the connection, so rows of an earlier booking must not be taken
    // along.
    ledgerExec(m_db, QStringLiteral("delete from temp.entry_stage"));
    q.setSql(QStringLiteral("insert into temp.entry_stage (n, f, j, u, o, z, d, k) values (:n, :f, :j, :u, :o, :z, :d, :k)"));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &e = entries.at(i);
        if (!bookableAmount(e.amount))
            return {Refusal::EntryAmount, qint64(i), {}};
        if (!bookableDate(e.date))
            return {Refusal::DateOutOfRange, qint64(i), {}};
        if (!exists("c", QStringLiteral("select 1 from v_fenlei where id = :id and f_class = :k"), e.category, e.kind))
            return {Refusal::EntryCategory, qint64(i), {}};
        if (!exists("u", QStringLiteral("select 1 from s_user where id = :id"), e.member))
            return {Refusal::EntryMember, qint64(i), {}};
        if (!exists("a", QStringLiteral("select 1 from z_zhanghu where id = :id"), e.account))
            return {Refusal::EntryAccount, qint64(i), {}};
        q.bind(QStringLiteral("n"), qint64(i));
        q.bind(QStringLiteral("f"), e.category);
        q.bind(QStringLiteral("j"), e.amount);
        q.bind(QStringLiteral("u"), e.member);
        q.bind(QStringLiteral("o"), e.remark);
        q.bind(QStringLiteral("z"), e.account);
        q.bind(QStringLiteral("d"), e.date);
        q.bind(QStringLiteral("k"), e.kind);
        q.exec();
        sums[{e.account, e.kind}] += e.amount.units();
        auto &c = categories[e.category];
        ++c.first;
        c.second += e.amount.units();
    }
    // The numbers they get follow the table's counter, in the order staged.
    Query last(m_db);
    // New ids lie above both the table's counter and its highest id: with a counter of 120 and a
    // highest id of 118 they start at 121. The coalesce covers a table that never held a row.
    last.setSql(QStringLiteral("select max(coalesce((select seq from sqlite_sequence where name = 's_shouru'), 0),"
                               " coalesce((select max(id) from s_shouru), 0)) as n"));
    last.open();
    const qint64 before = last.field(QStringLiteral("n")).toLongLong();
    // OR FAIL: a row refused stops the booking as any refusal does (the change set rolls back).
    ledgerExec(m_db, QStringLiteral("insert or fail into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date, f_class)"
                                    " select f, j, u, o, z, d, k from temp.entry_stage order by n"));
    ledgerExec(m_db, QStringLiteral("delete from temp.entry_stage"));
    if (booked) {
        Query ids(m_db);
        ids.setSql(QStringLiteral("select id from s_shouru where id > :before order by id"));
        ids.bind(QStringLiteral("before"), before);
        ids.open();
        // Entries and ids are paired by position alone, so a single row too many or too few would
        // give the callback wrong ids.
        if (ids.rowCount() != entries.size())
            throw DbError(QStringLiteral("记账的笔数和写入的笔数不一致，没有记账。"));
        for (qsizetype i = 0; i < entries.size(); ++i)
            booked(i, ids.result().value(int(i), 0).toLongLong());
    }
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        // This is where the 128-bit sum must fit into an amount again; the total it is added to is
        // checked by ledgerExecTotal.
        if (it.value() > std::numeric_limits<std::int64_t>::max())
            ledgerTooLarge();
        addToAccount(it.key().first, it.key().second == QLatin1String("S") ? "z_shouru" : "z_zhichu",
                     Money::fromUnits(std::int64_t(it.value())));
    }
    for (auto it = categories.cbegin(); it != categories.cend(); ++it) {
        if (it.value().second > std::numeric_limits<std::int64_t>::max())
            ledgerTooLarge();
        addToCategory(it.key(), it.value().first, Money::fromUnits(std::int64_t(it.value().second)));
    }
    t.commit();
    return {Refusal::None, 0, {}};
}

// The label is read while the entry still exists, and countEntry takes the amount back before the
// row goes. For an id that is gone the plain label is kept, and neither the totals nor the table
// change.
void Ledger::deleteEntry(qint64 id)
{
    QString label = QStringLiteral("删除收支");
    {
        Query q(m_db);
        q.setSql(QStringLiteral("select f_class, f_fenleiid, s_jine from s_shouru where id = :id"));
        q.bind(QStringLiteral("id"), id);
        q.open();
        if (!q.isEmpty())
            label = QStringLiteral("删除") + ledgerEntryLabel(m_db, q.fieldText(QStringLiteral("f_class")), q.field(QStringLiteral("f_fenleiid")).toLongLong(),
                                                               q.fieldMoney(QStringLiteral("s_jine")).value_or(Money()));
    }
    ChangeSet t(m_db, label);
    countEntry(id, -1);
    ledgerExec(m_db, QStringLiteral("delete from s_shouru where id=:id"), id);
    t.commit();
}

namespace {
// What a transfer must be, wherever it comes from.
Ledger::Refusal ledgerTransferRefusal(Database &db, qint64 from, qint64 to, Money amount, QDate date)
{
    if (from == to)
        return Ledger::Refusal::TransferSameAccount;
    if (!Ledger::bookableDate(date))
        return Ledger::Refusal::DateOutOfRange;
    if (!Ledger::bookableAmount(amount))
        return Ledger::Refusal::TransferAmount;
    const QString account = QStringLiteral("select 1 from z_zhanghu where id = :id");
    if (!ledgerExists(db, account, from) || !ledgerExists(db, account, to))
        return Ledger::Refusal::TransferAccount;
    return Ledger::Refusal::None;
}

// The rows of `table` a list just wrote, as SQL: those of the open change, else all.
QString ledgerWrittenRows(Database &db, const QString &table)
{
    const auto rows = ChangeLog::writtenInOpenSet(db, table);
    if (!rows)
        return QStringLiteral("1");
    QStringList ids;
    for (const qint64 id : *rows)
        ids << QString::number(id);
    // Rows 4 and 7 give id in (4,7). An empty list means that no row was written, and 0 then
    // selects none, unlike the 1 above, which selects all.
    return ids.isEmpty() ? QStringLiteral("0") : QStringLiteral("id in (%1)").arg(ids.join(u','));
}
} // namespace

// One row and two totals: 200 moved from one account to another adds 200 to z_zhuanchu of the
// first and to z_zhuanru of the second, so the sum of both balances stays the same. The rules are
// checked before the change set is opened, so a refused transfer starts no change.
Ledger::Result Ledger::bookTransfer(qint64 from, qint64 to, QDate date, Money amount, const QString &remark)
{
    if (const Refusal refusal = ledgerTransferRefusal(m_db, from, to, amount, date); refusal != Refusal::None)
        return {refusal, 0, {}};
    ChangeSet t(m_db, QStringLiteral("转账 %1→%2 %3").arg(ledgerAccountName(m_db, from), ledgerAccountName(m_db, to), amount.plainText()));
    Query q(m_db);
    q.setSql(QStringLiteral("insert into s_zhanghistory (zh1, zh2, zdate, zXmoney, other) values (:a, :b, :d, :j, :o)"));
    q.bind(QStringLiteral("a"), from);
    q.bind(QStringLiteral("b"), to);
    q.bind(QStringLiteral("d"), date);
    q.bind(QStringLiteral("j"), amount);
    q.bind(QStringLiteral("o"), remark);
    q.exec();
    const qint64 id = m_db.lastInsertId();
    addToAccount(from, "z_zhuanchu", amount);
    addToAccount(to, "z_zhuanru", amount);
    t.commit();
    return {Refusal::None, id, {}};
}

void Ledger::deleteTransfer(qint64 id)
{
    ChangeSet t(m_db, QStringLiteral("删除转账"));
    Query q(m_db);
    q.setSql(QStringLiteral("select zh1, zh2, zXmoney from s_zhanghistory where id = :id"));
    q.bind(QStringLiteral("id"), id);
    q.open();
    // The row supplies the amounts to take back, so it is read before the delete. If it is already
    // gone, the totals must stay as they are.
    if (!q.isEmpty()) {
        const Money amount = q.fieldMoney(QStringLiteral("zXmoney")).value_or(Money());
        const qint64 from = q.field(QStringLiteral("zh1")).toLongLong();
        const qint64 to = q.field(QStringLiteral("zh2")).toLongLong();
        ledgerExec(m_db, QStringLiteral("delete from s_zhanghistory where id=:id"), id);
        addToAccount(from, "z_zhuanchu", Money() - amount);
        addToAccount(to, "z_zhuanru", Money() - amount);
    }
    t.commit();
}

// Runs after the list has written its rows, so it judges what is in the table. A refusal names the
// offending row and returns without a commit.
Ledger::Result Ledger::transfersSaved()
{
    Transaction t(m_db);
    Query q(m_db);
    q.setSql(QStringLiteral("select id, zh1, zh2, zXmoney, zdate from s_zhanghistory where ") + ledgerWrittenRows(m_db, QStringLiteral("s_zhanghistory"))
             + QStringLiteral(" order by id"));
    q.open();
    for (int r = 0; r < q.rowCount(); ++r) {
        const Refusal refusal = ledgerTransferRefusal(m_db, q.value(r, QStringLiteral("zh1")).toLongLong(), q.value(r, QStringLiteral("zh2")).toLongLong(),
                                                      Money::fromVariant(q.value(r, QStringLiteral("zXmoney"))).value_or(Money()),
                                                      SqlDate::fromText(q.value(r, QStringLiteral("zdate")).toString()));
        if (refusal != Refusal::None)
            return {refusal, q.value(r, QStringLiteral("id")).toLongLong(), {}};
    }
    // The amounts the rows had before the save are not known here, so a difference cannot be
    // added; the totals are summed over the whole history.
    ledgerTransferTotals(m_db);
    t.commit();
    return {};
}

void Ledger::deleteLoan(qint64 id)
{
    ChangeSet t(m_db, QStringLiteral("删除借款记录"));
    ledgerExec(m_db, QStringLiteral("delete from s_jie where id=:id"), id);
    ledgerLoanTotals(m_db);
    t.commit();
}

// Like transfersSaved, judges rows that are already written. Repaid may equal the loan, which
// leaves 0 outstanding, but may be neither negative nor larger.
Ledger::Result Ledger::loansSaved()
{
    Transaction t(m_db);
    Query q(m_db);
    q.setSql(QStringLiteral("select id, j_chuMoney, j_ruMoney from s_jie where ") + ledgerWrittenRows(m_db, QStringLiteral("s_jie"))
             + QStringLiteral(" order by id"));
    q.open();
    for (int r = 0; r < q.rowCount(); ++r) {
        const Money amount = Money::fromVariant(q.value(r, QStringLiteral("j_chuMoney"))).value_or(Money());
        const Money repaid = Money::fromVariant(q.value(r, QStringLiteral("j_ruMoney"))).value_or(Money());
        const qint64 id = q.value(r, QStringLiteral("id")).toLongLong();
        if (!bookableAmount(amount) || repaid < Money())
            return {Refusal::LoanAmount, id, {}};
        if (amount < repaid)
            return {Refusal::LoanRepaidTooMuch, id, {}};
    }
    // Must come before ledgerLoanTotals, which sums this column. A loan of 1000 with 400 repaid
    // leaves 600.
    ledgerExec(m_db, QStringLiteral("update s_jie set  j_yuMoney=j_chuMoney-j_ruMoney"));
    ledgerLoanTotals(m_db);
    t.commit();
    return {};
}

// Returns 0 when the trimmed name is empty, over 50 characters or already taken; the existing
// account's id is not given back.
qint64 Ledger::addAccount(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 50)
        return 0;
    ChangeSet t(m_db, QStringLiteral("新账户 %1").arg(trimmed));
    Query q(m_db);
    q.setSql(QStringLiteral("select count(*) as n from z_zhanghu where z_name = :name"));
    q.bind(QStringLiteral("name"), trimmed);
    q.open();
    if (q.field(QStringLiteral("n")).toLongLong() > 0)
        return 0;
    q.clear();
    q.setSql(QStringLiteral("insert into z_zhanghu (z_name, z_qcje, z_shouru, z_zhichu, z_jieru, z_jiechu, z_zhuanru, z_zhuanchu, z_yue, z_other)"
                            " values (:name, 0, 0, 0, 0, 0, 0, 0, 0, '')"));
    q.bind(QStringLiteral("name"), trimmed);
    q.exec();
    const qint64 id = m_db.lastInsertId();
    t.commit();
    return id;
}

namespace {
// One list saved as one change: its rows, then `after` (the rules and totals), committed only
// when that says yes.
Ledger::Result ledgerSaveList(Database &db, BatchModel &list, const QString &label, const std::function<Ledger::Result()> &after)
{
    // The rows are submitted first since the rules in after read them from the table. When it
    // refuses, the return skips the commit and the submitted rows go with the change set. An empty
    // after means the list has no rules or totals.
    ChangeSet t(db, label);
    list.submitAll();
    if (after)
        if (Ledger::Result r = after(); !r)
            return r;
    t.commit();
    return {};
}
} // namespace

Ledger::Result Ledger::saveAccounts(BatchModel &list)
{
    return ledgerSaveList(m_db, list, QStringLiteral("修改账户"), [this]() -> Result {
        accountsSaved(); // a new opening amount shows in 余额 at once
        return {};
    });
}

Ledger::Result Ledger::saveTransfers(BatchModel &list)
{
    return ledgerSaveList(m_db, list, QStringLiteral("修改转账"), [this] { return transfersSaved(); });
}

Ledger::Result Ledger::saveLoans(BatchModel &list, const QString &label)
{
    return ledgerSaveList(m_db, list, label, [this] { return loansSaved(); });
}

Ledger::Result Ledger::saveBudgets(BatchModel &list)
{
    return ledgerSaveList(m_db, list, QStringLiteral("修改预算"), [this]() -> Result {
        budgetsSaved();
        return {};
    });
}

Ledger::Result Ledger::saveMembers(BatchModel &list)
{
    return ledgerSaveList(m_db, list, QStringLiteral("修改成员"), {});
}

// With budgetRows, a new top-level expense category gets its budget row in the same change, so
// both are undone together.
Ledger::Result Ledger::saveCategories(BatchModel &list, bool budgetRows)
{
    return ledgerSaveList(m_db, list, QStringLiteral("修改类别"), [this, budgetRows]() -> Result {
        if (budgetRows)
            addBudgetRows();
        return {};
    });
}

void Ledger::budgetsSaved()
{
    ledgerExec(m_db, QStringLiteral("update s_yushuan set y_money=0 where y_money is null"));
}

// Finds the top-level categories of kind Z that have no budget row yet, so a repeated call adds no
// second one.
void Ledger::addBudgetRows()
{
    ledgerExec(m_db, QStringLiteral("insert into s_yushuan (f_id) select id from s_fenlei where f_id=0 and "
                                    "f_class='Z' and id not in (select f_id from s_yushuan)"));
}

void Ledger::rememberCardAccounts(const QString &card, qint64 account, qint64 other)
{
    // A convenience the import keeps beside its change, not a change of its own: 撤销 right after
    // an import takes back the import.
    ChangeLog::withoutRecording(m_db, [&] {
        Query q(m_db);
        q.setSql(QStringLiteral("insert or replace into bill_account (card, z_id, other_id) values (:card, :account, :other)"));
        q.bind(QStringLiteral("card"), card.left(40));
        q.bind(QStringLiteral("account"), account);
        q.bind(QStringLiteral("other"), other > 0 ? QVariant(other) : QVariant());
        q.exec();
    });
}

// A NULL opening amount would make the balance NULL, so it becomes 0 before the recount. The
// transaction lets the method be called alone as well as from saveAccounts.
void Ledger::accountsSaved()
{
    Transaction t(m_db);
    ledgerExec(m_db, QStringLiteral("update z_zhanghu set z_qcje=0 where z_qcje is null"));
    recountAll(); // a new opening amount shows in 余额 at once
    t.commit();
}

// Works the kept totals out from the rows instead of adding differences. It opens no transaction;
// the callers here run it inside theirs.
void Ledger::recountAll()
{
    Query q(m_db);
    RollupBalances(q);
    RecountCategoryTotals(q);
}

// The order decides the message: with one account left the answer is LastAccount even when nothing
// is chosen. The text from scheduleUsing goes back in the result, to say which schedule is in the
// way.
Ledger::Result Ledger::accountRefusalBeforeAsking(qint64 id)
{
    Query q(m_db);
    q.setSql(QStringLiteral("select count(*) as n from z_zhanghu"));
    q.open();
    if (q.field(QStringLiteral("n")).toLongLong() <= 1)
        return {Refusal::LastAccount, id, {}};
    if (id <= 0)
        return {Refusal::NothingChosen, id, {}};
    if (const QString schedule = scheduleUsing(m_db, ScheduleUse::Account, id); !schedule.isEmpty())
        return {Refusal::UsedBySchedule, id, schedule};
    return {Refusal::None, id, {}};
}

// Looks for what would be left without its account: counted entries, loans and transfers.
// deleteAccount calls it before the question and again inside the change set.
Ledger::Result Ledger::accountRefusalAfterAsking(qint64 id)
{
    // Only whether there is one: an account with a long history is not read through.
    if (ledgerExists(m_db, QStringLiteral("select 1 from s_z_all where s_zhanghuid = :id limit 1"), id))
        return {Refusal::AccountHasEntries, id, {}};
    // Outstanding loans would drop out of every total with their account.
    if (ledgerExists(m_db, QStringLiteral("select 1 from s_jie where z_id = :id limit 1"), id))
        return {Refusal::AccountHasLoans, id, {}};
    // A transfer keeps its other side: without this account it would make money out of nothing.
    if (ledgerExists(m_db, QStringLiteral("select 1 from s_zhanghistory where zh1 = :id or zh2 = :id limit 1"), id))
        return {Refusal::AccountHasTransfers, id, {}};
    return {Refusal::None, id, {}};
}

// The common course of a delete: check, ask, choose a target, open the change set, check again,
// move entries, check with after, run the statements in order, recount. The questions are asked
// before the change set opens, so no transaction is held while the user thinks. In the cascade,
// entries is a condition on s_shouru with :id, column is the one rewritten by a move, and fits
// gives a row when the target is allowed.
Ledger::Result Ledger::deleteWithRules(qint64 id, const std::function<Result()> &before, const std::function<Result()> &after,
                                       const std::function<bool()> &confirm, const std::function<qint64()> &moveTo,
                                       const QStringList &statements, bool recount, const Cascade &cascade)
{
    if (Result r = before(); !r)
        return r;
    if (confirm && !confirm())
        return {Refusal::Cancelled, id, {}};
    const qint64 target = moveTo && !cascade.entries.isEmpty() ? moveTo() : 0;
    QString label = cascade.what + QLatin1Char(' ') + cascade.name(id);
    if (!cascade.entries.isEmpty()) {
        const qint64 n = ledgerCount(m_db, QStringLiteral("select count(*) as n from s_shouru where ") + cascade.entries, id);
        label += target > 0 ? QStringLiteral("，%1 笔移到 %2").arg(n).arg(cascade.name(target)) : QStringLiteral(" (%1 笔)").arg(n);
    }
    // Everything again where the delete is made: the file may have changed while the question waited.
    ChangeSet t(m_db, label);
    if (Result r = before(); !r)
        return r;
    // The target is checked inside the change set because it too may have gone while the user was
    // asked. MoveTarget then ends the delete before a row is touched.
    if (target > 0) {
        Query q(m_db);
        q.setSql(cascade.fits);
        q.bind(QStringLiteral("id"), id);
        q.bind(QStringLiteral("to"), target);
        q.open();
        if (q.isEmpty())
            return {Refusal::MoveTarget, id, {}};
        // Moved entries no longer match the delete statements that follow, which is what saves
        // them from being deleted with their member or category.
        q.setSql(QStringLiteral("update s_shouru set %1 = :to where ").arg(cascade.column) + cascade.entries);
        q.bind(QStringLiteral("id"), id);
        q.bind(QStringLiteral("to"), target);
        q.exec();
    }
    if (after)
        if (Result r = after(); !r)
            return r;
    // Binding only where :id occurs lets a list mix statements with and without it, as
    // deleteTopCategory does.
    for (const QString &sql : statements)
        ledgerExec(m_db, sql, sql.contains(QLatin1String(":id")) ? QVariant::fromValue<qlonglong>(id) : QVariant());
    if (recount)
        recountAll(); // what went with it leaves the totals
    t.commit();
    return {Refusal::None, id, {}};
}

// The first check includes the after-asking rules, so the question is not put for an account that
// cannot go. The cascade has a label and a name but no entries, which also keeps the move and the
// count out of play.
Ledger::Result Ledger::deleteAccount(qint64 id, const std::function<bool()> &confirm)
{
    // An account with entries, loans or transfers is refused before the question too.
    return deleteWithRules(id,
                           [this, id] {
                               const Result r = accountRefusalBeforeAsking(id);
                               return r ? accountRefusalAfterAsking(id) : r;
                           },
                           [this, id] { return accountRefusalAfterAsking(id); }, confirm, {},
                           {QStringLiteral("delete from z_zhanghu where id=:id")},
                           false, // an account with nothing on it: no total changes
                           {QStringLiteral("删除账户"), [this](qint64 a) { return ledgerAccountName(m_db, a); }, {}, {}, {}});
}

// Member 1 cannot be deleted. Entries either move to another member or go with this one: after a
// move the second statement finds none. The recount takes the deleted entries out of the account
// and category totals.
Ledger::Result Ledger::deleteMember(qint64 id, const std::function<bool()> &confirm, const std::function<qint64()> &moveTo)
{
    const auto refusal = [this, id]() -> Result {
        if (id == 1)
            return {Refusal::DefaultMember, id, {}};
        if (const QString schedule = scheduleUsing(m_db, ScheduleUse::Member, id); !schedule.isEmpty())
            return {Refusal::UsedBySchedule, id, schedule};
        return {Refusal::None, id, {}};
    };
    return deleteWithRules(id, refusal, {}, confirm, moveTo,
                           {QStringLiteral("delete from s_user where id=:id"),
                            QStringLiteral("delete from s_shouru where s_userid=:id")},
                           true,
                           {QStringLiteral("删除成员"),
                            [this](qint64 m) { return ledgerName(m_db, "select sys_name as name from s_user where id = :id", m); },
                            QStringLiteral("s_userid = :id"), QStringLiteral("s_userid"),
                            QStringLiteral("select 1 from s_user where id = :to and :to <> :id")});
}

// Counts the top-level categories of the same kind, so the last one for income and the last one
// for expense are each kept. An id that does not exist has no kind, matches no row and is refused
// the same way.
Ledger::Result Ledger::topCategoryRefusal(qint64 id)
{
    Query q(m_db);
    q.setSql(QStringLiteral("select count(*) as n from s_fenlei where f_id = 0 and f_class ="
                            " (select f_class from s_fenlei where id = :id)"));
    q.bind(QStringLiteral("id"), id);
    q.open();
    if (q.field(QStringLiteral("n")).toLongLong() <= 1)
        return {Refusal::LastTopCategory, id, {}};
    if (const QString schedule = scheduleUsing(m_db, ScheduleUse::TopCategory, id); !schedule.isEmpty())
        return {Refusal::UsedBySchedule, id, schedule};
    return {Refusal::None, id, {}};
}

// The last statement finds entries by their missing category, so it must run after both deletes on
// s_fenlei; run earlier it would find the sub-categories still there and leave their entries
// behind. Entries already moved have an existing category and stay.
Ledger::Result Ledger::deleteTopCategory(qint64 id, const std::function<bool()> &confirm, const std::function<qint64()> &moveTo)
{
    // The category, its budget row, its sub-categories and every entry booked on them: all or
    // nothing, so a failure never leaves entries without their category.
    return deleteWithRules(id, [this, id] { return topCategoryRefusal(id); }, {}, confirm, moveTo,
                           {QStringLiteral("delete from s_fenlei where id=:id"),
                            QStringLiteral("delete from  s_yushuan where f_id=:id"),
                            QStringLiteral("delete from  s_fenlei where f_id=:id"),
                            QStringLiteral("delete from  s_shouru where f_fenleiid not in (select id from s_fenlei)")},
                           true,
                           {QStringLiteral("删除类别"), [this](qint64 c) { return ledgerCategoryName(m_db, c); },
                            QStringLiteral("f_fenleiid = :id or f_fenleiid in (select id from s_fenlei where f_id = :id)"), QStringLiteral("f_fenleiid"),
                            // A sub-category of the same kind under another top-level one.
                            QStringLiteral("select 1 from s_fenlei t where t.id = :to and t.f_id <> 0 and t.f_id <> :id"
                                           " and t.f_class = (select f_class from s_fenlei where id = :id)")});
}

// Only the entries booked directly on it are concerned, and no budget row is touched. A last
// sub-category may go: unlike a top-level one there is no rule that one must remain.
Ledger::Result Ledger::deleteSubCategory(qint64 id, const std::function<bool()> &confirm, const std::function<qint64()> &moveTo)
{
    const auto refusal = [this, id]() -> Result {
        if (const QString schedule = scheduleUsing(m_db, ScheduleUse::Category, id); !schedule.isEmpty())
            return {Refusal::UsedBySchedule, id, schedule};
        return {Refusal::None, id, {}};
    };
    return deleteWithRules(id, refusal, {}, confirm, moveTo,
                           {QStringLiteral("delete from s_fenlei where id=:id"),
                            QStringLiteral("delete from  s_shouru where f_fenleiid=:id")},
                           true,
                           {QStringLiteral("删除类别"), [this](qint64 c) { return ledgerCategoryName(m_db, c); },
                            QStringLiteral("f_fenleiid = :id"), QStringLiteral("f_fenleiid"),
                            // Another sub-category of the same kind.
                            QStringLiteral("select 1 from s_fenlei t where t.id = :to and t.id <> :id and t.f_id <> 0"
                                           " and t.f_class = (select f_class from s_fenlei where id = :id)")});
}

void Ledger::dropUnclassedCategories()
{
    ledgerExec(m_db, QStringLiteral("delete from s_fenlei where f_id=0 and f_class is null"));
}

void Ledger::storeMemberPassword(qint64 member, const QString &stored)
{
    Query q(m_db);
    q.setSql(QStringLiteral("update s_user set sys_pwd=:pwd where id=:id"));
    q.bind(QStringLiteral("pwd"), stored);
    q.bind(QStringLiteral("id"), member);
    q.exec();
}

// Inserts for id 0 and updates otherwise. Once an occurrence has been handled, the kind, first
// date, frequency and interval are fixed, while amount, accounts, remark and end may still change:
// a monthly schedule with q_done 3 cannot become a weekly one but can get a new amount.
Ledger::Result Ledger::saveSchedule(const Schedule &s)
{
    ChangeSet t(m_db, (s.id ? QStringLiteral("修改周期记账 ") : QStringLiteral("周期记账 ")) + s.title);
    Query q(m_db);
    if (s.id != 0) {
        // Read in the transaction that writes: an occurrence booked since the form was filled
        // (past midnight, in another window) counts.
        q.setSql(QStringLiteral("select q_class, q_first, q_freq, q_every, q_done from s_zhouqi where id = :id"));
        q.bind(QStringLiteral("id"), s.id);
        q.open();
        // Deleted since the form was opened: unlike saveEntry, this does not turn into a new row.
        if (q.isEmpty())
            return {Refusal::ScheduleGone, s.id, s.title};
        const bool history = q.field(QStringLiteral("q_done")).toLongLong() > 0;
        const bool datesChange = q.fieldText(QStringLiteral("q_class")) != s.kind
            || SqlDate::fromText(q.fieldText(QStringLiteral("q_first"))) != s.first
            || q.fieldText(QStringLiteral("q_freq")) != frequencyCode(s.frequency)
            || q.field(QStringLiteral("q_every")).toLongLong() != s.every;
        if (history && datesChange) {
            // The title as stored: the form may show another category by now.
            QString title = s.title;
            for (const Schedule &stored : loadSchedules(m_db))
                if (stored.id == s.id)
                    title = stored.title;
            return {Refusal::ScheduleHasHistory, s.id, title};
        }
    }
    const bool transfer = s.kind == QLatin1String("T");
    // Both statements use the same parameter names, so one set of binds serves them; :id is in the
    // update alone.
    q.setSql(s.id == 0
                 ? QStringLiteral("insert into s_zhouqi (q_class, f_fenleiid, q_jine, s_userid, z_id, z_id2, q_other, q_first,"
                                  " q_freq, q_every, q_until, q_times, q_auto) values (:k, :f, :j, :u, :a, :b, :o, :d, :q, :e,"
                                  " :until, :times, :auto)")
                 : QStringLiteral("update s_zhouqi set q_class = :k, f_fenleiid = :f, q_jine = :j, s_userid = :u, z_id = :a,"
                                  " z_id2 = :b, q_other = :o, q_first = :d, q_freq = :q, q_every = :e, q_until = :until,"
                                  " q_times = :times, q_auto = :auto where id = :id"));
    q.bind(QStringLiteral("k"), s.kind);
    // A transfer has no category or member and alone has a second account; what does not apply is
    // stored as NULL, whatever the form still holds.
    q.bind(QStringLiteral("f"), transfer ? QVariant() : QVariant(s.category));
    q.bind(QStringLiteral("j"), s.amount);
    q.bind(QStringLiteral("u"), transfer ? QVariant() : QVariant(s.member));
    q.bind(QStringLiteral("a"), s.account);
    q.bind(QStringLiteral("b"), transfer ? QVariant(s.account2) : QVariant());
    q.bind(QStringLiteral("o"), s.remark);
    q.bind(QStringLiteral("d"), s.first);
    q.bind(QStringLiteral("q"), frequencyCode(s.frequency));
    q.bind(QStringLiteral("e"), s.every);
    q.bind(QStringLiteral("until"), s.until.isValid() ? QVariant(SqlDate::toText(s.until)) : QVariant());
    q.bind(QStringLiteral("times"), s.times > 0 ? QVariant(s.times) : QVariant());
    q.bind(QStringLiteral("auto"), s.automatic ? 1 : 0);
    if (s.id)
        q.bind(QStringLiteral("id"), s.id);
    q.exec();
    const qint64 id = s.id ? s.id : m_db.lastInsertId();
    t.commit();
    return {Refusal::None, id, s.title};
}

// The log rows point to the schedule by q_id and go in the same change. Entries and transfers it
// booked are not touched.
void Ledger::deleteSchedule(qint64 id)
{
    ChangeSet t(m_db, QStringLiteral("删除周期记账"));
    ledgerExec(m_db, QStringLiteral("delete from s_zhouqi_log where q_id = :id"), id);
    ledgerExec(m_db, QStringLiteral("delete from s_zhouqi where id = :id"), id);
    t.commit();
}

namespace {
// Reads the schedule inside the open transaction and makes sure `o` is still its next occurrence.
ResultSet ledgerScheduleFor(Database &db, const Occurrence &o)
{
    // q_done is the number handled so far, and occurrences are numbered from 0: with q_done 3 the
    // next is n 3. A second booking of n 3 finds q_done at 4 and is refused, which keeps one
    // occurrence from being booked twice, for instance from two windows.
    Query q(db);
    q.setSql(QStringLiteral("select q_class, f_fenleiid, s_userid, z_id, z_id2, q_other, q_done from s_zhouqi where id = :id"));
    q.bind(QStringLiteral("id"), o.schedule);
    q.open();
    if (q.isEmpty())
        throw DbError(QStringLiteral("%1已被删除，没有记账。").arg(ledgerItemText(o.title)));
    if (q.field(QStringLiteral("q_done")).toLongLong() != o.n)
        throw DbError(QStringLiteral("%1 %2 的一笔已经处理过了，没有再记一次。")
                          .arg(ledgerItemText(o.title), SqlDate::toText(o.date)));
    return q.result();
}

// Writes the log row and moves the counter on by one, in the caller's transaction. entry and
// amount are NULL for a skipped occurrence.
void ledgerRecordHandled(Database &db, const Occurrence &o, const char *state, const QVariant &entry, const QVariant &amount)
{
    Query q(db);
    q.setSql(QStringLiteral("insert into s_zhouqi_log (q_id, q_n, q_date, q_state, q_entry, q_jine) values (:id, :n, :d, :s, :e, :j)"));
    q.bind(QStringLiteral("id"), o.schedule);
    q.bind(QStringLiteral("n"), o.n);
    q.bind(QStringLiteral("d"), o.date);
    q.bind(QStringLiteral("s"), QString::fromLatin1(state));
    q.bind(QStringLiteral("e"), entry);
    q.bind(QStringLiteral("j"), amount);
    q.exec();
    q.setSql(QStringLiteral("update s_zhouqi set q_done = q_done + 1 where id = :id and q_done = :n"));
    q.bind(QStringLiteral("id"), o.schedule);
    q.bind(QStringLiteral("n"), o.n);
    // The condition on q_done makes the count of changed rows the proof that this occurrence was
    // still open. Anything but 1 throws, and the log row above goes with the rollback.
    if (q.exec() != 1)
        throw DbError(QStringLiteral("%1 %2 的一笔已经处理过了，没有再记一次。").arg(ledgerItemText(o.title), SqlDate::toText(o.date)));
    // Open pages hear of it once the transaction is in the file.
    const qint64 schedule = o.schedule;
    // Captures the id by value, since o may be gone when the commit runs this.
    db.whenCommitted([schedule] { Q_EMIT LedgerEvents::instance().occurrenceHandled(schedule); });
}
} // namespace

// Books one due occurrence through bookTransfer or saveEntry, then records it. Their changes and
// the log belong to the change set opened here, so an entry and its place in the history arrive
// together or not at all. The amount is the caller's, while the accounts, category and remark are
// read from the stored schedule.
qint64 Ledger::bookOccurrence(const Occurrence &o, Money amount)
{
    if (amount.units() <= 0)
        throw DbError(QStringLiteral("对不起，%1 %2 的金额必须大于零。").arg(ledgerItemText(o.title), SqlDate::toText(o.date)));
    ChangeSet t(m_db, QStringLiteral("周期记账 %1 %2").arg(o.title, SqlDate::toText(o.date)));
    const ResultSet s = ledgerScheduleFor(m_db, o);
    const QString kind = s.value(0, QStringLiteral("q_class")).toString();
    const qint64 account = s.value(0, QStringLiteral("z_id")).toLongLong();
    const QString remark = s.value(0, QStringLiteral("q_other")).toString();
    const QString accountSql = QStringLiteral("select 1 from z_zhanghu where id = :id");
    qint64 entry = 0;
    if (kind == QLatin1String("T")) {
        const qint64 to = s.value(0, QStringLiteral("z_id2")).toLongLong();
        if (!ledgerExists(m_db, accountSql, account) || !ledgerExists(m_db, accountSql, to) || account == to)
            throw DbError(QStringLiteral("%1的转出或转入账户已不存在，没有记账。请在“周期记账”中改正。").arg(ledgerItemText(o.title)));
        const Result booked = bookTransfer(account, to, o.date, amount, remark);
        if (!booked)
            throw DbError(QStringLiteral("%1的转出或转入账户已不存在，没有记账。请在“周期记账”中改正。").arg(ledgerItemText(o.title)));
        entry = booked.id;
    } else {
        Entry e;
        e.kind = kind;
        e.category = s.value(0, QStringLiteral("f_fenleiid")).toLongLong();
        e.member = s.value(0, QStringLiteral("s_userid")).toLongLong();
        e.account = account;
        e.amount = amount;
        e.remark = remark;
        e.date = o.date;
        const Result r = saveEntry(e);
        // The result here is an id, so a refusal has to become an exception; it leaves before the
        // commit, and the occurrence stays open. default covers the account, the refusal not
        // listed above it.
        switch (r.refusal) {
        case Refusal::None:
            break;
        case Refusal::EntryCategory:
            throw DbError(QStringLiteral("%1的项目已不存在，没有记账。请在“周期记账”中改正。").arg(ledgerItemText(o.title)));
        case Refusal::EntryMember:
            throw DbError(QStringLiteral("%1的成员已不存在，没有记账。请在“周期记账”中改正。").arg(ledgerItemText(o.title)));
        case Refusal::EntryAmount:
            throw DbError(QStringLiteral("%1的金额不大于零，没有记账。请在“周期记账”中改正。").arg(ledgerItemText(o.title)));
        case Refusal::DateOutOfRange:
            throw DbError(QStringLiteral("%1 %2 的日期超出了可以记账的范围，没有记账。").arg(ledgerItemText(o.title), SqlDate::toText(o.date)));
        default:
            throw DbError(QStringLiteral("%1的账户已不存在，没有记账。请在“周期记账”中改正。").arg(ledgerItemText(o.title)));
        }
        entry = r.id;
    }
    // For a transfer q_entry holds an id of s_zhanghistory, not of s_shouru.
    ledgerRecordHandled(m_db, o, "booked", QVariant::fromValue<qlonglong>(entry), amount.toVariant());
    t.commit();
    return entry;
}

// ledgerScheduleFor is called for its checks alone. The counter moves on as for a booking, so the
// following occurrence becomes the next, and no money is booked.
void Ledger::skipOccurrence(const Occurrence &o)
{
    ChangeSet t(m_db, QStringLiteral("跳过周期记账 %1 %2").arg(o.title, SqlDate::toText(o.date)));
    ledgerScheduleFor(m_db, o);
    ledgerRecordHandled(m_db, o, "skipped", QVariant(), QVariant());
    t.commit();
}

// Empties the bookings but keeps accounts, members, categories and budgets, which no statement
// here deletes. The opening amounts are set to 0 as well.
void Ledger::clearBooks()
{
    // The bills' rows go with the entries they made, so they can be imported again; the
    // recurring entries go with their history, since a schedule without it would book again
    // from its first date.
    static const char *const statements[] = {
        "delete from s_shouru",
        "delete from s_fenlei_total",
        "delete from bill_imported",
        "delete from bill_source",
        "delete from s_zhouqi_log",
        "delete from s_zhouqi",
        "delete from s_jie",
        "delete from s_zhanghistory",
        // Every total, z_zhuanru too: with the transfers gone it is 0 like the others.
        "UPDATE z_zhanghu SET z_qcje=0,z_shouru=0,z_zhichu=0,z_jiechu=0,z_jieru=0,z_zhuanru=0,z_zhuanchu=0,z_yue=0",
    };
    Transaction t(m_db);
    // Nothing of it can be taken back: the history goes with the books.
    ChangeLog::withoutRecording(m_db, [&] {
        for (const char *sql : statements)
            ledgerExec(m_db, QString::fromLatin1(sql));
    });
    ChangeLog::clear(m_db);
    t.commit();
}

// A set of 0 means the last change not undone. A later change that laterChangeOf reports blocks
// the undo, and its text goes back in the result.
Ledger::Result Ledger::undo(qint64 set)
{
    Transaction t(m_db);
    const auto found = set ? ChangeLog::find(m_db, set) : ChangeLog::lastDone(m_db);
    if (!found || found->undone)
        return {Refusal::NothingToUndo, set, {}};
    if (const auto later = ChangeLog::laterChangeOf(m_db, found->id))
        return {Refusal::LaterChange, found->id, *later};
    ChangeLog::applyUndo(m_db, found->id);
    // The kept totals are counted again from the restored rows. Recording is off so that this
    // recount does not become a change the user could undo.
    ChangeLog::withoutRecording(m_db, [this] { recountAll(); });
    const QString label = QStringLiteral("撤销：") + found->label;
    m_db.whenCommitted([label] { Q_EMIT LedgerEvents::instance().changed(label); });
    t.commit();
    return {Refusal::None, found->id, found->label};
}

// The counterpart of undo, but without a choice: only the change lastUndone names can be redone.
// The same rule about later changes holds, and the totals are recounted in the same way.
Ledger::Result Ledger::redo()
{
    Transaction t(m_db);
    const auto found = ChangeLog::lastUndone(m_db);
    if (!found)
        return {Refusal::NothingToRedo, 0, {}};
    if (const auto later = ChangeLog::laterChangeOf(m_db, found->id))
        return {Refusal::LaterChange, found->id, *later};
    ChangeLog::applyRedo(m_db, found->id);
    ChangeLog::withoutRecording(m_db, [this] { recountAll(); });
    const QString label = QStringLiteral("重做：") + found->label;
    m_db.whenCommitted([label] { Q_EMIT LedgerEvents::instance().changed(label); });
    t.commit();
    return {Refusal::None, found->id, found->label};
}

// One object for the whole program, made at the first call, so that pages and ledgers share the
// same signals without passing it around.
LedgerEvents &LedgerEvents::instance()
{
    static LedgerEvents events;
    return events;
}

} // namespace dovra
