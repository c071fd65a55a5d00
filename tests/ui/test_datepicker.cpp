// Dates typed into a date box, as a user types them: the box takes exactly the date typed or
// refuses it by name, never a date nobody entered.
#include "core/clock.h"
#include "ui/datepicker.h"
#include "ui/messageboxes.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QGuiApplication>
#include <QTest>

using namespace dovra;

namespace {
// The date a Form starts with and a refused entry goes back to. The accepted rows expect some
// other date, so typedDates can take "date == Shown" to mean that nothing was changed.
const QDate Shown(2026, 12, 16);

// A box with its caption, and a second field to Tab to.
struct Form
{
    // The expected messages name the box as 从, the caption without its colon, so the buddy link
    // belongs to the setup. The date is set before the picker gets the focus, and the focus has to
    // be there for a later other->setFocus() to count as leaving the box.
    Form()
    {
        auto *layout = new QVBoxLayout(&window);
        auto *label = new QLabel(QStringLiteral("从："), &window);
        picker = new DatePicker(&window);
        label->setBuddy(picker);
        other = new QLineEdit(&window);
        layout->addWidget(label);
        layout->addWidget(picker);
        layout->addWidget(other);
        picker->setDateQuietly(Shown);
        window.show();
        QApplication::setActiveWindow(&window);
        picker->setFocus();
    }
    QWidget window;
    DatePicker *picker;
    QLineEdit *other;
};

// Finds the edit by type among the picker's descendants, as the picker is a DatePicker and not
// itself a QLineEdit. Callers use the result unchecked, so a picker without such a child would
// crash the test.
QLineEdit *editOf(DatePicker *picker)
{
    return picker->findChild<QLineEdit *>();
}
} // namespace

