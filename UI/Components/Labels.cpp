#include "Labels.h"

#include "Theme/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

class Hairline : public QWidget {
public:
    Hairline(double opacity, QWidget* parent)
        : QWidget(parent)
        , m_opacity(opacity)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor ink = palette().color(QPalette::WindowText);
        ink.setAlphaF(float(ink.alphaF() * m_opacity));
        QPainter(this).fillRect(rect(), ink);
    }

private:
    double m_opacity;
};

} // namespace

namespace Labels {

QWidget* heading(const QString& symbolName, const QString& caption, Appearance::TextStyle style, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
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
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Appearance::font(style, weight, true));
    if (secondary)
        Appearance::markSecondary(label);
    return label;
}

void paint(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    label->setForegroundRole(QPalette::WindowText);
}

namespace {

class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& full, Qt::TextElideMode mode, QWidget* parent)
        : QLabel(parent)
        , m_full(full)
        , m_mode(mode)
    {
        setTextFormat(Qt::PlainText);
        setText(full);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(full);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("W…W")), QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, m_mode, width()));
    }

private:
    QString m_full;
    Qt::TextElideMode m_mode;
};

} // namespace

QLabel* elided(const QString& text, Appearance::TextStyle style, QFont::Weight weight, Qt::TextElideMode mode,
               QWidget* parent)
{
    auto* label = new ElidedLabel(text, mode, parent);
    label->setFont(Appearance::font(style, weight, true));
    label->setAccessibleName(text);
    return label;
}

QLabel* symbol(const QString& symbol, const QColor& tint, Appearance::TextStyle style, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    const int side = QFontMetrics(Appearance::font(style)).height();
    icon->setPixmap(Symbols::icon(symbol, tint).pixmap(side, side));
    icon->setFixedSize(side, side);
    return icon;
}

QWidget* withSymbol(const QString& symbolName, const QString& caption, Appearance::TextStyle style,
                    const std::optional<QColor>& color, QFont::Weight weight, QWidget* parent, int spacing)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    auto* words = text(caption, style, weight, !color, box);
    words->setObjectName(QStringLiteral("text"));
    if (color)
        paint(words, *color);
    const QColor ink = color ? *color : Appearance::secondary(box->palette());
    row->addWidget(symbol(symbolName, ink, style, box));
    row->addWidget(words);
    box->setAccessibleName(caption);
    return box;
}

} // namespace Labels
