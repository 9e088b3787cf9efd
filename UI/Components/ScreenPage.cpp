#include "ScreenPage.h"

#include "Theme/Glass.h"
#include "Theme/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

class Divider : public QWidget {
public:
    Divider(double opacity, QWidget* parent)
        : QWidget(parent)
        , m_opacity(opacity)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(float(m_opacity * 0.35));
        p.fillRect(rect(), line);
    }

private:
    double m_opacity;
};

} // namespace

QWidget* ScreenPage::divider(double opacity, QWidget* parent)
{
    return new Divider(opacity, parent);
}

ScreenPage::ScreenPage(int maxWidth, int spacing, QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("page"));
    page->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 24, 24, 24);
    m_columnWidget = new QWidget(page);
    m_columnWidget->setMaximumWidth(maxWidth);
    m_columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(m_columnWidget);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(spacing);
    m_column->setAlignment(Qt::AlignTop);
    // The stretches share what the column, held at its maximum width, leaves over.
    centre->addStretch(1);
    centre->addWidget(m_columnWidget, 1000, Qt::AlignTop);
    centre->addStretch(1);
    setWidget(page);
}

QLabel* ScreenPage::text(const QString& text, TextStyle style, QWidget* parent, QFont::Weight weight, bool secondary)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Appearance::font(style, weight));
    if (secondary)
        Appearance::markSecondary(label);
    return label;
}

QLabel* ScreenPage::symbol(const QString& symbol, const QColor& tint, TextStyle style, QWidget* parent, int side)
{
    auto* icon = new QLabel(parent);
    const int s = side > 0 ? side : QFontMetrics(Appearance::font(style)).height();
    icon->setPixmap(Symbols::icon(symbol, tint).pixmap(s, s));
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return icon;
}

QWidget* ScreenPage::iconText(const QString& symbol, const QString& text, const QColor& tint, TextStyle style,
                               QWidget* parent, QFont::Weight weight, int spacing)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(ScreenPage::symbol(symbol, tint, style, box));
    auto* label = ScreenPage::text(text, style, box, weight);
    label->setObjectName(QStringLiteral("text"));
    row->addWidget(label);
    box->setAccessibleName(text);
    return box;
}

QWidget* ScreenPage::header(const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("header"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* heading = text(title, TextStyle::largeTitle, box, QFont::Bold);
    heading->setObjectName(QStringLiteral("title"));
    heading->setAccessibleName(title);
    column->addWidget(heading);
    auto* sub = text(subtitle, TextStyle::callout, box, QFont::Normal, true);
    sub->setObjectName(QStringLiteral("subtitle"));
    sub->setWordWrap(true);
    column->addWidget(sub);
    return box;
}

QWidget* ScreenPage::emptyState(const EmptyState& state, QWidget* parent)
{
    auto* card = new GlassSurface(GlassSurface::Shape::rounded, 20, parent);
    card->setObjectName(QStringLiteral("emptyState"));
    card->setAccessibleName(state.title);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(16);
    column->addWidget(symbol(state.symbol, state.tint, TextStyle::body, card, 44), 0, Qt::AlignHCenter);
    auto* title = text(state.title, state.titleStyle, card, state.titleWeight);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    if (!state.message.isEmpty()) {
        auto* message = text(state.message, TextStyle::callout, card, QFont::Normal, true);
        message->setObjectName(QStringLiteral("emptyMessage"));
        message->setWordWrap(true);
        message->setAlignment(state.messageAlignment);
        // The card's full width, so that the text wraps (if at all) to the card and not to itself.
        column->addWidget(message);
    }
    return card;
}

void ScreenPage::dropContent(QLayout* slot, QWidget*& content)
{
    if (!content)
        return;
    slot->removeWidget(content);
    content->hide();
    content->deleteLater();
    content = nullptr;
}
