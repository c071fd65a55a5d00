#pragma once

#include "db/batchmodel.h"
#include "ui/page.h"

#include <memory>

namespace Ui {
class DiaryPage;
}

namespace dovra {

class Database;

// 日记本: dated notes, a month at a time, newest first; the text of the chosen note beside them.
class Tf_rijiben : public Page
{
    Q_OBJECT
public:
    explicit Tf_rijiben(QWidget *parent = nullptr);
    ~Tf_rijiben() override;

    void FormCreate() override;
    void Button54Click(); // 查询: list the notes of the year and month chosen
    void Button1Click();  // 增加: a new note dated today
    void Button3Click();  // 删除: remove the current note (no question)
    void Button4Click();  // 保存: store the notes' changes

    bool hasPendingEdits() const override;
    bool savePendingEdits() override;
    void dropPendingEdits() override;

private:
    bool saveNotes();
    void currentNoteChanged(int row);
    void memoEdited();
    // Writes what was typed; a new note still empty is dropped instead of stored. Throws DbError.
    void post();
    void showNote(int row);
    // Makes `row` the current note of the list and shows it (-1: none).
    void selectNote(int row);
    void removeNote(int row);

    std::unique_ptr<Ui::DiaryPage> ui;
    Database &db;
    BatchModel ADOQuery26; // the notes of the month
    int m_currentRow = -1;
    bool m_showing = false;
};

} // namespace dovra
