// The floor for the login window: a bare Qt Widgets dialog with Chinese text, built and painted
// the way the program's login window is (same font set-up, no data file, no skin, no pictures).
// bench/latency.sh times it beside the program.
#include "ui/fonts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

int main(int argc, char *argv[])
{
    dovra::prepareFontConfiguration();
    QApplication app(argc, argv);
    dovra::installFontSubstitutions();
    QApplication::setFont(dovra::formFont());
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("登陆（对照）"));
    dialog.setFixedSize(468, 263);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("用户名")));
    layout->addWidget(new QLineEdit);
    layout->addWidget(new QCheckBox(QStringLiteral("记住用户名和密码")));
    auto *ok = new QPushButton(QStringLiteral("确定"));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(ok);
    layout->addWidget(new QLabel(QStringLiteral("登陆后可在【系统设置】中修改密码。")));
    // Gone on its own once it has been seen, so that the timing run ends.
    QTimer::singleShot(1500, &dialog, &QDialog::accept);
    return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
