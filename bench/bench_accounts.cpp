// bench-accounts DIR [RUNS]: on DIR/fmy.dll times the account, transfer, loan and budget pages,
// median, min, max and first of RUNS each: creating a page until its first list has been painted (FormCreate, the first
// query, show); the roll-up the main window ran before opening the accounts page (no more: the
// ledger keeps the totals; timed for comparison); for the
// transfer and loan pages also a full month (the clock on the last day of last month) and a query
// over the whole history; and one save per page (a row typed in, 保存 pressed, the question
// answered OK through RecordingMessageBoxes). The rows the saves add are deleted again and the
// budget amount changed is put back, so the file keeps what gen-data wrote, roll-up totals aside.

#include "runs.h"

#include "accounts/accountspage.h"
#include "accounts/budgetpage.h"
#include "accounts/loanpage.h"
#include "accounts/transferpage.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/programsettings.h"
#include "core/rollup.h"
#include "db/batchmodel.h"
#include "db/database.h"
#include "db/query.h"
#include "db/sqldate.h"
#include "ui/application.h"
#include "ui/datepicker.h"
#include "ui/footergrid.h"
#include "ui/messageboxes.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEvent>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace dovra;

namespace {

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "bench-accounts: %s\n", qPrintable(why));
    std::exit(1);
}

template <typename T>
T *child(const QWidget *page, const char *name)
{
    T *w = page->findChild<T *>(QString::fromLatin1(name));
    if (!w)
        fail(QStringLiteral("no control %1").arg(QLatin1String(name)));
    return w;
}

BatchModel &listOf(const QWidget *page, const char *grid)
{
    auto *model = qobject_cast<BatchModel *>(child<FooterGrid>(page, grid)->model());
    if (!model)
        fail(QStringLiteral("%1 has no editable list").arg(QLatin1String(grid)));
    return *model;
}

// Notes the first paint of a grid while its list is open: "the list is on screen".
class ListShown : public QObject
{
public:
    ListShown(const QWidget *page, const char *grid)
        : m_viewport(child<FooterGrid>(page, grid)->view()->viewport())
        , m_list(listOf(page, grid))
    {
        m_viewport->installEventFilter(this);
    }
    bool shown() const { return m_shown; }

    // Runs the event loop until the list is open (waiting for a timer if need be) and painted.
    void wait()
    {
        QElapsedTimer limit;
        limit.start();
        while (!m_list.isOpen() && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        while (!m_shown && limit.elapsed() < 10000)
            QCoreApplication::processEvents();
        if (!m_shown)
            fail(QStringLiteral("the list was not painted within 10 s"));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_viewport && event->type() == QEvent::Paint && m_list.isOpen())
            m_shown = true;
        return false;
    }

private:
    QWidget *m_viewport;
    BatchModel &m_list;
    bool m_shown = false;
};

qint64 count(const QString &sql)
{
    Query q(x_Data->ADOConnection1);
    q.setSql(sql);
    q.open();
    return q.result().value(0, 0).toLongLong();
}

void exec(const QString &sql)
{
    Query q(x_Data->ADOConnection1);
    q.setSql(sql);
    q.exec();
}

