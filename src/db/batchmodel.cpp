/*
 * Loads the rows of one query into memory as an editable Qt table and later writes the changes
 * back to a single base table. open() fills the rows and learns each column's type and size limit;
 * setData() converts typed values with convert() and marks rows and cells as changed. submitAll()
 * turns those marks into DELETE, INSERT and UPDATE statements, and markSaved() clears them only
 * after the commit. Column 0 serves as the key throughout. m_generation ties a pending commit
 * callback to the set of rows it was made for, and calculated columns follow the base columns and
 * are never written.
 */
#include "db/batchmodel.h"

#include "db/amountmessages.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/money.h"
#include "db/sqldate.h"
#include "db/transaction.h"

#include <QPointer>
#include <QRegularExpression>

namespace dovra {

// The model keeps a reference to the database, so the database must outlive it.
BatchModel::BatchModel(Database &db, QObject *parent)
    : QAbstractTableModel(parent)
    , m_db(db)
{
}

// Each cell is matched to the base table by its origin name, so a query may rename columns and
// still be saved. Formats, lookups, masks, titles and calculated columns are kept by column number
// or appended, and survive a new open().
void BatchModel::open(const QString &sql, const QString &baseTable, const QHash<QString, QVariant> &params)
{
    Query q(m_db);
    q.setSql(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bind(it.key(), it.value());
    q.open();

    // Column types come from the base table, so a cell knows how to take typed text.
    Query info(m_db);
    info.setSql(QStringLiteral("PRAGMA table_info(%1)").arg(baseTable));
    info.open();
    QHash<QString, QString> types;
    for (int r = 0; r < info.rowCount(); ++r)
        types.insert(info.value(r, QStringLiteral("name")).toString().toLower(),
                     info.value(r, QStringLiteral("type")).toString().toUpper());

    // Text sizes, from the length checks of the table's definition.
    Query def(m_db);
    // This comparison is case-sensitive, unlike table_info above: baseTable has to be spelled as
    // in its CREATE TABLE for the size limits to be found.
    def.setSql(QStringLiteral("select sql from sqlite_master where type='table' and name=:t"));
    def.bind(QStringLiteral("t"), baseTable);
    def.open();
    QHash<QString, int> sizes;
    // A check such as length(name) <= 40 gives name the size 40. The word length must be in lower
    // case and the column name unquoted to match.
    static const QRegularExpression lengthCheck(QStringLiteral("length\\((\\w+)\\)\\s*<=\\s*(\\d+)"));
    for (auto it = lengthCheck.globalMatch(def.fieldText(QStringLiteral("sql"))); it.hasNext();) {
        const auto m = it.next();
        sizes.insert(m.captured(1).toLower(), m.captured(2).toInt());
    }

    const ResultSet &result = q.result();
    // All three queries have run by now, so if one of them throws, the model still holds its
    // former rows and no reset is left half done.
    beginResetModel();
    m_table = baseTable;
    m_titles = result.columns;
    m_fields.clear();
    m_types.clear();
    m_sizes.clear();
    for (int c = 0; c < result.columns.size(); ++c) {
        const QString origin = result.originNames.value(c);
        // A column without an origin, such as an expression, goes by its title in the result. Its
        // type then becomes TEXT unless the base table has a column of that name.
        const QString field = origin.isEmpty() ? result.columns[c] : origin;
        m_fields << field;
        // 0 stands for "no limit" wherever m_sizes is read.
        m_sizes << sizes.value(field.toLower(), 0);
        const QString type = types.value(field.toLower());
        // Any declared type containing INT counts as INTEGER, for example BIGINT; convert()
        // compares with these exact names.
        m_types << (type.contains(QLatin1String("INT")) ? QStringLiteral("INTEGER")
                    : type.isEmpty()                    ? QStringLiteral("TEXT")
                                                        : type);
    }
    m_baseColumns = int(m_titles.size());
    ++m_generation; // a save still waiting for its commit no longer concerns these rows
    m_rows.clear();
    m_removed.clear();
    // Each row starts with two equal copies: values takes the edits, while original serves
    // revertAll() and supplies the key for UPDATE and DELETE.
    for (const auto &values : result.rows)
        m_rows.push_back(Row{values, values, RowState::Unchanged, {}});
    m_open = true;
    endResetModel();
}

// Drops the rows and any unsaved edits without asking. The columns stay, so columnCount() and the
// titles still answer.
void BatchModel::close()
{
    beginResetModel();
    ++m_generation;
    m_rows.clear();
    m_removed.clear();
    m_open = false;
    endResetModel();
}

int BatchModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BatchModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_baseColumns + int(m_calculated.size());
}

QString BatchModel::columnType(int column) const
{
    return isBaseColumn(column) ? m_types.value(column) : QString();
}

// Gives the text a cell shows. The caller must pass a valid row, since it is not checked here.
QString BatchModel::displayText(int row, int column) const
{
    QVariant v;
    ColumnFormat format = m_formats.value(column, ColumnFormat::Plain);
    if (isBaseColumn(column)) {
        v = m_rows[size_t(row)].values[size_t(column)];
        if (const auto it = m_lookups.constFind(column); it != m_lookups.cend()) {
            // A lookup cell shows the name paired with its key. A key missing from the list shows
            // as empty text, not as the raw key.
            const qsizetype i = it->keys.indexOf(v);
            return i >= 0 ? it->names.value(i) : QString();
        }
    } else {
        // Calculated columns are numbered after the base columns: with 5 base columns, column 6 is
        // m_calculated[1]. The function runs again on every read, so nothing has to be refreshed
        // when a cell changes.
        const Calculated &calc = m_calculated[size_t(column - m_baseColumns)];
        v = calc.compute(*this, row);
        format = calc.format;
    }
    if (v.isNull())
        return QString();
    // An explicit Money format uses displayText(); a CURRENCY column left at Plain uses
    // fixedText(). A value that is no valid amount falls through to its ordinary text.
    if (format == ColumnFormat::Money || (format == ColumnFormat::Plain && columnType(column) == QLatin1String("CURRENCY"))) {
        const auto m = Money::fromVariant(v);
        if (m)
            return format == ColumnFormat::Money ? m->displayText() : m->fixedText();
    }
    return variantText(v);
}

QVariant BatchModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The mask replaces the whole text whatever its length, while a null or empty cell stays
        // empty, so one can see whether something is stored. It applies to the display and
        // accessible text, not to EditRole.
        if (const auto mask = m_masks.constFind(column); mask != m_masks.cend()) {
            const QVariant &v = isBaseColumn(column) ? m_rows[size_t(index.row())].values[size_t(column)] : QVariant();
            return v.isNull() || v.toString().isEmpty() ? QString() : *mask;
        }
        if (role == Qt::AccessibleTextRole)
            return QVariant(); // the view reads the shown text
        return displayText(index.row(), column);
    case Qt::EditRole: {
        if (!isBaseColumn(column)) {
            // A calculated amount reads as its exact plain text, like a money cell (footers add it).
            const Calculated &calc = m_calculated[size_t(column - m_baseColumns)];
            if (calc.format == ColumnFormat::Money) {
                const auto m = Money::fromVariant(calc.compute(*this, index.row()));
                return m ? QVariant(m->plainText()) : QVariant();
            }
            return displayText(index.row(), column);
        }
        const QVariant &v = m_rows[size_t(index.row())].values[size_t(column)];
        // Money is edited as its exact plain text.
        if (columnType(column) == QLatin1String("CURRENCY") && !v.isNull())
            if (const auto m = Money::fromVariant(v))
                return m->plainText();
        return v;
    }
    case Qt::TextAlignmentRole:
        if (m_formats.value(column) == ColumnFormat::Money || columnType(column) == QLatin1String("CURRENCY"))
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case LookupRole: {
        const auto it = m_lookups.constFind(column);
        if (it == m_lookups.cend())
            return QVariant();
        // Each entry is a two-item list of key and name, in the order of the lookup rows, so a
        // delegate can offer the names and store the key.
        QVariantList pairs;
        for (qsizetype i = 0; i < it->keys.size(); ++i)
            pairs << QVariant(QVariantList{it->keys[i], it->names[i]});
        return pairs;
    }
    case ColumnTypeRole:
        return columnType(column);
    case MaxLengthRole:
        return isBaseColumn(column) && m_sizes.value(column) > 0 ? QVariant(m_sizes.value(column)) : QVariant();
    default:
        return QVariant();
    }
}

