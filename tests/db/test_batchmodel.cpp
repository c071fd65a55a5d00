/*
 * Exercises BatchModel against a small encrypted fixture book, from the query that fills it to the
 * rows a save leaves in the file. Edits, added rows and removals gather in the model; submitAll
 * writes them together, and revertAll throws them away. The tests therefore look at two places:
 * the model for pending values, and the file, through names() or a query, for what was really
 * saved. Calculated columns, lookups and money formats sit on top of the same rows and are checked
 * by cell index.
 */
#include "db/batchmodel.h"
#include "db/dberror.h"
#include "fixtures/fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace dovra;

namespace {
// Rows 1 and 2 have f_id 0 and so appear in TopLevel's result; row 3 hangs under row 1 and stays
// out of the model. It still counts in the file, which is why names() lists it and why its name
// can clash with a new one.
void categories(FixtureFile &f)
{
    f.exec(QStringLiteral("insert into s_fenlei (id, f_id, f_class, f_name, f_pinyin) values"
                          " (1, 0, 'Z', 'Food', 'f'), (2, 0, 'Z', '交通', 'jt'), (3, 1, 'Z', '午餐', 'wc');"));
}

// Reads the file, not the model, so pending edits don't show. Ordering by id puts a newly inserted
// row last.
QStringList names(FixtureFile &f)
{
    QStringList out;
    const ResultSet r = f.rows(QStringLiteral("select f_name from s_fenlei order by id"));
    for (int i = 0; i < r.rowCount(); ++i)
        out << r.value(i, 0).toString();
    return out;
}

// f_name is given an alias, and the tests address that column by either name. The id comes first
// because the model needs the key to write a row back.
const QString TopLevel = QStringLiteral("select id,f_class,f_name as 项目大类 from s_fenlei where f_id=0 and f_class=:k");
} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot of the same name
// ending in _data. Each test builds its own file, so none depends on another's changes.
class TestBatchModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void passesModelTester()
    {
        FixtureFile f;
        categories(f);
        BatchModel m(f.db());
        // Attached before open, so the tester follows the signals of the first fill as well as
        // those of the later insert, column, removal and revert. A wrong signal then fails this
        // test.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.open(TopLevel, QStringLiteral("s_fenlei"), {{QStringLiteral("k"), QStringLiteral("Z")}});
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.headerData(2, Qt::Horizontal).toString(), QStringLiteral("项目大类"));
        const int row = m.appendRow();
        QVERIFY(m.setData(m.index(row, 2), QStringLiteral("住房")));
        // The query gives columns 0 to 2, so this one lands at 3. It is worked out from the row's
        // pending value: 住房 has two characters, hence 2 before anything is saved.
        m.addCalculatedColumn(QStringLiteral("长度"), [](const BatchModel &model, int r) {
            return QVariant(variantText(model.value(r, QStringLiteral("f_name"))).size());
        });
        QCOMPARE(m.index(row, 3).data().toInt(), 2);
        QVERIFY(m.removeRowAt(0));
        m.revertAll();
        QCOMPARE(m.rowCount(), 2);
    }

    void addEditDeleteInOneSave()
    {
        FixtureFile f;
        categories(f);
        BatchModel m(f.db());
        m.open(TopLevel, QStringLiteral("s_fenlei"), {{QStringLiteral("k"), QStringLiteral("Z")}});
        QVERIFY(m.setValue(0, QStringLiteral("项目大类"), QStringLiteral("食品")));
        const int row = m.appendRow();
        m.setValue(row, QStringLiteral("f_class"), QStringLiteral("Z"));
        m.setValue(row, QStringLiteral("f_name"), QStringLiteral("住房"));
        // Taking out row 1 leaves the new row in its place, so its key is read below with
        // keyValue(1); `row` still holds 2.
        QVERIFY(m.removeRowAt(1)); // 交通
        QCOMPARE(names(f), (QStringList{"Food", "交通", "午餐"})); // nothing written yet
        QVERIFY(m.isDirty());
        m.submitAll();
        QVERIFY(!m.isDirty());
        // Id 1 is renamed, id 2 is gone, id 3 was never in the model, and the new row follows with
        // the highest id.
        QCOMPARE(names(f), (QStringList{"食品", "午餐", "住房"}));
        // The new row carries its number; its f_id came from the column's default.
        const QVariant id = m.keyValue(1);
        QVERIFY(id.isValid() && !id.isNull());
        QCOMPARE(f.scalar(QStringLiteral("select f_id from s_fenlei where id = %1").arg(id.toLongLong())).toInt(), 0);
    }

    // Each name must make the whole save fail. A lone "-" is a marker: the test then leaves f_name
    // unset, which differs from setting it to empty text.
    void refusedRowRollsEverythingBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty name") << "";
        QTest::newRow("no name") << "-";
        QTest::newRow("repeated name in other case") << "FOOD";
        QTest::newRow("name of a sub-category") << "午餐";
    }
    void refusedRowRollsEverythingBack()
    {
        QFETCH(QString, name);
        FixtureFile f;
        categories(f);
        BatchModel m(f.db());
        m.open(TopLevel, QStringLiteral("s_fenlei"), {{QStringLiteral("k"), QStringLiteral("Z")}});
        // A valid edit beside the refused row. It must not reach the file by itself when the other
        // row fails.
        m.setValue(1, QStringLiteral("f_name"), QStringLiteral("出行"));
        const int row = m.appendRow();
        m.setValue(row, QStringLiteral("f_class"), QStringLiteral("Z"));
        if (name != QLatin1String("-"))
            m.setValue(row, QStringLiteral("f_name"), name);
        QVERIFY_THROWS_EXCEPTION(DbError, m.submitAll());
        QVERIFY(!f.db().inTransaction());
        QCOMPARE(names(f), (QStringList{"Food", "交通", "午餐"}));
        // The edits are kept: mend the row and save again.
        QVERIFY(m.isDirty());
        QCOMPARE(m.rowCount(), 3);
        QCOMPARE(m.value(1, QStringLiteral("f_name")).toString(), QStringLiteral("出行"));
        // The insert was undone, so the row may not keep a key that exists nowhere in the file.
        QVERIFY(!m.keyValue(row).isValid() || m.keyValue(row).isNull());
        m.setValue(row, QStringLiteral("f_name"), QStringLiteral("住房"));
        // The second save writes both the mended row and the edit of row 1 kept from the failed
        // attempt.
        m.submitAll();
        QCOMPARE(names(f), (QStringList{"Food", "出行", "午餐", "住房"}));
    }

    void revertDropsEdits()
    {
        FixtureFile f;
        categories(f);
        BatchModel m(f.db());
        m.open(TopLevel, QStringLiteral("s_fenlei"), {{QStringLiteral("k"), QStringLiteral("Z")}});
        m.setValue(0, QStringLiteral("f_name"), QStringLiteral("改"));
        m.appendRow();
        m.removeRowAt(1);
        m.revertAll();
        QVERIFY(!m.isDirty());
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.value(0, QStringLiteral("f_name")).toString(), QStringLiteral("Food"));
        QCOMPARE(m.value(1, QStringLiteral("f_name")).toString(), QStringLiteral("交通"));
        // Saving after a revert must write nothing, which shows the pending edits are gone and not
        // merely hidden from view.
        m.submitAll();
        QCOMPARE(names(f), (QStringList{"Food", "交通", "午餐"}));
    }

    void moneyAndDatesRoundTrip()
    {
        FixtureFile f;
        // Amounts are stored as whole ten-thousandths, so 12345678 stands for 1234.5678.
        f.exec(QStringLiteral("insert into s_jie (id, j_class, j_date, z_id, j_chuMoney, j_ruMoney, j_yuMoney)"
                              " values (1, 'S', '2024-02-29', 1, 12345678, 0, 12345678)"));
        BatchModel m(f.db());
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.open(QStringLiteral("select id, j_date as 借款日期, j_chuMoney as 金额, z_id as 账户 from s_jie"),
               QStringLiteral("s_jie"));
        // The declared type is found although the query renames the columns; conversion and
        // checking of typed values follow from it.
        QCOMPARE(m.columnType(1), QStringLiteral("DATE"));
        QCOMPARE(m.columnType(2), QStringLiteral("CURRENCY"));
        QCOMPARE(m.index(0, 2).data(Qt::EditRole).toString(), QStringLiteral("1234.5678"));
        // The format changes only the display, here rounded to two decimals. The edit text above
        // keeps all four, so opening and closing an editor loses nothing.
        m.setColumnFormat(2, ColumnFormat::Money);
        QCOMPARE(m.index(0, 2).data().toString(), QStringLiteral("￥1234.57"));
        // Typed text converts exactly; malformed values are not taken.
        QVERIFY(m.setData(m.index(0, 2), QStringLiteral("0.0001")));
        QVERIFY(!m.setData(m.index(0, 2), QStringLiteral("1e3")));
        QVERIFY(!m.setData(m.index(0, 2), QStringLiteral("12,5")));
        QVERIFY(m.setData(m.index(0, 1), QDate(2024, 12, 31)));
        // 2023 has no 29 February. The date is refused, not moved to 1 March, and the cell keeps
        // the 2024-12-31 set just before.
        QVERIFY(!m.setData(m.index(0, 1), QStringLiteral("2023-02-29")));
        QVERIFY(!m.setData(m.index(0, 3), QStringLiteral("abc")));
        const int row = m.appendRow();
        // Amounts are not negative unless the column allows it; a refusal says why.
        QSignalSpy refused(&m, &BatchModel::refused);
        QVERIFY(!m.setData(m.index(row, 2), QStringLiteral("-5")));
        QVERIFY(!m.setData(m.index(row, 2), QStringLiteral("1000000000000")));
        // One signal for each refusal; its third argument carries the message for the user. The
        // second amount is just over the limit of 999999999999.9999.
        QCOMPARE(refused.size(), 2);
        QCOMPARE(refused[0][2].toString(), QStringLiteral("对不起，金额不能是负数"));
        QCOMPARE(refused[1][2].toString(), QStringLiteral("对不起，金额太大，最多只能是 999999999999.9999"));
        // Lifts the ban on negative amounts for this column alone, after which -99999.9999 is
        // taken and stored as -999999999.
        m.setAmountColumn(2, true);
        QVERIFY(m.setData(m.index(row, 2), QStringLiteral("-99999.9999")));
        QVERIFY(m.setData(m.index(row, 1), QStringLiteral("2000-01-01")));
        m.submitAll();
        const ResultSet r = f.rows(QStringLiteral("select j_date, j_chuMoney, j_ruMoney from s_jie order by id"));
        QCOMPARE(r.value(0, 1).toLongLong(), 1LL);
        QCOMPARE(r.value(0, 0).toString(), QStringLiteral("2024-12-31"));
        QCOMPARE(r.value(1, 1).toLongLong(), -999999999LL);
        QCOMPARE(r.value(1, 0).toString(), QStringLiteral("2000-01-01"));
        QCOMPARE(r.value(1, 2).toLongLong(), 0LL); // the column default
    }

    void lookupColumns()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_zhanghistory (zh1, zh2, zdate, zXmoney) values (1, 2, '2024-01-01', 10000)"));
        BatchModel m(f.db());
        m.open(QStringLiteral("select id, zh1 as 转出账户, zh2 as 转入账户 from s_zhanghistory"), QStringLiteral("s_zhanghistory"));
        Query accounts(f.db());
        accounts.setSql(QStringLiteral("select id, z_name from z_zhanghu"));
        accounts.open();
        // The cell keeps the account's id and shows its name. The account rows are handed over as
        // an already fetched result, and LookupRole offers them as the choices, two in this file.
        m.setLookup(1, accounts.result(), QStringLiteral("id"), QStringLiteral("z_name"));
        QCOMPARE(m.index(0, 1).data().toString(), QStringLiteral("现金"));
        QCOMPARE(m.index(0, 1).data(BatchModel::LookupRole).toList().size(), 2);
        // An edit passes the id, not the name; the display follows at once and the save writes 2
        // to zh1.
        QVERIFY(m.setData(m.index(0, 1), QVariant::fromValue<qlonglong>(2)));
        QCOMPARE(m.index(0, 1).data().toString(), QStringLiteral("银行卡"));
        m.submitAll();
        QCOMPARE(f.scalar(QStringLiteral("select zh1 from s_zhanghistory")).toInt(), 2);
    }
};

// Starts a QCoreApplication without a GUI, so nothing here may use widgets or fonts. The moc file
// is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestBatchModel)
#include "test_batchmodel.moc"
