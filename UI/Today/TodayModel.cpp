/*
 * Holds and reloads the Today dashboard state. Setters store a value and emit their own signal
 * only when it changes. load puts the dates in order, picks the last day by range mode and
 * requests a summary from the environment, tagging the request with a generation number so that
 * only the newest answer is stored. The edit, shift and reset methods are what the controls call:
 * they set dates or mode, then always load. The list and text methods derive what is shown from
 * the stored summary and filter without reloading.
 */
#include "TodayModel.h"

#include "Environment/AppEnvironment.h"
#include "UI/Components/FigureNotes.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

// Starts on today's local midnight with start and end equal, range mode off, no summary and no
// filter.
TodayModel::TodayModel(AppEnvironment& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
    , m_startDate(startOfDay(env.now()))
    , m_endDate(m_startDate)
{
}

QDateTime TodayModel::startOfDay(const QDateTime& date)
{
    // Converting to local time first makes a UTC instant late in the evening land on the local
    // calendar day; the result is that day's first local moment.
    return date.toLocalTime().date().startOfDay(Qt::LocalTime);
}

bool TodayModel::sameDay(const QDateTime& a, const QDateTime& b)
{
    // Compares local calendar days and ignores the time of day: 23:59 on one day and 00:01 on the
    // next are different days.
    return a.toLocalTime().date() == b.toLocalTime().date();
}

void TodayModel::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged(loading);
}

void TodayModel::setStartDate(const QDateTime& date)
{
    if (m_startDate == date)
        return;
    m_startDate = date;
    Q_EMIT startDateChanged();
}

void TodayModel::setEndDate(const QDateTime& date)
{
    if (m_endDate == date)
        return;
    m_endDate = date;
    Q_EMIT endDateChanged();
}

void TodayModel::setRangeMode(bool on)
{
    if (m_rangeMode == on)
        return;
    m_rangeMode = on;
    Q_EMIT rangeModeChanged(on);
}

void TodayModel::setFilter(const std::optional<StatFilter>& filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    Q_EMIT filterChanged();
}

void TodayModel::load()
{
    setIsLoading(true);
    // Dates picked out of order are swapped so the request always runs from the earlier day to the
    // later one: start on the 12th and end on the 10th become start 10th, end 12th, and each
    // setter emits its own change.
    if (m_endDate < m_startDate) {
        const QDateTime earlier = m_endDate;
        setEndDate(m_startDate);
        setStartDate(earlier);
    }
    // Outside range mode the end date is ignored and the request covers the start day only.
    const QDateTime last = m_rangeMode ? m_endDate : m_startDate;
    // Each load raises the counter; a callback whose captured number is no longer current returns
    // without storing anything.
    const quint64 generation = ++m_generation;
    // The answer of a load that a newer one has overtaken belongs to dates no longer shown.
    QPointer<TodayModel> self(this);
    m_env.summary(m_startDate, last, [self, generation](TodaySummary summary) {
        if (!self || generation != self->m_generation)
            return;
        self->m_summary = std::move(summary);
        Q_EMIT self->summaryChanged();
        // Only the newest answer clears the loading state; answers that were overtaken leave it
        // set.
        self->setIsLoading(false);
    });
}

void TodayModel::shiftDay(int days)
{
    const QDateTime moved = m_startDate.addDays(days);
    // QDateTime::addDays yields an invalid value when the result is out of range; the start then
    // stays where it was, and the load still runs.
    const QDateTime start = moved.isValid() ? moved : m_startDate;
    setStartDate(start);
    // In day mode the end follows the start, so the two stay on the same day.
    if (!m_rangeMode)
        setEndDate(start);
    load();
}

void TodayModel::resetToday()
{
    const QDateTime today = startOfDay(m_env.now());
    setStartDate(today);
    setEndDate(today);
    // Range mode is switched off after the dates are set, so the controls synced on its signal
    // already see equal dates.
    setRangeMode(false);
    load();
}

void TodayModel::toggleFilter(StatFilter filter)
{
    // Pressing the filter that is already active clears it; any other filter replaces it. This
    // emits filterChanged but never reloads.
    setFilter(m_filter == filter ? std::nullopt : std::optional(filter));
}

void TodayModel::editStart(const QDateTime& date)
{
    setStartDate(date);
    if (!m_rangeMode)
        setEndDate(date);
    load();
}

void TodayModel::editEnd(const QDateTime& date)
{
    setEndDate(date);
    load();
}

void TodayModel::editRange(bool on)
{
    setRangeMode(on);
    if (!on)
        setEndDate(m_startDate);
    load();
}

