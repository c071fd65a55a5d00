/*
 * Maps a PageId to its class name, its caption and a new page widget. The texts come from one
 * table, while createPage picks the class in a switch of its own, so a new kind of page needs both
 * a row and a case. Each page created carries its class name as object name, which ties the widget
 * back to the table.
 */
#include "app/pages.h"

#include "accounts/accountspage.h"
#include "accounts/budgetpage.h"
#include "accounts/loanpage.h"
#include "accounts/recurringpage.h"
#include "accounts/transferpage.h"
#include "app/desktop.h"
#include "records/categorypage.h"
#include "records/entrypage.h"
#include "reports/categoryreport.h"
#include "reports/journalreport.h"
#include "reports/memberreport.h"
#include "reports/printpage.h"
#include "diary/calendarpage.h"
#include "diary/diarypage.h"
#include "system/systempage.h"
#include "ui/page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dovra {

namespace {
struct PageInfo
{
    PageId id;
    const char *className;
    const char16_t *caption;
};

// Rows are found by id, so their order is free except for the first, which is also the fallback of
// info(). The doubled backslash in 打印\\导出 is one character in the caption.
constexpr PageInfo Pages[] = {
    {PageId::Tf_main, "Tf_main", u"桌面"},
    {PageId::Tf_zhichu, "Tf_zhichu", u"支出"},
    {PageId::Tf_shouru, "Tf_shouru", u"收入"},
    {PageId::Tf_zhanghu, "Tf_zhanghu", u"账户"},
    {PageId::Tf_zhuanzhang, "Tf_zhuanzhang", u"帐户转账"},
    {PageId::TF_shouruleibie, "TF_shouruleibie", u"收入类别"},
    {PageId::TF_zhichuleibie, "TF_zhichuleibie", u"支出类别"},
    {PageId::Tf_jieru, "Tf_jieru", u"借入管理"},
    {PageId::Tf_jiechu, "Tf_jiechu", u"借出管理"},
    {PageId::Tf_liushuibaobiao, "Tf_liushuibaobiao", u"流水报表"},
    {PageId::Tf_fenleibaobiao, "Tf_fenleibaobiao", u"分类报表"},
    {PageId::Tf_renyuanbaobiao, "Tf_renyuanbaobiao", u"人员报表"},
    {PageId::Tf_yushuan, "Tf_yushuan", u"预算管理"},
    {PageId::Tf_system, "Tf_system", u"系统设置"},
    {PageId::Tf_rijiben, "Tf_rijiben", u"日记本"},
    {PageId::Tf_wannianli, "Tf_wannianli", u"万年历"},
    {PageId::Tf_dayin, "Tf_dayin", u"打印\\导出"},
    {PageId::Tf_zhouqi, "Tf_zhouqi", u"周期记账"},
};

const PageInfo &info(PageId id)
{
    for (const PageInfo &p : Pages)
        if (p.id == id)
            return p;
    // An id without a row gets the desktop's texts, so the returned reference is always to a row
    // that lives as long as the program.
    return Pages[0];
}

// A page whose contents are not built yet: it shows its caption.
class PendingPage : public Page
{
public:
    // The layout and label are children of the page and are deleted with it.
    explicit PendingPage(PageId id)
    {
        auto *layout = new QVBoxLayout(this);
        auto *title = new QLabel(pageCaption(id), this);
        title->setObjectName(QStringLiteral("PageCaption"));
        title->setAlignment(Qt::AlignCenter);
        QFont f(QStringLiteral("黑体"));
        f.setPixelSize(24);
        title->setFont(f);
        title->setStyleSheet(QStringLiteral("color: #1f5f57;"));
        layout->addWidget(title);
    }
};
} // namespace

QString pageClassName(PageId id)
{
    // The class names are plain ASCII, so Latin-1 decoding is exact; the captions are Chinese and
    // need UTF-16.
    return QString::fromLatin1(info(id).className);
}

QString pageCaption(PageId id)
{
    return QString::fromUtf16(info(id).caption);
}

// No parent is passed to the page, so the caller has to give it one or delete it.
Page *createPage(PageId id)
{
    Page *page = nullptr;
    switch (id) {
    case PageId::Tf_main: page = new Tf_main; break;
    case PageId::Tf_zhichu: page = new Tf_zhichu; break;
    case PageId::Tf_shouru: page = new Tf_shouru; break;
    case PageId::TF_zhichuleibie: page = new TF_zhichuleibie; break;
    case PageId::TF_shouruleibie: page = new TF_shouruleibie; break;
    case PageId::Tf_zhanghu: page = new Tf_zhanghu; break;
    case PageId::Tf_jieru: page = new Tf_jieru; break;
    case PageId::Tf_zhuanzhang: page = new Tf_zhuanzhang; break;
    case PageId::Tf_yushuan: page = new Tf_yushuan; break;
    case PageId::Tf_liushuibaobiao: page = new Tf_liushuibaobiao; break;
    case PageId::Tf_fenleibaobiao: page = new Tf_fenleibaobiao; break;
    case PageId::Tf_dayin: page = new Tf_dayin; break;
    case PageId::Tf_system: page = new Tf_system; break;
    case PageId::Tf_wannianli: page = new Tf_wannianli; break;
    case PageId::Tf_rijiben: page = new Tf_rijiben; break;
    case PageId::Tf_jiechu: page = new Tf_jiechu; break;
    case PageId::Tf_renyuanbaobiao: page = new Tf_renyuanbaobiao; break;
    case PageId::Tf_zhouqi: page = new Tf_zhouqi; break;
    // All eighteen ids have a case above; an id added to the enum without one would open as a
    // caption-only page instead of returning nullptr.
    default: page = new PendingPage(id); break;
    }
    // Set after construction, so it replaces an object name the page's constructor may have
    // chosen.
    page->setObjectName(pageClassName(id));
    return page;
}

} // namespace dovra
