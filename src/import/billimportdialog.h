#pragma once

#include "import/billimport.h"

#include <QDialog>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace dovra {

class Database;
class BillLinesModel;

// 导入账单: a bill file of Alipay, WeChat Pay or any CSV shown row by row with what will be booked
// where, for the user to check, change and book.
class BillImportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit BillImportDialog(Database &db, QWidget *parent = nullptr);
    ~BillImportDialog() override;

    // Reads the file into the preview; false (after saying why) when it cannot be imported, or
    // quietly when the user cancelled the reading (the preview then stays as it was).
    bool openFile(const QString &path);

    // What reads a bill file (readBill); tests put in one that fails.
    using Reader = std::function<Bill(const QString &path, const ImportProgress &progress, const QByteArray &password)>;
    void setReader(Reader reader) { m_reader = std::move(reader); }
    // After how long a read or a booking shows its progress with 取消 (a second; tests: at once).
    void setProgressDelay(int ms) { m_progressDelay = ms; }

    void Button1Click(); // 选择文件: choose the bill file
    void Button2Click(); // 导入: book the ticked rows
    void Button3Click(); // 关闭: close without booking
    // 新账户: a new account named by the user (asked through `askName`, for tests), chosen for the
    // statement; false when none was added (after saying why).
    bool Button4Click();
    using AskName = std::function<QString()>;
    void setNameAsker(AskName ask) { m_askName = std::move(ask); }
    // What asks for a PDF's password, saying why (tests answer; empty: cancelled). The password
    // is only used for this file and forgotten.
    using AskPassword = std::function<QString(const QString &why)>;
    void setPasswordAsker(AskPassword ask) { m_askPassword = std::move(ask); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // For a CSV of no known exporter: which column is which, asked once per header line.
    bool mapColumns(Bill &bill);
    void updateState();
    // Asks whether the other rows of row `row`'s counterparty take its category too.
    void offerCategoryToSameCounterparty(int row);
    void fitColumns();
    void fitScreen();
    void transferAccountChosen();
    void addAccountItem(qint64 id, const QString &name);

    Database &db;
    BillImport m_import;
    Reader m_reader;
    int m_progressDelay = 1000;
    std::unique_ptr<BillLinesModel> m_model;
    AskName m_askName;
    AskPassword m_askPassword;
    QString m_card; // whose statement and which card (工商银行 1234); empty when the file names no card
    QLineEdit *Edit1;    // the file
    QLabel *Label3;      // the format and the rows found
    QComboBox *ComboBox1; // member
    QComboBox *ComboBox2; // account
    QComboBox *ComboBox3; // the other account of a statement's transfers (0: none)
    QPushButton *Button4; // 新账户: name a new account for the statement
    QTableView *Grid1;
    QLabel *Label4;      // what 导入 will do
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *Button3;
};

} // namespace dovra
