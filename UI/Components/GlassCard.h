#pragma once

#include "Theme/Glass.h"

// A padded, full-width card on the glass surface (20-point corners), optionally tinted with the
// accent at 18 %. The content goes into layout() (a vertical box with 16 points of padding) or is
// given at construction.
class GlassCard : public GlassSurface {
    Q_OBJECT

public:
    static constexpr int padding = 16;
    static constexpr qreal cornerRadius = 20;
    static constexpr double tintOpacity = Glass::cardTintOpacity;

    explicit GlassCard(bool tinted, QWidget* content = nullptr, QWidget* parent = nullptr);
    bool tinted() const { return m_tinted; }

private:
    bool m_tinted;
};

// A caption (with an optional symbol in `tint`) above a large figure, on an untinted card.
class StatTile : public GlassCard {
    Q_OBJECT

public:
    StatTile(const QString& title, const QString& value, const QString& systemImage = {}, const QColor& tint = {},
             QWidget* parent = nullptr);
};
