/*
 * Paints the pills for statuses, alignment statuses and confidences. GlassPill draws a capsule
 * through Glass::paintSurface, tinted with its colour at the pill tint opacity, then an optional
 * symbol and the text in a readable ink. Its size comes from font metrics with the same padding
 * and gap the painting uses. The subclasses only pick text, symbol and colour from GlassTheme,
 * with StatusPill adding its display rules.
 */
#include "Pills.h"

#include "Appearance.h"
#include "Contrast.h"
#include "Glass.h"
#include "GlassTheme.h"
#include "Symbols.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Pixels between symbol and text; sizeHint and paintEvent both add it, so the measured width
// matches what is painted.
constexpr int iconGap = 4;

QFont pillFont(bool semibold)
{
    return Appearance::font(Appearance::TextStyle::caption, semibold ? QFont::DemiBold : QFont::Medium, semibold);
}

} // namespace

GlassPill::GlassPill(const QString& text, const QString& symbol, const std::optional<QColor>& color, bool semibold,
                     QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_symbol(symbol)
    , m_color(color)
    , m_semibold(semibold)
{
    setFont(pillFont(semibold));
    // Fixed both ways: the pill keeps exactly its size hint and never stretches in a layout.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void GlassPill::setReason(const QString& reason)
{
    setToolTip(reason);
    // With text "Error" and reason "timeout" the accessible name reads "Error: timeout".
    setAccessibleName(reason.isEmpty() ? m_text : m_text + QStringLiteral(": ") + reason);
}

QSize GlassPill::sizeHint() const
{
    // Example: text 40 px wide, font height 16, with a symbol: 40 + 16 + 4 = 60, plus 24 of
    // padding gives 84 wide; height 16 + 12 = 28.
    const QFontMetrics fm(font());
    int w = fm.horizontalAdvance(m_text);
    if (!m_symbol.isEmpty())
        w += fm.height() + iconGap;
    return {w + 2 * Glass::pillPaddingX, fm.height() + 2 * Glass::pillPaddingY};
}

void GlassPill::changeEvent(QEvent* event)
{
    // Either change is followed by updateGeometry so that layouts ask for sizeHint again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

QColor GlassPill::ink() const
{
    // The status colour on its own 25 % wash is too faint to read on white: text takes the
    // nearest shade of it that reads on the pill as painted, on whatever the pill stands on (a
    // card, a tinted card, the window).
    return m_color ? Appearance::pillText(palette(), *m_color, Glass::pillTintOpacity)
                   : palette().color(QPalette::WindowText);
}

void GlassPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Inset by half a pixel so the outline, stroked along the shape's edge, stays inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // An uncoloured pill passes no tint, so only the veil and outline are painted.
    Glass::paintSurface(p, Glass::capsule(r), Glass::withOpacity(m_color, Glass::pillTintOpacity), palette());

    const QColor ink = this->ink();
    const QFontMetrics fm(font());
    int x = Glass::pillPaddingX;
    if (!m_symbol.isEmpty()) {
        // The symbol is a square as tall as the font, vertically centred, and moves the text right
        // by the same amount sizeHint counted.
        const int side = fm.height();
        Symbols::icon(m_symbol, ink).paint(&p, QRect(x, (height() - side) / 2, side, side));
        x += side + iconGap;
    }
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

namespace {

bool unpushedSynced(RepoStatus status, bool lacksUpstream)
{
    return status == RepoStatus::synced && lacksUpstream;
}

} // namespace

QString StatusPill::chipText(RepoStatus status, bool lacksUpstream)
{
    return unpushedSynced(status, lacksUpstream) ? QCoreApplication::translate("StatusPill", "No upstream")
                                                 : GlassTheme::label(status);
}

StatusPill::StatusPill(RepoStatus status, QWidget* parent)
    : StatusPill(status, false, parent)
{
}

// One test picks text, symbol and colour together, so the no-upstream chip shows the alignment
// theme's noUpstream symbol and colour, never a mix.
StatusPill::StatusPill(RepoStatus status, bool lacksUpstream, QWidget* parent)
    : GlassPill(chipText(status, lacksUpstream),
                unpushedSynced(status, lacksUpstream) ? GlassTheme::syncSymbol(SyncStateStatus::noUpstream)
                                                      : GlassTheme::symbol(status),
                unpushedSynced(status, lacksUpstream) ? GlassTheme::syncStatus(SyncStateStatus::noUpstream)
                                                      : GlassTheme::status(status),
                false, parent)
{
}

// Every synced is removed when noRemote is present, keeping order: {synced, noRemote} becomes
// {noRemote}, while {synced, needsPush} comes back unchanged.
std::vector<RepoStatus> StatusPill::shown(const std::vector<RepoStatus>& statuses)
{
    std::vector<RepoStatus> out = statuses;
    if (std::find(out.begin(), out.end(), RepoStatus::noRemote) != out.end())
        std::erase(out, RepoStatus::synced);
    return out;
}

SyncStatusPill::SyncStatusPill(SyncStateStatus status, QWidget* parent)
    : GlassPill(GlassTheme::syncLabel(status), GlassTheme::syncSymbol(status), GlassTheme::syncStatus(status), false,
                parent)
{
}

int ConfidencePill::clamped(int value)
{
    return std::max(std::min(value, 100), 0);
}

// Text and colour both use the clamped value, so 130 reads "100%" in green and -5 reads "0%" in
// grey.
ConfidencePill::ConfidencePill(int value, QWidget* parent)
    : GlassPill(QCoreApplication::translate("ConfidencePill", "%1%").arg(clamped(value)), QString(),
                GlassTheme::confidence(clamped(value)), true, parent)
{
}

// The layout takes the content with zero margins; m_spacing is only stored for spacing() and does
// not reach the layout.
GlassGroup::GlassGroup(qreal spacing, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_spacing(spacing)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}
