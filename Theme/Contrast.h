#pragma once

#include <QColor>
#include <QList>

// Contrast as the accessibility guidelines measure it: relative luminance and the ratio of two
// colours, with translucent colours composed onto what lies under them first. The palette picks
// its control colours with these, so a line or a label that must read does so on every surface.
namespace Contrast {

// Body text needs 4.5:1; a control's outline, a focus ring or a needed icon 3:1.
constexpr double text = 4.5;
constexpr double boundary = 3.0;

// `top` laid over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom);
double luminance(const QColor& opaque);
// The ratio of `foreground`, laid over `background`, to `background`; 1 to 21.
double ratio(const QColor& foreground, const QColor& background);
// The smallest ratio of `foreground` over any of `backgrounds`.
double weakest(const QColor& foreground, const QList<QColor>& backgrounds);

// `color` as it is when it reaches `minimum` on every background; otherwise its shade moved step by
// step toward black (or toward white when the backgrounds are dark) until it does. The hue stays.
QColor atLeast(const QColor& color, const QList<QColor>& backgrounds, double minimum);

// Of near-black and white, the one that reads best on `fill`.
QColor inkOn(const QColor& fill);

} // namespace Contrast