void set(BatchModel &list, int row, const char *field, const QVariant &value)
{
    if (!list.setData(list.index(row, list.fieldIndex(QString::fromLatin1(field))), value))
        fail(QStringLiteral("%1 refused %2").arg(QLatin1String(field), value.toString()));
}

} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    installFonts();
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench-accounts DIR [RUNS]\n");
        return 2;
    }
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    setProgramSettings(ProgramSettings::load(args[1]));
    Tx_Data data;
    x_Data = &data;
    data.DataModuleCreate();
    // Every box is answered OK and recorded; anything but the save questions stops the bench.
    RecordingMessageBoxes boxes;
    auto onlyQuestions = [&](const char *what) {
        for (const auto &box : boxes.shown)
            if (box.text != QStringLiteral("是否确定保存数据？"))
                fail(QStringLiteral("%1: unexpected message box: %2").arg(QLatin1String(what), box.text));
        boxes.shown.clear();
    };

    const QDate today = Clock::today();
    std::printf("entries %lld  loans S %lld / Z %lld  transfers %lld  (today %s, %d runs each)\n",
                count(QStringLiteral("select count(*) from s_shouru")),
                count(QStringLiteral("select count(*) from s_jie where j_class='S'")),
                count(QStringLiteral("select count(*) from s_jie where j_class='Z'")),
                count(QStringLiteral("select count(*) from s_zhanghistory")), qPrintable(SqlDate::toText(today)), runs);

    // RUNS runs; each returns the nanoseconds it measured itself.
    auto timed = [&](const std::function<qint64()> &run) {
        Runs r;
        for (int i = 0; i < runs; ++i)
            r.add(run() / 1e6);
        return r;
    };
    // One opening: create .. FormCreate .. show .. first list painted (after `before`, if any).
    // The loan pages' first query runs from a 50 ms single-shot timer: either waited for, as
    // the user sees it, or with `directTimer` its handler is called as soon as the empty page
    // has painted, which is the work without the wait.
    auto openOnce = [&](const std::function<Page *()> &make, const char *grid, bool directTimer, int *rows,
                        const std::function<void()> &before = {}) -> qint64 {
        QElapsedTimer t;
        t.start();
        if (before)
            before();
        std::unique_ptr<Page> page(make());
        ListShown shown(page.get(), grid);
        page->resize(773, 486);
        page->FormCreate();
        page->show();
        if (directTimer) {
            QCoreApplication::processEvents();
            static_cast<LoanPage *>(page.get())->Timer1Timer();
        }
        shown.wait();
        const qint64 ns = t.nsecsElapsed();
        *rows = listOf(page.get(), grid).rowCount();
        return ns; // the page is deleted after the clock stopped
    };
    auto open = [&](const std::function<Page *()> &make, const char *grid, bool directTimer, int *rows) {
        return timed([&] { return openOnce(make, grid, directTimer, rows); });
    };
    // One save per run: a row typed in off the clock, then 保存 pressed and the events run.
    auto saves = [&](Page &page, const char *button, const std::function<void(int run)> &type,
                     const std::function<bool()> &saved, const char *what) {
        int run = 0;
        return timed([&] {
            type(run++);
            QElapsedTimer t;
            t.start();
            child<QAbstractButton>(&page, button)->click();
            QCoreApplication::processEvents();
            const qint64 ns = t.nsecsElapsed();
            if (!saved())
                fail(QStringLiteral("%1: the save did not reach the file").arg(QLatin1String(what)));
            onlyQuestions(what);
            return ns;
        });
    };
    // A query from 查询 until the list has been painted again.
    auto query = [&](Page &page, const char *grid, std::function<void()> click) {
        return timed([&] {
            ListShown shown(&page, grid);
            QElapsedTimer t;
            t.start();
            click();
            shown.wait();
            return t.nsecsElapsed();
        });
    };
    auto shownPage = [](Page &page) {
        page.resize(773, 486);
        page.FormCreate();
        page.show();
        QCoreApplication::processEvents();
    };
    // The period pickers set wide: from twenty years back to today.
    auto wholeHistory = [&](Page &page) {
        const QDate from(today.year() - 20, 1, 1);
        auto *picker = child<DatePicker>(&page, "DateTimePicker3");
        picker->setDate(from);
        if (picker->date() != from || child<DatePicker>(&page, "DateTimePicker4")->date() != today)
            fail(QStringLiteral("the period pickers do not take %1 .. today").arg(SqlDate::toText(from)));
    };
    const QString todayText = SqlDate::toText(today);

    // Accounts: the roll-up the main window ran first until the ledger kept the totals, the page,
    // and both together.
    {
        Query q(x_Data->ADOConnection1);
        const Runs rollup = timed([&] {
            QElapsedTimer t;
            t.start();
            RollupBalances(q);
            return t.nsecsElapsed();
        });
        int rows = 0;
        auto make = [] { return new Tf_zhanghu; };
        const Runs opened = open(make, "DBGridEh3", false, &rows);
        const Runs both = timed([&] { return openOnce(make, "DBGridEh3", false, &rows, [&] { RollupBalances(q); }); });
        Tf_zhanghu page;
        shownPage(page);
        BatchModel &list = listOf(&page, "DBGridEh3");
        const qint64 lastId = count(QStringLiteral("select max(id) from z_zhanghu"));
        qint64 expected = count(QStringLiteral("select count(*) from z_zhanghu"));
        const Runs saved = saves(
            page, "Button9",
            [&](int run) {
                page.Button27Click();
                const int row = list.rowCount() - 1;
                set(list, row, "z_name", QStringLiteral("测速账户%1").arg(run));
                set(list, row, "z_qcje", QStringLiteral("100"));
                ++expected;
            },
            [&] { return count(QStringLiteral("select count(*) from z_zhanghu")) == expected; }, "Tf_zhanghu");
        exec(QStringLiteral("delete from z_zhanghu where id > %1").arg(lastId));
        std::printf("roll-up (once run before Tf_zhanghu opened)  %s\n", qPrintable(rollup.text()));
        std::printf("Tf_zhanghu     open %s (%d rows)  roll-up + open %s  save (new account) %s\n",
                    qPrintable(opened.text()), rows, qPrintable(both.text()), qPrintable(saved.text()));
    }

    // Transfers and loans list the current month as they open, which early in a month holds
    // little: each also opens with the clock on the last day of last month (a full month
    // listed), and lists the whole history. Their saves run on the list as the page opened, and
    // again with the whole history listed.
    const QDate monthEnd = QDate(today.year(), today.month(), 1).addDays(-1);
    auto onMonthEnd = [&](const std::function<Runs()> &work) {
        Clock::setFixed(QDateTime(monthEnd, QTime(12, 0)));
        const Runs ms = work();
        Clock::setFixed(QDateTime());
        return ms;
    };
    struct ListFigures
    {
        Runs open, waited, fullMonth, all, save, saveAll;
        int rows = 0, fullMonthRows = 0, allRows = 0;
    };
    // `typeRow` fills a new row; `refresh` is the page's 查询; `counted` counts its rows in the file.
    auto listPage = [&](const std::function<Page *()> &make, const char *grid, bool timer, const char *saveButton,
                        const std::function<void(Page &, BatchModel &)> &typeRow, const std::function<void(Page &)> &refresh,
                        const QString &table, const QString &counted, const char *name) {
        ListFigures f;
        f.open = open(make, grid, timer, &f.rows);
        if (timer)
            f.waited = open(make, grid, false, &f.rows);
        f.fullMonth = onMonthEnd([&] { return open(make, grid, timer, &f.fullMonthRows); });
        std::unique_ptr<Page> page(make());
        shownPage(*page);
        BatchModel &list = listOf(page.get(), grid);
        if (!list.isOpen())
            ListShown(page.get(), grid).wait(); // the loan pages' timer
        const qint64 lastId = count(QStringLiteral("select max(id) from %1").arg(table));
        qint64 expected = count(counted);
        auto saveRuns = [&] {
            return saves(
                *page, saveButton,
                [&](int) {
                    typeRow(*page, list);
                    ++expected;
                },
                [&] { return count(counted) == expected; }, name);
        };
        f.save = saveRuns();
        exec(QStringLiteral("delete from %1 where id > %2").arg(table).arg(lastId));
        expected = count(counted);
        wholeHistory(*page);
        f.all = query(*page, grid, [&] { refresh(*page); });
        f.allRows = list.rowCount();
        f.saveAll = saveRuns();
        exec(QStringLiteral("delete from %1 where id > %2").arg(table).arg(lastId));
        return f;
    };

    {
        const ListFigures f = listPage(
            [] { return new Tf_zhuanzhang; }, "DBGridEh7", false, "Button40",
            [&](Page &page, BatchModel &list) {
                static_cast<Tf_zhuanzhang &>(page).Button38Click();
                const int row = list.rowCount() - 1;
                set(list, row, "zdate", todayText);
                set(list, row, "zh1", 1);
                set(list, row, "zh2", 2);
                set(list, row, "zXmoney", QStringLiteral("100"));
                set(list, row, "other", QStringLiteral("测速"));
            },
            [](Page &page) { static_cast<Tf_zhuanzhang &>(page).Button41Click(); }, QStringLiteral("s_zhanghistory"),
            QStringLiteral("select count(*) from s_zhanghistory"), "Tf_zhuanzhang");
        std::printf("Tf_zhuanzhang  open %s (%d rows this month)  open on %s %s (%d rows)\n"
                    "               whole history %s (%d rows)  save (new transfer) %s, "
                    "with the whole history listed %s\n",
                    qPrintable(f.open.text()), f.rows, qPrintable(SqlDate::toText(monthEnd)),
                    qPrintable(f.fullMonth.text()), f.fullMonthRows, qPrintable(f.all.text()), f.allRows,
                    qPrintable(f.save.text()), qPrintable(f.saveAll.text()));
    }

    for (const char *kind : {"S", "Z"}) {
        const bool borrowed = kind[0] == 'S';
        const char *name = borrowed ? "Tf_jieru" : "Tf_jiechu";
        const ListFigures f = listPage(
            [borrowed]() -> Page * {
                if (borrowed)
                    return new Tf_jieru;
                return new Tf_jiechu;
            },
            "DBGridEh6", true, "Button37",
            [&](Page &page, BatchModel &list) {
                static_cast<LoanPage &>(page).Button35Click();
                const int row = list.rowCount() - 1;
                set(list, row, "j_date", todayText);
                set(list, row, "z_id", 1);
                set(list, row, "j_chuMoney", QStringLiteral("100"));
                set(list, row, "j_other", QStringLiteral("测速"));
            },
            [](Page &page) { static_cast<LoanPage &>(page).Button41Click(); }, QStringLiteral("s_jie"),
            QStringLiteral("select count(*) from s_jie where j_class='%1'").arg(QLatin1String(kind)), name);
        std::printf("%-14s open %s (%d rows this month; timer handler called at once), waiting for the 50 ms "
                    "timer %s  open on %s %s (%d rows)\n"
                    "               whole history %s (%d rows)  save (new loan) %s, "
                    "with the whole history listed %s\n",
                    name, qPrintable(f.open.text()), f.rows, qPrintable(f.waited.text()),
                    qPrintable(SqlDate::toText(monthEnd)), qPrintable(f.fullMonth.text()), f.fullMonthRows,
                    qPrintable(f.all.text()), f.allRows, qPrintable(f.save.text()), qPrintable(f.saveAll.text()));
    }

    // Budget: the page opens on the budget list, after the month's comparison.
    {
        int rows = 0;
        const Runs opened = open([] { return new Tf_yushuan; }, "DBGridEh9", false, &rows);
        Tf_yushuan page;
        shownPage(page);
        const int compared = child<FooterGrid>(&page, "DBGridEh8")->model()->rowCount();
        BatchModel &list = listOf(&page, "DBGridEh9");
        const qint64 id = list.keyValue(0).toLongLong();
        const QString stored = QStringLiteral("select y_money from s_yushuan where id=%1").arg(id);
        const qint64 original = count(stored);
        qint64 expected = 0;
        const Runs saved = saves(
            page, "Button1",
            [&](int run) {
                set(list, 0, "y_money", QString::number(100 + run));
                expected = (100 + run) * 10000LL;
            },
            [&] { return count(stored) == expected; }, "Tf_yushuan");
        exec(QStringLiteral("update s_yushuan set y_money=%1 where id=%2").arg(original).arg(id));
        std::printf("Tf_yushuan     open %s (%d budget rows, %d categories compared this month)  "
                    "save (one amount changed) %s\n",
                    qPrintable(opened.text()), rows, compared, qPrintable(saved.text()));
    }

    x_Data = nullptr;
    return 0;
}
