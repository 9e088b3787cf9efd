/*
 * Builds the Calendar screen as three cards in a ScreenPage column: projects ranked by recent
 * activity with a period picker, the activity heat map, and the selected day's detail. The widget
 * only draws. User actions go to CalendarModel through setPeriod and selectDay, and model signals
 * call renderPeriodRows, renderHeatmap and renderDetail, each of which empties its holder layout
 * and rebuilds it from the model's current state. Loading starts when the screen is shown, and the
 * constructor draws once so that every card has its initial state before any data arrives.
 */
#include "CalendarScreen.h"

#include "Environment/AppEnvironment.h"
#include "HeatmapGrid.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"
#include "Theme/Symbols.h"
#include "UI/Components/BranchText.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/DurationText.h"
#include "UI/Components/FigureNotes.h"
#include "UI/Components/FlowRow.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/RelativeTime.h"
#include "UI/Components/RepoActionsMenu.h"
#include "UI/Components/ScreenPage.h"
#include "UI/Components/SegmentedPicker.h"
#include "Util/Plural.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

QVBoxLayout* replaceContent(QWidget* holder)
{
    // The cast relies on the holder having been made by holder() or card(), both of which give it
    // a QVBoxLayout; the old content is cleared so the caller refills the same layout.
    auto* box = static_cast<QVBoxLayout*>(holder->layout());
    ScreenPage::clear(box);
    return box;
}

QWidget* holder(QWidget* parent, int spacing)
{
    // Zero margins, so nested holders add no padding of their own; only the spacing between
    // children is set.
    auto* w = new QWidget(parent);
    auto* box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return w;
}

} // namespace

