#include "reports/memberreport.h"
#include "app/mainwindow.h"
#include "core/clock.h"
#include "db/money.h"
#include "fixtures/fixture.h"
#include "ui/datepicker.h"
#include "ui/footergrid.h"
#include "ui/linklabel.h"
#include "ui/messageboxes.h"
#include "ui/monthbarchart.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QAbstractItemModel>
#include <QTest>

using namespace dovra;

namespace {
const QDate Today(2024, 5, 20);

struct ReportForm : ShownPage<Tf_renyuanbaobiao>
{
    FooterGrid *grid() const { return get<FooterGrid>("DBGridEh15"); }
    MonthBarChart *chart() const { return get<MonthBarChart>("DBChart5"); }
    void click(const char *button) const { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    void choose(const char *combo, const QString &member) const
    {
        QComboBox *box = get<QComboBox>(combo);
        box->setCurrentIndex(box->findText(member));
        QCOMPARE(box->currentText(), member);
    }
    // The list as "用户|月份|收入|支出|收支差额" lines, sorted.
    QStringList lines() const
    {
        const QAbstractItemModel *m = grid()->model();
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells << m->index(r, c).data().toString();
            out << cells.join(u'|');
        }
        out.sort();
        return out;
    }
    // The chart as "月份 收入 支出" lines in the order shown.
    QStringList bars() const
    {
        QStringList out;
        for (qsizetype i = 0; i < chart()->months().size(); ++i)
            out << QStringLiteral("%1 %2 %3").arg(chart()->months()[i]).arg(chart()->income()[i]).arg(chart()->expense()[i]);
        return out;
    }
};

QString yuan(qint64 cents)
{
    return Money::fromUnits(cents * 100).displayText();
}

// Members 管理员 (starter), O'Brien and 小红; entries of this year, one of last year, one after
// today, and one of a member whose row is gone (id 99).
void entries(FixtureFile &f)
{
    f.exec(QStringLiteral(
        "insert into s_user (id, sys_name, sys_pwd) values (2, 'O''Brien', ''), (3, '小红', '');"
        "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class) values"
        " ((select min(id) from s_fenlei where f_id=12), 10000000, 1, 1, '2024-02-03', 'S'),"
        " ((select min(id) from s_fenlei where f_id=1), 2002500, 1, 1, '2024-02-10', 'Z'),"
        " ((select min(id) from s_fenlei where f_id=1), 1002500, 1, 1, '2024-02-29', 'Z'),"
        " ((select min(id) from s_fenlei where f_id=12), 5000000, 1, 1, '2024-03-01', 'S'),"
        " ((select min(id) from s_fenlei where f_id=1), 800000, 2, 1, '2024-03-15', 'Z'),"
        " ((select min(id) from s_fenlei where f_id=12), 100000, 2, 1, '2024-05-20', 'S'),"
        " ((select min(id) from s_fenlei where f_id=12), 9990000, 3, 1, '2023-12-31', 'S'),"
        " ((select min(id) from s_fenlei where f_id=1), 120000, 3, 1, '2024-05-21', 'Z'),"
        " ((select min(id) from s_fenlei where f_id=12), 77770000, 99, 1, '2024-02-05', 'S');"));
}

const QString AdminFeb = QStringLiteral("管理员|2024-02|%1|%2|%3").arg(yuan(100000), yuan(30050), yuan(69950));
// Income only: the difference is the income.
const QString AdminMar = QStringLiteral("管理员|2024-03|%1||%1").arg(yuan(50000));
// Expense only: the difference is minus the expense.
const QString BrienMar = QStringLiteral("O'Brien|2024-03||%1|%2").arg(yuan(8000), yuan(-8000));
const QString BrienMay = QStringLiteral("O'Brien|2024-05|%1||%1").arg(yuan(1000));
} // namespace

