#include "import/billimport.h"

#include "import/statementformats.h"

#include "core/ledger.h"
#include "core/singleline.h"
#include "db/dberror.h"

#include "core/clock.h"
#include "db/database.h"
#include "db/query.h"
#include "db/changelog.h"
#include "db/transaction.h"

#include <QFile>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>

namespace dovra {

namespace {
// The entries' remark column holds this many characters.
constexpr int RemarkSize = 250;

QString kindLetter(ImportLine::Kind kind)
{
    return kind == ImportLine::Kind::Income ? QStringLiteral("S") : QStringLiteral("Z");
}

// The length of the longest run of characters two texts share, in |a| × |b| steps.
int longestCommonRun(QStringView a, QStringView b)
{
    QVarLengthArray<int, 64> runs(b.size() + 1); // runs[j]: the shared run ending at b[j - 1] and the current a[i]
    std::fill(runs.begin(), runs.end(), 0);
    int best = 0;
    for (const QChar c : a) {
        int diagonal = 0;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = runs[j];
            runs[j] = c == b[j - 1] ? diagonal + 1 : 0;
            best = qMax(best, runs[j]);
            diagonal = above;
        }
    }
    return best;
}

// An exporter's category is a word or two; only its start is matched against the household's
// names (none longer than this), so a long text costs no more than a short one.
constexpr int MatchedCategoryLength = 50;

// The letter a key gives the row's kind: the entries' Z and S, N for neither.
QString keyLetter(ImportLine::Kind kind)
{
    return kind == ImportLine::Kind::Neither    ? QStringLiteral("N")
           : kind == ImportLine::Kind::Transfer ? QStringLiteral("T")
                                                : kindLetter(kind);
}

// What a statement's row is by its own words (摘要, 交易说明, 交易类型 and the counterparty).
enum class StatementWord { Plain, Transfer, PersonTransfer, Refund };

StatementWord statementWord(const BillRow &row)
{
    const auto any = [](const QString &text, const QString &kind) {
        for (const QString &w : StatementLayout::words(kind))
            if (text.contains(w))
                return true;
        return false;
    };
    // A card repaid (还款, 自动转帐还款, 财付通还款), cash drawn, a wallet's credit repaid.
    if (any(row.item + u' ' + row.category + u' ' + row.counterparty, QStringLiteral("transfer")))
        return StatementWord::Transfer;
    if (any(row.item + u' ' + row.category, QStringLiteral("refund")))
        return StatementWord::Refund;
    if (any(row.item, QStringLiteral("person")))
        return StatementWord::PersonTransfer;
    return StatementWord::Plain;
}

// The wallet a row names as its way of paying (支付宝-…, 财付通-…, 微信支付…, 京东…, 美团…).
QString channelOf(const BillRow &row)
{
    const QString text = row.counterparty + u' ' + row.item + u' ' + row.remark;
    if (text.contains(u"支付宝"))
        return QStringLiteral("支付宝");
    if (text.contains(u"财付通") || text.contains(u"微信"))
        return QStringLiteral("微信");
    if (text.contains(u"京东"))
        return QStringLiteral("京东");
    if (text.contains(u"美团"))
        return QStringLiteral("美团");
    return {};
}

// The days before and after a payment's date within which another bill's row of the same amount
// is taken for the same payment.
constexpr int DuplicateDays = 3;

// A row that gives money back for a payment (退款-午餐外卖, 美团-退款), not the payment itself; a
// payment's own status may say it was refunded (已退款(￥24.00)).
bool isRefundRow(const BillRow &row, ImportLine::Kind kind)
{
    return row.category.contains(u"退款") || row.item.startsWith(u"退款")
           || (kind != ImportLine::Kind::Expense && row.status.contains(u"退款"));
}

// The key of a row: its kind, its time and its order number, or without a number its amount and
// counterparty ("no " keeps the two apart: an amount is digits).
QString baseKey(const ImportLine &line, const QString &statement)
{
    const QString time = line.row.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!statement.isEmpty() && line.row.orderNo.isEmpty())
        return QStringLiteral("%1|%2|%3|%4|%5｜%6").arg(statement, keyLetter(line.kind), time, QString::number(line.row.amount.units()),
                                                      line.row.counterparty.left(100), line.row.item.left(60));
    if (!line.row.orderNo.isEmpty())
        return QStringLiteral("%1|%2|no %3").arg(keyLetter(line.kind), time, line.row.orderNo.left(240));
    return QStringLiteral("%1|%2|%3|%4").arg(keyLetter(line.kind), time, QString::number(line.row.amount.units()),
                                             line.row.counterparty.left(200));
}

