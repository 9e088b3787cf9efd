/*
 * Builds the small text and symbol pieces: plain, elided, wrapping and Markdown labels, sized
 * symbols, and rows that pair a symbol with a text. paint() stores the requested colour on the
 * label as a property and applies a readable shade of it. A single shared event filter re-applies
 * that shade whenever the label's palette changes. The composite rows name their text child "text"
 * so it can be found, and take the caption as their accessible name.
 */
#include "Labels.h"

#include "FitText.h"
#include "Theme/Appearance.h"
#include "Theme/Symbols.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>

namespace {

// Holds the colour paint() was asked for; the property's presence is also what marks a label as
// painted.
constexpr const char* tintProperty = "tarnwickTint";

// The shade of a painted label's colour that reads in the palette it has now.
void applyTint(QLabel* label)
{
    // The shade is derived from the stored request, not from the current WindowText, so repeated
    // theme changes never compound earlier adjustments.
    const QColor shade = Appearance::tintedText(label->palette(), label->property(tintProperty).value<QColor>());
    // setPalette raises another PaletteChange that reaches the filter again; returning when the
    // shade is already in place ends that round trip.
    if (label->palette().isBrushSet(QPalette::Active, QPalette::WindowText) &&
        label->palette().color(QPalette::WindowText) == shade)
        return;
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, shade);
    label->setPalette(p);
}

// Keeps every painted label's text readable across a change of theme.
class TintFollower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only labels carrying the tint property are touched; every other palette change passes
        // through.
        if (event->type() == QEvent::PaletteChange)
            if (auto* label = qobject_cast<QLabel*>(watched); label && label->property(tintProperty).isValid())
                applyTint(label);
        // Returning false lets the label still handle its own palette change.
        return false;
    }
};

// One filter, created on the first call and owned by the application object, is shared by every
// painted label.
QObject* tintFollower()
{
    static QObject* follower = new TintFollower(QCoreApplication::instance());
    return follower;
}

class Hairline : public QWidget {
public:
    Hairline(double opacity, QWidget* parent)
        : QWidget(parent)
        , m_opacity(opacity)
    {
        // Fixed at one pixel high, it stretches only across the width.
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor ink = palette().color(QPalette::WindowText);
        // The line's alpha is the text colour's alpha scaled by the opacity, e.g. opaque text at
        // 0.1 gives a line at 10 % alpha.
        ink.setAlphaF(float(ink.alphaF() * m_opacity));
        QPainter(this).fillRect(rect(), ink);
    }

private:
    double m_opacity;
};

// Our own Markdown texts break at spaces, so QLabel's word wrap is enough for them; the label
// claims the height its lines need, which a scroll area's column would otherwise not give it.
class MarkdownLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Its height is that of its lines at its width, not that of its size hint's narrower width.
    bool hasHeightForWidth() const override { return true; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // heightForWidth returns a non-positive value when it has no answer; the minimum is set
        // only when it differs, which avoids a relayout on every resize.
        const int needed = heightForWidth(width());
        if (needed > 0 && minimumHeight() != needed)
            setMinimumHeight(needed);
    }
};

} // namespace

