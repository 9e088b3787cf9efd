#pragma once

#include "Models/AppConfig.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>

class QApplication;
class QPainter;
class QWidget;

// Light and dark: the palette the whole application draws with, from the theme setting; `system`
// keeps the platform's own palette as it was at start.
namespace Appearance {

// Installs the application style (Fusion with the glass buttons) and remembers the platform palette.
void install(QApplication& app);
void apply(AppConfigThemePref theme);
QPalette palette(AppConfigThemePref theme);
bool isDark(const QPalette& palette);

// The text styles the components name.
enum class TextStyle { caption2, caption, callout, body, headline, title2, subheadline, title3, largeTitle };
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal, bool monospacedDigits = false);
// The secondary text colour of a palette.
QColor secondary(const QPalette& palette);
// The faintest label colour: empty tracks and cells.
QColor quaternary(const QPalette& palette);
// Draws the widget's text in the secondary colour of whatever palette is in force.
void markSecondary(QWidget* widget);

// The colours controls are drawn with, derived from a palette so they hold in light, dark and the
// desktop's own palette alike. Each is chosen by its contrast to every surface a control sits on.
struct Controls {
    // Window, card (the glass veil over the window) and base (fields, lists).
    QList<QColor> surfaces;
    QColor card;
    // The outline of a check box, a field, a button: 3:1 on every surface.
    QColor boundary;
    // The keyboard focus ring, in the accent: 3:1 on every surface.
    QColor focusRing;
    // A checked box and the main action's fill: the accent, deepened where it would not stand out.
    QColor fill;
    // The mark or text drawn on `fill`.
    QColor onFill;
    // A card tinted with the accent, and the footer bar under the screens.
    QColor tintedCard;
    QColor footer;
    // Every ground text is drawn on: the surfaces, a tinted card and the footer bar.
    QList<QColor> textGrounds;
};
Controls controls(const QPalette& palette);
// A prominent button's fill for its tint (the accent, or a destructive red), and its text colour.
QColor prominentFill(const QPalette& palette, const QColor& tint);
QColor onProminent(const QPalette& palette, const QColor& tint);
// `ink` as text on `background`: itself when it reads (4.5:1), else the nearest shade that does.
QColor readable(const QColor& ink, const QColor& background);
// A status colour as text, wherever it is drawn: the nearest shade of it that reads (4.5:1) on every
// ground of the palette (Controls::textGrounds).
QColor tintedText(const QPalette& palette, const QColor& tint);
// A status colour as text on a pill of it (its wash at `washOpacity`), the pill standing on any
// ground of the palette.
QColor pillText(const QPalette& palette, const QColor& tint, double washOpacity);

// Whether `widget` has the focus and the user moved it there with the keyboard: what a focus ring
// answers.
bool showsFocusRing(const QWidget* widget);
// The one focus ring: two pixels in the focus colour, just inside `rect`.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QPalette& palette);
// A widget that paints itself with rounded corners gives their radius under this property; the ring
// that follows the focus onto it takes the same corners.
inline constexpr const char* focusRingRadiusProperty = "tarnwickFocusRingRadius";

} // namespace Appearance
