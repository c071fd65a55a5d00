#pragma once

#include "db/querymodel.h"
#include "records/calculator.h"
#include "ui/page.h"

#include <QDate>
#include <QTimer>
#include <QVariant>

class QKeyEvent;
class QLabel;
#include <functional>
#include <memory>

namespace Ui {
class EntryPage;
}

namespace dovra {

class Database;

// The expense and income pages: one design, parameterised by the entry kind ("Z" or "S").
// Records, lists, searches, edits and deletes entries; picks categories by name or code; shows
// the budget box (expense) or the month comparison (income) and the last seven days' totals.
class EntryPage : public Page
{
    Q_OBJECT
public:
    explicit EntryPage(const QString &kind, QWidget *parent = nullptr);
    ~EntryPage() override;

    void FormCreate() override;
    void FormShow() override;

    void LoadDayList();                 // list the entries of the list date
    void FormatEntryList();             // list columns, widths and the footer
    void Button1Click();                // 增加: empty form for a new entry (after settling the one shown)
    void Button2Click();                // 删除: delete the loaded entry after a question
    void Button3Click();                // 保存: check the form, insert or update the entry
    void Button4Click();                // 昨天: entry and list date one day back
    void Button5Click();                // 今天: entry and list date today
    void Button6Click();                // 明天: entry and list date one day on
    void Button7Click();                // 模糊查询: open the search box
    void Button8Click();                // 取消: close the search box
    void Button9Click();                // 查询: list the period, filtered by the search text
    void Button28Click();               // (hidden) reload the day list
    void DateTimePicker1Change();       // list date picked: reload the day list
    void DateTimePicker2Change();       // entry date picked: the list date follows
    void Edit3Click();                  // 分类 clicked: picker with every sub-category
    void Edit3Change();                 // 分类 changed: picker filtered by name or code
    void DBLookupComboboxEh3Change();   // 项目大类 chosen: its sub-categories
    void DBGridEh2CellClick();          // a category picked: budget box and 分类
    void DBGridEh1CellClick(int row);   // an entry clicked: loaded for editing
    void GroupBox7Click();              // 保存成功！ clicked: hide it
    void Timer1Timer();                 // hide 保存成功！ after two seconds
    // Calculator keys and the pictures that open and close it.
    void Image7Click();                 // calculator picture: open or close the calculator
    void Button10Click();               // ←: backspace
    void Button11Click();               // C: reset the calculator to 0
    void DigitClick(int digit);         // 0 … 9
    void Button15Click(int tag);        // + − × ÷ (the button's tag)
    void Button25Click();               // .: decimal point
    void Button27Click();               // =: result into 金额, close the calculator

    // The form is a pending edit: a new entry with a category, an amount, a remark or a date
    // typed, or a loaded entry changed in any field. 保存 books it as the page's 保存 does.
    bool hasPendingEdits() const override;
    bool savePendingEdits() override;
    void dropPendingEdits() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The amount box's key filter: true when the key is swallowed.
    bool Edit1KeyPress(const QKeyEvent &key);
    // 分类's keys for the picker (Down, Up, Return, Tab); true when the key was used.
    bool Edit3KeyPress(const QKeyEvent &key);
    bool isExpense() const { return EntryKind == QLatin1String("Z"); }
    void showPicker(const QString &sql, const QString &filter = QString(), bool withFilter = false);
    void fillBudgetBox(qint64 topLevelId);
    void fillIncomeComparison();
    void openList(const QString &where, const QString &pattern = QString());
    void setEditId(const QString &id);
    void calc(const std::function<void(QString &)> &key);

    QString editid() const;

    // What the form would book, as typed.
    struct FormState
    {
        QDate date;
        QString category, amount, remark;
        QVariant member, account;
        bool operator==(const FormState &) const = default;
    };
    FormState formState() const;
    // The form as last loaded, emptied or saved; the date follows 昨天, 今天 and 明天.
    void keepAsBaseline() { m_baseline = formState(); }
    void clearForm();
    // 保存's work: false when refused or failed (the user has been told), the form kept.
    bool saveForm();

    const QString EntryKind;
    std::unique_ptr<Ui::EntryPage> ui;
    Database &db;
    QString m_editMode = QStringLiteral("add"); // "add": 保存 inserts; "edit": it updates entry editid
    QLabel *m_editId;                           // hidden: the entry loaded for editing, "0" for none
    FormState m_baseline;
    QString m_listWhere, m_listPattern;         // how the list was last opened (day or search)
    QueryModel m_listModel;                     // DBGridEh1
    QueryModel m_pickerModel;                   // DBGridEh2
    AmountCalculator m_calculator;
    QTimer Timer1;
};

class Tf_zhichu : public EntryPage
{
    Q_OBJECT
public:
    explicit Tf_zhichu(QWidget *parent = nullptr) : EntryPage(QStringLiteral("Z"), parent) {}
};

class Tf_shouru : public EntryPage
{
    Q_OBJECT
public:
    explicit Tf_shouru(QWidget *parent = nullptr) : EntryPage(QStringLiteral("S"), parent) {}
};

} // namespace dovra