namespace Labels {

QWidget* heading(const QString& symbolName, const QString& caption, Appearance::TextStyle style, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The symbol takes the box's text colour as it stands when the heading is built.
    row->addWidget(symbol(symbolName, box->palette().color(QPalette::WindowText), style, box));
    auto* words = text(caption, style, QFont::DemiBold, false, box);
    words->setObjectName(QStringLiteral("text"));
    row->addWidget(words);
    row->addStretch(1);
    box->setAccessibleName(caption);
    return box;
}

QWidget* divider(double opacity, QWidget* parent)
{
    return new Hairline(opacity, parent);
}

QLabel* text(const QString& text, Appearance::TextStyle style, QFont::Weight weight, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain format comes before the text, so angle brackets or asterisks in an outside name are
    // shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Appearance::font(style, weight, true));
    if (secondary)
        Appearance::markSecondary(label);
    return label;
}

void paint(QLabel* label, const QColor& color)
{
    // A status colour as it is reads poorly on white (amber 1.7:1, blue 2.8:1) or on the dark
    // window: the text takes the nearest shade of it that reads on every ground, in the theme in
    // force, and follows a change of theme.
    label->setProperty(tintProperty, color);
    // The property must be set before applyTint reads it; after that the shared filter keeps the
    // shade current.
    applyTint(label);
    label->installEventFilter(tintFollower());
    // The label draws from the WindowText entry that applyTint writes.
    label->setForegroundRole(QPalette::WindowText);
}

QLabel* elided(const QString& text, Appearance::TextStyle style, QFont::Weight weight, Qt::TextElideMode mode,
               QWidget* parent)
{
    auto* label = new ElidedLabel(text, mode, parent);
    label->setFont(Appearance::font(style, weight, true));
    return label;
}

QLabel* symbol(const QString& symbol, const QColor& tint, Appearance::TextStyle style, QWidget* parent)
{
    // The symbol's side is the line height of the style's font at its default weight.
    return Labels::symbol(symbol, tint, QFontMetrics(Appearance::font(style)).height(), parent);
}

QLabel* symbol(const QString& symbol, const QColor& tint, int side, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setPixmap(Symbols::icon(symbol, tint).pixmap(side, side));
    // A fixed size keeps the layout from stretching or squeezing the picture.
    icon->setFixedSize(side, side);
    icon->setProperty("symbol", symbol); // which picture it is, for whoever checks what a figure shows
    return icon;
}

QWidget* iconText(const QString& symbolName, const QString& caption, const QColor& tint, Appearance::TextStyle style,
                  QWidget* parent, QFont::Weight weight, int spacing, Qt::TextElideMode elide)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(symbol(symbolName, tint, style, box));
    // ElideNone gives a plain label; any other mode gives an ElidedLabel that cuts the text as the
    // mode says.
    QLabel* words =
        elide == Qt::ElideNone ? text(caption, style, weight, false, box) : elided(caption, style, weight, elide, box);
    words->setObjectName(QStringLiteral("text"));
    // A stretch of 1 hands the leftover width to the text, so elision begins only when the row is
    // truly short.
    row->addWidget(words, 1);
    box->setAccessibleName(caption);
    return box;
}

QWidget* titled(const QString& symbolName, const QString& title, Appearance::TextStyle style, QFont::Weight weight,
                const QColor& symbolColor, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    // The side here is measured with the weight as well, so a heavier title gets a symbol matched
    // to its own line height.
    const int side = QFontMetrics(Appearance::font(style, weight)).height();
    auto* icon = new QLabel(row);
    icon->setPixmap(Symbols::icon(symbolName, symbolColor).pixmap(side, side));
    h->addWidget(icon);
    QLabel* words = text(title, style, weight, false, row);
    words->setObjectName(QStringLiteral("text"));
    words->setAccessibleName(title);
    h->addWidget(words);
    h->addStretch(1);
    return row;
}

QLabel* wrapping(const QString& text, Appearance::TextStyle style, QFont::Weight weight, bool secondary,
                 QWidget* parent)
{
    auto* label = new WrapLabel(text, parent);
    label->setFont(Appearance::font(style, weight));
    if (secondary)
        Appearance::markSecondary(label);
    // Expanding horizontally lets the label take the column's full width, so it wraps at that
    // width.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QString plainText(const QString& markdown)
{
    // Rendering the Markdown drops its marks, and simplified() folds line breaks and runs of
    // spaces into one, e.g. "Run `git fetch`\nnow" becomes "Run git fetch now".
    QTextDocument document;
    document.setMarkdown(markdown);
    return document.toPlainText().simplified();
}

QLabel* markdown(const QString& text, Appearance::TextStyle style, bool secondary, QWidget* parent)
{
    auto* label = new MarkdownLabel(parent);
    label->setFont(Appearance::font(style));
    if (secondary)
        Appearance::markSecondary(label);
    label->setTextFormat(Qt::MarkdownText);
    label->setText(text);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    label->setAccessibleName(plainText(text));
    return label;
}

QFont monospace(Appearance::TextStyle style)
{
    QFont f = Appearance::font(style);
    // The "monospace" family together with the Monospace hint lets font matching fall back to a
    // fixed-pitch face when no family of that name exists.
    f.setFamily(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    return f;
}

QWidget* withSymbol(const QString& symbolName, const QString& caption, Appearance::TextStyle style,
                    const std::optional<QColor>& color, QFont::Weight weight, QWidget* parent, int spacing,
                    Qt::TextElideMode elide)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    QLabel* words =
        elide == Qt::ElideNone ? text(caption, style, weight, !color, box) : elided(caption, style, weight, elide, box);
    if (elide != Qt::ElideNone && !color)
        Appearance::markSecondary(words);
    words->setObjectName(QStringLiteral("text"));
    if (color)
        paint(words, *color);
    // The symbol is drawn in the same colour as the text: the given colour, or else the secondary
    // colour of the row's palette.
    const QColor ink = color ? *color : Appearance::secondary(box->palette());
    row->addWidget(symbol(symbolName, ink, style, box));
    row->addWidget(words, 1);
    box->setAccessibleName(caption);
    return box;
}

} // namespace Labels
