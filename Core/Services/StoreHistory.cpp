// The local history: snapshots, commits, work sessions, day activity, journals and reminders.
// These operations change memory only; the next flush() writes them.

#include "Services/Store.h"
#include "Services/StoreInternal.h"

using namespace StoreInternal;

namespace {

// Replaces the record with the same id where it stands, or appends: list order is insertion order.
template <class R> void upsertIntoList(std::vector<R>& list, std::vector<R>&& records)
{
    for (R& record : records) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const R& r) { return r.id == record.id; });
        if (found != list.end())
            *found = std::move(record);
        else
            list.push_back(std::move(record));
    }
}

} // namespace

std::optional<RepoSnapshot> Store::latestSnapshot(const QString& repoID) const
{
    std::scoped_lock lock(m_mutex);
    const auto found = m_snapshots.constFind(repoID);
    if (found == m_snapshots.cend())
        return std::nullopt;
    return *found;
}

std::vector<RepoSnapshot> Store::allSnapshots() const
{
    std::scoped_lock lock(m_mutex);
    return valuesOf(m_snapshots);
}

void Store::upsertSnapshot(RepoSnapshot snapshot)
{
    std::scoped_lock lock(m_mutex);
    QString key = snapshot.repoID;
    m_snapshots.emplace(std::move(key), std::move(snapshot));
}

std::vector<CommitRecord> Store::commits(const QString& repoID, std::optional<qint64> limit) const
{
    std::vector<CommitRecord> out;
    {
        std::scoped_lock lock(m_mutex);
        out = valuesWhere(m_commitsByID, [&](const CommitRecord& c) { return c.repoID == repoID; });
    }
    sortNewestFirst(out, [](const CommitRecord& c) -> const QDateTime& { return c.committedAt; });
    out.resize(limited(limit, out.size()));
    return out;
}

std::vector<CommitRecord> Store::commitsBetween(const QDateTime& from, const QDateTime& to) const
{
    std::vector<CommitRecord> out;
    {
        std::scoped_lock lock(m_mutex);
        out = valuesWhere(m_commitsByID,
                          [&](const CommitRecord& c) { return from <= c.committedAt && c.committedAt <= to; });
    }
    sortNewestFirst(out, [](const CommitRecord& c) -> const QDateTime& { return c.committedAt; });
    return out;
}

void Store::upsertCommits(std::vector<CommitRecord> commits)
{
    std::scoped_lock lock(m_mutex);
    for (CommitRecord& c : commits)
        m_commitsByID.upsert(std::move(c));
}

std::vector<WorkSession> Store::sessions(const std::optional<QString>& repoID,
                                         const std::optional<QDateTime>& since) const
{
    std::vector<WorkSession> out;
    {
        std::scoped_lock lock(m_mutex);
        for (const WorkSession& s : m_sessionList)
            if ((!repoID || s.repoID == *repoID) && (!since || s.endedAt >= *since))
                out.push_back(s);
    }
    sortNewestFirst(out, [](const WorkSession& s) -> const QDateTime& { return s.startedAt; });
    return out;
}

void Store::upsertSessions(std::vector<WorkSession> sessions)
{
    std::scoped_lock lock(m_mutex);
    upsertIntoList(m_sessionList, std::move(sessions));
}

std::optional<WorkSession> Store::openSession(const QString& repoID) const
{
    std::scoped_lock lock(m_mutex);
    for (const WorkSession& s : m_sessionList)
        if (s.repoID == repoID && s.isOpen)
            return s;
    return std::nullopt;
}

std::vector<DayActivity> Store::dayActivities(const QString& dateKey) const
{
    std::scoped_lock lock(m_mutex);
    return valuesWhere(m_dayActivityByID, [&](const DayActivity& a) { return a.dateKey == dateKey; });
}

std::vector<DayActivity> Store::dayActivities(const QString& first, const QString& last) const
{
    // Day keys are ASCII "yyyy-MM-dd": text order is calendar order.
    std::vector<DayActivity> out;
    {
        std::scoped_lock lock(m_mutex);
        out = valuesWhere(m_dayActivityByID,
                          [&](const DayActivity& a) { return !(a.dateKey < first) && !(last < a.dateKey); });
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const DayActivity& a, const DayActivity& b) { return a.dateKey < b.dateKey; });
    return out;
}

void Store::upsertDayActivity(DayActivity activity)
{
    std::scoped_lock lock(m_mutex);
    m_dayActivityByID.upsert(std::move(activity));
}

std::optional<DailyJournal> Store::journal(const QString& dateKey) const
{
    std::scoped_lock lock(m_mutex);
    const auto found = m_journalByKey.constFind(dateKey);
    if (found == m_journalByKey.cend())
        return std::nullopt;
    return *found;
}

void Store::upsertJournal(DailyJournal journal)
{
    std::scoped_lock lock(m_mutex);
    QString key = journal.dateKey;
    m_journalByKey.emplace(std::move(key), std::move(journal));
}

std::vector<ReminderEvent> Store::reminders(bool unresolvedOnly) const
{
    std::vector<ReminderEvent> out;
    {
        std::scoped_lock lock(m_mutex);
        out = m_reminderList;
    }
    sortNewestFirst(out, [](const ReminderEvent& r) -> const QDateTime& { return r.triggeredAt; });
    if (unresolvedOnly)
        std::erase_if(out, [](const ReminderEvent& r) { return r.resolvedAt.has_value(); });
    return out;
}

void Store::upsertReminders(std::vector<ReminderEvent> reminders)
{
    std::scoped_lock lock(m_mutex);
    upsertIntoList(m_reminderList, std::move(reminders));
}

void Store::resolveReminders(const std::vector<QUuid>& ids)
{
    if (ids.empty())
        return;
    const QSet<QUuid> wanted(ids.begin(), ids.end());
    std::scoped_lock lock(m_mutex);
    // One time for the whole batch: reminders resolved together carry the same instant.
    const QDateTime resolvedAt = now();
    for (ReminderEvent& r : m_reminderList)
        if (!r.resolvedAt && wanted.contains(r.id))
            r.resolvedAt = resolvedAt;
}

void Store::pruneResolvedReminders(qint64 olderThanDays)
{
    std::scoped_lock lock(m_mutex);
    const QDateTime cutoff = now().addSecs(-secondsInDays(olderThanDays));
    std::erase_if(m_reminderList, [&](const ReminderEvent& r) { return r.resolvedAt && *r.resolvedAt < cutoff; });
}
