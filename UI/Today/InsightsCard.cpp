#include "InsightsCard.h"

#include "Environment/AppEnvironment.h"
#include "Theme/GlassTheme.h"
#include "UI/Components/AdaptiveGrid.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/FigureNotes.h"
#include "UI/Components/Labels.h"
#include "UI/Components/ScreenPage.h"
#include "UI/Components/SegmentedPicker.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

// This order gives the segment order. Each segment's id is the enum value as an int.
constexpr InsightsPeriod periods[] = {InsightsPeriod::today, InsightsPeriod::month, InsightsPeriod::allTime};

// The worked projects split by whether they have a remote: green, a 2-point gap, then blue.
class InsightsRemoteBar : public QWidget {
public:
    InsightsRemoteBar(qint64 withRemote, qint64 localOnly, QWidget* parent)
        : QWidget(parent)
        , m_withRemote(withRemote)
        , m_localOnly(localOnly)
    {
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QPainterPath clip;
        // A corner radius of half the height makes the clip a pill shape.
        clip.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setClipPath(clip);
        // For example, width 200 with 3 remote and 1 local gives 150 of green, with blue starting
        // at 152.
        const double green = InsightsCard::remoteWidth(r.width(), m_withRemote, m_localOnly);
        p.fillRect(QRectF(r.left(), r.top(), green, r.height()), GlassTheme::green());
        // The gap follows the green segment even when that one has no width.
        const double blueLeft = r.left() + green + 2;
        p.fillRect(QRectF(blueLeft, r.top(), std::max(0.0, r.right() - blueLeft), r.height()), GlassTheme::blue());
    }

private:
    qint64 m_withRemote;
    qint64 m_localOnly;
};

QWidget* legend(const QColor& color, const QString& text, QWidget* parent)
{
    auto* entry = new QWidget(parent);
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* dot = new QLabel(entry);
    // Draws the legend dot: an 8-point circle in the given colour on a transparent pixmap.
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(0, 0, 8, 8));
    p.end();
    dot->setPixmap(pixmap);
    row->addWidget(dot);
    row->addWidget(Labels::text(text, TextStyle::caption2, QFont::Normal, true, entry));
    entry->setAccessibleName(text);
    return entry;
}

QWidget* insightTile(const QString& title, const QString& value, const QString& symbol, const QColor& tint,
                     QWidget* parent)
{
    auto* tile = new QWidget(parent);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(4);
    caption->addWidget(Labels::symbol(symbol, tint, TextStyle::caption2, tile));
    auto* titleLabel = Labels::text(title, TextStyle::caption2, QFont::Normal, true, tile);
    caption->addWidget(titleLabel);
    caption->addStretch(1);
    column->addLayout(caption);
    auto* valueLabel = Labels::text(value, TextStyle::title3, QFont::DemiBold, false, tile);
    valueLabel->setObjectName(QStringLiteral("value"));
    column->addWidget(valueLabel);
    // Read as a single phrase, for example "Commits: 12".
    tile->setAccessibleName(title + QStringLiteral(": ") + value);
    return tile;
}

} // namespace

InsightsCard::InsightsCard(AppEnvironment& env, QWidget* parent)
    : GlassCard(false, nullptr, parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("insightsCard"));
    setAccessibleName(tr("Quick activity overview"));
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->addWidget(Labels::heading(QStringLiteral("sparkles.rectangle.stack"), tr("Quick activity overview"),
                                      TextStyle::title3, this));
    header->addStretch(1);
    m_periods = new SegmentedPicker(this);
    m_periods->setAccessibleName(tr("Period"));
    for (InsightsPeriod p : periods)
        m_periods->addSegment(int(p), label(p), p == m_period);
    // The segment id goes back to the enum cast in the loop above.
    connect(m_periods, &SegmentedPicker::chosen, this, [this](int id) { setPeriod(static_cast<InsightsPeriod>(id)); });
    header->addWidget(m_periods);
    column->addLayout(header);

    m_body = new QWidget(this);
    auto* bodyBox = new QVBoxLayout(m_body);
    bodyBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body);
    render();
}

QAbstractButton* InsightsCard::periodButton(InsightsPeriod period) const
{
    return m_periods->segment(int(period));
}

void InsightsCard::setPeriod(InsightsPeriod period)
{
    // The picker is set before the equality check, so it matches even when the period is
    // unchanged. An unchanged period causes no reload.
    m_periods->setChosen(int(period));
    if (m_period == period)
        return;
    m_period = period;
    load();
}

void InsightsCard::showEvent(QShowEvent* event)
{
    // A spontaneous show comes from the window system. A show the program causes, such as
    // switching back to this page, reloads the figures.
    GlassCard::showEvent(event);
    if (!event->spontaneous())
        load();
}

