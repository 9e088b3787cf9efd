#include "Appearance.h"

#include "Contrast.h"
#include "Glass.h"
#include "GlassTheme.h"
#include "Symbols.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusFrame>
#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

namespace Appearance {

namespace {

QPalette& platformPalette()
{
    static QPalette p;
    return p;
}

bool isTextEditor(const QWidget* widget)
{
    return qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget);
}

// Controls whose focus this style draws itself; any other widget that takes the focus from the
// keyboard gets the focus frame that follows it (see trackFocus()).
bool styleDrawsFocus(const QWidget* widget)
{
    const bool styledButton = qobject_cast<const QPushButton*>(widget) || qobject_cast<const QToolButton*>(widget) ||
                              qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget);
    return styledButton || qobject_cast<const QComboBox*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractScrollArea*>(widget) ||
           qobject_cast<const QMenu*>(widget) || qobject_cast<const QTabBar*>(widget) ||
           qobject_cast<const QLabel*>(widget) || qobject_cast<const QFocusFrame*>(widget);
}

// Fusion, with every control drawn by this palette's painters: buttons as glass surfaces with an
// outline that stands out, check boxes and fields with the same outline, and one focus ring.
class GlassStyle : public QProxyStyle {
public:
    GlassStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        switch (element) {
        case PE_PanelButtonCommand:
        case PE_PanelButtonTool:
        case PE_PanelButtonBevel:
            paintButton(option, painter, widget);
            return;
        case PE_FrameFocusRect:
            paintFocusFrame(option, painter, widget);
            return;
        case PE_FrameLineEdit:
            paintField(option, painter, option->state & State_HasFocus);
            return;
        case PE_Frame:
            if (isTextEditor(widget)) {
                paintField(option, painter, widget->hasFocus());
                return;
            }
            break;
        case PE_IndicatorCheckBox:
            paintCheckBox(option, painter);
            return;
        case PE_IndicatorRadioButton:
            paintRadio(option, painter);
            return;
        default:
            break;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        // A long scroll bar is one of the fills the raster engine would split across threads.
        if (control == CC_ScrollBar)
            Glass::paintInBands(*painter, QRectF(option->rect),
                                [&] { QProxyStyle::drawComplexControl(control, option, painter, widget); });
        else
            QProxyStyle::drawComplexControl(control, option, painter, widget);
        // Fusion outlines these in a shade of the window colour, which vanishes on a dark card.
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (control == CC_SpinBox || (control == CC_ComboBox && combo && combo->editable))
            paintField(option, painter, option->state & State_HasFocus);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_FocusFrame) {
            // Drawn over the framed widget, inside its edge, following its corners: a ring outside
            // it would be cut wherever the widget meets its parent's edge (a tile at the top of
            // its grid).
            const auto* frame = qobject_cast<const QFocusFrame*>(widget);
            const QWidget* framed = frame ? frame->widget() : nullptr;
            const QVariant radius = framed ? framed->property(focusRingRadiusProperty) : QVariant();
            paintFocusRing(*painter, QRectF(option->rect), radius.isValid() ? radius.toReal() : 6, option->palette);
            return;
        }
        if (element == CE_PushButtonLabel && widget && widget->property("glass").toString() == u"prominent") {
            // The label of a main action on its own fill: the colour that reads there.
            QStyleOptionButton label(*qstyleoption_cast<const QStyleOptionButton*>(option));
            const QColor ink = onProminent(option->palette, tint(widget));
            label.palette.setColor(QPalette::ButtonText, ink);
            // Its symbol too, whatever colour the caller drew it in.
            if (!label.icon.isNull()) {
                const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
                const QPixmap shape = label.icon.pixmap(label.iconSize, scale);
                QPixmap inked(shape.size());
                inked.setDevicePixelRatio(shape.devicePixelRatio());
                inked.fill(Qt::transparent);
                QPainter p(&inked);
                p.drawPixmap(0, 0, shape);
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.fillRect(inked.rect(), ink);
                p.end();
                label.icon = QIcon(inked);
            }
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_FocusFrame_AboveWidget)
            return 1; // the ring lies on the widget, so it must be drawn over it
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (qobject_cast<QAbstractButton*>(widget))
            widget->setAttribute(Qt::WA_Hover, true);
    }
    using QProxyStyle::polish;

