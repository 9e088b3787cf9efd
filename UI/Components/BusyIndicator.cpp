#include "BusyIndicator.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace {

// On the accessibility bus a spinner is what the desktop's own spinners are, an animation, so
// assistive technology (and a driver waiting for a screen to finish loading) can tell it apart.
QAccessibleInterface* busyIndicatorAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("BusyIndicator") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Animation);
    return nullptr;
}

} // namespace

BusyIndicator::BusyIndicator(int side, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
{
    static const bool installed = [] {
        QAccessible::installFactory(busyIndicatorAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setFixedSize(side, side);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = std::max(1.5, m_side / 8.0);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    // Always the active text colour: a spinner shown in place of a disabled button's label would
    // otherwise take the disabled grey and all but vanish on a light window.
    const QColor ink = palette().color(QPalette::Active, QPalette::WindowText);
    QColor track = ink;
    track.setAlphaF(0.18f);
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    const QColor& arc = ink;
    p.setPen(QPen(arc, w, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, -m_angle * 16, 100 * 16);
}