// Has three outcomes: nullopt means the value is refused, a null QVariant means the cell is to be
// cleared, and anything else is the value to store. For a refused amount it also leaves the
// message in m_refusal for setData() to send.
std::optional<QVariant> BatchModel::convert(int column, const QVariant &value) const
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    const QString type = columnType(column);
    if (type == QLatin1String("CURRENCY")) {
        // An integer is taken as the stored form already and passes unchanged, without the limit
        // or sign checks. The text "12" is parsed as an amount instead, so 12 and "12" are not
        // interchangeable here.
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
            return QVariant::fromValue<qlonglong>(value.toLongLong());
        const QString text = value.toString();
        if (text.trimmed().isEmpty())
            return QVariant();
        // Typed amounts: exact, within the limits of an amount, negative only where allowed.
        const AmountPolicy policy = m_amountPolicies.value(column);
        Money::AmountError why;
        const auto m = Money::parseAmount(text, &why, policy.allowNegative);
        if (!m) {
            // The column's own refusal text wins; otherwise the message is built with the title
            // the user sees.
            m_refusal = policy.refusal.isEmpty() ? amountRefusal(why, headerData(column, Qt::Horizontal).toString())
                                                 : policy.refusal;
            return std::nullopt;
        }
        return m->toVariant();
    }
    if (type == QLatin1String("DATE")) {
        // An invalid QDate is refused, whereas blank text below clears the cell.
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().isValid() ? QVariant(SqlDate::toText(value.toDate())) : std::optional<QVariant>();
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return QVariant();
        if (!SqlDate::fromText(text).isValid())
            return std::nullopt;
        // The text is stored trimmed but otherwise as typed; fromText() only decides whether it is
        // accepted.
        return QVariant(text);
    }
    if (type == QLatin1String("INTEGER")) {
        bool ok = false;
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        // Blank text has already failed the number conversion, so it must be caught before the ok
        // test or clearing a cell would be refused. Thus " 42 " gives 42, "" gives null and "4a"
        // is refused.
        if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
            return QVariant();
        if (!ok)
            return std::nullopt;
        return QVariant::fromValue<qlonglong>(n);
    }
    return QVariant(value.toString());
}

