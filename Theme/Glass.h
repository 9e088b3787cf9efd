#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QPainter;

// The one visual treatment of cards, pills, chips and buttons: a translucent surface in a given
// shape, optionally tinted, with a hairline outline. Painted here and nowhere else, so a change of
// the look is made once.
namespace Glass {

// The base layer: the base colour at 55 %, standing for the material.
constexpr double veilOpacity = 0.55;
// Outline: the text colour at 8 %, half a point wide, above the tint.
constexpr double outlineOpacity = 0.08;
constexpr double outlineWidth = 0.5;
// Pills: 12 points left and right, 6 top and bottom, tint at 25 %.
constexpr int pillPaddingX = 12;
constexpr int pillPaddingY = 6;
constexpr double pillTintOpacity = 0.25;
// A tinted card: the accent at 18 % over the veil.
constexpr double cardTintOpacity = 0.18;

QPainterPath capsule(const QRectF& rect);
QPainterPath roundedRect(const QRectF& rect, qreal radius);

// The base layer (a thin veil of the window colour), then the tint exactly as given, then the
// outline. An empty shape paints nothing.
void paintSurface(QPainter& painter, const QPainterPath& shape, const std::optional<QColor>& tint,
                  const QPalette& palette);

// Runs `paint` once for each band of a few whole rows of `bounds`, clipped to the band. Qt's raster
// engine hands any fill of 96 spans or more (about a span a row along a straight edge, more along a
// curve) to the global thread pool in pieces and waits for them; on a busy machine (a scan's gits,
// a virtual machine's shared processors) waking the helpers and waiting for a processor for each
// took most of a paint. A band stays below that and is filled on the painting thread; clipped at
// whole device rows, the picture is the same (a curve's edge pixel may round a level the other
// way). Under a transform that does not keep whole rows (a fractional scale) it paints once.
void paintInBands(QPainter& painter, const QRectF& bounds, const std::function<void()>& paint);

// `color` at `opacity` times its own alpha; none stays none.
std::optional<QColor> withOpacity(const std::optional<QColor>& color, double opacity);

// Button looks, drawn by the application style (GlassStyle).
void glassButton(QAbstractButton* button);
void glassProminentButton(QAbstractButton* button);
// The hand pointer over text that acts as a link.
void linkPointer(QWidget* widget);

} // namespace Glass

// A container drawn as a glass surface behind its children: a capsule or a rounded rectangle of
// the given radius, optionally tinted. It keeps its children's layout.
class GlassSurface : public QWidget {
    Q_OBJECT

public:
    enum class Shape { capsule, rounded };

    explicit GlassSurface(Shape shape = Shape::rounded, qreal radius = 20, QWidget* parent = nullptr);

    void setTint(const std::optional<QColor>& tint);
    const std::optional<QColor>& tint() const { return m_tint; }

    // The surface is a text field (a search field drawn as glass): outlined like every other field,
    // in a colour that stands 3:1 off every surface, not in the faint hairline of a card.
    void setField(bool field);
    bool isField() const { return m_field; }
    // The outline as painted in `palette`.
    static QColor outline(const QPalette& palette, bool field);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape m_shape;
    qreal m_radius;
    std::optional<QColor> m_tint;
    bool m_field = false;
};
