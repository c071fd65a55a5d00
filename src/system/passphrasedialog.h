#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace dovra {

// 账本密码…: sets, changes or takes away the book's own passphrase (core/bookkey.h). The book is
// written anew under the new key and opened again; a recovery code is offered when the
// passphrase is set and shown once.
class Tf_passphrase : public QDialog
{
    Q_OBJECT
public:
    explicit Tf_passphrase(QWidget *parent = nullptr);

    void Button1Click(); // 确定: check the fields, ask, write the book under the new key
    void Edit2Change();  // 新账本密码: the word on its strength

private:
    QLineEdit *Edit1 = nullptr; // 当前账本密码 (only for a book that has one)
    QLineEdit *Edit2 = nullptr; // 新账本密码
    QLineEdit *Edit3 = nullptr; // 再输入一次
    QLabel *Label4 = nullptr;   // 强度
    QCheckBox *CheckBox1 = nullptr; // 生成新的恢复码
    bool m_hasPassphrase = false;
};

} // namespace dovra
