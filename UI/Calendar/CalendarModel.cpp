/*
 * Keeps the Calendar screen's state and fetches it through AppEnvironment. load bumps a load
 * generation and asks for the heat-map days and the activity ranking in parallel. When both
 * current answers are in, it selects the latest day if none was chosen and loads that day's
 * detail. The detail load has its own generation: it fetches the day's activity per repository,
 * then the latest snapshots of those repositories to learn which lack an upstream, and only then
 * clears isLoading. The period functions, periodRows, name and path are pure helpers the screen
 * calls while drawing.
 */
#include "CalendarModel.h"

#include "Environment/AppEnvironment.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace CalendarPeriods {

QString title(CalendarPeriod period)
{
    switch (period) {
    case CalendarPeriod::today:
        return QStringLiteral("Today");
    case CalendarPeriod::week:
        return QStringLiteral("This week");
    case CalendarPeriod::month:
        return QStringLiteral("30 days");
    case CalendarPeriod::all:
        return QStringLiteral("All");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

std::optional<QDateTime> start(CalendarPeriod period, const QDateTime& now)
{
    // The date is taken in local time, so "today" follows the user's clock whatever zone now is
    // expressed in.
    const QDate today = now.toLocalTime().date();
    switch (period) {
    case CalendarPeriod::today:
        return today.startOfDay(Qt::LocalTime);
    case CalendarPeriod::week:
        // Six days back plus today makes seven: now on a Wednesday afternoon gives the previous
        // Thursday at local midnight.
        return today.addDays(-6).startOfDay(Qt::LocalTime);
    case CalendarPeriod::month:
        return today.addDays(-29).startOfDay(Qt::LocalTime);
    case CalendarPeriod::all:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace CalendarPeriods

CalendarModel::CalendarModel(AppEnvironment& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
}

void CalendarModel::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged(loading);
}

void CalendarModel::setSelectedKey(const std::optional<QString>& key)
{
    if (m_selectedKey == key)
        return;
    m_selectedKey = key;
    Q_EMIT selectedKeyChanged();
}

void CalendarModel::setPeriod(CalendarPeriod period)
{
    if (m_period == period)
        return;
    m_period = period;
    Q_EMIT periodChanged();
}

void CalendarModel::load()
{
    setIsLoading(true);
    // Each load makes every earlier one stale, and current() is checked before any answer touches
    // the model.
    const quint64 generation = ++m_loadGeneration;
    QPointer<CalendarModel> self(this);
    const auto current = [self, generation] { return self && generation == self->m_loadGeneration; };
    // The days and the ranking do not depend on each other: both are asked at once, so the ranking
    // is worked out while the days are drawn. The selected day's detail waits for both.
    const auto waiting = std::make_shared<int>(2);
    // The shared counter starts at the number of answers expected; each current answer decrements
    // it, and only the second runs the rest. A stale answer never decrements, so a superseded load
    // never reaches the detail.
    const auto arrived = [self, waiting] {
        if (--*waiting > 0)
            return;
        // back() is taken as the newest day; a day already selected stays selected, even if the
        // new days no longer contain it.
        if (!self->m_selectedKey && !self->m_days.empty())
            self->setSelectedKey(self->m_days.back().dateKey);
        self->loadSelectedDetail();
    };
    m_env.heatmap(m_daysBack, [self, current, arrived](std::vector<DayBreakdown> days) {
        if (!current())
            return;
        self->m_days = std::move(days);
        Q_EMIT self->daysChanged();
        arrived();
    });
    m_env.activityRanking([self, current, arrived](std::vector<ActivityRow> ranking) {
        if (!current())
            return;
        self->m_ranking = std::move(ranking);
        Q_EMIT self->rankingChanged();
        arrived();
    });
}

void CalendarModel::loadSelectedDetail()
{
    // Bumped before the early return too, so clearing the selection also cancels a detail read in
    // flight.
    const quint64 generation = ++m_detailGeneration;
    const auto finish = [this] {
        // Clears isLoading if it is set; with no day selected, loading ends here.
        if (m_isLoading)
            setIsLoading(false);
    };
    if (!m_selectedKey) {
        m_selectedActivities.clear();
        Q_EMIT selectedActivitiesChanged();
        finish();
        return;
    }
    // Only the detail of the day selected last is kept; a load in flight ends with it too.
    QPointer<CalendarModel> self(this);
    m_env.dayActivities(*m_selectedKey, [self, generation](std::vector<DayActivity> activities) {
        if (!self || generation != self->m_detailGeneration)
            return;
        // Most commits first; repositories with equal counts keep the order in which they arrived.
        std::stable_sort(activities.begin(), activities.end(),
                         [](const DayActivity& a, const DayActivity& b) { return a.commitCount > b.commitCount; });
        QStringList ids;
        for (const DayActivity& a : activities)
            ids << a.repoID;
        // A day's record keeps its statuses, not whether the branch has an upstream: the latest
        // scan says that, so that a never-pushed branch's chip does not read "Synced".
        self->m_env.latestSnapshots(
            ids, [self, generation, activities = std::move(activities)](QHash<QString, RepoSnapshot> latest) mutable {
                if (!self || generation != self->m_detailGeneration)
                    return;
                // The set is rebuilt from this answer alone; a repository missing from the
                // snapshot hash counts as having an upstream.
                self->m_withoutUpstream.clear();
                for (const RepoSnapshot& snapshot : std::as_const(latest))
                    if (snapshot.lacksUpstream())
                        self->m_withoutUpstream.insert(snapshot.repoID);
                self->m_selectedActivities = std::move(activities);
                Q_EMIT self->selectedActivitiesChanged();
                // On the normal path loading ends only here, after days, ranking and detail, so
                // the busy indicator covers the whole chain.
                self->setIsLoading(false);
            });
    });
}

void CalendarModel::selectDay(const DayBreakdown& day)
{
    setSelectedKey(day.dateKey);
    // The detail is reloaded even when the same day is clicked again, although setSelectedKey then
    // emits nothing.
    loadSelectedDetail();
}

std::optional<DayBreakdown> CalendarModel::selectedDay() const
{
    if (!m_selectedKey)
        return std::nullopt;
    const auto it = std::find_if(m_days.begin(), m_days.end(),
                                 [this](const DayBreakdown& d) { return d.dateKey == *m_selectedKey; });
    // A selected key that is not among the current days yields no day, and the screen then hides
    // the detail card.
    return it == m_days.end() ? std::nullopt : std::optional(*it);
}

std::vector<ActivityRow> CalendarModel::periodRows(const std::vector<ActivityRow>& ranking, CalendarPeriod period,
                                                   const QDateTime& now)
{
    const std::optional<QDateTime> start = CalendarPeriods::start(period, now);
    std::vector<ActivityRow> out;
    for (const ActivityRow& row : ranking) {
        // For all, every row with a last-activity date is kept. For today, a workedToday row is
        // kept even when its date is before midnight or missing. Otherwise the date must be on or
        // after start: with start at Thursday 00:00, a row last active Wednesday 23:59 is dropped.
        const bool keep = !start ? row.lastActivityAt.has_value()
                                 : (period == CalendarPeriod::today && row.workedToday) ||
                                       (row.lastActivityAt && *row.lastActivityAt >= *start);
        if (keep)
            out.push_back(row);
    }
    return out;
}

std::vector<ActivityRow> CalendarModel::periodRows() const
{
    return periodRows(m_ranking, m_period, m_env.now());
}

QString CalendarModel::name(const QString& repoID, const AppConfig& config)
{
    for (const RepoConfig& repo : config.repositories)
        if (repo.id == repoID)
            return repo.displayName ? *repo.displayName : repo.name;
    QString trimmed = repoID;
    // Trailing slashes are stripped but at least one character is kept: "/a/b/" becomes "/a/b",
    // and "///" becomes "/", which is returned as is.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QStringLiteral("/"))
        return trimmed;
    // lastIndexOf yields -1 when there is no slash, so "proj" comes back whole; "/a/b" gives "b".
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString CalendarModel::path(const QString& repoID, const AppConfig& config)
{
    for (const RepoConfig& repo : config.repositories)
        if (repo.id == repoID)
            return repo.localPath;
    // An id that is not configured is returned as the path itself.
    return repoID;
}