// The shortest order number a refund's number is matched against: placeholders such as 1 or xx
// would begin too many others. Real ones have some 30 digits; longer ones are no order numbers
// are left out (each refund would look its number up at every length).
constexpr int ShortestMatchedNumber = 6;
constexpr int LongestMatchedNumber = 64;

// A date as the preview names it, also one of five digits.
QString dayText(QDate day)
{
    return QStringLiteral("%1-%2-%3").arg(day.year()).arg(day.month(), 2, 10, QLatin1Char('0')).arg(day.day(), 2, 10, QLatin1Char('0'));
}
// data/category_guesses.txt: words of a row → the sub-category names to try.
struct CategoryGuess
{
    QString kind; // Z or S
    QStringList words;
    QStringList names;
};

const QVector<CategoryGuess> &categoryGuesses()
{
    static const QVector<CategoryGuess> guesses = [] {
        QVector<CategoryGuess> out;
        QFile file(QStringLiteral(":/data/category_guesses.txt"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("the category guesses are missing from the program");
        for (const QString &raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
            const QString line = raw.trimmed();
            const qsizetype arrow = line.indexOf(QLatin1String("=>"));
            if (line.isEmpty() || line.startsWith(u'#') || arrow < 0)
                continue;
            QStringList words = line.left(arrow).split(u' ', Qt::SkipEmptyParts);
            CategoryGuess g;
            g.kind = words.takeFirst();
            g.words = words;
            g.names = line.mid(arrow + 2).split(u' ', Qt::SkipEmptyParts);
            out.push_back(g);
        }
        return out;
    }();
    return guesses;
}
} // namespace

QString ImportLine::remark() const
{
    QStringList parts;
    for (const QString &part : {row.counterparty, row.item, row.remark}) {
        const QString text = part.trimmed();
        // (Statements whose one description is both counterparty and item say it once.)
        if (!text.isEmpty() && text != u"/" && (parts.isEmpty() || parts.last() != text))
            parts << text;
    }
    if (refunded > Money() && amount > Money())
        parts << QStringLiteral("已退款 %1（原 %2）").arg(refunded.displayText(), row.amount.displayText());
    QString text = parts.join(QStringLiteral("｜"));
    if (text.size() > RemarkSize) {
        text.truncate(RemarkSize);
        if (text.back().isHighSurrogate())
            text.chop(1); // never half a character
    }
    return text;
}

BillImport::BillImport(Database &db)
    : m_db(db)
{
}

void BillImport::load() const
{
    if (m_loaded)
        return;
    Query q(m_db);
    q.setSql(QStringLiteral("select id, f_name, f_class from s_fenlei where f_id <> 0 order by id"));
    q.open();
    for (int r = 0; r < q.rowCount(); ++r)
        m_categories.push_back({q.value(r, QStringLiteral("id")).toLongLong(), q.value(r, QStringLiteral("f_name")).toString(),
                                q.value(r, QStringLiteral("f_class")).toString().toUpper()});
    q.clear();
    q.setSql(QStringLiteral("select counterparty, f_fenleiid from bill_category"));
    q.open();
    for (int r = 0; r < q.rowCount(); ++r)
        m_remembered.insert(q.value(r, QStringLiteral("counterparty")).toString().toCaseFolded(),
                            q.value(r, QStringLiteral("f_fenleiid")).toLongLong());
    m_loaded = true;
    loadImported();
}

void BillImport::loadImported() const
{
    // A key counts only while the entry it made is there: an entry deleted on its page, with its
    // member or by 确认清空 can be imported again.
    Query q(m_db);
    q.setSql(QStringLiteral("select b.bill_key, s.f_class from bill_imported b join s_shouru s on s.id = b.s_id"));
    q.open();
    m_imported.clear();
    for (int r = 0; r < q.rowCount(); ++r)
        m_imported.insert(q.value(r, QStringLiteral("bill_key")).toString(), q.value(r, QStringLiteral("f_class")).toString().toUpper());
    // Rows booked as transfers count while their transfer is there.
    q.clear();
    q.setSql(QStringLiteral("select b.bill_key from bill_imported b join bill_source src on src.bill_key = b.bill_key"
                            " join s_zhanghistory z on z.id = src.z_id where b.s_id is null"));
    q.open();
    for (int r = 0; r < q.rowCount(); ++r)
        m_imported.insert(q.value(r, QStringLiteral("bill_key")).toString(), QStringLiteral("T"));
    // The entries imported from bills, with the bill they came from (none for keys older than
    // the sources), for the same payment in two bills.
    q.clear();
    q.setSql(QStringLiteral("select s.s_date, s.s_jine, s.f_class, coalesce(src.source, '') as source, coalesce(src.channel, '') as channel"
                            " from bill_imported b join s_shouru s on s.id = b.s_id left join bill_source src on src.bill_key = b.bill_key"));
    q.open();
    m_booked.clear();
    m_booked.reserve(q.rowCount());
    for (int r = 0; r < q.rowCount(); ++r)
        m_booked.push_back({QDate::fromString(q.value(r, QStringLiteral("s_date")).toString().left(10), Qt::ISODate),
                            Money::fromVariant(q.value(r, QStringLiteral("s_jine"))).value_or(Money()).units(),
                            q.value(r, QStringLiteral("f_class")).toString().toUpper(), q.value(r, QStringLiteral("source")).toString(),
                            q.value(r, QStringLiteral("channel")).toString()});
}

void BillImport::applyTransferAccount(QVector<ImportLine> &lines) const
{
    for (ImportLine &line : lines) {
        if (line.kind != ImportLine::Kind::Transfer || line.alreadyImported || line.rowRefused || line.dateRefused
            || line.amount <= Money())
            continue;
        line.bookable = m_transferAccount > 0;
        if (m_transferAccount > 0 && line.reason == TransferReason)
            line.reason.clear();
        else if (m_transferAccount <= 0 && line.reason.isEmpty())
            line.reason = TransferReason;
        line.ticked = line.bookable && line.reason.isEmpty();
    }
}

QVector<QPair<qint64, QString>> BillImport::categories(ImportLine::Kind kind) const
{
    load();
    QVector<QPair<qint64, QString>> out;
    for (const Category &c : m_categories)
        if (c.kind == kindLetter(kind))
            out.push_back({c.id, c.name});
    return out;
}

qint64 BillImport::suggest(const ImportLine &line, QString *name, QHash<QString, const Category *> &byText) const
{
    const QString kind = kindLetter(line.kind);
    const auto byId = [&](qint64 id) -> const Category * {
        for (const Category &c : m_categories)
            if (c.id == id && c.kind == kind)
                return &c;
        return nullptr;
    };
    // Where this counterparty went last time.
    if (!line.row.counterparty.isEmpty()) {
        if (const Category *c = byId(m_remembered.value(line.row.counterparty.toCaseFolded(), 0))) {
            *name = c->name;
            return c->id;
        }
    }
    // The exporter's category: a bill has few, each matched once.
    const QString text = line.row.category.trimmed().left(MatchedCategoryLength);
    auto it = byText.constFind(kind + text);
    if (it == byText.constEnd())
        it = byText.insert(kind + text, matchCategory(kind, text));
    if (const Category *c = *it) {
        *name = c->name;
        return c->id;
    }
    // A guess from the row's words, else the household's catch-all.
    const QString words = line.row.counterparty + u' ' + line.row.item + u' ' + line.row.category;
    for (const CategoryGuess &g : categoryGuesses()) {
        if (g.kind != kind)
            continue;
        bool fits = g.words.contains(QStringLiteral("*"));
        for (const QString &w : g.words)
            fits = fits || words.contains(w, Qt::CaseInsensitive);
        if (!fits)
            continue;
        for (int pass = 0; pass < 2; ++pass)
            for (const QString &wanted : g.names)
                for (const Category &c : m_categories)
                    if (c.kind == kind && (pass == 0 ? c.name == wanted : c.name.contains(wanted))) {
                        *name = c.name;
                        return c.id;
                    }
    }
    return 0;
}

const BillImport::Category *BillImport::matchCategory(const QString &kind, const QString &text) const
{
    // The exporter's own category text against the household's names: the same name, else one
    // inside the other.
    if (!text.isEmpty() && text != u"/") {
        for (int pass = 0; pass < 2; ++pass) {
            for (const Category &c : m_categories) {
                if (c.kind != kind || c.name.isEmpty())
                    continue;
                const bool match = pass == 0 ? c.name.compare(text, Qt::CaseInsensitive) == 0
                                             : text.contains(c.name, Qt::CaseInsensitive) || c.name.contains(text, Qt::CaseInsensitive);
                if (match)
                    return &c;
            }
        }
    }
    // Else the name sharing the longest run of two or more characters with it (交通出行 and
    // 公共交通 share 交通).
    const Category *best = nullptr;
    int bestLength = 1;
    for (const Category &c : m_categories) {
        if (c.kind != kind)
            continue;
        const int length = longestCommonRun(text, c.name);
        if (length > bestLength) {
            best = &c;
            bestLength = length;
        }
    }
    return best;
}

QVector<ImportLine> BillImport::prepare(Bill bill, const ImportProgress &progress) const
{
    load();
    const qsizetype count = bill.rows.size();
    QVector<ImportLine> lines(count);
    QHash<QString, int> numbers; // order number → rows carrying it
    for (qsizetype i = 0; i < count; ++i) {
        ImportLine &line = lines[i];
        line.row = std::move(bill.rows[i]);
        line.amount = line.row.amount;
        if (line.row.direction == u"支出")
            line.kind = ImportLine::Kind::Expense;
        else if (line.row.direction == u"收入")
            line.kind = ImportLine::Kind::Income;
        if (!line.row.orderNo.isEmpty())
            ++numbers[line.row.orderNo];
    }
    bill.rows = {}; // moved into the lines

    // A statement of a bank or another wallet: its rows' own words say which are transfers
    // between the family's accounts, which go to or come from a person, which are refunds.
    const bool statement = StatementLayout::isStatement(bill.format);
    m_source = bill.source;
    // What stands for the account in a statement's keys: whose statement and which card.
    const QString statementKey = statement ? QStringLiteral("%1 %2").arg(bill.source, bill.cardTail).trimmed() : QString();
    QVector<StatementWord> words(count, StatementWord::Plain);
    if (statement) {
        for (qsizetype i = 0; i < count; ++i) {
            ImportLine &line = lines[i];
            if (line.kind == ImportLine::Kind::Neither || !line.row.refusal.isEmpty())
                continue;
            words[i] = statementWord(line.row);
            if (words[i] == StatementWord::Transfer) {
                line.transferIn = line.kind == ImportLine::Kind::Income;
                line.kind = ImportLine::Kind::Transfer;
            }
            line.channel = channelOf(line.row);
            if (line.channel == bill.source)
                line.channel.clear();
        }
    }

    // Refund rows of payments in the same file: Alipay numbers a refund with its payment's number
    // and more. A number that recurs in the file is nobody's in particular.
    QHash<QString, qsizetype> payments;
    for (qsizetype i = 0; i < count; ++i) {
        const ImportLine &line = lines.at(i);
        if (line.kind == ImportLine::Kind::Expense && line.row.refusal.isEmpty() && !isRefundRow(line.row, line.kind)
            && line.row.orderNo.size() >= ShortestMatchedNumber
            && line.row.orderNo.size() <= LongestMatchedNumber && numbers.value(line.row.orderNo) == 1)
            payments.insert(line.row.orderNo, i);
    }
    QVector<qsizetype> refundOf(count, -1);
    QVector<Money> refundRows(count);
    for (qsizetype i = 0; i < count; ++i) {
        const BillRow &row = lines.at(i).row;
        if (!row.refusal.isEmpty() || !isRefundRow(row, lines.at(i).kind))
            continue;
        for (qsizetype length = qMin<qsizetype>(row.orderNo.size() - 1, LongestMatchedNumber); length >= ShortestMatchedNumber; --length) {
            const auto it = payments.constFind(row.orderNo.left(length));
            if (it == payments.constEnd())
                continue;
            const BillRow &payment = lines.at(*it).row;
            if (row.counterparty.isEmpty() || payment.counterparty.isEmpty() || row.counterparty == payment.counterparty) {
                refundOf[i] = *it;
                refundRows[*it] += row.amount;
            }
            break;
        }
    }

    if (statement) {
        // A statement's refund has no order number: it comes off a purchase in the file from the
        // same counterparty that still has as much left, the latest one on or before the refund.
        QHash<QString, QVector<qsizetype>> purchases; // folded counterparty → its expense rows
        for (qsizetype i = 0; i < count; ++i) {
            const ImportLine &line = lines.at(i);
            if (line.kind == ImportLine::Kind::Expense && words.at(i) == StatementWord::Plain && line.row.refusal.isEmpty()
                && !line.row.counterparty.isEmpty())
                purchases[line.row.counterparty.toCaseFolded()] << i;
        }
        for (qsizetype i = 0; i < count; ++i) {
            const ImportLine &refund = lines.at(i);
            if (refundOf.at(i) >= 0 || refund.kind != ImportLine::Kind::Income || !refund.row.refusal.isEmpty()
                || !(words.at(i) == StatementWord::Refund || isRefundRow(refund.row, refund.kind)))
                continue;
            qsizetype best = -1;
            for (const qsizetype j : purchases.value(refund.row.counterparty.toCaseFolded())) {
                const BillRow &payment = lines.at(j).row;
                const bool room = payment.amount - payment.refunded - refundRows.at(j) >= refund.row.amount;
                if (room && payment.time <= refund.row.time && (best < 0 || payment.time > lines.at(best).row.time))
                    best = j;
            }
            if (best >= 0) {
                refundOf[i] = best;
                refundRows[best] += refund.row.amount;
            }
        }
    }

    QVector<bool> duplicateUsed(m_booked.size(), false);
    QHash<QString, int> occurrences; // base key → rows with it so far
    QSet<QString> keys;
    QHash<QString, int> olderSeen;   // how older versions counted rows without a number
    QSet<QString> olderClaimed;      // an older key stands for one row only
    QHash<QString, const Category *> byText; // kind and exporter's category → the category it suggests
    for (qsizetype i = 0; i < count; ++i) {
        if ((i & 4095) == 0 && progress && !progress(i, count))
            throw ImportCancelled();
        ImportLine &line = lines[i];
        const BillRow &row = line.row;

        // A repeated order number (a merchant's 123456, or xxxx) keys its occurrence too, so two
        // rows of one file never share a key.
        const QString base = baseKey(line, statementKey);
        QString key = base;
        if (const int n = ++occurrences[base]; n > 1)
            key = QStringLiteral("%1#%2").arg(base).arg(n);
        while (keys.contains(key)) // a number that itself ends in #2
            key = QStringLiteral("%1#%2").arg(base).arg(++occurrences[base]);
        keys.insert(key);
        line.key = key;
        QString olderKey;
        if (!row.orderNo.isEmpty()) {
            olderKey = row.orderNo.left(300);
        } else {
            const QString older = QStringLiteral("%1|%2|%3").arg(row.time.date().toString(Qt::ISODate),
                                                                 QString::number(row.amount.units()), row.counterparty.left(200));
            olderKey = QStringLiteral("%1|%2").arg(older).arg(++olderSeen[older]);
        }

        // What was refunded of a payment: what the bill says or its refund rows add up to.
        bool wholeRefund = false;
        const bool refundRow = isRefundRow(row, line.kind) || words.at(i) == StatementWord::Refund;
        if (line.kind == ImportLine::Kind::Expense && !refundRow) {
            line.refunded = qMax(row.refunded, refundRows.at(i));
            const bool said = row.status.contains(u"退款");
            wholeRefund = line.refunded >= row.amount && row.amount > Money();
            wholeRefund = wholeRefund || row.status.contains(u"全额退款") || (said && line.refunded == Money());
            if (!wholeRefund && line.refunded > Money()) {
                line.amount = row.amount - line.refunded;
                line.note = QStringLiteral("已退款 %1，按 %2 记账").arg(line.refunded.displayText(), line.amount.displayText());
            }
        }

        // Booked before: by its key, or by the key an older version gave it when the entry is of the
        // row's kind (those keys had no kind; an income must not pass for the expense it resembles).
        // A refused row claims no key of an earlier import: that belongs to the row as it reads.
        const bool refused = !row.refusal.isEmpty();
        bool imported = !refused && m_imported.contains(line.key);
        if (!imported && !refused && !statement && line.kind != ImportLine::Kind::Neither && !olderClaimed.contains(olderKey)
            && m_imported.value(olderKey) == kindLetter(line.kind)) {
            olderClaimed.insert(olderKey);
            imported = true;
        }
        if (refundOf.at(i) >= 0)
            line.reason = RefundTakenOffReason;
        else if (line.kind == ImportLine::Kind::Neither)
            line.reason = NeitherReason;
        else if (row.status.contains(u"关闭") || row.status.contains(u"失败"))
            line.reason = ClosedReason;
        else if (refundRow)
            line.reason = RefundReason;
        else if (wholeRefund)
            line.reason = FullRefundReason;
        else if (!Ledger::bookableAmount(line.amount))
            line.reason = ZeroReason; // nothing once rounded to the cent: the entry pages take no zero either
        else if (line.kind == ImportLine::Kind::Transfer && m_transferAccount <= 0)
            line.reason = TransferReason;
        else if (words.at(i) == StatementWord::PersonTransfer)
            line.reason = PersonTransferReason;
        if (imported) {
            line.reason = ImportedReason;
            line.alreadyImported = true;
        }
        // A day the entries cannot have (Excel's last day number rounds up into the year 10000)
        // leaves the row out, said with its line, and the rest of the bill books.
        const QDate day = row.time.date();
        if (refused) {
            line.rowRefused = true;
            line.reason = row.refusal;
        } else if (!line.alreadyImported && (day < FirstDate || day > LastDate)) {
            line.dateRefused = true;
            line.reason = QStringLiteral("第 %1 行的日期 %2 不在 1900-01-01 到 2199-12-31 之间，不能记账").arg(row.line).arg(dayText(day));
        }
        line.bookable = line.kind != ImportLine::Kind::Neither && !line.alreadyImported && refundOf.at(i) < 0 && !wholeRefund
                        && Ledger::bookableAmount(line.amount) && !line.dateRefused && !line.rowRefused
                        && (line.kind != ImportLine::Kind::Transfer || m_transferAccount > 0);
        // The same payment in two bills: a row naming the wallet it was paid through against what
        // was imported from that wallet's bill, and a wallet's row against bank rows that named
        // the wallet; the same kind and amount within three days. Left for the user to tick.
        if (line.bookable && line.reason.isEmpty() && (line.kind == ImportLine::Kind::Expense || line.kind == ImportLine::Kind::Income)) {
            const QString letter = kindLetter(line.kind);
            for (qsizetype b = 0; b < m_booked.size(); ++b) {
                const Booked &other = m_booked.at(b);
                if (duplicateUsed.at(b) || other.kind != letter || (other.units != line.amount.units() && other.units != row.amount.units())
                    || qAbs(other.day.daysTo(day)) > DuplicateDays)
                    continue;
                const bool viaWallet = !line.channel.isEmpty()
                                       && (other.source == line.channel
                                           || (other.source.isEmpty() && (line.channel == u"支付宝" || line.channel == u"微信")));
                const bool walletOfOther = !m_source.isEmpty() && other.channel == m_source && other.source != m_source;
                if (viaWallet || walletOfOther) {
                    duplicateUsed[b] = true;
                    line.reason = QStringLiteral("可能与已导入的%1账单重复").arg(other.source);
                    break;
                }
            }
        }
        // A copy of an earlier row waits for the user's tick, and so does a row the reader doubts.
        if (line.reason.isEmpty() && row.sameAs > 0)
            line.reason = QStringLiteral("与第 %1 行完全相同").arg(row.sameAs);
        if (line.reason.isEmpty() && !row.doubt.isEmpty())
            line.reason = row.doubt;
        line.ticked = line.reason.isEmpty() && bill.warning.isEmpty();
        if (line.kind == ImportLine::Kind::Expense || line.kind == ImportLine::Kind::Income)
            line.categoryId = suggest(line, &line.categoryName, byText);
    }
    if (progress && !progress(count, count))
        throw ImportCancelled();
    return lines;
}

BillImport::Summary BillImport::book(const QVector<ImportLine> &lines, qint64 memberId, qint64 accountId, const ImportProgress &progress)
{
    load();
    loadImported(); // entries may have gone since the preview
    Summary summary;
    QVector<const ImportLine *> booking;
    QVector<const ImportLine *> transfers;
    for (const ImportLine &line : lines) {
        if (line.alreadyImported || m_imported.contains(line.key)) {
            ++summary.alreadyImported;
        } else if (line.dateRefused) {
            ++summary.leftOut[DateReason];
        } else if (line.rowRefused) {
            ++summary.leftOut[RowReason];
        } else if (!line.ticked || !line.bookable) {
            ++summary.leftOut[line.reason.isEmpty() ? UntickedReason : line.reason];
        } else if (line.kind == ImportLine::Kind::Transfer) {
            if (m_transferAccount > 0 && m_transferAccount != accountId)
                transfers.push_back(&line);
            else
                ++summary.leftOut[TransferReason];
        } else if (line.categoryId <= 0 || line.kind == ImportLine::Kind::Neither) {
            ++summary.leftOut[NoCategoryReason];
        } else {
            booking.push_back(&line);
        }
    }
    const QString today = Clock::today().toString(Qt::ISODate);
    {
        const QString what = m_source.isEmpty() ? QStringLiteral("导入账单") : QStringLiteral("导入 ") + m_source;
        ChangeSet t(m_db, what); // one change: 撤销 takes back the whole import
        Query key(m_db), memory(m_db);
        // The keys of entries that are gone are no memory any more.
        // (A row booked as a transfer has no entry: its key goes with its transfer.)
        key.setSql(QStringLiteral("delete from bill_imported where (s_id is null and bill_key not in (select src.bill_key from bill_source src"
                                  " join s_zhanghistory z on z.id = src.z_id)) or (s_id is not null and s_id not in (select id from s_shouru))"));
        key.exec();
        key.clear();
        key.setSql(QStringLiteral("delete from bill_source where bill_key not in (select bill_key from bill_imported)"));
        key.exec();
        // What is imported is read again where it is written: another import of the same file
        // may have booked it since the preview (two windows, two programs on a shared book). The
        // deletes above hold the write lock, so nobody books between this and the commit.
        key.clear();
        key.setSql(QStringLiteral("select bill_key from bill_imported"));
        key.open();
        QSet<QString> present;
        present.reserve(key.rowCount());
        for (int r = 0; r < key.rowCount(); ++r)
            present.insert(key.value(r, QStringLiteral("bill_key")).toString());
        key.clear();
        const auto bookedMeanwhile = [&](const ImportLine *line) {
            if (!present.contains(line->key))
                return false;
            ++summary.alreadyImported;
            return true;
        };
        booking.erase(std::remove_if(booking.begin(), booking.end(), bookedMeanwhile), booking.end());
        transfers.erase(std::remove_if(transfers.begin(), transfers.end(), bookedMeanwhile), transfers.end());
        // The keys booked now are in neither table (read just above, and unique in their file):
        // written OR FAIL, which spares the engine a statement journal for each row.
        Query source(m_db);
        const auto rememberSource = [&](const ImportLine *line, qint64 transfer) {
            source.clear();
            source.setSql(QStringLiteral("insert or fail into bill_source (bill_key, source, channel, z_id) values (:key, :source, :channel, :z)"));
            source.bind(QStringLiteral("key"), line->key);
            source.bind(QStringLiteral("source"), m_source.left(20));
            source.bind(QStringLiteral("channel"), line->channel.left(20));
            source.bind(QStringLiteral("z"), transfer > 0 ? QVariant(transfer) : QVariant());
            source.exec();
        };
        const qsizetype total = booking.size();
        QVector<Ledger::Entry> entries;
        entries.reserve(total);
        for (const ImportLine *line : booking) {
            Ledger::Entry e;
            e.kind = kindLetter(line->kind);
            e.category = line->categoryId;
            e.member = memberId;
            e.account = accountId;
            e.amount = line->amount;
            e.remark = singleLine(line->remark()); // a remark is one line, as typed ones are
            e.date = line->row.time.date();
            entries.push_back(e);
        }
        if (progress && total > 0 && !progress(0, total))
            throw ImportCancelled();
        // Each counterparty's category is remembered once, as its last row has it, under the
        // spelling of its first row (what writing it row by row would leave). The table matches
        // names without regard to the case of the letters A–Z only.
        struct Remembered
        {
            QString who;
            qint64 category = 0;
            qsizetype last = 0;
        };
        QHash<QString, Remembered> remembered;
        const auto asciiFolded = [](QString s) {
            for (QChar &c : s)
                if (c >= u'A' && c <= u'Z')
                    c = QChar(c.unicode() + 32);
            return s;
        };
        // The keys and sources of the entries are staged and written by one statement each, like
        // the entries (the change log's triggers run inside it).
        m_db.execScript(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS key_stage (n INTEGER PRIMARY KEY, bill_key TEXT, s_id INTEGER, channel TEXT)"));
        m_db.execScript(QStringLiteral("delete from temp.key_stage"));
        Query stage(m_db);
        stage.setSql(QStringLiteral("insert into temp.key_stage (n, bill_key, s_id, channel) values (:n, :key, :id, :channel)"));
        const Ledger::Result r = Ledger(m_db).bookEntries(entries, [&](qsizetype i, qint64 id) {
            const ImportLine *line = booking.at(i);
            stage.bind(QStringLiteral("n"), qint64(i));
            stage.bind(QStringLiteral("key"), line->key);
            stage.bind(QStringLiteral("id"), id);
            stage.bind(QStringLiteral("channel"), line->channel.left(20));
            stage.exec();
            if (!line->row.counterparty.isEmpty()) {
                const QString who = line->row.counterparty.left(200);
                auto it = remembered.find(asciiFolded(who));
                if (it == remembered.end())
                    remembered.insert(asciiFolded(who), {who, line->categoryId, i});
                else
                    *it = {it->who, line->categoryId, i};
            }
            if (progress && i + 1 < total && !progress(i + 1, total))
                throw ImportCancelled(); // the transaction is rolled back
        });
        if (r.refusal == Ledger::Refusal::DateOutOfRange || r.refusal == Ledger::Refusal::EntryAmount)
            throw DbError(QStringLiteral("对不起，第 %1 笔的%2不能记账，账单没有导入。")
                              .arg(r.id + 1)
                              .arg(r.refusal == Ledger::Refusal::DateOutOfRange ? QStringLiteral("日期") : QStringLiteral("金额")));
        if (!r) {
            // The member, the account or a category went away after the preview: nothing is booked.
            const QString what = r.refusal == Ledger::Refusal::EntryMember    ? QStringLiteral("成员")
                                 : r.refusal == Ledger::Refusal::EntryAccount ? QStringLiteral("账户")
                                                                               : QStringLiteral("分类");
            throw DbError(QStringLiteral("对不起，第 %1 笔要记的%2已不存在，账单没有导入。").arg(r.id + 1).arg(what));
        }
        // A key is unique in its file, and any entry it named before is gone (or it would not be
        // booked): its row went above, and it now names this one.
        key.clear();
        key.setSql(QStringLiteral("insert or fail into bill_imported (bill_key, s_id, imported) select bill_key, s_id, :today from temp.key_stage order by n"));
        key.bind(QStringLiteral("today"), today);
        key.exec();
        key.clear();
        key.setSql(QStringLiteral("insert or fail into bill_source (bill_key, source, channel, z_id) select bill_key, :source, channel, null"
                                  " from temp.key_stage order by n"));
        key.bind(QStringLiteral("source"), m_source.left(20));
        key.exec();
        m_db.execScript(QStringLiteral("delete from temp.key_stage"));
        QList<Remembered> inOrder = remembered.values();
        std::sort(inOrder.begin(), inOrder.end(), [](const Remembered &a, const Remembered &b) { return a.last < b.last; });
        for (const Remembered &m : std::as_const(inOrder)) {
            // Written only when it differs: a shop of a hundred rows is one change, not a hundred.
            memory.clear();
            memory.setSql(QStringLiteral("update or fail bill_category set f_fenleiid = :category where counterparty = :who and f_fenleiid <> :category"));
            memory.bind(QStringLiteral("who"), m.who);
            memory.bind(QStringLiteral("category"), m.category);
            memory.exec();
            memory.clear();
            memory.setSql(QStringLiteral("insert or ignore into bill_category (counterparty, f_fenleiid) values (:who, :category)"));
            memory.bind(QStringLiteral("who"), m.who);
            memory.bind(QStringLiteral("category"), m.category);
            memory.exec();
        }
        // The transfers: a card repaid comes into the statement's account from the other one,
        // cash drawn goes out of it.
        Ledger ledger(m_db);
        for (const ImportLine *line : transfers) {
            const qint64 from = line->transferIn ? m_transferAccount : accountId;
            const qint64 to = line->transferIn ? accountId : m_transferAccount;
            const Ledger::Result booked = ledger.bookTransfer(from, to, line->row.time.date(), line->amount, singleLine(line->remark()));
            if (!booked)
                throw DbError(booked.refusal == Ledger::Refusal::TransferSameAccount
                                  ? QStringLiteral("对不起，转账的两个账户是同一个账户，账单没有导入。")
                                  : QStringLiteral("对不起，转账的账户已不存在，账单没有导入。"));
            const qint64 id = booked.id;
            key.clear();
            key.setSql(QStringLiteral("insert or fail into bill_imported (bill_key, s_id, imported) values (:key, null, :today)"));
            key.bind(QStringLiteral("key"), line->key);
            key.bind(QStringLiteral("today"), today);
            key.exec();
            rememberSource(line, id);
        }
        if (progress && !progress(total, total))
            throw ImportCancelled();
        // "导入 招商银行 2024-03 (74 笔)": the months its rows fall in.
        QString first, last;
        for (const auto *list : {&booking, &transfers})
            for (const ImportLine *line : *list) {
                const QString month = line->row.time.date().toString(QStringLiteral("yyyy-MM"));
                if (first.isEmpty() || month < first)
                    first = month;
                if (last.isEmpty() || month > last)
                    last = month;
            }
        const QString months = first == last ? first : first + QStringLiteral("—") + last;
        t.setLabel(QStringLiteral("%1 %2 (%3 笔)").arg(what, months).arg(booking.size() + transfers.size()));
        t.commit();
    }
    for (const ImportLine *line : transfers)
        m_imported.insert(line->key, QStringLiteral("T"));
    for (const ImportLine *line : booking) {
        m_imported.insert(line->key, kindLetter(line->kind));
        if (!line->row.counterparty.isEmpty())
            m_remembered.insert(line->row.counterparty.toCaseFolded(), line->categoryId);
    }
    summary.booked = int(booking.size() + transfers.size());
    return summary;
}

QString BillImport::Summary::text() const
{
    QString out = QStringLiteral("已记账 %1 笔，已导入过而跳过 %2 笔").arg(booked).arg(alreadyImported);
    int left = 0;
    QStringList why;
    for (auto it = leftOut.constBegin(); it != leftOut.constEnd(); ++it) {
        left += it.value();
        why << QStringLiteral("%1 %2 笔").arg(it.key()).arg(it.value());
    }
    why.sort();
    if (left > 0)
        out += QStringLiteral("，没有导入 %1 笔（%2）").arg(left).arg(why.join(QStringLiteral("，")));
    return out + QStringLiteral("。");
}

} // namespace dovra
