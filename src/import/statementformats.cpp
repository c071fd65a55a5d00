/*
 * Recognises a statement's table by its column titles and turns its rows into BillRow entries. The
 * layouts come from a text resource, parsed on first use into one shared table that is not changed
 * afterwards. Titles from it and from the imported header both go through plainTitle, so that they
 * can be compared. find picks a layout for a header, and the constructor then fixes which column
 * serves which role and how an amount's sign is read. read applies this to one row and returns an
 * empty string, or a message that refuses the row; isFooter and isNoTransaction tell the rows that
 * hold no transaction.
 */
#include "import/statementformats.h"

#include "core/clock.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace dovra {

namespace {

// The data file's names for the roles. A name's index is used as the StatementRole value, so the
// order here must be the enum's order and a new role needs its name at the same place.
const char *const RoleNames[int(StatementRole::Count)] = {
    "date", "time", "income", "expense", "amount", "direction", "balance", "counterparty", "place", "item", "remark",
    "card", "currency", "status", "order", "category", "method",
};

// The formats older versions named (their imported rows' keys name the source, not these).
BillFormat formatNamed(const QString &name)
{
    static const QHash<QString, BillFormat> names{
        {QStringLiteral("IcbcCredit"), BillFormat::IcbcCredit}, {QStringLiteral("IcbcDebit"), BillFormat::IcbcDebit},
        {QStringLiteral("Ccb"), BillFormat::Ccb},               {QStringLiteral("Citic"), BillFormat::Citic},
        {QStringLiteral("Spdb"), BillFormat::Spdb},             {QStringLiteral("Jd"), BillFormat::Jd},
        {QStringLiteral("Meituan"), BillFormat::Meituan},       {QStringLiteral("Bocom"), BillFormat::Bocom},
    };
    // A name not listed, an empty one included, becomes the general Statement format, so a new
    // layout in the data file needs no enum value of its own.
    return names.value(name, BillFormat::Statement);
}

// data/statements.txt, read once.
struct StatementTable
{
    // In the order of the data file, which is also the order in which find tries them.
    QVector<StatementLayoutRow> layouts;
    // Titles for a role, used where a layout names none of its own for it.
    QStringList common[int(StatementRole::Count)];
    // Word lists by kind. A kind from the file holds no space, because lines are split at spaces,
    // so the added "layout source" key cannot collide with one.
    QHash<QString, QStringList> words;

