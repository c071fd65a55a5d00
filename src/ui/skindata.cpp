#include "ui/skindata.h"

#include <QFile>
#include <QResource>
#include <QStyle>
#include <QWidget>
#include <utility>

namespace dovra {

namespace {
const QString Root = QStringLiteral("/skin");
}

SkinData::~SkinData()
{
    unload();
}

void SkinData::unload()
{
    if (m_registered)
        QResource::unregisterResource(reinterpret_cast<const uchar *>(m_data.constData()), Root);
    m_registered = false;
    m_data.clear();
    m_styleSheet.clear();
}

bool SkinData::loadFromStream(const QByteArray &stream)
{
    const bool wasActive = m_active;
    setActive(false);
    unload();
    if (!stream.startsWith("qres"))
        return false;
    m_data = stream; // the resource system reads straight from this buffer while it is registered
    if (!QResource::registerResource(reinterpret_cast<const uchar *>(m_data.constData()), Root)) {
        m_data.clear();
        return false;
    }
    m_registered = true;
    QFile qss(QStringLiteral(":/skin/style.qss"));
    if (!qss.open(QIODevice::ReadOnly)) {
        unload();
        return false;
    }
    m_styleSheet = QString::fromUtf8(qss.readAll());
    if (wasActive)
        setActive(true);
    return true;
}

void SkinData::setActive(bool active)
{
    m_active = active && m_registered;
    if (m_mainForm)
        m_mainForm->setStyleSheet(m_active ? m_styleSheet : QString());
}

void SkinData::takeOver(SkinData &other)
{
    if (&other == this)
        return;
    unload();
    // A moved QByteArray keeps its buffer, which the resource system reads from.
    m_data = std::move(other.m_data);
    m_styleSheet = std::move(other.m_styleSheet);
    m_registered = std::exchange(other.m_registered, false);
    const bool active = std::exchange(other.m_active, false);
    other.m_data.clear();
    other.m_styleSheet.clear();
    setActive(active);
}

void SkinData::skinForm(QWidget *form) const
{
    if (!form || !m_active)
        return;
    if (form->isWindow()) {
        form->setStyleSheet(m_styleSheet);
    } else {
        // A page inside the main window inherits the main window's sheet; make it take effect now.
        form->style()->unpolish(form);
        form->style()->polish(form);
        form->update();
    }
}

} // namespace dovra
