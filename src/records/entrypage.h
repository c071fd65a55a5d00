#pragma once

#include "db/querymodel.h"
#include "records/calculator.h"
#include "ui/page.h"

#include <QTimer>

class QKeyEvent;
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

    void LoadDayList();
    void FormatEntryList();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button28Click();
    void DateTimePicker1Change();
    void DateTimePicker2Change();
    void Edit3Click();
    void Edit3Change();
    void DBLookupComboboxEh3Change();
    void DBGridEh2CellClick();
    void DBGridEh1CellClick(int row);
    void GroupBox7Click();
    void Timer1Timer();
    // Calculator keys and the pictures that open and close it.
    void Image7Click();
    void Button10Click();
    void Button11Click();
    void DigitClick(int digit);
    void Button15Click(int tag);
    void Button25Click();
    void Button27Click();

    const QString EntryKind;
    QString EditMode = QStringLiteral("add");
    QString editid() const;

    QueryModel listModel;   // DBGridEh1
    QueryModel pickerModel; // DBGridEh2
    AmountCalculator calculator;
    QTimer Timer1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The amount box's key filter: true when the key is swallowed.
    bool Edit1KeyPress(const QKeyEvent &key);
    bool isExpense() const { return EntryKind == QLatin1String("Z"); }
    void showPicker(const QString &sql, const QString &filter = QString(), bool withFilter = false);
    void fillBudgetBox(qint64 topLevelId);
    void fillIncomeComparison();
    void openList(const QString &where, const QString &pattern = QString());
    void setEditId(const QString &id);
    void calc(const std::function<void(QString &)> &key);

    std::unique_ptr<Ui::EntryPage> ui;
    Database &db;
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
