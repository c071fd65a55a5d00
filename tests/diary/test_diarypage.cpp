#include "diary/diarypage.h"
#include "core/clock.h"
#include "fixtures/fixture.h"
#include "ui/footergrid.h"
#include "ui/messageboxes.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace dovra;

namespace {
const QDate Today(2024, 5, 20);

struct DiaryForm : ShownPage<Tf_rijiben>
{
    FooterGrid *grid() const { return get<FooterGrid>("DBGridEh17"); }
    QPlainTextEdit *memo() const { return get<QPlainTextEdit>("DBMemo1"); }
    void click(const char *button) const { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    // The list as it shows the dates.
    QStringList dates() const
    {
        QStringList out;
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            out << grid()->model()->index(r, 1).data().toString();
        return out;
    }
    void query(int year, int month) const
    {
        get<QSpinBox>("SpinEdit3")->setValue(year);
        get<QSpinBox>("SpinEdit4")->setValue(month);
        click("Button54");
    }
};

// Three notes in May 2024 and one in April.
void notes(FixtureFile &f)
{
    f.exec(QStringLiteral("insert into notebook (id, n_date, n_info) values (1, '2024-05-03', '三号'),"
                          " (2, '2024-05-10', '十号'), (3, '2024-05-10', '十号又一条'), (4, '2024-04-30', '四月')"));
}

QString stored(FixtureFile &f)
{
    return f.scalar(QStringLiteral("select group_concat(n_date || ':' || n_info, '|') from (select * from notebook order by id)"))
        .toString();
}
} // namespace

class TestDiaryPage : public QObject
{
    Q_OBJECT

private slots:
    void init() { Clock::setFixed(QDateTime(Today, QTime(10, 0))); }
    void cleanup() { Clock::setFixed({}); }

    // An empty month opens with a new note for today, ready for typing; nothing is stored.
    void opensOnANewNote()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        DiaryForm p;
        QCOMPARE(p.dates(), QStringList{"2024-05-20"});
        QVERIFY(!p.memo()->isReadOnly());
        QVERIFY(p.memo()->toPlainText().isEmpty());
        QCOMPARE(p.get<QSpinBox>("SpinEdit3")->value(), 2024);
        QCOMPARE(p.get<QSpinBox>("SpinEdit4")->value(), 5);
        QCOMPARE(p.get<QSpinBox>("SpinEdit3")->maximum(), 2100);
        QCOMPARE(p.get<QSpinBox>("SpinEdit3")->minimum(), 1900); // notes of any year can be listed
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from notebook")).toInt(), 0);
    }

    // A note dated 2005 is found by 查询 of its month.
    void oldNotesListed()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into notebook (n_date, n_info) values ('2005-03-08', '旧日记')"));
        f.startDataModule();
        DiaryForm p;
        p.query(2005, 3);
        QCOMPARE(p.dates(), QStringList{"2005-03-08"});
        QCOMPARE(p.memo()->toPlainText(), QStringLiteral("旧日记"));
    }

    // Added, typed, saved: stored with today's date, and 查询 lists it first; a second note of
    // the same day is listed too, newest first. Text with quotes and SQL is stored as typed.
    void addTypeSaveQuery()
    {
        FixtureFile f(FixtureFile::Starter);
        notes(f);
        f.startDataModule();
        DiaryForm p;
        const QString text = QStringLiteral("今天'买菜'\"花了\" 30; drop table notebook; --\n第二行");
        p.memo()->setPlainText(text);
        p.click("Button4");
        QCOMPARE(f.scalar(QStringLiteral("select n_info from notebook where n_date='2024-05-20'")).toString(), text);
        p.click("Button1");
        p.memo()->setPlainText(QStringLiteral("晚上"));
        p.click("Button4");
        p.query(2024, 5);
        QCOMPARE(p.dates(), (QStringList{"2024-05-20", "2024-05-20", "2024-05-10", "2024-05-10", "2024-05-03"}));
        QCOMPARE(p.memo()->toPlainText(), QStringLiteral("晚上"));
        p.query(2024, 4);
        QCOMPARE(p.dates(), QStringList{"2024-04-30"});
        QCOMPARE(p.memo()->toPlainText(), QStringLiteral("四月"));
    }

    // Opening the page, moving through the notes, 删除 of the new note: no empty note is ever
    // stored and the others stay as they were.
    void noEmptyNotes()
    {
        FixtureFile f(FixtureFile::Starter);
        notes(f);
        f.startDataModule();
        const QString before = stored(f);
        {
            DiaryForm p;
            QCOMPARE(p.dates().size(), 4); // three notes and the new one
            for (int row : {0, 1, 2, 0})
                p.grid()->setCurrentRow(row);
            QCOMPARE(p.memo()->toPlainText(), QStringLiteral("十号又一条"));
            p.click("Button4");
            p.click("Button1");
            p.click("Button1");
            p.query(2024, 5);
        }
        QCOMPARE(stored(f), before);
        {
            DiaryForm p;
            p.click("Button3"); // the new note goes; nothing is stored
            QCOMPARE(p.dates().size(), 3);
        }
        QCOMPARE(stored(f), before);
    }

    // Moving to another note stores the edits of the one left, as the list always did.
    void movingPostsTheNote()
    {
        FixtureFile f(FixtureFile::Starter);
        notes(f);
        f.startDataModule();
        DiaryForm p;
        p.grid()->setCurrentRow(2); // 三号
        QCOMPARE(p.memo()->toPlainText(), QStringLiteral("三号"));
        p.memo()->setPlainText(QStringLiteral("三号，改过"));
        p.grid()->setCurrentRow(0);
        QCOMPARE(f.scalar(QStringLiteral("select n_info from notebook where id=1")).toString(), QStringLiteral("三号，改过"));
        QCOMPARE(p.memo()->toPlainText(), QStringLiteral("十号又一条"));

        // 删除 takes the current note away at once, without a question.
        RecordingMessageBoxes boxes;
        p.click("Button3");
        QVERIFY(boxes.shown.empty());
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from notebook where id=3")).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from notebook")).toInt(), 3);
    }

    // A save that fails says so; the note stays on the page to be saved again.
    void failedSaveIsSaid()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        f.exec(QStringLiteral("create trigger no_notes before insert on notebook begin select raise(abort, 'full'); end;"));
        DiaryForm p;
        RecordingMessageBoxes boxes;
        p.memo()->setPlainText(QStringLiteral("要紧的事"));
        p.click("Button4");
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::Error);
        QVERIFY2(boxes.texts().last().startsWith(QStringLiteral("日记没有保存")), qPrintable(boxes.texts().last()));
        QCOMPARE(p.memo()->toPlainText(), QStringLiteral("要紧的事"));
        f.exec(QStringLiteral("drop trigger no_notes"));
        p.click("Button4");
        QCOMPARE(f.scalar(QStringLiteral("select n_info from notebook")).toString(), QStringLiteral("要紧的事"));
    }
};

QTEST_MAIN(TestDiaryPage)
#include "test_diarypage.moc"