// The single way edits enter a row; setValue() comes through here too. It does not look at the
// read-only flags, so program code can fill columns the user cannot edit. Only amounts send
// refused(); a bad date or number just returns false.
bool BatchModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !isBaseColumn(index.column()) || index.row() >= rowCount())
        return false;
    // convert() sets a message only for amounts, so an older one would otherwise be sent with the
    // next refusal.
    m_refusal.clear();
    const auto converted = convert(index.column(), value);
    if (!converted) {
        if (!m_refusal.isEmpty())
            Q_EMIT refused(index.row(), index.column(), m_refusal);
        return false;
    }
    Row &row = m_rows[size_t(index.row())];
    QVariant &cell = row.values[size_t(index.column())];
    // Entering the same value again succeeds without making the row dirty. Nullness is compared as
    // well, so that clearing a cell counts as a change.
    if (cell == *converted && cell.isNull() == converted->isNull())
        return true;
    cell = *converted;
    // submitAll() writes only the columns noted here. Typing the original value back does not
    // remove the note, so the row stays Updated.
    row.changed.insert(index.column());
    // An Inserted row keeps its state, because it still needs an INSERT and has no record to
    // update.
    if (row.state == RowState::Unchanged)
        row.state = RowState::Updated;
    // The whole row: calculated columns may depend on the cell.
    Q_EMIT dataChanged(index.siblingAtColumn(0), this->index(index.row(), columnCount() - 1),
                       {Qt::DisplayRole, Qt::EditRole});
    Q_EMIT valueChanged(index.row(), index.column());
    return true;
}

