/*
 * Builds a rounded glass card and a stat tile on top of it. GlassCard sets the surface, an
 * optional accent tint and a padded vertical box anchored top-left. StatTile reuses that same box
 * to stack a caption row above a large value.
 */
#include "GlassCard.h"

#include "Theme/Appearance.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Appearance::TextStyle;

GlassCard::GlassCard(bool tinted, QWidget* content, QWidget* parent)
    : GlassSurface(Shape::rounded, cornerRadius, parent)
    , m_tinted(tinted)
{
    // Only a tinted card gets a wash; an untinted one keeps the surface's plain fill.
    if (tinted)
        setTint(Glass::withOpacity(GlassTheme::accent(), tintOpacity));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(padding, padding, padding, padding);
    box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (content)
        box->addWidget(content);
}

StatTile::StatTile(const QString& title, const QString& value, const QString& systemImage, const QColor& tint,
                   QWidget* parent)
    : GlassCard(false, nullptr, parent)
{
    // The cast holds because the GlassCard constructor always installs a QVBoxLayout, and a null
    // content leaves that box empty.
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->setSpacing(8);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(6);
    if (!systemImage.isEmpty()) {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("statIcon"));
        // The icon is as tall as one caption line, so the symbol matches the caption text beside
        // it.
        const int side = QFontMetrics(Appearance::font(TextStyle::caption)).height();
        icon->setPixmap(Symbols::icon(systemImage, tint).pixmap(side, side));
        caption->addWidget(icon);
    }
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setFont(Appearance::font(TextStyle::caption));
    Appearance::markSecondary(titleLabel);
    caption->addWidget(titleLabel);
    caption->addStretch(1);
    box->addLayout(caption);
    auto* valueLabel = new QLabel(value, this);
    valueLabel->setObjectName(QStringLiteral("statValue"));
    valueLabel->setFont(Appearance::font(TextStyle::title2, QFont::DemiBold, true));
    box->addWidget(valueLabel);
    // Screen readers get both parts at once, e.g. title "Repos" and value "12" read as "Repos:
    // 12".
    setAccessibleName(title + QStringLiteral(": ") + value);
}