bool TodayModel::passes(const RepoTodayLine& line, StatFilter filter)
{
    switch (filter) {
    case StatFilter::active:
        // Every filter passes at a threshold of one on the line's own counts; active needs at
        // least one commit or one estimated second of work.
        return line.commitsToday >= 1 || line.estimatedSeconds >= 1;
    case StatFilter::needsPush:
        return line.ahead >= 1;
    case StatFilter::needsCommit: {
        const GitFileCounts& f = line.files;
        // Any single file in any of the five states is enough: 0 modified, 0 staged, 2 untracked,
        // 0 deleted and 0 renamed give 2 and pass.
        return f.modified + f.staged + f.untracked + f.deleted + f.renamed >= 1;
    }
    case StatFilter::behind:
        return line.behind >= 1;
    }
    // Reached only for a value that is none of the four enumerators.
    return false;
}

QString TodayModel::title(StatFilter filter)
{
    switch (filter) {
    case StatFilter::active:
        return QStringLiteral("Active Projects");
    case StatFilter::needsPush:
        return QStringLiteral("Needs Push");
    case StatFilter::needsCommit:
        return QStringLiteral("Needs Commit");
    case StatFilter::behind:
        return QStringLiteral("Behind");
    }
    return {};
}

QString TodayModel::note(StatFilter filter)
{
    switch (filter) {
    case StatFilter::active:
        return FigureNotes::repositoriesWith(RepoStatus::activeToday);
    case StatFilter::needsPush:
        return FigureNotes::repositoriesWith(RepoStatus::needsPush);
    case StatFilter::needsCommit:
        return FigureNotes::repositoriesWith(RepoStatus::needsCommit);
    case StatFilter::behind:
        return FigureNotes::repositoriesWith(RepoStatus::behindRemote);
    }
    return {};
}

std::vector<RepoTodayLine> TodayModel::filteredLines() const
{
    if (!m_summary)
        return {};
    if (!m_filter)
        return m_summary->lines;
    // A tile counts every tracked repository by its working tree, listed in the window or not:
    // pressing it lists those same repositories.
    std::vector<RepoTodayLine> out;
    // The window's lines are searched before the waiting ones, so matches from the window come
    // first in the result.
    for (const std::vector<RepoTodayLine>* list : {&m_summary->lines, &m_summary->waiting})
        std::copy_if(list->begin(), list->end(), std::back_inserter(out),
                     [f = *m_filter](const RepoTodayLine& l) { return passes(l, f); });
    return out;
}

std::vector<RepoTodayLine> TodayModel::workedLines() const
{
    std::vector<RepoTodayLine> out = filteredLines();
    // Under a filter the first list holds every filtered line; the split into worked and not
    // worked applies only without a filter.
    if (m_filter)
        return out;
    std::erase_if(out, [](const RepoTodayLine& l) { return !l.workedInWindow; });
    return out;
}

std::vector<RepoTodayLine> TodayModel::uncommittedLines() const
{
    if (m_filter)
        return {}; // listed under the filter's title with the rest
    std::vector<RepoTodayLine> out = filteredLines();
    // Without a filter this keeps the summary lines not worked in the window, the exact complement
    // of workedLines.
    std::erase_if(out, [](const RepoTodayLine& l) { return l.workedInWindow; });
    return out;
}

bool TodayModel::isRange() const
{
    // Range mode over a single day counts as a single day: a range from the 10th to the 10th is
    // not a range.
    return m_rangeMode && !sameDay(m_startDate, m_endDate);
}

bool TodayModel::isToday() const
{
    // Today means a single day that is also the current local day.
    return !isRange() && sameDay(m_startDate, m_env.now());
}

QString TodayModel::summaryLine() const
{
    return summaryLine(m_summary, isToday());
}

QString TodayModel::summaryLine(const std::optional<TodaySummary>& summary, bool isToday)
{
    if (!summary)
        return QStringLiteral("Loading…");
    const qint64 projects = summary->activeProjects;
    const qint64 commits = summary->totalCommits;
    // Both counts zero give the empty-day or empty-range text; otherwise singular or plural nouns
    // follow each number, so 1 project and 3 commits read "You worked on 1 project, 3 commits."
    if (projects == 0 && commits == 0)
        return isToday ? tr("No activity recorded today.") : tr("No activity in the selected range.");
    return tr("You worked on %1 %2, %3 %4.")
        .arg(projects)
        .arg(projects == 1 ? QStringLiteral("project") : QStringLiteral("projects"))
        .arg(commits)
        .arg(commits == 1 ? QStringLiteral("commit") : QStringLiteral("commits"));
}

QString TodayModel::title() const
{
    if (isToday())
        return tr("Today — %1")
            .arg(QLocale::system().toString(m_env.now().toLocalTime().date(), QStringLiteral("dddd, MMMM d")));
    // On any day other than today, the date text is the summary's dateKey, which stays empty until
    // a summary has arrived.
    return tr("Dashboard — %1").arg(m_summary ? m_summary->dateKey : QString());
}
