/*
 * Measures contrast the way the accessibility guidelines do and picks colours that meet a minimum.
 * A colour is first composed over its background by over, then both are linearised from sRGB and
 * weighted into relative luminance. ratio divides the brighter luminance plus 0.05 by the darker
 * plus 0.05, so black on white gives 1.05 / 0.05 = 21. weakest keeps the worst ratio across a set
 * of backgrounds, and atLeast builds on it.
 */
#include "Contrast.h"

#include <algorithm>
#include <cmath>

namespace Contrast {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mix(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t), from.alphaF());
}

} // namespace

QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

double luminance(const QColor& opaque)
{
    const QColor c = opaque.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ratio(const QColor& foreground, const QColor& background)
{
    const double a = luminance(over(foreground, background));
    const double b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

double weakest(const QColor& foreground, const QList<QColor>& backgrounds)
{
    // 21 is the highest ratio possible, so an empty list yields 21.
    double least = 21;
    for (const QColor& background : backgrounds)
        least = std::min(least, ratio(foreground, background));
    return least;
}

QColor atLeast(const QColor& color, const QList<QColor>& backgrounds, double minimum)
{
    // No backgrounds means nothing to meet, so the colour comes back unchanged, alpha included.
    if (backgrounds.isEmpty() || weakest(color, backgrounds) >= minimum)
        return color;
    double mean = 0;
    for (const QColor& background : backgrounds)
        mean += luminance(background);
    mean /= double(backgrounds.size());
    // Away from the backgrounds: darker on light surfaces, lighter on dark ones.
    const QColor target = mean > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    QColor opaque = color;
    // Made opaque before mixing, because mix keeps the alpha of its first colour and every
    // candidate should be judged as solid.
    opaque.setAlphaF(1);
    for (int step = 1; step <= 100; ++step) {
        const QColor candidate = mix(opaque, target, step / 100.0);
        if (weakest(candidate, backgrounds) >= minimum)
            return candidate;
    }
    // Step 100 is the target itself, so reaching here means even pure black or white falls short
    // of the minimum.
    return target;
}

QColor inkOn(const QColor& fill)
{
    const QColor dark(0x1d, 0x1d, 0x1f);
    const QColor light(Qt::white);
    return ratio(dark, fill) >= ratio(light, fill) ? dark : light;
}

} // namespace Contrast