class TestMemberReport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Clock::setFixed(QDateTime(Today, QTime(10, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    // From 1 January through today for all members, both tabs; each tab refreshes when shown.
    // A missing side of a month counts as 0, so the footer difference is income less expense.
    // The entry of member 99, who has no row any more, counts nowhere.
    void defaultPeriodListAndFooters()
    {
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        f.startDataModule();
        ReportForm p;
        for (const char *start : {"DateTimePicker10", "DateTimePicker12"})
            QCOMPARE(p.get<DatePicker>(start)->date(), QDate(2024, 1, 1));
        for (const char *end : {"DateTimePicker9", "DateTimePicker11"})
            QCOMPARE(p.get<DatePicker>(end)->date(), Today);
        for (const char *combo : {"ComboBox2", "ComboBox1"}) {
            const QComboBox *box = p.get<QComboBox>(combo);
            QStringList items;
            for (int i = 0; i < box->count(); ++i)
                items << box->itemText(i);
            QCOMPARE(items, (QStringList{"全部用户", "管理员", "O'Brien", "小红"}));
            QCOMPARE(box->currentIndex(), 0);
        }

        QStringList expected{AdminFeb, AdminMar, BrienMar, BrienMay};
        expected.sort();
        QCOMPARE(p.lines(), expected); // listed on first show, without a click
        const QAbstractItemModel *m = p.grid()->model();
        QCOMPARE(m->headerData(4, Qt::Horizontal).toString(), QStringLiteral("收支差额"));
        QCOMPARE(p.grid()->footerText(0), QStringLiteral("总计："));
        QCOMPARE(p.grid()->footerText(2), yuan(151000));
        QCOMPARE(p.grid()->footerText(3), yuan(38050));
        QCOMPARE(p.grid()->footerText(4), yuan(151000 - 38050));
        // The difference reads as an exact amount for the footer.
        for (int r = 0; r < m->rowCount(); ++r)
            QVERIFY(Money::fromVariant(m->index(r, 4).data(Qt::EditRole)).has_value());

        // A new entry shows as soon as a tab is shown again.
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class) values"
                              " ((select min(id) from s_fenlei where f_id=1), 50000, 3, 1, '2024-01-01', 'Z');"));
        p.get<QTabWidget>("PageControl4")->setCurrentIndex(1);
        QCOMPARE(p.bars(), (QStringList{"2024-01 0 5", "2024-02 1000 300.5", "2024-03 500 80", "2024-05 10 0"}));
        p.get<QTabWidget>("PageControl4")->setCurrentIndex(0);
        QVERIFY(p.lines().contains(QStringLiteral("小红|2024-01||%1|%2").arg(yuan(500), yuan(-500))));
    }

    // Opened from the navigation column of the skinned main window, every control of both tabs
    // lies whole inside its tab.
    void controlsFitInsideTheTabs()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(w.currentPage());
        auto *link = w.findChild<LinkLabel *>(QStringLiteral("Label20")); // 人员报表
        QVERIFY(link);
        QTest::mouseClick(link, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Page *page = w.currentPage();
        QCOMPARE(page->objectName(), QStringLiteral("Tf_renyuanbaobiao"));
        QTabWidget *tabs = page->findChild<QTabWidget *>(QStringLiteral("PageControl4"));
        QVERIFY(tabs);
        for (int t = 0; t < tabs->count(); ++t) {
            tabs->setCurrentIndex(t);
            QWidget *tab = tabs->widget(t);
            QVERIFY(tab->isVisible());
            const QList<QWidget *> controls = tab->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            QVERIFY(controls.size() >= 2); // the band and the list or chart
            for (const QWidget *c : controls) {
                const QRect r = c->geometry();
                QVERIFY2(tab->rect().contains(r), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 leaves its tab of %6x%7")
                    .arg(c->objectName()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                    .arg(tab->width()).arg(tab->height())));
                for (const QWidget *inner : c->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    QVERIFY2(c->rect().contains(inner->geometry()), qPrintable(inner->objectName()));
            }
        }
        QVERIFY(boxes.shown.empty());
    }

    void memberFilter_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("bars");
        QTest::newRow("all") << QStringLiteral("全部用户") << QStringList{AdminFeb, AdminMar, BrienMar, BrienMay}
                             << QStringList{"2024-02 1000 300.5", "2024-03 500 80", "2024-05 10 0"};
        QTest::newRow("apostrophe") << QStringLiteral("O'Brien") << QStringList{BrienMar, BrienMay}
                                    << QStringList{"2024-03 0 80", "2024-05 10 0"};
        QTest::newRow("one") << QStringLiteral("管理员") << QStringList{AdminFeb, AdminMar}
                             << QStringList{"2024-02 1000 300.5", "2024-03 500 0"};
        QTest::newRow("nothing in period") << QStringLiteral("小红") << QStringList{} << QStringList{};
    }

    // One member's months in the list and bars in the chart, each tab with its own filter.
    void memberFilter()
    {
        QFETCH(QString, member);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, bars);
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        f.startDataModule();
        ReportForm p;
        p.choose("ComboBox2", member);
        p.click("Button45");
        lines.sort();
        QCOMPARE(p.lines(), lines);
        p.get<QTabWidget>("PageControl4")->setCurrentIndex(1);
        p.choose("ComboBox1", member);
        p.click("Button56");
        QCOMPARE(p.bars(), bars);
    }

    // A refresh that fails half-way leaves the scratch table as the last refresh left it and
    // reports in Chinese through the default error box.
    void failedRefreshLeavesScratchTable()
    {
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        f.startDataModule();
        ReportForm p;
        const QString scratch = QStringLiteral("select sdate, sname, s_s, s_z from s_renls order by 1, 2, 3, 4");
        const ResultSet before = f.rows(scratch);
        QCOMPARE(before.rowCount(), 5); // three income and two expense rows
        f.exec(QStringLiteral("create trigger boom before insert on s_renls begin select raise(abort, 'boom'); end;"));
        RecordingMessageBoxes boxes;
        p.get<DatePicker>("DateTimePicker10")->setDate(QDate(2023, 1, 1));
        p.click("Button45");
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].caption, QApplication::applicationDisplayName());
        QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Error);
        QVERIFY(!boxes.shown[0].text.isEmpty());
        QVERIFY2(!boxes.shown[0].text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(boxes.shown[0].text));
        const ResultSet after = f.rows(scratch);
        QCOMPARE(after.rows, before.rows);
    }
};

QTEST_MAIN(TestMemberReport)
#include "test_memberreport.moc"