Qt::ItemFlags BatchModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Column 0 is the key and calculated columns have no storage, so neither is offered for
    // editing.
    if (isBaseColumn(index.column()) && index.column() != 0 && !m_readOnly.contains(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant BatchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    // A title set with setColumnTitle() changes only what is shown; fieldIndex() keeps searching
    // the query's titles and the table's field names.
    if (const auto it = m_shownTitles.constFind(section); it != m_shownTitles.cend())
        return *it;
    if (isBaseColumn(section))
        return m_titles.value(section);
    if (section >= m_baseColumns && section < columnCount())
        return m_calculated[size_t(section - m_baseColumns)].title;
    return QVariant();
}

// The first column whose title or field name matches wins, ignoring case. Calculated columns are
// not searched, and -1 means not found.
int BatchModel::fieldIndex(const QString &name) const
{
    for (int c = 0; c < m_baseColumns; ++c)
        if (m_titles[c].compare(name, Qt::CaseInsensitive) == 0 || m_fields[c].compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QVariant BatchModel::value(int row, const QString &field) const
{
    const int c = fieldIndex(field);
    if (c < 0)
        throw DbError(QStringLiteral("字段不存在：%1").arg(field));
    if (row < 0 || row >= rowCount())
        throw DbError(QStringLiteral("没有当前记录"));
    return m_rows[size_t(row)].values[size_t(c)];
}

// An unknown field or row throws, while a value that convert() refuses returns false, so callers
// have both to handle.
bool BatchModel::setValue(int row, const QString &field, const QVariant &v)
{
    const int c = fieldIndex(field);
    if (c < 0)
        throw DbError(QStringLiteral("字段不存在：%1").arg(field));
    if (row < 0 || row >= rowCount())
        throw DbError(QStringLiteral("没有当前记录"));
    return setData(index(row, c), v, Qt::EditRole);
}

QVariant BatchModel::keyValue(int row) const
{
    if (row < 0 || row >= rowCount() || m_baseColumns == 0)
        return QVariant();
    return m_rows[size_t(row)].values[0];
}

// The new row has null in every cell, including the key, which markSaved() fills in after the
// commit. It makes the model dirty even if no field is ever set.
int BatchModel::appendRow()
{
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    Row r;
    r.values.resize(size_t(m_baseColumns));
    r.original = r.values;
    r.state = RowState::Inserted;
    m_rows.push_back(std::move(r));
    endInsertRows();
    return row;
}

bool BatchModel::removeRowAt(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    Row r = std::move(m_rows[size_t(row)]);
    m_rows.erase(m_rows.begin() + row);
    // A row that was never saved simply disappears; others are kept so that submitAll() can delete
    // them and revertAll() can bring them back.
    if (r.state != RowState::Inserted)
        m_removed.push_back(std::move(r));
    endRemoveRows();
    return true;
}

bool BatchModel::isDirty() const
{
    if (!m_removed.empty())
        return true;
    for (const Row &r : m_rows)
        if (r.state != RowState::Unchanged)
            return true;
    return false;
}

BatchModel::RowState BatchModel::rowState(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].state : RowState::Unchanged;
}

int BatchModel::columnSize(int column) const
{
    return isBaseColumn(column) ? m_sizes.value(column) : 0;
}

// Throws at the first changed cell that is too long: with a limit of 40, a text of 41 is refused.
// Untouched cells are not checked, so old data over the limit does not block saving other fields.
void BatchModel::checkSizes() const
{
    for (const Row &r : m_rows) {
        if (r.state == RowState::Unchanged)
            continue;
        for (int c : r.changed) {
            const int size = columnSize(c);
            if (size > 0 && r.values[size_t(c)].toString().size() > size)
                throw ValueRefused(QStringLiteral("对不起，“%1”最多只能输入 %2 个字，现在是 %3 个字。")
                                       .arg(headerData(c, Qt::Horizontal).toString())
                                       .arg(size)
                                       .arg(r.values[size_t(c)].toString().size()));
        }
    }
}

// Returns true on both ways out; failures arrive as exceptions. Sizes are checked before the
// transaction begins, so a text that is too long stops the save before any statement runs.
bool BatchModel::submitAll()
{
    if (!isDirty())
        return true;
    checkSizes();
    const QString key = m_fields.value(0);
    std::vector<std::pair<size_t, qint64>> newKeys;
    {
        Transaction t(m_db); // joins the page's transaction when it has one open
        Query q(m_db);
        // Deletions go first, so a new or changed row can take over a unique value that a removed
        // row held.
        for (const Row &r : m_removed) {
            q.setSql(QStringLiteral("DELETE FROM %1 WHERE %2=:key").arg(m_table, key));
            q.bind(QStringLiteral("key"), r.original[0]);
            q.exec();
        }
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const Row &r = m_rows[i];
            if (r.state == RowState::Unchanged)
                continue;
            QList<int> columns(r.changed.cbegin(), r.changed.cend());
            // A QSet has no fixed order; sorting gives the same statement for the same set of
            // columns. Column 0 is then dropped, since new keys come from the database and
            // existing ones are not rewritten.
            std::sort(columns.begin(), columns.end());
            columns.removeAll(0);
            if (r.state == RowState::Inserted) {
                // Only the fields that were set, so the others take the table's defaults.
                QStringList names, params;
                // With columns 1 and 3 set, this yields (A,B) and (:v1,:v3), A and B being their
                // field names. Parameters are named by column number, so they stay unique and
                // match the binds below.
                for (int c : columns) {
                    names << m_fields[c];
                    params << QStringLiteral(":v%1").arg(c);
                }
                // SQL does not allow an empty column list, so a row with nothing set needs the
                // DEFAULT VALUES form.
                q.setSql(names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table)
                                         : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                               .arg(m_table, names.join(u','), params.join(u',')));
                for (int c : columns)
                    q.bind(QStringLiteral("v%1").arg(c), r.values[size_t(c)]);
                q.exec();
                // The number has to be read before the next INSERT replaces it. It is kept with
                // the row's position and not put into the row yet, because the commit may still
                // fail.
                newKeys.emplace_back(i, m_db.lastInsertId());
            } else if (!columns.isEmpty()) {
                QStringList sets;
                for (int c : columns)
                    sets << QStringLiteral("%1=:v%2").arg(m_fields[c]).arg(c);
                q.setSql(QStringLiteral("UPDATE %1 SET %2 WHERE %3=:key").arg(m_table, sets.join(u','), key));
                for (int c : columns)
                    q.bind(QStringLiteral("v%1").arg(c), r.values[size_t(c)]);
                // The key comes from the original values, so the record is found even if cell 0
                // was changed in memory.
                q.bind(QStringLiteral("key"), r.original[0]);
                q.exec();
            }
        }
        // Joined to a page's transaction, the rows are saved only once that commits: a commit
        // that fails leaves every edit pending for the next 保存.
        m_db.whenCommitted([self = QPointer<BatchModel>(this), newKeys, generation = ++m_generation] {
            // The model may be gone by the time of the commit, or open(), close() or revertAll()
            // may have replaced its rows; the positions in newKeys would then point at the wrong
            // ones.
            if (self && self->m_generation == generation)
                self->markSaved(newKeys);
        });
        t.commit();
    }
    return true;
}

