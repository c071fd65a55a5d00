#pragma once

#include "core/recurring.h"
#include "db/querymodel.h"
#include "ui/page.h"

#include <QSet>
#include <QTimer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace dovra {

class Database;
class DatePicker;
class FooterGrid;
class LookupCombo;
class RecurringNumberBox;

// Recurring entries (周期记账): the list of schedules, the form of the one chosen and its history
// (what each of its occurrences became). A schedule with history keeps its dates: its first date,
// frequency and interval cannot change, so the history stays true; the rest may.
class Tf_zhouqi : public Page
{
    Q_OBJECT
public:
    explicit Tf_zhouqi(QWidget *parent = nullptr);

    void FormCreate() override;
    void Button1Click(); // 增加: an empty form for a new schedule
    void Button2Click(); // 删除: the schedule and its history after a question; its entries stay
    void Button3Click(); // 保存: after a question

    bool hasPendingEdits() const override { return m_dirty; }
    bool savePendingEdits() override;
    void dropPendingEdits() override;

    // The schedule in the form; 0 for a new one.
    qint64 currentId() const { return m_id; }

private:
    void buildForm();
    void loadLookups();
    void loadCategories(const QString &kind);
    void openList(qint64 select);
    void selectRow(qint64 id);
    void listRowChanged(int row);
    void showSchedule(qint64 id);
    void showHistory();
    void clearForm();
    void kindChanged();
    void endChanged();
    void markDirty();
    void showNextDate();
    QString kind() const;
    // The sub-category the 项目 box names, or 0.
    qint64 categoryId() const;
    // The form as a schedule (unchecked).
    Schedule formSchedule() const;
    // Why the form cannot be saved; empty when it can. Date boxes still being typed are finished
    // first (`typingRefused` when one refused its text and has said so).
    QString refusal(bool *typingRefused);
    bool save();
    // After occurrences were booked or skipped elsewhere.
    void readAgainAfterBookings();

    Database &db;
    QVector<Schedule> m_schedules;
    qint64 m_id = 0;
    bool m_dirty = false;
    bool m_loading = false;
    QTimer m_reloadTimer;
    QSet<qint64> m_handledElsewhere;

    QueryModel m_listModel;    // DBGridEh1
    QueryModel m_historyModel; // DBGridEh2

    QPushButton *Button1, *Button2, *Button3; // 增加, 删除, 保存
    FooterGrid *DBGridEh1;                    // the schedules
    FooterGrid *DBGridEh2;                    // the chosen schedule's history
    QComboBox *ComboBox1;                     // 类型
    QComboBox *ComboBox2;                     // 项目 (typed by name or code)
    QLineEdit *Edit1;                         // 金额
    LookupCombo *DBLookupComboboxEh1;         // 成员
    LookupCombo *DBLookupComboboxEh2;         // 账户 / 转出账户
    LookupCombo *DBLookupComboboxEh3;         // 转入账户
    QLineEdit *Edit2;                         // 备注
    DatePicker *DateTimePicker1;              // 首次日期
    QComboBox *ComboBox3;                     // 频率
    RecurringNumberBox *SpinBox1;                       // 间隔
    QComboBox *ComboBox4;                     // 结束
    DatePicker *DateTimePicker2;              // 结束日期
    RecurringNumberBox *SpinBox2;                       // 次数
    QLineEdit *Edit3;                         // 下次日期 (read-only)
    QRadioButton *RadioButton1, *RadioButton2; // 自动记账, 提醒确认
    QLabel *Label6;                           // 账户 / 转出账户
};

} // namespace dovra
