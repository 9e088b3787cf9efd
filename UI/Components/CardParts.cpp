#include "CardParts.h"

#include "Theme/Glass.h"
#include "Theme/Symbols.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace CardParts {

QPushButton* button(const QString& text, const QString& symbol, bool prominent, QWidget* parent)
{
    // "&" stands for itself, not for a shortcut mark.
    auto* b = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    if (!symbol.isEmpty())
        b->setIcon(Symbols::icon(symbol, prominent ? QColor(Qt::white) : QColor()));
    b->setAccessibleName(text);
    if (prominent)
        Glass::glassProminentButton(b);
    else
        Glass::glassButton(b);
    return b;
}

QWidget* box(QWidget* content, qreal radius, int padding, const std::optional<QColor>& tint)
{
    auto* surface = new GlassSurface(GlassSurface::Shape::rounded, radius);
    surface->setTint(tint);
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* v = new QVBoxLayout(surface);
    v->setContentsMargins(padding, padding, padding, padding);
    v->addWidget(content);
    return surface;
}

} // namespace CardParts