void BatchModel::markSaved(const std::vector<std::pair<size_t, qint64>> &newKeys)
{
    // Written: the rows are clean, new rows carry their numbers.
    for (const auto &[i, id] : newKeys)
        if (i < m_rows.size())
            m_rows[i].values[0] = QVariant::fromValue<qlonglong>(id);
    // Runs after the new keys are in place, so original[0] holds them too; the next UPDATE or
    // DELETE of such a row depends on that.
    for (Row &r : m_rows) {
        r.original = r.values;
        r.state = RowState::Unchanged;
        r.changed.clear();
    }
    m_removed.clear();
    // Only new keys alter what is shown, so the view needs no signal when rows were just updated
    // or deleted.
    if (!newKeys.empty() && rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Undoes all edits since the rows were loaded or last marked saved, without reading the database
// again.
void BatchModel::revertAll()
{
    beginResetModel();
    ++m_generation;
    std::vector<Row> kept;
    for (Row &r : m_rows) {
        if (r.state == RowState::Inserted)
            continue;
        r.values = r.original;
        r.state = RowState::Unchanged;
        r.changed.clear();
        kept.push_back(std::move(r));
    }
    // Removed rows come back at the end, not in their old place: A, B, C with B removed becomes A,
    // C, B.
    for (Row &r : m_removed) {
        r.values = r.original;
        r.state = RowState::Unchanged;
        r.changed.clear();
        kept.push_back(std::move(r));
    }
    m_rows = std::move(kept);
    m_removed.clear();
    endResetModel();
}

// Finds the first row whose name is blank (true) or repeats an earlier one (false); for a pair of
// duplicates the later row is reported. Case never matters, while " Abc" and "abc" collide only
// with ignoreSpaces. An empty result means no fault was found.
BatchModel::NameFault BatchModel::firstBadName(const QString &field, bool ignoreSpaces) const
{
    QSet<QString> seen;
    for (int r = 0; r < rowCount(); ++r) {
        const QString name = value(r, field).toString();
        if (name.trimmed().isEmpty())
            return {r, true};
        const QString key = (ignoreSpaces ? name.trimmed() : name).toCaseFolded();
        if (seen.contains(key))
            return {r, false};
        seen.insert(key);
    }
    return {};
}

void BatchModel::setMaskedColumn(int column, const QString &mask)
{
    m_masks.insert(column, mask);
    // Without rows there is no valid index to report, and nothing to repaint.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
}

// Sends no signal, so a view already showing the column is not told to redraw it.
void BatchModel::setColumnFormat(int column, ColumnFormat format)
{
    m_formats.insert(column, format);
}

void BatchModel::setColumnTitle(int column, const QString &title)
{
    m_shownTitles.insert(column, title);
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

// convert() uses this only for CURRENCY columns, and only for values that arrive as text. An empty
// refusal selects the standard message.
void BatchModel::setAmountColumn(int column, bool allowNegative, const QString &refusal)
{
    m_amountPolicies.insert(column, AmountPolicy{allowNegative, refusal});
}

void BatchModel::setColumnReadOnly(int column, bool readOnly)
{
    if (readOnly)
        m_readOnly.insert(column);
    else
        m_readOnly.remove(column);
}

// Takes a copy of the list, so later changes to the looked-up table show only after another call.
void BatchModel::setLookup(int column, const ResultSet &rows, const QString &keyField, const QString &listField)
{
    Lookup l;
    const int k = rows.columnIndex(keyField);
    const int n = rows.columnIndex(listField);
    for (int r = 0; r < rows.rowCount(); ++r) {
        // Keys and names grow together even when a field is missing, since both are read by the
        // same position.
        l.keys << (k >= 0 ? rows.value(r, k) : QVariant());
        l.names << (n >= 0 ? variantText(rows.value(r, n)) : QString());
    }
    m_lookups.insert(column, l);
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
}

// The column is added at the right end. The function receives the model and a row number and
// should read cells through the model, as both may differ on each call.
void BatchModel::addCalculatedColumn(const QString &title, std::function<QVariant(const BatchModel &, int)> compute,
                                     ColumnFormat format)
{
    const int column = columnCount();
    beginInsertColumns(QModelIndex(), column, column);
    m_calculated.push_back({title, std::move(compute), format});
    endInsertColumns();
}

} // namespace dovra
