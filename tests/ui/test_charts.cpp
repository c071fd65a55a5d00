/*
 * Checks that chart widgets can be refilled again and again without piling up axes, series or bar
 * sets, and that the pie lists what it does not draw. Three of the four tests hand a factory and a
 * refill function to one shared helper, which counts live chart objects after each refill and
 * again after the view is deleted. The counting rests on Qt's global object hooks, which a census
 * takes over for its lifetime and then gives back. The pie test stands apart and compares label
 * and note texts.
 */
#include "ui/charts.h"
#include "ui/monthbarchart.h"
#include "ui/piechart.h"

#include <QAbstractAxis>
#include <QAbstractSeries>
#include <QBarSet>
#include <QChart>
#include <QMutex>
#include <QPointer>
#include <QColor>
#include <QTest>

#include <functional>
#include <unordered_set>

QT_BEGIN_NAMESPACE
// Qt's table of hooks for tools that follow object lifetimes: every QObject constructor calls the
// function in slot 3 and every destructor the one in slot 4 (Qt's private qhooks_p.h).
extern Q_CORE_EXPORT quintptr qtHookData[];
QT_END_NAMESPACE

namespace {

enum HookIndex { HookDataVersion = 0, HookDataSize = 1, AddQObject = 3, RemoveQObject = 4 };
using ObjectHook = void (*)(QObject *);

// The QObjects made and not yet destroyed while a census is open.
class Census
{
public:
    Census()
    {
        // Set before the hooks go in, since both hook functions find their census through this
        // pointer and do nothing while it is null.
        s_census = this;
        m_previousAdd = qtHookData[AddQObject];
        m_previousRemove = qtHookData[RemoveQObject];
        qtHookData[AddQObject] = reinterpret_cast<quintptr>(&added);
        qtHookData[RemoveQObject] = reinterpret_cast<quintptr>(&removed);
    }
    ~Census()
    {
        // The old hooks return before the pointer is cleared, the reverse of the constructor's
        // order.
        qtHookData[AddQObject] = m_previousAdd;
        qtHookData[RemoveQObject] = m_previousRemove;
        s_census = nullptr;
    }
    Census(const Census &) = delete;
    Census &operator=(const Census &) = delete;

    // Slot 4 is the highest one used, so the table must hold at least five entries.
    static bool available() { return qtHookData[HookDataVersion] >= 1 && qtHookData[HookDataSize] > RemoveQObject; }

    template<class T>
    int count()
    {
        QMutexLocker lock(&m_mutex);
        int n = 0;
        // The cast also accepts subclasses, so a value axis counts as a QAbstractAxis. The type is
        // asked here and not on insertion, because the hook runs inside the QObject constructor,
        // when the derived part does not exist yet.
        for (QObject *o : m_live)
            n += qobject_cast<T *>(o) ? 1 : 0;
        return n;
    }

    // Axes, series, bar sets and charts alive, as one text for comparisons.
    QString chartObjects()
    {
        return QStringLiteral("axes %1, series %2, bar sets %3, charts %4")
            .arg(count<QAbstractAxis>())
            .arg(count<QAbstractSeries>())
            .arg(count<QBarSet>())
            .arg(count<QChart>());
    }

private:
    static void added(QObject *o)
    {
        if (Census *c = s_census) {
            // The mutex is not recursive, so nothing run under it may create or destroy a QObject
            // on the same thread.
            QMutexLocker lock(&c->m_mutex);
            c->m_live.insert(o);
            if (c->m_previousAdd)
                reinterpret_cast<ObjectHook>(c->m_previousAdd)(o);
        }
    }
    static void removed(QObject *o)
    {
        if (Census *c = s_census) {
            QMutexLocker lock(&c->m_mutex);
            // Erasing a pointer that was never inserted does nothing, so objects older than the
            // census may die while it is open.
            c->m_live.erase(o);
            if (c->m_previousRemove)
                reinterpret_cast<ObjectHook>(c->m_previousRemove)(o);
        }
    }

    static inline Census *s_census = nullptr;
    QMutex m_mutex;
    std::unordered_set<QObject *> m_live;
    quintptr m_previousAdd = 0, m_previousRemove = 0;
};

} // namespace

using namespace dovra;

// Refilling a chart replaces its axes and series: the old ones are destroyed, not left behind.
class TestCharts : public QObject
{
    Q_OBJECT

