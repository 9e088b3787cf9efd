/*
 * Builds the parts the cards share: a glass-styled button, a rounded glass surface padded around a
 * piece of content, and a red warning row that states why a scan went wrong. Each returns a new
 * widget. box() gives its surface no parent, so it belongs to whatever layout or widget takes it
 * in.
 */
#include "CardParts.h"

#include "Labels.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace CardParts {

QPushButton* button(const QString& text, const QString& symbol, bool prominent, QWidget* parent)
{
    // "&" stands for itself, not for a shortcut mark.
    auto* b = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    if (!symbol.isEmpty())
        b->setIcon(Symbols::icon(symbol, prominent ? QColor(Qt::white) : QColor()));
    // The name is the text as given, without the doubled ampersands, so a reader speaks it as
    // written.
    b->setAccessibleName(text);
    if (prominent)
        Glass::glassProminentButton(b);
    else
        Glass::glassButton(b);
    return b;
}

QWidget* box(QWidget* content, qreal radius, int padding, const std::optional<QColor>& tint)
{
    // The surface has no parent until the caller places it.
    auto* surface = new GlassSurface(GlassSurface::Shape::rounded, radius);
    surface->setTint(tint);
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* v = new QVBoxLayout(surface);
    v->setContentsMargins(padding, padding, padding, padding);
    v->addWidget(content);
    return surface;
}

QWidget* scanProblem(const QString& reason, QWidget* parent)
{
    auto* why = new QWidget(parent);
    auto* row = new QHBoxLayout(why);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The triangle is as tall as one caption line and aligned to the top, so it stays beside the
    // first line when the reason wraps.
    const int side = QFontMetrics(Appearance::font(Appearance::TextStyle::caption)).height();
    row->addWidget(Labels::symbol(QStringLiteral("exclamationmark.triangle"), GlassTheme::red(), side, why), 0,
                   Qt::AlignTop);
    QLabel* text = Labels::wrapping(reason.trimmed(), Appearance::TextStyle::caption, QFont::Medium, false, why);
    text->setObjectName(QStringLiteral("scanProblem"));
    Labels::paint(text, GlassTheme::red());
    // Stretch 1 gives the text all the width the symbol leaves.
    row->addWidget(text, 1);
    return why;
}

} // namespace CardParts