CalendarScreen::CalendarScreen(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_model(env)
{
    setObjectName(QStringLiteral("screen-calendar"));
    setAccessibleName(tr("Calendar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The column is 900 wide overall once the page's padding is taken off both sides.
    m_frame = new ScreenPage(900 - 2 * ScreenPage::padding, 24, this);
    outer->addWidget(m_frame);
    QVBoxLayout* column = m_frame->column();

    // Period card.
    QWidget* period = card(QStringLiteral("periodCard"));
    auto* periodBox = static_cast<QVBoxLayout*>(period->layout());
    auto* header = new QHBoxLayout;
    header->addWidget(Labels::heading(QStringLiteral("clock.arrow.circlepath"), tr("Projects by recent activity"),
                                      TextStyle::headline, period));
    header->addStretch(1);
    m_periods = new SegmentedPicker(period);
    m_periods->setAccessibleName(tr("Period"));
    // One segment per period, keyed by the enum's int value; the handler casts the chosen id back
    // to CalendarPeriod, so the two must stay in step.
    for (CalendarPeriod p : allCases<CalendarPeriod>())
        m_periods->addSegment(int(p), CalendarPeriods::title(p), p == m_model.period());
    connect(m_periods, &SegmentedPicker::chosen, this,
            [this](int id) { m_model.setPeriod(static_cast<CalendarPeriod>(id)); });
    header->addWidget(m_periods);
    periodBox->addLayout(header);
    m_periodRows = holder(period, 8);
    periodBox->addWidget(m_periodRows);
    column->addWidget(period);

    // Heat-map card.
    QWidget* heat = card(QStringLiteral("heatmapCard"));
    auto* heatBox = static_cast<QVBoxLayout*>(heat->layout());
    auto* heatHeader = new QHBoxLayout;
    heatHeader->addWidget(Labels::heading(QStringLiteral("calendar"), tr("Activity"), TextStyle::headline, heat));
    heatHeader->addStretch(1);
    m_heatmapBusy = new BusyIndicator(14, heat);
    m_heatmapBusy->setAccessibleName(tr("Loading"));
    heatHeader->addWidget(m_heatmapBusy);
    heatBox->addLayout(heatHeader);
    // The empty state and the grid share this card, and renderHeatmap decides which of them shows.
    m_emptyState = holder(heat, 8);
    m_emptyState->setObjectName(QStringLiteral("calendarEmpty"));
    m_emptyState->layout()->setContentsMargins(16, 16, 16, 16);
    auto* icon = new QLabel(m_emptyState);
    icon->setPixmap(Symbols::icon(QStringLiteral("calendar.badge.clock"), GlassTheme::accent()).pixmap(32, 32));
    m_emptyState->layout()->addWidget(icon);
    m_emptyState->layout()->setAlignment(icon, Qt::AlignHCenter);
    auto* note = Labels::text(tr("No activity recorded yet. Scans build your history over time."), TextStyle::callout,
                              QFont::Normal, true, m_emptyState);
    note->setAlignment(Qt::AlignHCenter);
    note->setWordWrap(true);
    m_emptyState->layout()->addWidget(note);
    heatBox->addWidget(m_emptyState);
    // Starts with no days and no selection; renderHeatmap hands it the model's days.
    m_heatmap = new HeatmapGrid({}, std::nullopt, 16, 4, heat);
    connect(m_heatmap, &HeatmapGrid::daySelected, this, [this](const DayBreakdown& day) { m_model.selectDay(day); });
    heatBox->addWidget(m_heatmap, 0, Qt::AlignLeft);
    column->addWidget(heat);

    // Day detail.
    m_detail = card(QStringLiteral("dayDetail"));
    column->addWidget(m_detail);
    column->addStretch(1);

    // A ranking or period change redraws only the ranking card.
    connect(&m_model, &CalendarModel::rankingChanged, this, &CalendarScreen::renderPeriodRows);
    connect(&m_model, &CalendarModel::periodChanged, this, &CalendarScreen::renderPeriodRows);
    // Days and the selected key drive both the grid's highlight and the detail card, so either
    // change redraws both.
    for (auto signal : {&CalendarModel::daysChanged, &CalendarModel::selectedKeyChanged})
        connect(&m_model, signal, this, [this] {
            renderHeatmap();
            renderDetail();
        });
    // A change in loading only toggles the spinner and the empty state.
    connect(&m_model, &CalendarModel::isLoadingChanged, this, &CalendarScreen::renderHeatmap);
    connect(&m_model, &CalendarModel::selectedActivitiesChanged, this, &CalendarScreen::renderDetail);
    // The detail takes repository names and paths from the configuration, so a configuration
    // change redraws it.
    connect(&env, &AppEnvironment::configChanged, this, &CalendarScreen::renderDetail);
    renderPeriodRows();
    renderHeatmap();
    renderDetail();
}

QAbstractButton* CalendarScreen::periodButton(CalendarPeriod period) const
{
    return m_periods->segment(int(period));
}

void CalendarScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restored window; only shows the
    // application itself causes start a load.
    if (!event->spontaneous())
        m_model.load();
}

QWidget* CalendarScreen::card(const QString& objectName)
{
    // Cards are parented to the page's column widget, but the caller still has to add each one to
    // the column layout.
    auto* c = new GlassCard(false, nullptr, m_frame->columnWidget());
    c->setObjectName(objectName);
    static_cast<QVBoxLayout*>(c->layout())->setSpacing(16);
    return c;
}

void CalendarScreen::renderPeriodRows()
{
    // The picker is synced from the model, so a period set elsewhere also shows as chosen.
    m_periods->setChosen(int(m_model.period()));
    QVBoxLayout* box = replaceContent(m_periodRows);
    const std::vector<ActivityRow> rows = m_model.periodRows();
    if (rows.empty()) {
        auto* none = Labels::text(tr("No activity in “%1”.").arg(CalendarPeriods::title(m_model.period())),
                                  TextStyle::callout, QFont::Normal, true, m_periodRows);
        none->setObjectName(QStringLiteral("noPeriodActivity"));
        box->addWidget(none);
        return;
    }
    // At most maxPeriodRows rows are drawn; the rest of the filtered ranking is left out with no
    // note.
    const std::size_t shown = std::min<std::size_t>(rows.size(), maxPeriodRows);
    for (std::size_t i = 0; i < shown; ++i)
        box->addWidget(periodRow(rows[i], m_periodRows));
}

QWidget* CalendarScreen::periodRow(const ActivityRow& r, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("periodRow"));
    row->setAccessibleName(r.name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(16);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(Labels::elided(r.name, TextStyle::subheadline, QFont::Medium, Qt::ElideRight, row));
    // The branch as every screen names it, a rebase or merge under way included.
    auto* branch = Labels::withSymbol(QStringLiteral("arrow.triangle.branch"), BranchText::of(r.branch, r.localPath),
                                      TextStyle::caption2, std::nullopt, QFont::Normal, row, 4, Qt::ElideRight);
    branch->setObjectName(QStringLiteral("branch"));
    names->addWidget(branch);
    line->addLayout(names, 1);
    line->addSpacing(8);
    // The today count shows only from one commit up.
    if (r.commitsToday >= 1) {
        auto* today = Labels::text(tr("%1 today").arg(r.commitsToday), TextStyle::caption, QFont::Normal, false, row);
        today->setObjectName(QStringLiteral("today"));
        Labels::paint(today, GlassTheme::accent());
        line->addWidget(today);
    }
    if (r.lastActivityAt) {
        auto* when =
            Labels::text(RelativeTime::monthDayTime(*r.lastActivityAt), TextStyle::caption2, QFont::Normal, true, row);
        when->setObjectName(QStringLiteral("lastActivity"));
        // Not the last commit Today shows: a file changed since counts here.
        when->setAccessibleName(tr("Last activity: %1").arg(when->text()));
        FigureNotes::explain(when, FigureNotes::lastActivityTime());
        line->addWidget(when);
    }
    // Each row gets its own actions menu, built from the ranking row's path, branch and remote
    // flag.
    line->addWidget(new RepoActionsMenu({.path = r.localPath,
                                         .name = r.name,
                                         .branch = r.branch,
                                         .hasRemote = r.hasRemote,
                                         .accountOwner = std::nullopt},
                                        {}, row));
    return row;
}

void CalendarScreen::renderHeatmap()
{
    const bool loading = m_model.isLoading();
    m_heatmapBusy->setVisible(loading);
    // The empty state shows only when loading is over and no days came back; while loading, the
    // grid stays visible next to the spinner.
    const bool empty = m_model.days().empty() && !loading;
    m_emptyState->setVisible(empty);
    m_heatmap->setVisible(!empty);
    // The grid is updated even while hidden, so it is current when it shows again.
    m_heatmap->setDays(m_model.days(), m_model.selectedKey());
}

QWidget* CalendarScreen::metric(const QString& title, const QString& value, const QString& symbol, QWidget* parent)
{
    auto* m = holder(parent, 2);
    m->layout()->addWidget(Labels::withSymbol(symbol, title, TextStyle::caption, std::nullopt, QFont::Normal, m));
    auto* number = Labels::text(value, TextStyle::title3, QFont::DemiBold, false, m);
    number->setObjectName(QStringLiteral("value"));
    m->layout()->addWidget(number);
    // The accessible name joins title and value, as in "Commits: 12", so a screen reader reads
    // them together.
    m->setAccessibleName(title + QStringLiteral(": ") + value);
    return m;
}

void CalendarScreen::renderDetail()
{
    QVBoxLayout* box = replaceContent(m_detail);
    const std::optional<DayBreakdown> day = m_model.selectedDay();
    // The card is hidden, not removed, when no day is selected or the selected key is not among
    // the days.
    m_detail->setVisible(day.has_value());
    if (!day)
        return;
    auto* header = Labels::heading(QStringLiteral("clock"), day->weekday + QStringLiteral(" · ") + day->dateKey,
                                   TextStyle::headline, m_detail);
    header->setObjectName(QStringLiteral("detailHeader"));
    box->addWidget(header);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(24);
    metrics->addWidget(metric(tr("Repos"), QString::number(day->projectCount), QStringLiteral("folder"), m_detail));
    metrics->addWidget(metric(tr("Commits"), QString::number(day->commitCount),
                              QStringLiteral("circle.and.line.horizontal"), m_detail));
    metrics->addWidget(metric(tr("Time"), DurationText::compact(day->seconds), QStringLiteral("timer"), m_detail));
    metrics->addStretch(1);
    box->addLayout(metrics);
    const std::vector<DayActivity>& activities = m_model.selectedActivities();
    if (activities.empty()) {
        auto* none =
            Labels::text(tr("No tracked activity on this day."), TextStyle::callout, QFont::Normal, true, m_detail);
        none->setObjectName(QStringLiteral("noDayActivity"));
        box->addWidget(none);
        return;
    }
    box->addWidget(Labels::divider(0.3, m_detail));
    // A busy day has a row for each of hundreds of repositories: they are made as they scroll
    // into view, so the rest of the screen is drawn first.
    constexpr int rowsPerTurn = 8;
    auto* rows = new LazyColumn(box->spacing(), m_detail, rowsPerTurn);
    rows->setRows(int(activities.size()),
                  [this, activities](int index) { return activityRow(activities[std::size_t(index)], nullptr); });
    box->addWidget(rows);
}

QWidget* CalendarScreen::activityRow(const DayActivity& a, QWidget* parent)
{
    const AppConfig& config = m_env.config();
    const QString name = CalendarModel::name(a.repoID, config);
    auto* entry = holder(parent, 8);
    entry->setObjectName(QStringLiteral("dayActivity"));
    entry->setAccessibleName(name);
    entry->layout()->setContentsMargins(0, 4, 0, 4);
    auto* first = new QHBoxLayout;
    first->addWidget(Labels::elided(name, TextStyle::subheadline, QFont::Medium, Qt::ElideRight, entry), 1);
    auto* commits = Labels::text(Plural::count(a.commitCount, tr("commit"), tr("commits")), TextStyle::caption,
                                 QFont::Normal, true, entry);
    commits->setObjectName(QStringLiteral("commits"));
    first->addWidget(commits);
    // The day's record carries no branch or remote, so the menu gets an empty branch and hasRemote
    // set to true.
    first->addWidget(new RepoActionsMenu({.path = CalendarModel::path(a.repoID, config),
                                          .name = name,
                                          .branch = QString(),
                                          .hasRemote = true,
                                          .accountOwner = std::nullopt},
                                         {}, entry));
    static_cast<QVBoxLayout*>(entry->layout())->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    // The time and file chips show only from one second and one file up; the pushed chip only when
    // the day's record says so.
    if (a.estimatedSeconds >= 1)
        second->addWidget(Labels::withSymbol(QStringLiteral("timer"), DurationText::compact(a.estimatedSeconds),
                                             TextStyle::caption, std::nullopt, QFont::Normal, entry));
    if (a.filesTouched >= 1)
        second->addWidget(Labels::withSymbol(QStringLiteral("doc"),
                                             Plural::count(a.filesTouched, tr("file"), tr("files")), TextStyle::caption,
                                             std::nullopt, QFont::Normal, entry));
    if (a.pushed)
        second->addWidget(Labels::withSymbol(QStringLiteral("arrow.up.circle.fill"), tr("pushed"), TextStyle::caption,
                                             GlassTheme::blue(), QFont::Normal, entry));
    second->addStretch(1);
    static_cast<QVBoxLayout*>(entry->layout())->addLayout(second);

    if (!a.statuses.isEmpty()) {
        // Pills wrap to the next line rather than past the card's edge.
        auto* pills = new QWidget(entry);
        auto* flow = new FlowRow(8, pills);
        std::vector<RepoStatus> statuses;
        // Status strings that are not a known RepoStatus raw value are skipped, and
        // StatusPill::shown then decides which of the rest are drawn.
        for (const QString& text : a.statuses)
            if (const std::optional<RepoStatus> status = fromRawValue<RepoStatus>(text))
                statuses.push_back(*status);
        for (RepoStatus status : StatusPill::shown(statuses))
            flow->addWidget(new StatusPill(status, m_model.lacksUpstream(a.repoID), pills));
        entry->layout()->addWidget(pills);
    }
    return entry;
}