    // Builds a chart view, refills it many times and destroys it, counting chart objects alive.
    static void checkRefills(const std::function<QChartView *()> &make, const std::function<void(QChartView *, int)> &refill,
                             int barSets = 1)
    {
        QVERIFY(Census::available());
        // Opened before the view is made, so the counts start from zero and include everything the
        // view's constructor creates.
        Census census;
        QChartView *view = make();
        view->resize(400, 240);
        refill(view, 0);
        QCOMPARE(view->chart()->axes().size(), 2);
        QCOMPARE(view->chart()->series().size(), 1);
        // The view shows one chart with two axes and one series of its bar sets; nothing else lives.
        QCOMPARE(census.chartObjects(), QStringLiteral("axes 2, series 1, bar sets %1, charts 1").arg(barSets));

        for (int i = 1; i <= 40; ++i) {
            // A QPointer turns null when its object is destroyed, so whatever is still set after
            // the refill has outlived its replacement. No events are processed here in between, so
            // an object merely queued with deleteLater would be reported too.
            QList<QPointer<QObject>> old;
            for (QAbstractAxis *axis : view->chart()->axes())
                old << axis;
            for (QAbstractSeries *series : view->chart()->series())
                old << series;
            refill(view, i);
            for (const QPointer<QObject> &o : old) {
                if (o)
                    QFAIL(qPrintable(QStringLiteral("refill %1 left a %2 alive").arg(i).arg(QString::fromLatin1(o->metaObject()->className()))));
            }
            // Complements the pointer check: this also finds objects that were created but never
            // attached to the chart.
            QCOMPARE(census.chartObjects(), QStringLiteral("axes 2, series 1, bar sets %1, charts 1").arg(barSets));
        }

        delete view;
        // No event loop runs inside a test function, so pending deleteLater calls are delivered by
        // hand before the final count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(census.chartObjects(), QStringLiteral("axes 0, series 0, bar sets 0, charts 0"));
    }

private Q_SLOTS:
    void dayBarChartRefills()
    {
        checkRefills([] { return new DayBarChart; },
                     [](QChartView *view, int i) {
                         QList<QPair<QDate, double>> days;
                         // One to seven days, wrapping round so that the chart shrinks as well as
                         // grows: i = 8 gives two days, worth 108 and 208.
                         for (int d = 0; d < 1 + i % 7; ++d)
                             days << qMakePair(QDate(2024, 3, 1).addDays(d), 100.0 * (d + 1) + i);
                         static_cast<DayBarChart *>(view)->setDays(days);
                     });
    }

    void horizontalBarChartRefills()
    {
        checkRefills([] { return new HorizontalBarChart; },
                     [](QChartView *view, int i) {
                         auto *chart = static_cast<HorizontalBarChart *>(view);
                         QStringList labels;
                         QList<double> values;
                         for (int b = 0; b < 1 + i % 5; ++b) {
                             labels << QStringLiteral("项目%1").arg(b);
                             values << 10.0 * (b + 1) + i;
                         }
                         chart->setBars(labels, values);
                         // Recolours on every third pass, 0 included, so the colour setter is
                         // covered by the same counts. Green peaks at 139 when i = 39, within the
                         // 0 to 255 range.
                         if (i % 3 == 0)
                             chart->setBarColor(QColor(200, 100 + i, 100));
                     });
    }

    // A balance below zero takes no room in a pie; it is named under it instead of vanishing.
    void pieNamesWhatItLeavesOut()
    {
        PieChart pie;
        pie.resize(364, 410);
        // One positive, one negative and one zero amount. 12345000 units read as 1234.5, so 10000
        // units make one whole; the zero account appears in neither the labels nor the note.
        pie.setSlices({{QStringLiteral("现金"), Money::fromUnits(12345000)}, {QStringLiteral("信用卡"), Money::fromUnits(-12000000)},
                       {QStringLiteral("空账户"), Money()}});
        QCOMPARE(pie.sliceLabels(), QStringList{QStringLiteral("现金 1234.5")});
        QCOMPARE(pie.note(), QStringLiteral("未画出小于零的 1 项：信用卡"));
        // With no negative amount left, the note from the previous call has to disappear.
        pie.setSlices({{QStringLiteral("现金"), Money::fromUnits(10000)}});
        QCOMPARE(pie.note(), QString());
    }

    void monthBarChartRefills()
    {
        checkRefills([] { return new MonthBarChart; },
                     [](QChartView *view, int i) {
                         QStringList months;
                         QList<double> income, expense;
                         // Zero to eleven months. At i = 0, 12, 24 and 36 the lists are empty, yet
                         // the helper still expects two axes, one series and both bar sets, income
                         // and expense.
                         for (int m = 0; m < i % 12; ++m) {
                             months << QStringLiteral("2024-%1").arg(m + 1, 2, 10, QLatin1Char('0'));
                             income << 100.0 * m + i;
                             expense << 50.0 * m;
                         }
                         static_cast<MonthBarChart *>(view)->setMonths(months, income, expense);
                     },
                     2);
    }
};

// Supplies main() and the application object, which must exist before a widget is constructed.
QTEST_MAIN(TestCharts)
#include "test_charts.moc"
