/*
 * Drives the category page through its own buttons and grids and checks the outcome twice: in the
 * page's models and by SQL on the book behind it. A test builds a FixtureFile, starts the data
 * module on it, puts RecordingMessageBoxes in place where questions may come up, and opens a
 * CategoryForm last, so the page is destroyed before the things it uses. Edits stay pending in the
 * two BatchModels until a save button writes them, while deleting a stored category acts on the
 * book at once. The last test carries a new category on into the entry page.
 */
#include "fixtures/fixture.h"
#include "core/datamodule.h"
#include "core/ledger.h"
#include "records/categorypage.h"
#include "records/entrypage.h"
#include "ui/footergrid.h"
#include "ui/messageboxes.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QAbstractItemModel>
#include <QTest>

using namespace dovra;

namespace {
// Wraps a shown CategoryPage opened for one kind, "Z" for expenses or "S" for income. DBGridEh4
// lists the top-level categories and DBGridEh5 the sub-categories of its current row, so minors()
// changes its content whenever another top-level row is selected. Widgets are found by object
// name, and a renamed button would give mouseClick a null pointer.
struct CategoryForm : ShownPage<CategoryPage>
{
    using ShownPage::ShownPage;
    FooterGrid *grid(const char *name) const { return get<FooterGrid>(name); }
    // The cast is unchecked, so it holds only while the grid's model is itself a BatchModel and
    // not, say, a proxy around one.
    BatchModel &majors() const { return *static_cast<BatchModel *>(grid("DBGridEh4")->model()); }
    BatchModel &minors() const { return *static_cast<BatchModel *>(grid("DBGridEh5")->model()); }
    void click(const char *button) const
    {
        QTest::mouseClick(page.findChild<QPushButton *>(QString::fromLatin1(button)), Qt::LeftButton);
    }
    int majorRow(const QString &name) const
    {
        // Gives the first row with this name, or -1. Rows are looked up afresh by name because
        // adding and deleting shifts them.
        for (int r = 0; r < majors().rowCount(); ++r)
            if (majors().value(r, QStringLiteral("f_name")).toString() == name)
                return r;
        return -1;
    }
    int minorRow(const QString &name) const
    {
        // Searches just the sub-categories now listed, so the right top-level row has to be
        // current first; otherwise the answer is -1 even for a name the book holds.
        for (int r = 0; r < minors().rowCount(); ++r)
            if (minors().value(r, QStringLiteral("f_name")).toString() == name)
                return r;
        return -1;
    }
    void selectMajor(const QString &name) const { grid("DBGridEh4")->setCurrentRow(majorRow(name)); }
    // Types a name into the current sub-category row, as the grid's editor does.
    void typeMinor(const QString &name)
    {
        // Needs a current row, which the add button provides. The edit goes through setData(), so
        // the page's reaction to a new name, filling f_pinyin, runs as well.
        const int row = grid("DBGridEh5")->currentRow();
        minors().setData(minors().index(row, minors().fieldIndex(QStringLiteral("f_name"))), name);
    }
};

void bookTo(FixtureFile &f, const QString &category, int count)
{
    // The select supplies the category id, so each pass adds one entry per category of that name:
    // an unknown name books nothing, without an error, and a name used twice would double the
    // count.
    for (int i = 0; i < count; ++i)
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date)"
                              " select id, 10000, 1, '', 1, '2024-05-01' from s_fenlei where f_name = '%1'")
                   .arg(category));
}

int entriesOf(FixtureFile &f, const QString &category)
{
    // Counts entries booked directly on the named category. For a top-level name the entries of
    // its sub-categories are not included.
    return f.scalar(QStringLiteral("select count(*) from s_shouru where f_fenleiid in (select id from s_fenlei where f_name = '%1')")
                        .arg(category))
        .toInt();
}
} // namespace

