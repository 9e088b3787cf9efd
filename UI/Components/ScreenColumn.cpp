/*
 * Builds the common frame of a scrolling screen and the small widgets placed in it. `install`
 * nests the screen's layout, a scroll area, a canvas with a centring row, and a width-capped
 * column, then returns the column's vertical layout for the caller to fill. The label, button,
 * heading and box helpers give widgets one look and one font scheme. `clear` empties a layout that
 * was filled this way so a screen can rebuild its contents.
 */
#include "ScreenColumn.h"

#include "Theme/Glass.h"
#include "Theme/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A wrapping label that claims the height its text needs at its width. A scroll area lays its
// column out by size hints and ignores height-for-width, so without this a long text in a nested
// row is squeezed onto the lines of its unwrapped hint and drawn over its neighbours.
class WrapLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        const int needed = heightForWidth(width());
        // `heightForWidth` gives a positive height only where word wrap is on; the comparison
        // keeps a resize from setting the same minimum again. The minimum also drops when the
        // label gets wider.
        if (needed > 0 && minimumHeight() != needed)
            setMinimumHeight(needed);
    }
};

} // namespace

namespace ScreenColumn {

QVBoxLayout* install(QWidget* screen, int maxWidth)
{
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(screen);
    scroll->setObjectName(QStringLiteral("screenScroll"));
    // Resizable, so the canvas follows the viewport's width. With the horizontal bar off, content
    // is laid out to the visible width instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* canvas = new QWidget;
    canvas->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("screenColumn"));
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column, stretch 1, widens up to `maxWidth`, and the two zero-stretch spacers share what
    // is left: a 1200-wide viewport with a cap of 800 leaves 200 on each side.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(24, 24, 24, 24);
    box->setSpacing(24);
    // Keeps the blocks at the top when they are shorter than the viewport.
    box->setAlignment(Qt::AlignTop);
    scroll->setWidget(canvas);
    return box;
}

QLabel* label(const QString& text, Appearance::TextStyle style, QFont::Weight weight, bool secondary, bool wrap,
              QWidget* parent)
{
    QLabel* l = wrap ? new WrapLabel(parent) : new QLabel(parent);
    // Plain text, so markup in an outside text such as "<b>" is shown as typed, not interpreted.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(Appearance::font(style, weight));
    if (secondary)
        Appearance::markSecondary(l);
    l->setWordWrap(wrap);
    if (wrap)
        l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return l;
}

QLabel* markdown(const QString& text, Appearance::TextStyle style, bool secondary, QWidget* parent)
{
    auto* l = new WrapLabel(parent);
    l->setTextFormat(Qt::MarkdownText);
    l->setText(text);
    l->setFont(Appearance::font(style));
    if (secondary)
        Appearance::markSecondary(l);
    l->setWordWrap(true);
    l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The accessible name is the Markdown source, backticks included, not the rendered text.
    l->setAccessibleName(text);
    return l;
}

QPushButton* button(const QString& text, const QString& symbol, bool prominent, QWidget* parent)
{
    // The prominent button gets a white icon, and the others an invalid QColor, whose meaning is
    // left to `Symbols::icon`.
    auto* b = new QPushButton(Symbols::icon(symbol, prominent ? QColor(Qt::white) : QColor()), text, parent);
    b->setAccessibleName(text);
    if (prominent)
        Glass::glassProminentButton(b);
    else
        Glass::glassButton(b);
    return b;
}

QFont monospace(Appearance::TextStyle style)
{
    QFont f = Appearance::font(style);
    f.setFamily(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    return f;
}

QWidget* titled(const QString& symbol, const QString& title, Appearance::TextStyle style, QFont::Weight weight,
                const QColor& symbolColor, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* icon = new QLabel(row);
    const QFont font = Appearance::font(style, weight);
    const int side = QFontMetrics(font).height();
    // The icon is as tall as one line of the title's font and weight, so it lines up with the text
    // beside it.
    icon->setPixmap(Symbols::icon(symbol, symbolColor).pixmap(side, side));
    h->addWidget(icon);
    QLabel* text = label(title, style, weight, false, false, row);
    text->setAccessibleName(title);
    h->addWidget(text);
    h->addStretch(1);
    return row;
}

QWidget* box(QWidget* content, qreal radius, int padding, const std::optional<QColor>& tint)
{
    // The surface is created without a parent; adding it to a layout gives it one. `addWidget`
    // reparents `content` into the surface.
    auto* surface = new GlassSurface(GlassSurface::Shape::rounded, radius);
    surface->setTint(tint);
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* v = new QVBoxLayout(surface);
    v->setContentsMargins(padding, padding, padding, padding);
    v->addWidget(content);
    return surface;
}

void clear(QLayout* layout)
{
    // Taking index 0 until nothing is left empties the layout in order. Widgets are hidden at once
    // and deleted on return to the event loop, so they vanish now but survive events already under
    // way. Nested layouts are emptied first and then deleted along with their item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* nested = item->layout())
            clear(nested);
        delete item;
    }
}

} // namespace ScreenColumn
