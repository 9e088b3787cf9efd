/*
 * Draws the logo as a fixed-size widget. paint() fills a rounded square with a top-to-bottom
 * gradient, then strokes the pulse line from line() with a pen whose width comes from lineWidth().
 * The static members also let other code draw the logo onto any painter. paintEvent() draws it
 * into the widget's own square.
 */
#include "TarnwickLogo.h"

#include <QLinearGradient>
#include <QPainter>

#include <array>

TarnwickLogo::TarnwickLogo(qreal size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    // Rounded up so a fractional size is never clipped: a size of 31.5 gives a 32 × 32 widget.
    setFixedSize(qCeil(size), qCeil(size));
    // Decoration: assistive technology has nothing to announce here.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

QPainterPath TarnwickLogo::line(const QRectF& rect)
{
    static constexpr std::array<std::pair<qreal, qreal>, 7> points{
        {{0, 0}, {0.22, 0}, {0.34, 0.30}, {0.50, -0.42}, {0.64, 0.18}, {0.74, 0}, {1, 0}}};
    const qreal midY = rect.center().y();
    QPainterPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // x is a fraction of the width; y is offset from the middle by a fraction of half the
        // height, negative going up. In a 20-high box the point (0.50, -0.42) sits 4.2 above the
        // centre.
        const QPointF pt(rect.left() + points[i].first * rect.width(), midY + points[i].second * rect.height() / 2);
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    return path;
}

qreal TarnwickLogo::lineWidth(qreal side)
{
    // A 64 side gives a 5.76 pen; an 8 side would give 0.72, raised to 1.
    return std::max(0.09 * side, 1.0);
}

void TarnwickLogo::paint(QPainter& p, const QRectF& square)
{
    const qreal s = square.width();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(square.topLeft(), square.bottomLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.99f, 0.73f, 0.25f));
    gradient.setColorAt(1, QColor::fromRgbF(0.93f, 0.55f, 0.07f));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(square, 0.28 * s, 0.28 * s);
    QPen pen(QColor::fromRgbF(1, 1, 1, 0.97f), lineWidth(s), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The line is inset 14 % on the left and right only, so it spans the middle 72 % of the width
    // and its peaks scale with the full height.
    p.drawPath(line(square.adjusted(0.14 * s, 0, -0.14 * s, 0)));
    p.restore();
}

void TarnwickLogo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(0, 0, m_size, m_size));
}
