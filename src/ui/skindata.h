#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

class QWidget;

namespace dovra {

// Applies a skin handed out by the skin library: registers its pictures under ":/skin/" and puts
// its style sheet on the main window, from which every page inside inherits it.
class SkinData
{
public:
    SkinData() = default;
    ~SkinData();
    SkinData(const SkinData &) = delete;
    SkinData &operator=(const SkinData &) = delete;

    // Reads a skin from the stream; false when it is not a skin.
    bool loadFromStream(const QByteArray &stream);
    void setMainForm(QWidget *form) { m_mainForm = form; }
    void setActive(bool active);
    bool active() const { return m_active; }
    const QString &styleSheet() const { return m_styleSheet; }

    // Skins a new page (or a window of its own, such as a dialog).
    void skinForm(QWidget *form) const;

    // Takes what another one loaded (its pictures stay registered where they are), active or not;
    // the other is left empty.
    void takeOver(SkinData &other);

private:
    void unload();

    QByteArray m_data;
    QString m_styleSheet;
    bool m_registered = false;
    bool m_active = false;
    QPointer<QWidget> m_mainForm;
};

} // namespace dovra