// Each test works on a FixtureFile of its own, so the row counts and ids it expects come from the
// starter data plus its own inserts.
class TestCategoryPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listsOpen()
    {
        FixtureFile f(FixtureFile::Starter);
        // A category without a kind is put in before the data module starts. By the time the page
        // is open no row may have a null f_class, and the expense list must still show just its
        // own 11 rows.
        f.exec(QStringLiteral("insert into s_fenlei (f_id, f_class, f_name) values (0, NULL, '无类')"));
        f.startDataModule();
        CategoryForm c(QStringLiteral("Z"));
        QCOMPARE(c.majors().rowCount(), 11);
        QVERIFY(c.grid("DBGridEh4")->isColumnHidden(0) && c.grid("DBGridEh4")->isColumnHidden(1));
        // The first top-level row has id 1, so its sub-categories carry f_id 1. This shows the
        // lower list is filled on opening, without a click in the upper one.
        QCOMPARE(c.minors().value(0, QStringLiteral("f_id")).toInt(), 1); // the subs of the first row
        QCOMPARE(c.minors().rowCount(), 4); // the subs of 食品酒水
        QVERIFY(c.grid("DBGridEh5")->isColumnHidden(2) && !c.grid("DBGridEh5")->isColumnHidden(3));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei where f_class is null")).toInt(), 0);
        QVERIFY(c.grid("DBGridEh4")->currentRowHighlight());
    }

    void lastTopLevelRefused()
    {
        FixtureFile f;
        // The book has two top-level rows but one of each kind. The refusal shows that the minimum
        // of one is counted per kind: the income row does not make the last expense row deletable.
        f.exec(QStringLiteral("insert into s_fenlei (id, f_id, f_class, f_name) values (1, 0, 'Z', '唯一'), (2, 0, 'S', '收')"));
        f.startDataModule();
        RecordingMessageBoxes boxes;
        CategoryForm c(QStringLiteral("Z"));
        c.click("Button30");
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("错误提示：至少保留一个类别！")});
        QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Error);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei")).toInt(), 2);
    }

    void topLevelDeleteCascades()
    {
        FixtureFile f(FixtureFile::Starter);
        // Two of the entries' categories belong to 食品酒水 and 房租 does not, so the question has to
        // say 2 + 1 = 3 while the book holds 4.
        bookTo(f, QStringLiteral("早午晚餐"), 2);
        bookTo(f, QStringLiteral("买菜"), 1);
        bookTo(f, QStringLiteral("房租"), 1);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        CategoryForm c(QStringLiteral("Z"));
        c.selectMajor(QStringLiteral("食品酒水"));
        // The refusal covers the next question only. The second click below is answered with yes
        // without any further setup.
        boxes.setNextAnswer(false);
        c.click("Button30");
        // How many entries go (its sub-categories' too), and 取消 the default button.
        QCOMPARE(boxes.shown.back().text, QStringLiteral("删除该分类，会删除该分类下所有记账信息！\n将同时删除 3 笔收支记录，也可以先把它们移到另一个分类。"));
        QCOMPARE(boxes.shown.back().buttons, MessageBoxes::Buttons::CancelFirst);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 4);
        c.click("Button30");
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei where id = 1 or f_id = 1")).toInt(), 0);
        // The budget row hangs on the category by f_id, so it has to go along with the category,
        // its sub-categories and their entries.
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_yushuan where f_id = 1")).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 1);
        QCOMPARE(entriesOf(f, QStringLiteral("房租")), 1);
        QCOMPARE(c.majors().rowCount(), 10);
        QCOMPARE(c.majorRow(QStringLiteral("食品酒水")), -1);
    }

    void topLevelDeleteIsAllOrNothing()
    {
        // Turns a QString::arg warning, such as one for a missing place marker, into a test
        // failure instead of a line in the log.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QString::arg"))); // statements built plainly
        FixtureFile f(FixtureFile::Starter);
        bookTo(f, QStringLiteral("早午晚餐"), 2);
        f.startDataModule();
        // The entries cannot go: the whole delete must stay undone.
        f.exec(QStringLiteral("create trigger keep before delete on s_shouru begin select raise(abort, '不许删'); end;"));
        RecordingMessageBoxes boxes;
        CategoryForm c(QStringLiteral("Z"));
        c.selectMajor(QStringLiteral("食品酒水"));
        // The handler is called directly, not by a mouse click, because Qt does not support
        // exceptions passing through its event delivery.
        QVERIFY_THROWS_EXCEPTION(std::exception, c.page.Button30Click());
        // The category and its four sub-categories make five rows. They, the budget row and both
        // entries must all be back, whichever of them were deleted before the trigger stopped the
        // rest.
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei where id = 1 or f_id = 1")).toInt(), 5);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_yushuan where f_id = 1")).toInt(), 1);
        QCOMPARE(entriesOf(f, QStringLiteral("早午晚餐")), 2);
        // A transaction left open after the failure would swallow later changes or make the next
        // begin fail.
        QVERIFY(!x_Data->ADOConnection1.inTransaction());
        // With the trigger gone the same call on the same page succeeds, so the failed attempt
        // left neither the page nor the connection unusable.
        f.exec(QStringLiteral("drop trigger keep"));
        c.page.Button30Click();
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 0);
    }

    void handTypedCodeStays()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        CategoryForm c(QStringLiteral("Z"));
        c.selectMajor(QStringLiteral("休闲娱乐"));
        c.click("Button32");
        c.typeMinor(QStringLiteral("Tuition"));
        const int row = c.grid("DBGridEh5")->currentRow();
        BatchModel &minors = c.minors();
        // A Latin name gives its own lower-case form as the code.
        QCOMPARE(minors.value(row, QStringLiteral("f_pinyin")).toString(), QStringLiteral("tuition"));
        // Typed into the code cell and confirmed with Return, as the grid's editor does.
        minors.setData(minors.index(row, minors.fieldIndex(QStringLiteral("f_pinyin"))), QStringLiteral("tt"));
        QCOMPARE(minors.value(row, QStringLiteral("f_pinyin")).toString(), QStringLiteral("tt"));
        // The saved code is "tt", so saving must store what the cell holds and not derive the code
        // from the name again.
        c.click("Button34");
        QCOMPARE(f.scalar(QStringLiteral("select f_pinyin from s_fenlei where f_name = 'Tuition'")).toString(),
                 QStringLiteral("tt"));
        // A new name gives a new code.
        c.typeMinor(QStringLiteral("学费"));
        // The row number taken before the save is still used here, so this also relies on saving
        // to leave the row in its place.
        QCOMPARE(minors.value(row, QStringLiteral("f_pinyin")).toString(), QStringLiteral("xf"));
    }

    void tooLongNameSaysSo_data()
    {
        QTest::addColumn<bool>("topLevel");
        QTest::newRow("top-level") << true;
        QTest::newRow("sub-category") << false;
    }
    void tooLongNameSaysSo()
    {
        QFETCH(bool, topLevel);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        CategoryForm c(QStringLiteral("Z"));
        // The same steps run for both lists; just the grid, the buttons and the column title in
        // the message differ.
        BatchModel &list = topLevel ? c.majors() : c.minors();
        c.click(topLevel ? "Button29" : "Button32");
        const int row = c.grid(topLevel ? "DBGridEh4" : "DBGridEh5")->currentRow();
        const int name = list.fieldIndex(QStringLiteral("f_name"));
        QCOMPARE(list.index(row, name).data(BatchModel::MaxLengthRole).toInt(), 50);
        // Taken after the add click on purpose: the new row is still pending in the model, so the
        // table count does not include it yet.
        const int before = f.scalar(QStringLiteral("select count(*) from s_fenlei")).toInt();
        // The model accepts 51 characters although it reports a limit of 50 to the editor. The
        // limit has to be enforced again on saving, which is what the next click checks.
        list.setData(list.index(row, name), QString(51, u'长'));
        c.click(topLevel ? "Button31" : "Button34");
        const QString expected = QStringLiteral("对不起，“%1”最多只能输入 50 个字，现在是 51 个字。")
                                     .arg(topLevel ? QStringLiteral("项目大类") : QStringLiteral("项目名称"));
        QCOMPARE(boxes.shown.back().text, expected);
        QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::Error);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei")).toInt(), before);
        QVERIFY(list.isDirty()); // the row stays to be shortened
        // Exactly 50 characters is the longest name allowed, and the same row can now be saved
        // without being added again.
        list.setData(list.index(row, name), QString(50, u'长'));
        c.click(topLevel ? "Button31" : "Button34");
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei")).toInt(), before + 1);
    }

    // A row never saved does not get the page stuck: 增加 twice gives one blank row, a blank row
    // nobody typed into is not saved (no "不能有空行"), and 删除 takes a row never saved away.
    void unsavedRowsNeverGetStuck()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        CategoryForm c(QStringLiteral("Z"));
        c.selectMajor(QStringLiteral("休闲娱乐"));
        const int before = c.minors().rowCount();
        c.click("Button32");
        // The second click finds the blank row of the first and adds none, hence before + 1 and
        // not before + 2.
        c.click("Button32");
        QCOMPARE(c.minors().rowCount(), before + 1);
        c.click("Button34"); // 保存 with only the blank row
        QVERIFY2(!boxes.texts().contains(CategoryPage::SaveError), qPrintable(boxes.texts().join(u'|')));
        // The baseline for the next save: of the typed row and the blank one beside it, only the
        // typed one may add to it.
        const int stored = f.scalar(QStringLiteral("select count(*) from s_fenlei")).toInt();
        c.click("Button32");
        c.typeMinor(QStringLiteral("露营"));
        c.click("Button32"); // a second, left blank beside the typed one
        boxes.shown.clear();
        c.click("Button34");
        QVERIFY2(!boxes.texts().contains(CategoryPage::SaveError), qPrintable(boxes.texts().join(u'|')));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei")).toInt(), stored + 1);

        c.click("Button32");
        // Counted after the click, so the check holds whether that click added a row or went to a
        // blank one already there.
        const int shown = c.minors().rowCount();
        boxes.shown.clear();
        c.click("Button33"); // 删除 on the row never saved
        QCOMPARE(c.minors().rowCount(), shown - 1);
        // The list was cleared just before the delete, so an empty list means the delete itself
        // asked nothing.
        QVERIFY(boxes.shown.empty()); // nothing to ask: nothing in the book goes
        QVERIFY(!c.page.hasPendingEdits());
    }

    // A screen reader tells the page's buttons apart: two rows of 增加/删除/保存 say which list
    // each acts on.
    void buttonsHaveTheirOwnNames()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        CategoryForm c(QStringLiteral("Z"));
        QStringList names;
        for (QPushButton *b : c.page.findChildren<QPushButton *>()) {
            // Hidden buttons are left out, as a user cannot reach them and they need no distinct
            // name.
            if (!b->isVisible())
                continue;
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
            QVERIFY(a);
            names << a->text(QAccessible::Name);
        }
        QVERIFY2(names.contains(QStringLiteral("删除小类")), qPrintable(names.join(u',')));
        // A set drops duplicates, so the sizes are equal only if no two visible buttons share a
        // name.
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
    }

    void subCategoryDeleteLeavesSiblings()
    {
        FixtureFile f(FixtureFile::Starter);
        bookTo(f, QStringLiteral("早午晚餐"), 2);
        bookTo(f, QStringLiteral("买菜"), 3);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        CategoryForm c(QStringLiteral("Z"));
        // No top-level row is selected first: the page opens on 食品酒水, the first one, and 买菜 is
        // among its sub-categories.
        c.grid("DBGridEh5")->setCurrentRow(c.minorRow(QStringLiteral("买菜")));
        c.click("Button33");
        // The count is 3, not 5: the two entries of the sibling 早午晚餐 are not part of this delete.
        QCOMPARE(boxes.shown.back().text, QStringLiteral("删除该分类，会删除该分类下所有记账信息！\n将同时删除 3 笔收支记录，也可以先把它们移到另一个分类。"));
        QCOMPARE(entriesOf(f, QStringLiteral("买菜")), 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei where f_name = '买菜'")).toInt(), 0);
        QCOMPARE(entriesOf(f, QStringLiteral("早午晚餐")), 2);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 2);
        QCOMPARE(c.minors().rowCount(), 3);
    }

    // The entries of a deleted sub-category may move to another one of its kind instead: the
    // question lists them (not the one deleted, none of the other kind), the entries keep
    // everything but their category, and 撤销 brings the category and them back.
    void deletedSubCategoryEntriesMove()
    {
        FixtureFile f(FixtureFile::Starter);
        bookTo(f, QStringLiteral("早午晚餐"), 2);
        bookTo(f, QStringLiteral("买菜"), 3);
        Tx_Data &data = f.startDataModule();
        // Run before the snapshot is taken, so nothing it changes can look like a difference left
        // by the undo.
        Ledger(data.ADOConnection1).recountAll();
        // Joins the entries, in id order, into one string. Comparing it after the undo shows a
        // changed id, category, amount or date, and a missing or extra entry, in a single check.
        const QString before = f.scalar(QStringLiteral("select group_concat(x, ';') from (select id || ' ' || f_fenleiid || ' ' || s_jine || ' ' || s_userid"
                                                       " || ' ' || s_zhanghuid || ' ' || s_date as x from s_shouru order by id)")).toString();
        RecordingMessageBoxes boxes;
        CategoryForm c(QStringLiteral("Z"));
        c.grid("DBGridEh5")->setCurrentRow(c.minorRow(QStringLiteral("买菜")));
        const qint64 meals = f.scalar(QStringLiteral("select id from s_fenlei where f_name = '早午晚餐'")).toLongLong();
        // The answer is set before the click because the question is put and answered while the
        // click is being handled. The target is given by category id.
        boxes.setNextMove({MessageBoxes::MoveChoice::Move, meals});
        c.click("Button33");
        QCOMPARE(boxes.offered.size(), size_t(1));
        QStringList offered;
        for (const MessageBoxes::Target &t : boxes.offered.front())
            offered << t.name;
        QVERIFY2(offered.contains(QStringLiteral("食品酒水－早午晚餐")), qPrintable(offered.join(u',')));
        // Moving entries to the category being deleted would lose them, and an expense entry must
        // not end up under an income category, so neither may be offered.
        QVERIFY(!offered.contains(QStringLiteral("食品酒水－买菜")));
        QVERIFY(!offered.join(u',').contains(QStringLiteral("工资收入")));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei where f_name = '买菜'")).toInt(), 0);
        // The two entries already there plus the three moved ones make five; nothing was deleted.
        QCOMPARE(entriesOf(f, QStringLiteral("早午晚餐")), 5);
        QCOMPARE(f.scalar(QStringLiteral("select label from change_set order by id desc limit 1")).toString(),
                 QStringLiteral("删除类别 买菜，3 笔移到 早午晚餐"));

        // The Ledger used here is a new object on the same connection, and it takes back the
        // delete and the move in one step: the label above names both in a single change.
        QVERIFY(Ledger(data.ADOConnection1).undo());
        QCOMPARE(entriesOf(f, QStringLiteral("买菜")), 3);
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(x, ';') from (select id || ' ' || f_fenleiid || ' ' || s_jine || ' ' || s_userid"
                                         " || ' ' || s_zhanghuid || ' ' || s_date as x from s_shouru order by id)")).toString(),
                 before);
    }

    void newSubCategoryGetsItsCodeAndParent()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        CategoryForm c(QStringLiteral("Z"));
        c.selectMajor(QStringLiteral("休闲娱乐"));
        c.click("Button32");
        c.typeMinor(QStringLiteral("餐饮"));
        const int row = c.grid("DBGridEh5")->currentRow();
        // The code is made from the first letters of the syllables, can yin giving "cy", as soon
        // as the name is typed. The next check shows that nothing has been stored at that point.
        QCOMPARE(c.minors().value(row, QStringLiteral("f_pinyin")).toString(), QStringLiteral("cy"));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei where f_name = '餐饮'")).toInt(), 0);
        // A Latin name keeps a code typed by hand.
        c.click("Button32");
        c.typeMinor(QStringLiteral("KTV"));
        const int ktv = c.grid("DBGridEh5")->currentRow();
        QCOMPARE(c.minors().value(ktv, QStringLiteral("f_pinyin")).toString(), QStringLiteral("ktv"));
        // Sets the code by hand and then changes the name to one that still has a Latin letter;
        // "kg" must survive the change.
        c.minors().setValue(ktv, QStringLiteral("f_pinyin"), QStringLiteral("kg"));
        c.minors().setValue(ktv, QStringLiteral("f_name"), QStringLiteral("K歌"));
        QCOMPARE(c.minors().value(ktv, QStringLiteral("f_pinyin")).toString(), QStringLiteral("kg"));
        c.click("Button34");
        // Both new rows are saved after one question, not one question per row.
        QVERIFY(boxes.shown.size() == 1 && boxes.shown[0].text == QStringLiteral("是否确定保存数据？"));
        const ResultSet saved = f.rows(QStringLiteral("select f_id, f_class, f_pinyin from s_fenlei where f_name = '餐饮'"));
        QCOMPARE(saved.rowCount(), 1);
        // 6 is the id of 休闲娱乐, the top-level row selected when the sub-category was added; the
        // kind "Z" comes from the page.
        QCOMPARE(saved.value(0, 0).toInt(), 6);
        QCOMPARE(saved.value(0, 1).toString(), QStringLiteral("Z"));
        QCOMPARE(saved.value(0, 2).toString(), QStringLiteral("cy"));
    }

    void saveRefusedKeepsEdits()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        CategoryForm c(QStringLiteral("Z"));
        // The new row goes under 食品酒水, current on opening, which already has a 早午晚餐, so the name
        // below is a duplicate.
        c.click("Button32");
        c.typeMinor(QStringLiteral("早午晚餐")); // a repeated name
        c.click("Button34");
        QCOMPARE(boxes.shown.back().text, CategoryPage::SaveError);
        QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::None);
        QVERIFY(c.minors().isDirty());
        // Renames the refused row instead of adding another, which works only because the refusal
        // left it pending in the model. Its code follows the new name: ye xiao gives "yx".
        c.typeMinor(QStringLiteral("夜宵"));
        c.click("Button34");
        QCOMPARE(f.scalar(QStringLiteral("select f_pinyin from s_fenlei where f_name = '夜宵'")).toString(), QStringLiteral("yx"));
        // Cancel keeps the pending edits for later.
        c.typeMinor(QStringLiteral("宵夜"));
        boxes.setNextAnswer(false);
        c.click("Button34");
        QVERIFY(c.minors().isDirty());
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei where f_name = '宵夜'")).toInt(), 0);
    }

    void newTopLevelKeepsKindAndBudgetRowOnce()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        {
            // The inner block closes this page before another is opened, so the check on the
            // second page sees what was saved and not what the first one still holds.
            CategoryForm c(QStringLiteral("Z"));
            c.click("Button29"); // no mouse press in the grid afterwards
            const int row = c.grid("DBGridEh4")->currentRow();
            c.majors().setValue(row, QStringLiteral("f_name"), QStringLiteral("宠物"));
            // The unsaved row has no id for sub-categories to point to. The lower list therefore
            // holds a single blank row, whose f_id is null.
            QCOMPARE(c.minors().rowCount(), 1); // an unsaved row has no sub-categories: one empty row
            QVERIFY(c.minors().value(0, QStringLiteral("f_id")).isNull());
            c.click("Button31");
            // The saved row now has its number: a sub-category added under it gets that parent.
            c.click("Button32");
            // The parent id must reach the model during the save, without reopening the page;
            // otherwise the new sub-category would still have a null parent.
            QCOMPARE(c.minors().value(c.grid("DBGridEh5")->currentRow(), QStringLiteral("f_id")).toString(),
                     f.scalar(QStringLiteral("select id from s_fenlei where f_name = '宠物'")).toString());
            // A second save on the same page must not create a second budget row for the category;
            // the count of 1 below depends on it.
            c.click("Button31");
        }
        const QString id = f.scalar(QStringLiteral("select id from s_fenlei where f_name = '宠物'")).toString();
        QCOMPARE(f.scalar(QStringLiteral("select f_class from s_fenlei where id = %1").arg(id)).toString(), QStringLiteral("Z"));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_yushuan where f_id = %1").arg(id)).toInt(), 1);
        CategoryForm again(QStringLiteral("Z"));
        QVERIFY(again.majorRow(QStringLiteral("宠物")) >= 0);
        // An income top-level row saved on the income page gets no budget row.
        CategoryForm income(QStringLiteral("S"));
        // The same steps as for the expense category above, so the kind of the page alone decides
        // whether a budget row is made.
        income.click("Button29");
        income.majors().setValue(income.grid("DBGridEh4")->currentRow(), QStringLiteral("f_name"), QStringLiteral("租金收入"));
        income.click("Button31");
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_yushuan where f_id = (select id from s_fenlei where f_name = '租金收入')")).toInt(), 0);
    }

    void subCategoryUnderUnsavedTopLevelRefused()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        CategoryForm c(QStringLiteral("Z"));
        c.click("Button29");
        QCOMPARE(c.minors().rowCount(), 1); // one empty row ready for typing
        c.typeMinor(QStringLiteral("猫粮"));
        c.click("Button34");
        // The refusal is the only message, so it comes before the usual question whether to save.
        QCOMPARE(boxes.texts(), QStringList{CategoryPage::NoParentError});
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei where f_name = '猫粮'")).toInt(), 0);
        // Deleting the unsaved top-level row takes it away with what was typed under it, quietly.
        const int before = f.scalar(QStringLiteral("select count(*) from s_fenlei")).toInt();
        const int rows = c.majors().rowCount();
        c.click("Button30");
        // Still just the earlier refusal: dropping rows that were never stored asks nothing.
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(c.majors().rowCount(), rows - 1);
        // No pending edits means the 猫粮 row went too. Had it stayed, it would be waiting to be
        // saved with no parent.
        QVERIFY(!c.page.hasPendingEdits());
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei")).toInt(), before);
    }

    void incomePageWithoutTopLevelAppendsRow()
    {
        FixtureFile f;
        // The book has an expense category but none for income, so the income list would open
        // empty.
        f.exec(QStringLiteral("insert into s_fenlei (id, f_id, f_class, f_name) values (1, 0, 'Z', '支')"));
        f.startDataModule();
        CategoryForm c(QStringLiteral("S"));
        QCOMPARE(c.majors().rowCount(), 1);
        // The row exists in the model only, marked as inserted, and is ready for typing a first
        // category.
        QCOMPARE(c.majors().rowState(0), BatchModel::RowState::Inserted);
    }

    void newSubCategoryIsFoundAndBookable()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        {
            // The category page is closed again before the entry page is built, so the entry page
            // has only the saved data to go by.
            CategoryForm c(QStringLiteral("Z"));
            c.selectMajor(QStringLiteral("休闲娱乐"));
            c.click("Button32");
            c.typeMinor(QStringLiteral("宠物食品"));
            c.click("Button34");
        }
        Tf_zhichu page;
        page.resize(773, 486);
        // This page is not wrapped like CategoryForm, so the test sizes it, runs its FormCreate()
        // and shows it by hand.
        page.FormCreate();
        page.show();
        auto *category = page.findChild<QLineEdit *>(QStringLiteral("Edit3"));
        // "cwsp" is the code made for 宠物食品 from chong wu shi pin. Finding exactly one row shows
        // that the code was saved with the category and that the picker searches by it.
        QTest::keyClicks(category, QStringLiteral("cwsp"));
        const QAbstractItemModel *picker = page.findChild<FooterGrid *>(QStringLiteral("DBGridEh2"))->model();
        QCOMPARE(picker->rowCount(), 1);
        QCOMPARE(picker->index(0, 0).data().toString(), QStringLiteral("宠物食品"));
        page.findChild<FooterGrid *>(QStringLiteral("DBGridEh2"))->setCurrentRow(0);
        // Making a row current does not pick it; this call does what a click on the cell would,
        // and has to follow setCurrentRow().
        page.DBGridEh2CellClick();
        page.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("35"));
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("Button3")), Qt::LeftButton);
        QCOMPARE(entriesOf(f, QStringLiteral("宠物食品")), 1);
        // The entry must also turn up in s_z_all under the category's name, not only in s_shouru
        // under its id.
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_z_all where f_name = '宠物食品'")).toInt(), 1);
    }
};

// Unlike the calculator tests these show widgets and send mouse and key events, so they need the
// application object this macro creates.
QTEST_MAIN(TestCategoryPage)
#include "test_categorypage.moc"