void InsightsCard::load()
{
    // Only the answer for the period chosen last is shown: a slower answer for an earlier choice
    // would otherwise overwrite it.
    const quint64 generation = ++m_generation;
    // If the card is destroyed before the answer arrives, the QPointer becomes null and the
    // callback does nothing.
    QPointer<InsightsCard> self(this);
    m_env.insights(m_period, [self, generation](ActivityInsights insights) {
        if (!self || generation != self->m_generation)
            return;
        // m_insights is never cleared, so once the first answer has arrived the spinner does not
        // come back.
        self->m_insights = std::move(insights);
        self->render();
        Q_EMIT self->insightsChanged();
    });
}

QString InsightsCard::formatTime(qint64 seconds)
{
    // Negative input counts as 0. For example, 3725 seconds gives "1h 2m" and 59 gives "0m".
    const qint64 s = std::max<qint64>(seconds, 0);
    const qint64 minutes = s % 3600 / 60;
    if (s < 3600)
        return QString::number(minutes) + QLatin1Char('m');
    return QString::number(s / 3600) + QStringLiteral("h ") + QString::number(minutes) + QLatin1Char('m');
}

double InsightsCard::remoteWidth(double width, qint64 withRemote, qint64 localOnly)
{
    // The floor of 1 avoids dividing by zero. With no projects at all, the green segment has no
    // width.
    const qint64 total = std::max<qint64>(withRemote + localOnly, 1);
    // The clamp keeps green between 0 and the full width.
    return std::clamp(width * double(withRemote) / double(total), 0.0, width);
}

void InsightsCard::render()
{
    auto* box = static_cast<QVBoxLayout*>(m_body->layout());
    // Removes the previous spinner or figures before building the new ones.
    ScreenPage::clear(box);
    if (!m_insights) {
        auto* spinner = new BusyIndicator(16, m_body);
        spinner->setAccessibleName(tr("Loading"));
        box->addWidget(spinner, 0, Qt::AlignLeft);
        return;
    }
    const ActivityInsights& i = *m_insights;
    const QColor secondary = Appearance::secondary(palette());
    auto* grid = new QWidget(m_body);
    grid->setObjectName(QStringLiteral("insightsGrid"));
    auto* tiles = new AdaptiveGrid(120, 16, 8, grid);
    const auto number = [](qint64 n) { return QString::number(n); };
    // Each tile gets its FigureNotes explanation and goes into the grid in the order of the calls
    // below.
    const auto tile = [&](const QString& title, const QString& value, const QString& symbol, const QColor& tint,
                          const QString& note) {
        QWidget* t = insightTile(title, value, symbol, tint, grid);
        FigureNotes::explain(t, note);
        tiles->addWidget(t);
    };
    tile(tr("Projects worked"), number(i.projectsWorked), QStringLiteral("folder"), GlassTheme::accent(),
         FigureNotes::projectsWorked());
    tile(tr("With remote"), number(i.withRemote), QStringLiteral("cloud"), GlassTheme::green(),
         FigureNotes::workedWithRemote());
    tile(tr("Local only"), number(i.localOnly), QStringLiteral("internaldrive"), GlassTheme::blue(),
         FigureNotes::workedLocalOnly());
    tile(tr("Commits"), number(i.commits), QStringLiteral("checkmark.seal"), GlassTheme::accent(),
         FigureNotes::commitsWorked());
    tile(tr("Active branches"), number(i.branchesActive), QStringLiteral("arrow.triangle.branch"), secondary,
         FigureNotes::activeBranches());
    tile(tr("Not on remote"), number(i.unpushedCommits), QStringLiteral("arrow.up.circle"), GlassTheme::blue(),
         FigureNotes::notOnRemoteCommits());
    tile(tr("Time"), formatTime(i.estimatedSeconds), QStringLiteral("clock"), secondary, FigureNotes::timeWorked());
    box->addWidget(grid);

    auto* bar = new QWidget(m_body);
    auto* barBox = new QVBoxLayout(bar);
    barBox->setContentsMargins(0, 12, 0, 0);
    barBox->setSpacing(4);
    // The bar splits the same remote and local counts shown in two of the tiles above.
    auto* track = new InsightsRemoteBar(i.withRemote, i.localOnly, bar);
    track->setObjectName(QStringLiteral("remoteBar"));
    barBox->addWidget(track);
    auto* legends = new QHBoxLayout;
    legends->setSpacing(16);
    legends->addWidget(legend(GlassTheme::green(), tr("With remote: %1").arg(i.withRemote), bar));
    legends->addWidget(legend(GlassTheme::blue(), tr("Local only: %1").arg(i.localOnly), bar));
    legends->addStretch(1);
    barBox->addLayout(legends);
    box->addWidget(bar);
}