private:
    static QColor tint(const QWidget* widget)
    {
        // A destructive main action asks for its own colour through "glassTint".
        const QVariant own = widget ? widget->property("glassTint") : QVariant();
        return own.isValid() ? own.value<QColor>() : GlassTheme::accent();
    }

    static void paintButton(const QStyleOption* option, QPainter* painter, const QWidget* widget)
    {
        const bool prominent = widget && widget->property("glass").toString() == u"prominent";
        const bool down = option->state & State_Sunken;
        const bool on = option->state & State_On;
        const bool hover = option->state & State_MouseOver;
        const bool enabled = option->state & State_Enabled;
        const Controls c = controls(option->palette);
        const bool ringed = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
        QRectF r = QRectF(option->rect).adjusted(1, 1, -1, -1);
        // The ring is the accent, and so is a main action's fill: drawn apart from it by a gap of
        // the surface below, or it would melt into the fill and show nothing.
        if (prominent && ringed)
            r.adjust(2.5, 2.5, -2.5, -2.5);
        const QPainterPath shape = Glass::roundedRect(r, prominent && ringed ? 4.5 : 6);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        if (prominent) {
            QColor fill = prominentFill(option->palette, tint(widget));
            if (!enabled)
                fill.setAlphaF(0.35f);
            else if (down)
                fill = fill.darker(112);
            else if (hover)
                fill = fill.lighter(106);
            painter->fillPath(shape, fill);
        } else {
            std::optional<QColor> wash;
            if (on) {
                wash = c.fill;
                wash->setAlphaF(0.28f);
            } else if (down || hover) {
                QColor text = option->palette.color(QPalette::WindowText);
                text.setAlphaF(down ? 0.14f : 0.07f);
                wash = text;
            }
            Glass::paintSurface(*painter, shape, wash, option->palette);
            // The outline that tells a button from the card under it; a chosen one in the accent.
            QColor line = on ? c.fill : c.boundary;
            if (!enabled)
                line.setAlphaF(0.45f);
            painter->strokePath(shape, QPen(line, on ? 1.5 : 1.0));
        }
        painter->restore();
        if (ringed)
            paintFocusRing(*painter, QRectF(option->rect), 7, option->palette);
    }

    static void paintFocusFrame(const QStyleOption* option, QPainter* painter, const QWidget* widget)
    {
        if (!(option->state & State_KeyboardFocusChange))
            return;
        // Push buttons and pickers draw the ring on their own outline.
        if (qobject_cast<const QPushButton*>(widget) || qobject_cast<const QComboBox*>(widget))
            return;
        QRectF r(option->rect);
        if (qobject_cast<const QAbstractButton*>(widget))
            r = QRectF(widget->rect());
        paintFocusRing(*painter, r, 5, option->palette);
    }

    static void paintField(const QStyleOption* option, QPainter* painter, bool focused)
    {
        const Controls c = controls(option->palette);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        QColor line = c.boundary;
        if (!(option->state & State_Enabled))
            line.setAlphaF(0.45f);
        painter->setPen(QPen(line, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter->restore();
        if (focused)
            paintFocusRing(*painter, QRectF(option->rect), 4, option->palette);
    }

    static void paintCheckBox(const QStyleOption* option, QPainter* painter)
    {
        const Controls c = controls(option->palette);
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & State_On;
        const bool partly = option->state & State_NoChange;
        // The box itself takes the ring's colour and weight too: the ring around a box without a
        // label hugs the box's own outline and all but disappears into it.
        const bool ringed = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
        const QRectF r = QRectF(option->rect).adjusted(1, 1, -1, -1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        if (on || partly) {
            QColor fill = c.fill;
            if (!enabled)
                fill.setAlphaF(0.4f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(r, 3, 3);
            QPen mark(c.onFill, std::max(1.5, r.width() / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(mark);
            if (partly) {
                painter->drawLine(QPointF(r.left() + r.width() * 0.25, r.center().y()),
                                  QPointF(r.right() - r.width() * 0.25, r.center().y()));
            } else {
                const QPointF points[] = {{r.left() + r.width() * 0.22, r.top() + r.height() * 0.52},
                                          {r.left() + r.width() * 0.43, r.top() + r.height() * 0.72},
                                          {r.left() + r.width() * 0.78, r.top() + r.height() * 0.3}};
                painter->drawPolyline(points, 3);
            }
        } else {
            QColor line = ringed ? c.focusRing : c.boundary;
            if (!enabled)
                line.setAlphaF(0.45f);
            painter->setPen(QPen(line, ringed ? 2.0 : 1.2));
            painter->setBrush(option->palette.color(QPalette::Base));
            painter->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
        painter->restore();
    }

    static void paintRadio(const QStyleOption* option, QPainter* painter)
    {
        const Controls c = controls(option->palette);
        const bool enabled = option->state & State_Enabled;
        const QRectF r = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        QColor line = (option->state & State_On) ? c.fill : c.boundary;
        if (!enabled)
            line.setAlphaF(0.45f);
        painter->setPen(QPen(line, 1.2));
        painter->setBrush(option->palette.color(QPalette::Base));
        painter->drawEllipse(r);
        if (option->state & State_On) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(line);
            const qreal inset = r.width() * 0.27;
            painter->drawEllipse(r.adjusted(inset, inset, -inset, -inset));
        }
        painter->restore();
    }
};

// One frame that follows the focus onto the widgets that paint themselves (cards and rows that
// act as buttons): the style cannot draw a ring on those.
void trackFocus(QApplication& app)
{
    static QPointer<QFocusFrame> frame;
    static bool tracking = false;
    if (tracking)
        return;
    tracking = true;
    QObject::connect(&app, &QApplication::focusChanged, &app, [](QWidget*, QWidget* now) {
        const bool wants = now && !now->isWindow() && !styleDrawsFocus(now) &&
                           now->window()->testAttribute(Qt::WA_KeyboardFocusChange);
        if (!wants) {
            if (frame)
                frame->setWidget(nullptr);
            return;
        }
        if (!frame)
            frame = new QFocusFrame(now);
        frame->setWidget(now);
    });
}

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
    trackFocus(app);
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
    // Links and selected text read on whatever surface they are drawn on.
    const QList<QColor> surfaces = controls(p).surfaces;
    // (With a margin: bars such as the footer are a shade off the window.)
    p.setColor(QPalette::Link, Contrast::atLeast(p.color(QPalette::Link), surfaces, Contrast::text + 0.5));
    p.setColor(QPalette::HighlightedText, Contrast::inkOn(p.color(QPalette::Highlight)));
    return p;
}

void markSecondary(QWidget* widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

void apply(AppConfigThemePref theme)
{
    QApplication::setPalette(palette(theme));
    // A widget with a style sheet keeps the palette it was polished with; polished again it
    // takes the new one.
    for (QWidget* widget : QApplication::allWidgets())
        if (!widget->styleSheet().isEmpty())
            widget->setStyleSheet(widget->styleSheet());
    // Labels hold pixmaps drawn in the old palette's colours.
    Symbols::redrawLabels();
}

Controls controls(const QPalette& p)
{
    static QHash<qint64, Controls> known;
    if (auto it = known.constFind(p.cacheKey()); it != known.constEnd())
        return *it;
    Controls c;
    const QColor window = p.color(QPalette::Window);
    QColor veil = p.color(QPalette::Base);
    veil.setAlphaF(float(Glass::veilOpacity));
    c.card = Contrast::over(veil, window);
    c.surfaces = {window, c.card, p.color(QPalette::Base), p.color(QPalette::AlternateBase)};
    QColor mid = p.color(QPalette::WindowText);
    mid.setAlphaF(0.45f);
    c.boundary = Contrast::atLeast(Contrast::over(mid, window), c.surfaces, Contrast::boundary + 0.2);
    c.focusRing = Contrast::atLeast(GlassTheme::accent(), c.surfaces, Contrast::boundary + 0.2);
    c.fill = c.focusRing;
    c.onFill = Contrast::inkOn(c.fill);
    c.tintedCard = Contrast::over(*Glass::withOpacity(GlassTheme::accent(), Glass::cardTintOpacity), c.card);
    // The footer's bar: a shade off the window, lighter in dark, darker in light.
    c.footer = isDark(p) ? window.lighter(112) : window.darker(103);
    c.textGrounds = c.surfaces + QList<QColor>{c.tintedCard, c.footer};
    if (known.size() > 16)
        known.clear();
    known.insert(p.cacheKey(), c);
    return c;
}

QColor prominentFill(const QPalette& palette, const QColor& tint)
{
    QColor opaque = tint;
    opaque.setAlphaF(1);
    return Contrast::atLeast(opaque, controls(palette).surfaces, Contrast::boundary);
}

QColor onProminent(const QPalette& palette, const QColor& tint)
{
    return Contrast::inkOn(prominentFill(palette, tint));
}

QColor readable(const QColor& ink, const QColor& background)
{
    return Contrast::atLeast(ink, {background}, Contrast::text);
}

QColor tintedText(const QPalette& palette, const QColor& tint)
{
    QColor opaque = tint;
    opaque.setAlphaF(1);
    return Contrast::atLeast(opaque, controls(palette).textGrounds, Contrast::text);
}

QColor pillText(const QPalette& palette, const QColor& tint, double washOpacity)
{
    QColor wash = tint;
    wash.setAlphaF(float(tint.alphaF() * washOpacity));
    QList<QColor> pills;
    for (const QColor& ground : controls(palette).textGrounds)
        pills.append(Contrast::over(wash, ground));
    QColor opaque = tint;
    opaque.setAlphaF(1);
    return Contrast::atLeast(opaque, pills, Contrast::text);
}

bool showsFocusRing(const QWidget* widget)
{
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(controls(palette).focusRing, 2));
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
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
