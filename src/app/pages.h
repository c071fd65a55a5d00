#pragma once

#include <QString>

namespace dovra {

class Page;

// Every page the main window can host.
enum class PageId {
    Tf_main,             // 桌面
    Tf_zhichu,           // 支出
    Tf_shouru,           // 收入
    Tf_zhanghu,          // 账户
    Tf_zhuanzhang,       // 帐户转账
    TF_shouruleibie,     // 收入类别
    TF_zhichuleibie,     // 支出类别
    Tf_jieru,            // 借入管理
    Tf_jiechu,           // 借出管理
    Tf_liushuibaobiao,   // 流水报表
    Tf_fenleibaobiao,    // 分类报表
    Tf_renyuanbaobiao,   // 人员报表
    Tf_yushuan,          // 预算管理
    Tf_system,           // 系统设置
    Tf_rijiben,          // 日记本
    Tf_wannianli,        // 万年历
    Tf_dayin,            // 打印\导出
    Tf_zhouqi,           // 周期记账
};

QString pageClassName(PageId id);
QString pageCaption(PageId id);

// Creates the page object (its FormCreate has not run yet).
Page *createPage(PageId id);

} // namespace dovra
