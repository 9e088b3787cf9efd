#include "Appearance.h"

#include "Glass.h"
#include "GlassTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <memory>

namespace Appearance {

namespace {

QPalette& platformPalette()
{
    static QPalette p;
    return p;
}

// Fusion, with buttons marked by Glass::glassButton() drawn as glass surfaces.
class GlassStyle : public QProxyStyle {
public:
    GlassStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        const QString glass = widget ? widget->property("glass").toString() : QString();
        if (glass.isEmpty() ||
            (element != PE_PanelButtonCommand && element != PE_PanelButtonTool && element != PE_PanelButtonBevel)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const bool prominent = glass == QLatin1String("prominent");
        const bool down = option->state & (State_Sunken | State_On);
        const bool hover = option->state & State_MouseOver;
        const bool enabled = option->state & State_Enabled;
        std::optional<QColor> tint;
        if (prominent) {
            // A destructive main action asks for its own colour through "glassTint".
            const QVariant own = widget ? widget->property("glassTint") : QVariant();
            QColor accent = own.isValid() ? own.value<QColor>() : GlassTheme::accent();
            accent.setAlphaF(enabled ? (down ? 0.75f : 0.9f) : 0.35f);
            tint = accent;
        } else if (down || hover) {
            QColor wash = option->palette.color(QPalette::WindowText);
            wash.setAlphaF(down ? 0.14f : 0.07f);
            tint = wash;
        }
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        Glass::paintSurface(*painter, Glass::roundedRect(r, 7), tint, option->palette);
    }

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (qobject_cast<QAbstractButton*>(widget))
            widget->setAttribute(Qt::WA_Hover, true);
    }
    using QProxyStyle::polish;
};

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x24, 0x25, 0x28);
    const QColor base(0x1b, 0x1c, 0x1e);
    const QColor text(0xec, 0xec, 0xee);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2d, 0x31));
    p.setColor(QPalette::ToolTipBase, QColor(0x33, 0x34, 0x38));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8b, 0x90));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x31, 0x32, 0x36));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, GlassTheme::accent().darker(135));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, GlassTheme::accent());
    p.setColor(QPalette::Light, QColor(0x3a, 0x3b, 0x40));
    p.setColor(QPalette::Midlight, QColor(0x33, 0x34, 0x38));
    p.setColor(QPalette::Mid, QColor(0x2a, 0x2b, 0x2e));
    p.setColor(QPalette::Dark, QColor(0x16, 0x16, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x76, 0x77, 0x7c));
    return p;
}

QPalette lightPalette()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p = fusion->standardPalette();
    p.setColor(QPalette::Window, QColor(0xf3, 0xf3, 0xf5));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf9));
    p.setColor(QPalette::Highlight, GlassTheme::accent());
    p.setColor(QPalette::HighlightedText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Link, GlassTheme::accent().darker(140));
    return p;
}

} // namespace

void install(QApplication& app)
{
    app.setStyle(new GlassStyle);
    platformPalette() = app.palette();
}

QPalette palette(AppConfigThemePref theme)
{
    QPalette p = platformPalette();
    if (theme == AppConfigThemePref::light)
        p = lightPalette();
    else if (theme == AppConfigThemePref::dark)
        p = darkPalette();
    // Secondary text is drawn in the placeholder role, so it follows every palette change.
    p.setColor(QPalette::PlaceholderText, secondary(p));
    return p;
}

void markSecondary(QWidget* widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

void apply(AppConfigThemePref theme)
{
    QApplication::setPalette(palette(theme));
}

bool isDark(const QPalette& p)
{
    return p.color(QPalette::Window).lightnessF() < 0.5;
}

QColor secondary(const QPalette& p)
{
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(isDark(p) ? 0.62f : 0.58f);
    return c;
}

QColor quaternary(const QPalette& p)
{
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(isDark(p) ? 0.16f : 0.12f);
    return c;
}

QFont font(TextStyle style, QFont::Weight weight, bool monospacedDigits)
{
    QFont f = QApplication::font();
    const qreal base = f.pointSizeF() > 0 ? f.pointSizeF() : 10;
    switch (style) {
    case TextStyle::caption2:
        f.setPointSizeF(base * 0.8);
        break;
    case TextStyle::caption:
        f.setPointSizeF(base * 0.88);
        break;
    case TextStyle::callout:
        f.setPointSizeF(base * 0.96);
        break;
    case TextStyle::body:
        break;
    case TextStyle::headline:
        f.setPointSizeF(base * 1.04);
        weight = std::max(weight, QFont::DemiBold);
        break;
    case TextStyle::title3:
        f.setPointSizeF(base * 1.3);
        break;
    case TextStyle::title2:
        f.setPointSizeF(base * 1.5);
        break;
    case TextStyle::largeTitle:
        f.setPointSizeF(base * 2.1);
        break;
    case TextStyle::subheadline:
        f.setPointSizeF(base * 0.92);
        break;
    }
    f.setWeight(weight);
    // Qt 6.4 cannot ask for tabular figures; the sans fonts of the desktop (DejaVu, Cantarell,
    // Noto) draw digits of equal width already, which is all `monospacedDigits` wants.
    Q_UNUSED(monospacedDigits);
    return f;
}

} // namespace Appearance
