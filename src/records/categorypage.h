#pragma once

#include "core/ledger.h"

#include "db/batchmodel.h"
#include "ui/page.h"

#include <memory>

namespace Ui {
class CategoryPage;
}

namespace dovra {

// The category pages: top-level categories of one kind on the left, the sub-categories of the
// selected one on the right, both edited in place and saved per list. Every sub-category gets
// its mnemonic code from its name.
class CategoryPage : public Page
{
    Q_OBJECT
public:
    explicit CategoryPage(const QString &kind, QWidget *parent = nullptr);
    ~CategoryPage() override;

    void FormCreate() override;
    void ADOQuery9AfterScroll();   // another top-level row: its sub-categories
    void DBGridEh4MouseDown();     // press in the top-level list: the row takes the page's kind
    void DBGridEh5MouseDown();     // press in the sub-category list: parent and kind
    void DBEditEh1Change();        // sub-category name changed: its code
    void Button29Click();          // 增加 (大类): append a top-level row
    void Button30Click();          // 删除 (大类): delete it with its sub-categories and entries
    void Button31Click();          // 保存 (大类): write the top-level list
    void Button32Click();          // 增加 (小类): append a sub-category row
    // Where a deleted category's entries may go: sub-categories of its kind that meet
    // `condition` (SQL on s for :id, the category deleted).
    std::vector<MessageBoxes::Target> moveTargets(const QString &condition, qint64 id) const;
    void Button33Click();          // 删除 (小类): delete it with its entries
    void Button34Click();          // 保存 (小类): write the sub-category list

    bool hasPendingEdits() const override;
    bool savePendingEdits() override;
    void dropPendingEdits() override;

    static inline const QString SaveError = QStringLiteral("错误！不能有空行和重复的项目名称。");
    static inline const QString NoParentError =
        QStringLiteral("错误！新添加的大类还没有保存：请先保存大类并重新选中它，再添加小类。");

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openMajors();
    void openMinors();
    QString currentMajorText() const;
    // Writes one list, after the question when `ask` (Cancel keeps the edits); false when not saved.
    bool saveList(BatchModel &list, bool budgetRows, bool ask = true);
    bool saveMinors(bool ask);
    // Shows the ledger's refusal of a delete; false when it went through.
    static bool refused(const Ledger::Result &r, ScheduleUse use);

    const QString CategoryKind;
    QString m_currentMajorId; // the top-level row whose sub-categories are listed; "" for none
    bool m_settling = false;  // asking about the sub-categories of the row being left
    BatchModel ADOQuery9;     // top-level categories
    BatchModel ADOQuery10;    // sub-categories of m_currentMajorId
    std::unique_ptr<Ui::CategoryPage> ui;
};

class TF_zhichuleibie : public CategoryPage
{
    Q_OBJECT
public:
    explicit TF_zhichuleibie(QWidget *parent = nullptr) : CategoryPage(QStringLiteral("Z"), parent) {}
};

class TF_shouruleibie : public CategoryPage
{
    Q_OBJECT
public:
    explicit TF_shouruleibie(QWidget *parent = nullptr) : CategoryPage(QStringLiteral("S"), parent) {}
};

} // namespace dovra