class TestDatePicker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A full ten-character date is judged as soon as its last key is typed: 2025-02-29 is refused
    // with "then" empty. Shorter or differently written text waits for Enter or for the focus to
    // leave, as 2025-11 does. The rows 1899-12-31 and 2200-01-01 lie one day outside the range on
    // either side.
    void typedDates_data()
    {
        QTest::addColumn<QString>("start"); // "all": Ctrl+A; "front": cursor before the year; "year": the year selected
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("then"); // "", "enter", "tab", "escape"
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("message");
        const QString notADate = QStringLiteral("对不起，从“%1”不是正确的日期，请按 2025-11-30 这样输入。");
        const QString outside = QStringLiteral("对不起，从“%1”超出了可以输入的范围（1900-01-01 至 2199-12-31）。");
        QTest::newRow("whole date over everything") << "all" << "2025-11-30" << "" << QDate(2025, 11, 30) << "";
        QTest::newRow("a later year") << "all" << "2099-12-31" << "" << QDate(2099, 12, 31) << "";
        QTest::newRow("the first day") << "all" << "1900-01-01" << "" << QDate(1900, 1, 1) << "";
        QTest::newRow("from the front") << "front" << "2025-11-30" << "" << QDate(2025, 11, 30) << "";
        QTest::newRow("digits only, Enter") << "all" << "20251130" << "enter" << QDate(2025, 11, 30) << "";
        QTest::newRow("slashes, short, Tab") << "all" << "2025/1/5" << "tab" << QDate(2025, 1, 5) << "";
        QTest::newRow("dots, Enter") << "all" << "2024.2.29" << "enter" << QDate(2024, 2, 29) << "";
        // Only the first four characters are replaced, so month and day stay: 2026-12-16 becomes
        // 2025-12-16.
        QTest::newRow("the year alone") << "year" << "2025" << "tab" << QDate(2025, 12, 16) << "";
        QTest::newRow("before the range") << "all" << "1899-12-31" << "" << Shown << outside.arg("1899-12-31");
        QTest::newRow("after the range") << "all" << "2200-01-01" << "" << Shown << outside.arg("2200-01-01");
        QTest::newRow("no such day") << "all" << "2025-02-29" << "" << Shown << notADate.arg("2025-02-29");
        QTest::newRow("half a date, Tab") << "all" << "2025-11" << "tab" << Shown << notADate.arg("2025-11");
        QTest::newRow("Escape") << "all" << "2025-11-3" << "escape" << Shown << "";
        // The fourth value of "start": the text comes from the clipboard in one piece, and the
        // blank and line feed around the date are dropped.
        QTest::newRow("pasted") << "paste" << " 2025-11-30\n" << "" << QDate(2025, 11, 30) << "";
        QTest::newRow("pasted text") << "paste" << "明天" << "" << Shown << notADate.arg("明天");
    }
    // The recorder is declared before the form and so outlives it, which keeps a message raised
    // while the form closes from missing it. The spy starts after the form has set its date.
    void typedDates()
    {
        QFETCH(QString, start);
        QFETCH(QString, typed);
        QFETCH(QString, then);
        QFETCH(QDate, date);
        QFETCH(QString, message);
        RecordingMessageBoxes boxes;
        Form f;
        QSignalSpy changes(f.picker, &DatePicker::userDateChanged);
        if (start == u"paste") {
            QGuiApplication::clipboard()->setText(typed);
            QTest::keyClick(f.picker, Qt::Key_V, Qt::ControlModifier);
            // Already pasted; left in place, the text would be typed a second time by keyClicks
            // below.
            typed.clear();
        } else if (start == u"all")
            QTest::keyClick(f.picker, Qt::Key_A, Qt::ControlModifier);
        else if (start == u"year")
            editOf(f.picker)->setSelection(0, 4);
        else
            editOf(f.picker)->setCursorPosition(0);
        // From the front, the keys must overwrite what is shown: 2025-11-30 typed before
        // 2026-12-16 gives ten characters, not twenty.
        QTest::keyClicks(f.picker, typed);
        if (then == u"enter")
            QTest::keyClick(f.picker, Qt::Key_Return);
        else if (then == u"tab")
            f.other->setFocus(); // as Tab moves on
        else if (then == u"escape")
            QTest::keyClick(f.picker, Qt::Key_Escape);
        QCOMPARE(f.picker->date(), date);
        QCOMPARE(editOf(f.picker)->text(), date.toString(QStringLiteral("yyyy-MM-dd")));
        // Ten keys make one date, so exactly one signal may come; more would mean that a
        // half-typed date was announced. A refusal or Escape announces nothing.
        QCOMPARE(changes.size(), date == Shown ? 0 : 1);
        QTest::qWait(1); // refusals are shown once the key is done
        // Comparing the whole list also catches a refusal shown twice, for instance once for the
        // last key and again on leaving.
        QCOMPARE(boxes.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    // An optional date is emptied with Delete, or by typing nothing; a required one keeps its date.
    void clearing()
    {
        RecordingMessageBoxes boxes;
        Form f;
        QTest::keyClick(f.picker, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f.picker, Qt::Key_Delete);
        // Leaving the box is what brings the required date back after Delete.
        f.other->setFocus();
        QVERIFY(!f.picker->isNull());
        QCOMPARE(f.picker->date(), Shown);
        QCOMPARE(editOf(f.picker)->text(), QStringLiteral("2026-12-16"));
        // The focus returns first, so that the optional part starts in the box like the required
        // one.
        f.picker->setFocus();

        f.picker->setOptional(true);
        f.picker->setDateQuietly(Shown);
        QTest::keyClick(f.picker, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f.picker, Qt::Key_Delete);
        QVERIFY(f.picker->isNull());
        // Emptying counts as a change by the user, although the date was last set quietly.
        QVERIFY(f.picker->isUserChanged());
        QCOMPARE(editOf(f.picker)->text().trimmed(), QString());

        f.picker->setDateQuietly(Shown);
        QTest::keyClick(f.picker, Qt::Key_A, Qt::ControlModifier);
        // Typing over the selection and deleting that one character leaves the box empty without
        // Delete being pressed; Enter then confirms the empty text.
        QTest::keyClick(f.picker, Qt::Key_1);
        QTest::keyClick(f.picker, Qt::Key_Backspace);
        QTest::keyClick(f.picker, Qt::Key_Return);
        QVERIFY(f.picker->isNull());
        // Typed into again, it holds a date.
        QTest::keyClicks(f.picker, QStringLiteral("2025-11-30"));
        QCOMPARE(f.picker->date(), QDate(2025, 11, 30));
        QVERIFY(!f.picker->isNull());
        // Covers the whole test: neither the restored date nor the emptied ones may raise a
        // message.
        QVERIFY(boxes.shown.empty());
    }
};

QTEST_MAIN(TestDatePicker)
#include "test_datepicker.moc"