    StatementTable()
    {
        QFile file(QStringLiteral(":/data/statements.txt"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("the statement layouts are missing from the program");
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        StatementLayoutRow *layout = nullptr;
        for (const QString &raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
            const QString key = parts.takeFirst();
            if (key == u"layout") {
                // Appending may move the vector's storage, so the pointer is taken again after
                // each new layout and is only used for the last one.
                layouts.push_back(StatementLayoutRow{});
                layout = &layouts.last();
                layout->name = parts.join(u' ');
            } else if (key == u"common" && !parts.isEmpty()) {
                const int role = roleNamed(parts.takeFirst());
                for (const QString &t : std::as_const(parts))
                    common[role] << StatementLayout::plainTitle(t);
            } else if (key == u"words" && !parts.isEmpty()) {
                const QString kind = parts.takeFirst();
                // Processor names are stored in plain form because namesNobody compares them with
                // a plainTitle. Other kinds stay as written; find, for one, looks for bank names
                // in raw text.
                for (const QString &w : std::as_const(parts))
                    words[kind] << (kind == u"processor" ? StatementLayout::plainTitle(w) : w);
            } else if (layout && raw.startsWith(u' ')) {
                // The indentation is tested on the raw line, as `line` has lost it: a layout's
                // keys must start with a space, not a tab.
                readKey(*layout, key, parts);
                if (key == u"source" && !words[QStringLiteral("layout source")].contains(layout->source))
                    words[QStringLiteral("layout source")] << layout->source;
            } else {
                qFatal("statements.txt: a line of no layout: %s", qPrintable(line));
            }
        }
    }

    static int roleNamed(const QString &name)
    {
        for (int r = 0; r < int(StatementRole::Count); ++r)
            if (name == QLatin1String(RoleNames[r]))
                return r;
        qFatal("statements.txt: no role %s", qPrintable(name));
    }

    static void readKey(StatementLayoutRow &layout, const QString &key, const QStringList &values)
    {
        if (key == u"format") {
            layout.format = formatNamed(values.value(0));
        } else if (key == u"source") {
            layout.source = values.value(0);
        } else if (key == u"identify") {
            // Each value is a condition and all of them must hold; | separates alternatives within
            // one. "A B|C" needs the title A and also B or C.
            for (const QString &v : values) {
                QStringList either;
                for (const QString &t : v.split(u'|'))
                    either << StatementLayout::plainTitle(t);
                layout.identify << either;
            }
        } else if (key == u"title") {
            layout.title = values;
        } else if (key == u"sign") {
            const QString s = values.value(0);
            // A value other than these three, or none at all, means Split.
            layout.sign = s == u"plus-in" ? StatementSign::PlusIn : s == u"plus-out" ? StatementSign::PlusOut
                          : s == u"direction" ? StatementSign::Direction : StatementSign::Split;
            layout.signGiven = true;
        } else if (key == u"flags") {
            layout.itemIsCounterparty = values.contains(QStringLiteral("item-is-counterparty"));
            layout.kindFirstWord = values.contains(QStringLiteral("kind-first-word"));
            layout.refundInAmount = values.contains(QStringLiteral("refund-in-amount"));
        } else {
            // A key that is none of the above has to be a role name, otherwise roleNamed ends the
            // program, so a misspelt key does not pass unnoticed. The order of the titles is kept,
            // as it sets their preference.
            const int role = roleNamed(key);
            for (const QString &t : values)
                layout.roles[role] << StatementLayout::plainTitle(t);
        }
    }
};

const StatementTable &table()
{
    // Built at the first call, once even with several threads. The constructor calls plainTitle,
    // so plainTitle must not call table() or words(): entering this initialisation again while it
    // runs is undefined.
    static const StatementTable t;
    return t;
}

bool containsAnyOf(const QString &text, const QStringList &words)
{
    for (const QString &w : words)
        if (text.contains(w, Qt::CaseInsensitive))
            return true;
    return false;
}

// JD's amount with a refund inside: "131.77(已退款89.84)", "25.00(已全额退款)".
std::optional<Money> amountWithRefund(const QString &text, Money *refunded, bool *negative, bool *empty)
{
    // Group 1 is the amount paid and group 3 the part refunded: 131.77 and 89.84 in the first
    // example. In the second, group 3 is empty and the refund is the whole 25.00. Text without
    // such a bracket is read as a plain amount and leaves *refunded alone.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(.*?)\\s*[(（]\\s*已(全额)?退款\\s*[¥￥]?\\s*([0-9][0-9,]*(?:\\.[0-9]+)?)?\\s*[)）]\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return statementAmount(text, negative, nullptr, empty);
    const auto amount = statementAmount(m.captured(1), negative, nullptr, empty);
    if (amount)
        *refunded = m.capturedLength(3) > 0 ? statementAmount(m.captured(3), negative).value_or(Money()) : *amount;
    return amount;
}

// A day as statements write it: what parseBillTime reads, and 2024年1月5日, 2024年01月05日 12:00.
std::optional<QDateTime> statementTime(QString text)
{
    text = text.trimmed();
    if (text.contains(u'年')) {
        // "2024年1月5日" becomes "2024-1-5", and "2024年01月05日 12:00" becomes "2024-01-05 12:00".
        text.replace(u'年', u'-').replace(u'月', u'-');
        text.remove(u'日');
    }
    return parseBillTime(text);
}

// A date written without its year (12/28, 12-28, 12月28日) before `last`, the statement's last
// day (or today): the latest such day not after it (a December row in a January statement is of
// the year before).
std::optional<QDate> dateWithoutYear(QStringView text, QDate last)
{
    // At most two digits may stand before the separator and nothing after the day, so a full date
    // such as 2024-01-05 does not match and is left to statementTime.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2})\\s*[/\\-月.]\\s*(\\d{1,2})日?$"));
    const QRegularExpressionMatch m = pattern.match(text.toString());
    if (!m.hasMatch())
        return std::nullopt;
    const int month = m.captured(1).toInt();
    const int day = m.captured(2).toInt();
    // With last = 2024-01-15, "12/28" first becomes 2024-12-28, which is later than last, and so
    // ends as 2023-12-28; "1/10" stays 2024-01-10. A month or day out of range gives an invalid
    // date, and nothing is returned.
    QDate date(last.year(), month, day);
    if (!date.isValid() && month == 2 && day == 29)
        date = QDate(last.year() - 1, 2, 29); // a leap day of the year before
    if (date.isValid() && date > last)
        date = QDate(last.year() - 1, month, day);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// The words for a 收/支 or 借/贷 cell: 支出 and 收入, or the cell's own word (不计收支…).
QString directionWord(const QString &text)
{
    // A debit is money out and a credit money in, as the account's holder sees it. 支 and 收 must be
    // the whole text, so that 不计收支 passes through as itself.
    const QString t = text.simplified();
    if (t == u"支出" || t == u"支" || t == u"出" || t.startsWith(u'借') || t.compare(QLatin1String("Dr"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("D"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("Debit"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("支出");
    if (t == u"收入" || t == u"收" || t == u"入" || t.startsWith(u'贷') || t.compare(QLatin1String("Cr"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("Credit"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("收入");
    return t;
}

} // namespace

// The sign goes to *negative and the figure is returned without it. `negative` must not be null;
// `currency` and `empty` may be. Text that does not match leaves *negative and *currency as they
// were, so callers set them beforehand.
std::optional<Money> statementAmount(const QString &text, bool *negative, QString *currency, bool *empty)
{
    const QString t = text.trimmed();
    // Lets a caller tell a blank cell from an unreadable one, since both return nothing.
    if (empty)
        *empty = t.isEmpty() || t == u"-" || t == u"--" || t == u"/";
    if (t.isEmpty() || t == u"-" || t == u"--" || t == u"/")
        return std::nullopt;
    // The order is fixed: code or 人民币, sign, ¥, figure, then 元 or a code. Commas must group by
    // three, so "1,234.50" and ".5" match and "12,34" does not. "USD -1,234.50" gives the code
    // USD, a minus and the figure 1234.50.
    static const QRegularExpression pattern(QStringLiteral(
        "^(?:([A-Za-z]{3})|人民币)?\\s*([-+])?\\s*([¥￥])?\\s*"
        "((?:\\d{1,3}(?:,\\d{3})+|\\d+)(?:\\.\\d+)?|\\.\\d+)"
        "\\s*(?:元|([A-Za-z]{3}))?$"));
    const QRegularExpressionMatch m = pattern.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    QString code = (m.captured(1) + m.captured(5)).toUpper();
    if (m.capturedLength(1) > 0 && m.capturedLength(5) > 0)
        return std::nullopt; // two currencies
    // RMB, ¥, 人民币 and 元 all become CNY, so callers have one code to compare with. A cell that
    // names no currency gives an empty one.
    if (code == u"RMB" || (code.isEmpty() && (m.capturedLength(3) > 0 || t.startsWith(u"人民币") || t.endsWith(u'元'))))
        code = QStringLiteral("CNY");
    if (currency)
        *currency = code;
    *negative = m.captured(2) == u"-";
    QString figure = m.captured(4);
    figure.remove(u',');
    if (figure.startsWith(u'.'))
        figure.prepend(u'0');
    Money::AmountError error = Money::AmountError::None;
    return Money::parseAmount(figure, &error);
}

// Both sides of a title comparison pass through here, so a change also shifts what the data file's
// titles match. "借贷 Dr/Cr" loses its English, then its spaces, then the slash left at the end, and
// becomes 借贷. A title without Chinese keeps its letters but not its spaces: "Transaction Date"
// becomes "TransactionDate".
QString StatementLayout::plainTitle(QString title)
{
    // Has to come before the test for Chinese: a full-width bracket or space is itself above
    // 0x2E80, so "Amount（CNY）" would count as Chinese and lose its letters.
    title.replace(u'（', u'(').replace(u'）', u')').replace(u'／', u'/').replace(u'\u3000', u' ');
    bool chinese = false;
    for (const QChar c : std::as_const(title))
        chinese = chinese || c.unicode() >= 0x2E80;
    if (chinese) {
        // "记账日期 Date", "交易金额(Transaction Amount)", "借贷 Dr/Cr": the English is a translation.
        static const QRegularExpression english(QStringLiteral("[A-Za-z][A-Za-z .'&-]*"));
        title.remove(english);
        // What remains of a bracket that held only English, as in "交易金额()"; a slash between two
        // English words may be left inside.
        static const QRegularExpression emptyBrackets(QStringLiteral("\\(\\s*[/]?\\s*\\)"));
        title.remove(emptyBrackets);
    }
    title.remove(u' ').remove(u'\t');
    while (title.endsWith(u'/') || title.endsWith(u':') || title.endsWith(u'：'))
        title.chop(1);
    while (title.startsWith(u'/'))
        title.remove(0, 1);
    return title;
}

bool StatementLayout::namesNobody(const QString &text)
{
    if (text.contains(u'*') || text.contains(u'＊'))
        return true;
    // The company's whole name, or a short one alone (财付通-麦当劳 names the shop).
    const QString plain = plainTitle(text);
    for (const QString &p : words(QStringLiteral("processor")))
        if (plain == p || (p.size() >= 6 && plain.contains(p)))
            return true;
    return false;
}

const QStringList &StatementLayout::words(const QString &kind)
{
    static const QStringList none;
    const auto it = table().words.constFind(kind);
    // An unknown kind gives an empty list, not an error. Both lists are static, so callers may
    // keep the reference.
    return it == table().words.constEnd() ? none : *it;
}

std::optional<StatementLayout> StatementLayout::find(const QStringList &header, const QString &above)
{
    QStringList plain;
    plain.reserve(header.size());
    for (const QString &t : header)
        plain << plainTitle(t);
    for (const StatementLayoutRow &row : table().layouts) {
        // A layout without conditions must not match, or it would fit every header. The first
        // layout that fits wins, so in the data file a narrower one has to stand before a wider
        // one.
        bool all = !row.identify.isEmpty();
        for (const QStringList &either : row.identify) {
            bool any = false;
            for (const QString &t : either)
                any = any || plain.contains(t);
            all = all && any;
        }
        // Title words tell apart layouts with the same columns; one of them in the text above is
        // enough.
        if (all && (row.title.isEmpty() || containsAnyOf(above, row.title)))
            return StatementLayout(row, header, above);
    }
    // A header of no listed layout: read when its titles say enough.
    StatementLayoutRow generic;
    generic.format = BillFormat::Statement;
    // The first listed name found wins, so the order of the list matters where one name is part of
    // another.
    for (const QString &bank : words(QStringLiteral("bank")))
        if (above.contains(bank)) {
            generic.source = bank;
            break;
        }
    if (generic.source.isEmpty())
        generic.source = QStringLiteral("银行");
    generic.name = generic.source + QStringLiteral("账户明细");
    // Built before it is judged, because the constructor does the column mapping that the tests
    // below ask about.
    StatementLayout layout(generic, header, above);
    const auto has = [&](StatementRole r) { return layout.column(r) >= 0; };
    const bool amount = (has(StatementRole::Income) && has(StatementRole::Expense)) || has(StatementRole::Amount);
    // A date and an amount alone could be an ordinary table, so one more column is asked for.
    // Date, Amount and Balance pass; Date, Amount and Remark do not.
    const bool statementLike = has(StatementRole::Balance) || has(StatementRole::Counterparty) || has(StatementRole::Direction)
                               || has(StatementRole::Card) || has(StatementRole::Currency) || has(StatementRole::Item)
                               || has(StatementRole::Place);
    if (has(StatementRole::Date) && amount && statementLike)
        return layout;
    return std::nullopt;
}

BillFormat StatementLayout::formatOf(const QStringList &header, const QString &above)
{
    const auto layout = find(header, above);
    return layout ? layout->format() : BillFormat::Generic;
}

QString StatementLayout::sourceName(BillFormat format)
{
    // Statement is left out because layouts of different sources can share it, so no single name
    // would fit; it ends in the default with an empty string.
    for (const StatementLayoutRow &row : table().layouts)
        if (row.format == format && format != BillFormat::Statement)
            return row.source;
    switch (format) {
    case BillFormat::Alipay:
    case BillFormat::AlipayWeb:
        return QStringLiteral("支付宝");
    case BillFormat::WeChat:
        return QStringLiteral("微信");
    default:
        return {};
    }
}

bool StatementLayout::isStatement(BillFormat format)
{
    // Defined by exclusion: a new BillFormat value counts as a statement unless it is added here.
    return format != BillFormat::Generic && format != BillFormat::Alipay && format != BillFormat::AlipayWeb && format != BillFormat::WeChat;
}

StatementLayout::StatementLayout(const StatementLayoutRow &row, const QStringList &header, const QString &above)
    : m_row(row)
    , m_today(Clock::today()) // once: asking for today costs a look at the time zone
{
    for (const QString &t : header)
        m_header << plainTitle(t);
    // Columns claimed so far. Only the roles up to Balance claim one, so later roles such as
    // counterparty and item can share a column.
    QSet<int> used;
    for (int r = 0; r < int(StatementRole::Count); ++r) {
        m_columns[r][0] = m_columns[r][1] = -1;
        // A layout's own titles replace the common ones for that role and do not add to them. They
        // are tried in listed order, so the list, not the position in the header, sets the
        // preference.
        const QStringList &titles = row.roles[r].isEmpty() ? table().common[r] : row.roles[r];
        int found = 0;
        for (const QString &t : titles) {
            const int c = int(m_header.indexOf(t));
            // Through the common titles a role cannot take a claimed column; a title the layout
            // itself names may do so.
            if (c < 0 || (used.contains(c) && row.roles[r].isEmpty()))
                continue;
            m_columns[r][found++] = c;
            // Income and Expense may keep a second column, which read falls back on. There are
            // only two slots, so the search must stop there.
            if (found == 2 || (r != int(StatementRole::Income) && r != int(StatementRole::Expense)))
                break;
        }
        // A column the layout names for one role is not found again for another through the
        // common titles (交易时间 as the date is no time besides it).
        if (m_columns[r][0] >= 0 && r <= int(StatementRole::Balance))
            used.insert(m_columns[r][0]);
    }
    const bool split = column(StatementRole::Income) >= 0 && column(StatementRole::Expense) >= 0;
    // The layout's own rule goes first, then a pair of income and expense columns, then a
    // direction column. Failing these, one signed amount column is assumed, and it remains to
    // decide whether plus means in or out.
    if (row.signGiven)
        m_sign = row.sign;
    else if (split)
        m_sign = StatementSign::Split;
    else if (column(StatementRole::Direction) >= 0)
        m_sign = StatementSign::Direction;
    else
        // A card's last four digits on every row, or the title's word, make it a credit card's.
        m_sign = containsAnyOf(above, words(QStringLiteral("credit"))) || column(StatementRole::Card) >= 0 ? StatementSign::PlusOut
                                                                                                          : StatementSign::PlusIn;
    // Split needs both columns; a layout that asks for it under a header lacking one is read
    // through its amount column instead.
    if (m_sign == StatementSign::Split && !split)
        m_sign = StatementSign::PlusIn;
    // The number of fields a row needs to reach its date and all its amount columns: with the date
    // in column 0 and the amount in column 3 it is 4. A column not found is -1 and does not raise
    // it.
    m_needed = std::max({column(StatementRole::Date), column(StatementRole::Amount), column(StatementRole::Income),
                         column(StatementRole::Expense), column(StatementRole::Income, 1), column(StatementRole::Expense, 1)})
               + 1;
}

// Gives an empty string for a column not found, a row too short to reach it, and a dash, so
// callers need only test for empty. Other text comes back untrimmed.
QString StatementLayout::cell(const QStringList &fields, StatementRole role, int at) const
{
    const int c = column(role, at);
    const QString text = c >= 0 ? fields.value(c) : QString();
    return text == u"-" || text == u"--" ? QString() : text;
}

bool StatementLayout::isFooter(const QStringList &fields) const
{
    // The row must have at least one field, as first() may not be called on an empty list.
    const QString &first = fields.first();
    for (const char16_t *word : {u"合计", u"人民币合计", u"总计", u"本页合计", u"以上数据", u"温馨提示", u"注：", u"说明："})
        if (first.startsWith(QString::fromUtf16(word)))
            return true;
    return false;
}

bool StatementLayout::isNoTransaction(const QStringList &fields) const
{
    // The header again (a second section's, a page's).
    int same = 0, filled = 0;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].isEmpty())
            continue;
        ++filled;
        if (i < m_header.size() && plainTitle(fields[i]) == m_header[i])
            ++same;
    }
    // At least two cells, and half of the filled ones, must repeat their title: 3 of 6 is a
    // header, 2 of 5 is not.
    if (same >= 2 && same * 2 >= filled)
        return true;
    // Neither a date nor an amount where the header has them: a title, a notice.
    const QString dateText = cell(fields, StatementRole::Date).trimmed();
    const bool dateLike = !dateText.isEmpty() && dateText.front().isDigit();
    bool amountLike = false;
    for (const StatementRole r : {StatementRole::Amount, StatementRole::Income, StatementRole::Expense})
        for (int at = 0; at < 2; ++at) {
            const QString text = cell(fields, r, at).trimmed();
            amountLike = amountLike || std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
        }
    // A row with just one of the two still counts as a transaction, so it meets read's checks and
    // messages instead of being passed over.
    return !dateLike && !amountLike;
}

// A refused row may be partly filled and must not be used. `row` should come in fresh, because
// doubt, refunded and counterparty are written only on some paths. `signedUnits` and `balance` may
// be null; `line` serves the messages only.
QString StatementLayout::read(const QStringList &fields, int line, BillRow &row, qint64 *signedUnits, std::optional<qint64> *balance) const
{
    const auto refuse = [&](const QString &what, const QString &value) {
        return QStringLiteral("第 %1 行的%2“%3”无法识别，不能记账").arg(line).arg(what, value.left(60));
    };

    // The date, and the time where the statement gives one.
    const QString dateText = cell(fields, StatementRole::Date).trimmed();
    std::optional<QDateTime> time;
    // The day a missing year is counted back from. Without a statement date it is today, and a row
    // that then lands in another year carries a doubt for the user: read on 2024-01-15, "12/28" is
    // booked in 2023 with a note.
    const QDate last = m_statementDate.isValid() ? m_statementDate : m_today;
    if (const auto day = dateWithoutYear(dateText, last)) {
        time = QDateTime(*day, QTime(0, 0), Qt::UTC);
        if (!m_statementDate.isValid() && day->year() != last.year())
            row.doubt = QStringLiteral("账单没有写年份，第 %1 行的日期按 %2 年记，请核对").arg(line).arg(day->year());
    } else
        time = statementTime(dateText);
    const QString timeText = cell(fields, StatementRole::Time).trimmed();
    if (time && !timeText.isEmpty()) {
        // A time column replaces the time from the date cell. "9:05:30", "9:05" and "090530" are
        // read; another form leaves the time as it was and does not refuse the row.
        QTime t = QTime::fromString(timeText, QStringLiteral("H:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(timeText, QStringLiteral("H:mm"));
        if (!t.isValid() && timeText.size() == 6)
            t = QTime::fromString(timeText, QStringLiteral("HHmmss"));
        if (t.isValid())
            time->setTime(t);
    }
    if (!time)
        return refuse(QStringLiteral("交易日期"), dateText);
    row.time = *time;

    // The amount and which way it went.
    bool negative = false, empty = false;
    std::optional<Money> amount;
    QString direction;
    QString shown; // the cell that did not read
    QString currency;
    switch (m_sign) {
    case StatementSign::PlusIn:
    case StatementSign::PlusOut: {
        shown = cell(fields, StatementRole::Amount);
        amount = statementAmount(shown, &negative, &currency, &empty);
        // Under PlusOut "-20.00" is money in, such as a repayment to a card; under PlusIn the same
        // text is money out.
        const bool in = (m_sign == StatementSign::PlusIn) != negative;
        direction = in ? QStringLiteral("收入") : QStringLiteral("支出");
        break;
    }
    case StatementSign::Direction: {
        Money refunded;
        shown = cell(fields, StatementRole::Amount);
        amount = m_row.refundInAmount ? amountWithRefund(shown, &refunded, &negative, &empty)
                                      : statementAmount(shown, &negative, &currency, &empty);
        row.refunded = refunded;
        direction = directionWord(cell(fields, StatementRole::Direction));
        if (direction.isEmpty())
            direction = QStringLiteral("不计收支");
        // The word already gives the direction, so a minus beside it is ambiguous and the row is
        // refused rather than guessed at.
        if (amount && negative && (direction == u"支出" || direction == u"收入"))
            return QStringLiteral("第 %1 行的金额“%2”是负数，与收/支“%3”不符，不能记账").arg(line).arg(shown.left(40), direction);
        break;
    }
    case StatementSign::Split: {
        // Each side: the first of its columns that holds a figure other than 0 (ICBC's 记账金额
        // before its 交易金额), else the first that holds one.
        struct Side
        {
            std::optional<Money> amount;
            QString text, currency;
            bool negative = false, unreadable = false;
        } sides[2];
        // Side 0 is the expense and side 1 the income; the tests and messages below rely on this
        // order.
        const StatementRole roles[2] = {StatementRole::Expense, StatementRole::Income};
        for (int s = 0; s < 2; ++s) {
            for (int at = 0; at < 2; ++at) {
                const QString text = cell(fields, roles[s], at);
                bool neg = false, blank = false;
                QString code;
                const auto m = statementAmount(text, &neg, &code, &blank);
                // Unreadable text is noted, not refused at once: the side's second column may
                // still hold a figure, which clears the mark.
                if (!m && !blank && !sides[s].unreadable && !sides[s].amount) {
                    sides[s].unreadable = true;
                    sides[s].text = text;
                }
                // "0.00" followed by "35.00" gives 35.00, while "12.00" followed by "35.00" keeps
                // 12.00.
                if (m && (!sides[s].amount || (*sides[s].amount == Money() && *m != Money()))) {
                    sides[s].amount = m;
                    sides[s].text = text;
                    sides[s].currency = code;
                    sides[s].negative = neg;
                    sides[s].unreadable = false;
                }
            }
        }
        const bool out = sides[0].amount && *sides[0].amount != Money();
        const bool in = sides[1].amount && *sides[1].amount != Money();
        if (out && in)
            return QStringLiteral("第 %1 行的收入“%2”和支出“%3”都有金额，不能记账").arg(line).arg(sides[1].text.left(30), sides[0].text.left(30));
        for (int s = 0; s < 2; ++s) {
            const QString what = s == 0 ? QStringLiteral("支出") : QStringLiteral("收入");
            // Unreadable text on one side passes only if the other side holds a figure other than
            // 0, which settles the row by itself.
            if (sides[s].unreadable && !(s == 0 ? in : out))
                return refuse(what, sides[s].text);
            if (sides[s].amount && sides[s].negative && *sides[s].amount != Money())
                return QStringLiteral("第 %1 行的%2“%3”是负数，不能记账").arg(line).arg(what, sides[s].text.left(40));
        }
        // Where no side has a figure other than 0, a zero expense goes before a zero income; with
        // no figure at all, amount stays unset.
        const int s = out ? 0 : in ? 1 : sides[0].amount ? 0 : 1;
        amount = sides[s].amount;
        shown = sides[s].text;
        currency = sides[s].currency;
        direction = s == 0 ? QStringLiteral("支出") : QStringLiteral("收入");
        if (!amount) {
            // Both sides are blank here, as an unreadable one has returned above. The text shown
            // can still be a "/", which cell lets through.
            shown = cell(fields, roles[0]).isEmpty() ? cell(fields, roles[1]) : cell(fields, roles[0]);
            empty = true;
        }
        break;
    }
    }
    if (!amount) {
        if (empty && shown.isEmpty())
            return QStringLiteral("第 %1 行没有金额，不能记账").arg(line);
        return refuse(QStringLiteral("金额"), shown);
    }
    // An amount in another currency than the statement's: only a settled amount is booked.
    const QString statementCurrency = cell(fields, StatementRole::Currency).trimmed();
    // statementAmount has already turned RMB and ¥ into CNY, so the cell needs one comparison,
    // while the currency column is raw text and needs its spellings listed. A row that names no
    // currency is taken as yuan.
    const bool foreignCell = !currency.isEmpty() && currency != u"CNY";
    const bool foreignColumn = !statementCurrency.isEmpty() && !statementCurrency.contains(u"人民币")
                               && statementCurrency.compare(QLatin1String("CNY"), Qt::CaseInsensitive) != 0
                               && statementCurrency.compare(QLatin1String("RMB"), Qt::CaseInsensitive) != 0
                               && statementCurrency != u"156" && statementCurrency != u"01";
    if (foreignCell || foreignColumn)
        return QStringLiteral("第 %1 行的金额“%2”不是人民币（%3），不能照原样记账").arg(line).arg(shown.left(40), foreignCell ? currency : statementCurrency.left(10));
    row.amount = *amount;
    row.direction = direction;
    // Money in is positive, money out negative, and another direction counts 0. A kind word found
    // further down changes row.direction but not this value.
    if (signedUnits)
        *signedUnits = direction == u"收入" ? amount->units() : direction == u"支出" ? -amount->units() : 0;
    if (balance) {
        bool neg = false;
        // A balance that does not read is no reason to refuse the row; it is reset so that an
        // earlier row's value cannot pass for this one's.
        if (const auto b = statementAmount(cell(fields, StatementRole::Balance), &neg))
            *balance = neg ? -b->units() : b->units();
        else
            balance->reset();
    }

    row.item = cell(fields, StatementRole::Item);
    if (m_row.itemIsCounterparty) {
        row.counterparty = row.item;
    } else {
        // Who was paid: the first of the counterparty, the place and the description that names
        // somebody; a payment company's own name or a masked one only where nothing else does.
        const QString candidates[] = {cell(fields, StatementRole::Counterparty), cell(fields, StatementRole::Place)};
        // Only these two cells are tried, in this order; the description stays in row.item. If
        // both are blank, nothing is written.
        for (const QString &c : candidates)
            if (!c.isEmpty() && !namesNobody(c)) {
                row.counterparty = c;
                break;
            }
        if (row.counterparty.isEmpty())
            for (const QString &c : candidates)
                if (!c.isEmpty()) {
                    row.counterparty = c;
                    break;
                }
    }
    if (m_row.kindFirstWord) {
        // The kind is the first word of the description; the rest names the merchant.
        const QString text = row.item.simplified();
        // "消费 麦当劳" gives the kind 消费, the counterparty 麦当劳 and the direction 支出. A single word
        // serves as both kind and counterparty. This replaces the counterparty chosen above; a
        // kind with none of the listed words leaves the direction as it was.
        const qsizetype space = text.indexOf(u' ');
        const QString word = space > 0 ? text.left(space) : text;
        row.counterparty = space > 0 ? text.mid(space + 1) : text;
        if (word.contains(u"消费") || word.contains(u"取现") || word.contains(u"年费") || word.contains(u"利息"))
            row.direction = QStringLiteral("支出");
        else if (word.contains(u"退货") || word.contains(u"退款") || word.contains(u"还款") || word.contains(u"返现"))
            row.direction = QStringLiteral("收入");
    }
    const QString card = cell(fields, StatementRole::Card);
    row.method = card.isEmpty() ? cell(fields, StatementRole::Method) : card;
    // Without a status column the row counts as completed; an empty cell in an existing column
    // stays empty.
    row.status = column(StatementRole::Status) >= 0 ? cell(fields, StatementRole::Status) : QStringLiteral("交易成功");
    row.orderNo = cell(fields, StatementRole::Order);
    row.category = cell(fields, StatementRole::Category);
    // What the other columns say of the row (a place not taken as the counterparty, the remark).
    QStringList said;
    // Each text is taken once, and not if it already stands as the counterparty or the item. If
    // 财付通 is a listed processor and the place names a shop, the shop is the counterparty and 财付通
    // goes into the remark.
    for (const QString &c : {cell(fields, StatementRole::Place), cell(fields, StatementRole::Counterparty), cell(fields, StatementRole::Remark)})
        // A payment company's name stays (it tells which wallet paid: the same payment in that
        // wallet's bill); a masked name says nothing.
        if (!c.isEmpty() && c != u"/" && c != row.counterparty && c != row.item && !said.contains(c) && !c.contains(u'*') && !c.contains(u'＊'))
            said << c;
    row.remark = said.join(u' ');
    return {};
}

// Results build up over several calls: the date only moves later, while a card tail found later
// replaces the earlier one. Where nothing is found both stay as they were. Both pointers must be
// valid.
void StatementLayout::readPreamble(const QStringList &fields, QString *cardTail, QDate *statementDate)
{
    const QString text = fields.join(u' ');
    // Up to twelve other characters may stand between the word and the number. "卡号：6222****1234"
    // gives 1234; a tail that is itself masked is not stored.
    static const QRegularExpression card(QStringLiteral("(?:卡号|账号|卡末四位)[^0-9*]{0,12}([0-9*]{4,24})"));
    if (const QRegularExpressionMatch m = card.match(text); m.hasMatch()) {
        const QString digits = m.captured(1).right(4);
        if (!digits.contains(u'*'))
            *cardTail = digits;
    }
    // The statement's date, the end of its period, its month ("2024年01月"): the latest one said.
    static const QRegularExpression date(QStringLiteral("(\\d{4})\\s*[年/.-]\\s*(\\d{1,2})(?:\\s*[月/.-]\\s*(\\d{1,2}))?"));
    // Eight digits standing alone, such as 20240131. The lookarounds keep it from matching inside
    // a longer number, such as an account's.
    static const QRegularExpression compact(QStringLiteral("(?<!\\d)(20\\d{2})(\\d{2})(\\d{2})(?!\\d)"));
    static const QStringList dated{QStringLiteral("账单"), QStringLiteral("对账单"), QStringLiteral("流水"), QStringLiteral("明细"),
                                   QStringLiteral("起止"), QStringLiteral("期间"), QStringLiteral("日期"), QStringLiteral("至"),
                                   QStringLiteral("Statement"), QStringLiteral("Period")};
    // Dates count only in text with one of these words; a date elsewhere is passed over.
    if (!containsAnyOf(text, dated))
        return;
    for (const QRegularExpression *p : {&date, &compact}) {
        QRegularExpressionMatchIterator it = p->globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const int year = m.captured(1).toInt(), month = m.captured(2).toInt();
            // Checks year and month first, since daysInMonth needs a valid date. "2024年02月" names
            // no day and so counts as 2024-02-29.
            QDate d(year, month, 1);
            if (!d.isValid())
                continue;
            d = m.capturedLength(3) > 0 ? QDate(year, month, m.captured(3).toInt()) : QDate(year, month, d.daysInMonth());
            // A period from 2024-01-01 to 2024-01-31 ends as 2024-01-31, whichever pattern finds
            // the dates and in whatever order. An impossible day such as 2024-02-30 is skipped.
            if (d.isValid() && (!statementDate->isValid() || d > *statementDate))
                *statementDate = d;
        }
    }
}

} // namespace dovra
