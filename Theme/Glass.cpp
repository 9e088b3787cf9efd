/*
 * Paints the glass look: a veil of the palette's base colour, an optional tint and a faint
 * outline, filled into a capsule or rounded-rectangle path. paintSurface does its painting through
 * paintInBands, which splits it into horizontal clip strips. The button helpers only tag widgets
 * with the glass property and a pointing cursor. GlassSurface keeps a shape, radius, tint and
 * field flag, repaints only when one changes, and adds a boundary-coloured stroke when it is a
 * field.
 */
#include "Glass.h"

#include "Appearance.h"

#include <QAbstractButton>
#include <QPainter>

#include <cmath>

namespace Glass {

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath roundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void paintInBands(QPainter& painter, const QRectF& bounds, const std::function<void()>& paint)
{
    // Fewer rows than the 96 spans at which the engine starts splitting: a straight part gives
    // three a row (two edge pixels and the inside), a corner a few more.
    constexpr int bandDeviceRows = 16;
    const QTransform toDevice = painter.deviceTransform();
    const qreal scale = toDevice.m22();
    const bool wholeRows = toDevice.type() <= QTransform::TxScale && scale >= 1 && scale == std::floor(scale) &&
                           toDevice.dy() == std::floor(toDevice.dy());
    const QRect area = bounds.toAlignedRect();
    // Rows are logical: at scale 2 a band is 8 rows, or 16 device rows; at scale 3 it is 5, or 15
    // device rows. Without whole device rows there is no banding at all.
    const int rows = std::max(1, bandDeviceRows / int(wholeRows ? scale : 1));
    if (!wholeRows || area.height() <= rows) {
        paint();
        return;
    }
    // Each band clips to its strip intersected with any clip already set, and save/restore keeps
    // that clip from reaching the next band or the caller.
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        painter.save();
        painter.setClipRect(QRect(area.left(), top, area.width(), rows), Qt::IntersectClip);
        paint();
        painter.restore();
    }
}

void paintSurface(QPainter& painter, const QPainterPath& shape, const std::optional<QColor>& tint,
                  const QPalette& palette)
{
    if (shape.isEmpty() || shape.boundingRect().isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // No blur behind windows on every desktop: a light veil of the base colour stands for the
    // material, so a card still stands off the window background.
    QColor veil = palette.color(QPalette::Base);
    veil.setAlphaF(float(veilOpacity));
    QColor line = palette.color(QPalette::WindowText);
    line.setAlphaF(float(outlineOpacity));
    QPen pen(line, outlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Grown by a pixel on each side so the stroke and the antialiased rim of the path still fall
    // within a band.
    paintInBands(painter, shape.boundingRect().adjusted(-1, -1, 1, 1), [&] {
        // Veil, then tint, then outline: each later layer lies over the earlier ones.
        painter.fillPath(shape, veil);
        if (tint)
            painter.fillPath(shape, *tint);
        painter.strokePath(shape, pen);
    });
    painter.restore();
}

std::optional<QColor> withOpacity(const std::optional<QColor>& color, double opacity)
{
    if (!color)
        return std::nullopt;
    QColor c = *color;
    // Scales the existing alpha: a colour at 0.5 with opacity 0.4 ends at 0.2.
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

void glassButton(QAbstractButton* button)
{
    button->setProperty("glass", QStringLiteral("plain"));
    button->setCursor(Qt::PointingHandCursor);
}

void glassProminentButton(QAbstractButton* button)
{
    button->setProperty("glass", QStringLiteral("prominent"));
    button->setCursor(Qt::PointingHandCursor);
}

void linkPointer(QWidget* widget)
{
    widget->setCursor(Qt::PointingHandCursor);
}

} // namespace Glass

GlassSurface::GlassSurface(Shape shape, qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_shape(shape)
    , m_radius(radius)
{
    // Only rounded surfaces publish a radius for the focus ring; a capsule's corner radius follows
    // its size, so none is set.
    if (shape == Shape::rounded)
        setProperty(Appearance::focusRingRadiusProperty, radius);
}

void GlassSurface::setTint(const std::optional<QColor>& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void GlassSurface::setField(bool field)
{
    if (field == m_field)
        return;
    m_field = field;
    update();
}

QColor GlassSurface::outline(const QPalette& palette, bool field)
{
    // A field's outline is the controls' boundary colour; any other surface uses the same faint
    // WindowText line paintSurface strokes.
    if (field)
        return Appearance::controls(palette).boundary;
    QColor line = palette.color(QPalette::WindowText);
    line.setAlphaF(float(Glass::outlineOpacity));
    return line;
}

void GlassSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Inset by half the outline so the hairline lies inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = m_shape == Shape::capsule ? Glass::capsule(r) : Glass::roundedRect(r, m_radius);
    Glass::paintSurface(p, shape, m_tint, palette());
    if (m_field) {
        p.setRenderHint(QPainter::Antialiasing, true);
        // Drawn after the surface, so the boundary colour covers the faint outline; banded over
        // the whole widget rect.
        Glass::paintInBands(p, QRectF(rect()), [&] { p.strokePath(shape, QPen(outline(palette(), true), 1)); });
    }
}
