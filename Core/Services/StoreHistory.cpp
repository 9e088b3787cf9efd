// The local history: snapshots, commits, work sessions, day activity, journals and reminders.
// These operations change memory only; the next flush() writes them.

#include "Services/Store.h"
#include "Services/StoreInternal.h"
#include "Util/DateHelpers.h"

#include <QHash>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

using namespace StoreInternal;

namespace {

// Replaces the record with the same id where it stands, or appends: list order is insertion order.
// Answers whether the list changed; replaced(old, new) and added(new) are told of each change.
template <class R, class Replaced, class Added>
bool upsertIntoList(std::vector<R>& list, std::vector<R>&& records, Replaced replaced, Added added)
{
    bool changed = false;
    for (R& record : records) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const R& r) { return r.id == record.id; });
        if (found == list.end()) {
            added(record);
            list.push_back(std::move(record));
            changed = true;
        } else if (!sameRecord(*found, record)) {
            replaced(*found, record);
            *found = std::move(record);
            changed = true;
        }
    }
    return changed;
}

template <class R> bool upsertIntoList(std::vector<R>& list, std::vector<R>&& records)
{
    return upsertIntoList(
        list, std::move(records), [](const R&, const R&) {}, [](const R&) {});
}

// Inserts or replaces the map's value under `key`; answers whether the map changed.
template <class R> bool upsertIntoMap(QHash<QString, R>& map, QString key, R&& record)
{
    const auto found = map.constFind(key);
    if (found != map.cend() && sameRecord(*found, record))
        return false;
    map.insert(std::move(key), std::move(record));
    return true;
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
    if (upsertIntoMap(m_snapshots, std::move(key), std::move(snapshot)))
        changed(reposFile);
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
    // The stored times are UTC; bounds in local time would be converted again for every commit.
    const QDateTime first = from.toUTC();
    const QDateTime last = to.toUTC();
    std::vector<CommitRecord> out;
    {
        std::scoped_lock lock(m_mutex);
        out = valuesWhere(m_commitsByID,
                          [&](const CommitRecord& c) { return first <= c.committedAt && c.committedAt <= last; });
    }
    sortNewestFirst(out, [](const CommitRecord& c) -> const QDateTime& { return c.committedAt; });
    return out;
}

std::vector<CommitRecord> Store::sharedCommitsBetween(const QDateTime& from, const QDateTime& to) const
{
    // The bounds as instants, compared as numbers: comparing times checks both sides' validity and
    // zone again for every record of the history. An invalid start bounds nothing; an invalid end
    // admits nothing, as the times themselves would.
    if (!to.isValid())
        return {};
    const qint64 first = from.isValid() ? from.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 last = to.toMSecsSinceEpoch();
    std::vector<CommitRecord> out;
    std::scoped_lock lock(m_mutex);
    // One pass over the whole history; the window's records, a small part of it, are then read again.
    std::vector<const CommitRecord*> window;
    for (const CommitRecord& c : m_commitsByID) {
        if (!c.committedAt.isValid())
            continue;
        const qint64 at = c.committedAt.toMSecsSinceEpoch();
        if (first <= at && at <= last)
            window.push_back(&c);
    }
    // Records are unique per repository and hash, so a hash met twice is held by two repositories.
    // Sorted by a number made of their first characters, and by the texts only where those agree,
    // equal hashes end up side by side.
    const auto prefix = [](const QString& sha) {
        quint64 key = 0;
        for (const QChar ch : QStringView(sha).left(16))
            key = key * 131 + ch.unicode();
        return key;
    };
    std::vector<std::pair<quint64, const QString*>> keys;
    keys.reserve(window.size());
    for (const CommitRecord* c : window)
        keys.emplace_back(prefix(c->sha), &c->sha);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    });
    QSet<QStringView> shared;
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (keys[i].first == keys[i - 1].first && *keys[i].second == *keys[i - 1].second)
            shared.insert(QStringView(*keys[i].second));
    if (shared.isEmpty())
        return out;
    for (const CommitRecord* c : window)
        if (shared.contains(QStringView(c->sha)))
            out.push_back(*c);
    return out;
}

void Store::upsertCommits(std::vector<CommitRecord> commits)
{
    std::scoped_lock lock(m_mutex);
    // A scan hands over today's commits each time; most are already stored as they are.
    bool any = false;
    for (CommitRecord& c : commits) {
        if (!m_activityIndex) {
            any = m_commitsByID.upsert(std::move(c), sameRecord<CommitRecord>) || any;
            continue;
        }
        // The record moves into the table: the index takes what it needs of it first (shared
        // texts, not copies).
        const QString repoID = c.repoID;
        const QString branch = c.branch;
        const QDateTime committedAt = c.committedAt;
        if (m_commitsByID.upsert(
                std::move(c), sameRecord<CommitRecord>,
                [&](const CommitRecord& old, const CommitRecord&) { m_activityIndex->removeCommit(old); })) {
            m_activityIndex->addCommit(repoID, branch, committedAt);
            any = true;
        }
    }
    if (any)
        changed(commitsFile);
}

std::optional<std::vector<RepoWindowTotals>> Store::activityTotals(const QDateTime& start, const QDateTime& end) const
{
    if (!start.isValid() || !end.isValid())
        return std::vector<RepoWindowTotals>();
    std::scoped_lock lock(m_mutex);
    if (!m_activityIndex)
        m_activityIndex = ActivityIndex::build(m_commitsByID, m_sessionList);
    return m_activityIndex->window(start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch());
}

std::vector<WorkSession> Store::sessions(const std::optional<QString>& repoID,
                                         const std::optional<QDateTime>& since) const
{
    const std::optional<QDateTime> from = since ? std::optional(since->toUTC()) : std::nullopt;
    std::vector<WorkSession> out;
    {
        std::scoped_lock lock(m_mutex);
        for (const WorkSession& s : m_sessionList)
            if ((!repoID || s.repoID == *repoID) && (!from || s.endedAt >= *from))
                out.push_back(s);
    }
    sortNewestFirst(out, [](const WorkSession& s) -> const QDateTime& { return s.startedAt; });
    return out;
}

void Store::upsertSessions(std::vector<WorkSession> sessions)
{
    std::scoped_lock lock(m_mutex);
    const auto replaced = [&](const WorkSession& old, const WorkSession& session) {
        if (m_activityIndex) {
            m_activityIndex->removeSession(old);
            m_activityIndex->addSession(session);
        }
    };
    const auto added = [&](const WorkSession& session) {
        if (m_activityIndex)
            m_activityIndex->addSession(session);
    };
    if (upsertIntoList(m_sessionList, std::move(sessions), replaced, added))
        changed(sessionsFile);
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
    return countedByLocalDayLocked(
        valuesWhere(m_dayActivityByID, [&](const DayActivity& a) { return a.dateKey == dateKey; }), dateKey, dateKey);
}

std::vector<DayActivity> Store::dayActivities(const QString& first, const QString& last) const
{
    // Day keys are ASCII "yyyy-MM-dd": text order is calendar order.
    std::vector<DayActivity> out;
    {
        std::scoped_lock lock(m_mutex);
        out = countedByLocalDayLocked(
            valuesWhere(m_dayActivityByID,
                        [&](const DayActivity& a) { return !(a.dateKey < first) && !(last < a.dateKey); }),
            first, last);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const DayActivity& a, const DayActivity& b) { return a.dateKey < b.dateKey; });
    return out;
}

std::vector<DayActivity> Store::countedByLocalDayLocked(std::vector<DayActivity> records, const QString& first,
                                                        const QString& last) const
{
    // A calendar day lasts from its midnight 14 hours ahead of UTC to its midnight 12 hours behind:
    // a commit outside that span was never on that day, in any zone a scan can have run in.
    constexpr qint64 hourMs = 3600 * 1000;
    constexpr qint64 aheadMs = 14 * hourMs;
    constexpr qint64 behindMs = 12 * hourMs;
    const auto utcMidnight = [](const QDate& day) { return QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch(); };
    const auto widest = [&](const QDate& day) {
        return std::pair{utcMidnight(day) - aheadMs, utcMidnight(day.addDays(1)) + behindMs - 1};
    };
    const QDate firstDay = QDate::fromString(first, Qt::ISODate);
    const QDate lastDay = QDate::fromString(last, Qt::ISODate);
    // A day beyond each end as well: a record kept as written gives up the commits the zone now
    // puts on a neighbouring day, which may lie outside the days asked for.
    const qint64 fromMs = firstDay.isValid() ? widest(firstDay.addDays(-1)).first : std::numeric_limits<qint64>::min();
    const qint64 toMs = lastDay.isValid() ? widest(lastDay.addDays(1)).second : std::numeric_limits<qint64>::max();

    if (!m_activityIndex)
        m_activityIndex = ActivityIndex::build(m_commitsByID, m_sessionList);
    const QHash<QString, std::vector<qint64>> times = m_activityIndex->commitTimes(fromMs, toMs);
    if (times.isEmpty())
        return records;
    const auto inSpan = [&](const QString& key) { return !(key < first) && !(last < key); };

    // The local days met so far, ascending and disjoint, each with the span of instants it covers:
    // the time-zone conversions are made once per day, not again for every repository.
    struct LocalDay {
        qint64 start;
        qint64 end;
        QString key;
    };
    std::vector<LocalDay> localDays;
    // The day that holds `t`; the reference holds until the next call.
    const auto localDayOf = [&localDays](qint64 t) -> const LocalDay& {
        const auto after = std::upper_bound(localDays.begin(), localDays.end(), t,
                                            [](qint64 time, const LocalDay& day) { return time < day.start; });
        if (after != localDays.begin() && t < std::prev(after)->end)
            return *std::prev(after);
        const QDate day = QDateTime::fromMSecsSinceEpoch(t, Qt::LocalTime).date();
        const QDateTime start = day.startOfDay(Qt::LocalTime);
        const QDateTime next = day.addDays(1).startOfDay(Qt::LocalTime);
        LocalDay met{start.isValid() ? std::min(start.toMSecsSinceEpoch(), t) : t,
                     next.isValid() ? next.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max(),
                     DateHelpers::dateKey(day)};
        return *localDays.insert(after, std::move(met));
    };
    const auto localKey = [&localDayOf](qint64 t) -> const QString& { return localDayOf(t).key; };

    // Each repository's commits by local day. The times ascend, so a day's commits come together
    // and are counted as one run.
    QHash<QString, QHash<QString, qint64>> byDay;
    for (auto repo = times.cbegin(); repo != times.cend(); ++repo) {
        QHash<QString, qint64>& days = byDay[repo.key()];
        for (auto t = repo->cbegin(); t != repo->cend();) {
            const LocalDay& day = localDayOf(*t);
            const auto runEnd = std::lower_bound(t, repo->cend(), day.end);
            days[day.key] += runEnd - t;
            t = runEnd;
        }
    }

    // The count each record of these repositories was written with, near the days asked for; and
    // which repositories the scans record days of at all. Records are named by repository and day
    // key as they are, without making their ids.
    using DayOfRepo = std::pair<QString, QString>;
    const QString lowKey = firstDay.isValid() ? DateHelpers::dateKey(firstDay.addDays(-2)) : QString();
    const QString highKey = lastDay.isValid() ? DateHelpers::dateKey(lastDay.addDays(2)) : QString();
    QHash<DayOfRepo, qint64> written;
    written.reserve(qsizetype(records.size()));
    QSet<QString> recorded;
    // A span of days is looked up day by day when that costs fewer lookups than there are records;
    // the whole history is read only for what is left: an unbounded or long span, or repositories
    // none of whose records lie near it (and then only until each has been found).
    const bool lookUp = firstDay.isValid() && lastDay.isValid() &&
                        (firstDay.daysTo(lastDay) + 5) * qint64(times.size()) <= qint64(m_dayActivityByID.size());
    if (lookUp) {
        std::vector<QString> dayKeys;
        for (QDate day = firstDay.addDays(-2); day <= lastDay.addDays(2); day = day.addDays(1))
            dayKeys.push_back(DateHelpers::dateKey(day));
        DayActivity probe;
        for (auto repo = times.cbegin(); repo != times.cend(); ++repo) {
            probe.repoID = repo.key();
            bool found = false;
            for (const QString& key : dayKeys) {
                probe.dateKey = key;
                if (const DayActivity* held = m_dayActivityByID.lookup(probe)) {
                    written.insert({held->repoID, held->dateKey}, held->commitCount);
                    found = true;
                }
            }
            if (found)
                recorded.insert(repo.key());
        }
    }
    for (auto record = m_dayActivityByID.begin();
         (!lookUp || recorded.size() < times.size()) && record != m_dayActivityByID.end(); ++record) {
        if (!times.contains(record->repoID))
            continue;
        recorded.insert(record->repoID);
        if (!lookUp && (lowKey.isEmpty() || !(record->dateKey < lowKey)) &&
            (highKey.isEmpty() || !(highKey < record->dateKey)))
            written.insert({record->repoID, record->dateKey}, record->commitCount);
    }

    // A record is placed anew only when the store holds at least as many commits as it counted,
    // in the widest span of its day: otherwise it counted commits the store lacks, and keeps the
    // count it was written with.
    const auto keptAsWritten = [&](const std::vector<qint64>& stamps, const QDate& day, qint64 count) {
        const auto [from, to] = widest(day);
        const auto near = std::lower_bound(stamps.cbegin(), stamps.cend(), from);
        return near == stamps.cend() || *near > to || std::upper_bound(near, stamps.cend(), to) - near < count;
    };

    // Every record of the span is answered once: recounted, or as written when it is kept.
    QSet<DayOfRepo> answered;
    answered.reserve(qsizetype(records.size()));
    struct Kept {
        std::size_t index;
        QDate day;
    };
    std::vector<Kept> kept;
    for (std::size_t i = 0; i < records.size(); ++i) {
        DayActivity& record = records[i];
        answered.insert({record.repoID, record.dateKey});
        const auto repo = times.constFind(record.repoID);
        if (repo == times.cend())
            continue;
        const QDate day = QDate::fromString(record.dateKey, Qt::ISODate);
        if (!day.isValid())
            continue;
        if (keptAsWritten(*repo, day, record.commitCount))
            kept.push_back({i, day});
        else
            record.commitCount = byDay.value(record.repoID).value(record.dateKey);
    }

    // A kept record's count holds the commits it saw that the store still has, and the zone in
    // effect now may put some of them on a neighbouring day, which counts them there: the record
    // gives those up, so that each commit counts once. Such a commit lies in the widest span of
    // the record's day, on a day no record was written for (no scan stored a commit of that day,
    // so a record of another day counted it), or on one whose recount finds more commits than it
    // was written with (no more of them than that surplus). A day never answers fewer commits
    // than the store holds on it.
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const Kept& a, const Kept& b) { return records[a.index].dateKey < records[b.index].dateKey; });
    QHash<QString, QSet<std::size_t>> givenUp;
    QHash<DayOfRepo, qint64> surplus;
    for (const Kept& k : kept) {
        DayActivity& record = records[k.index];
        const std::vector<qint64>& stamps = *times.constFind(record.repoID); // held: a kept record has commits
        const auto [from, to] = widest(k.day);
        QSet<std::size_t>& taken = givenUp[record.repoID];
        qint64 elsewhere = 0;
        const auto begin = std::lower_bound(stamps.cbegin(), stamps.cend(), from);
        const auto end = std::upper_bound(begin, stamps.cend(), to);
        // The stamps ascend, so a day's commits come together: its record and spare count are
        // looked up once per day met, not once per commit.
        QString key;
        bool ownDay = false;
        qint64* spare = nullptr; // the neighbouring day's spare commits; none when it has no record
        for (auto t = begin; t != end; ++t) {
            const std::size_t index = std::size_t(t - stamps.cbegin());
            if (taken.contains(index))
                continue;
            if (const QString& met = localKey(*t); met != key) {
                key = met;
                ownDay = key == record.dateKey;
                spare = nullptr;
                const DayOfRepo neighbour{record.repoID, key};
                const auto count = ownDay ? written.cend() : written.constFind(neighbour);
                if (count != written.cend()) {
                    auto found = surplus.find(neighbour);
                    if (found == surplus.end()) {
                        const qint64 recount = byDay.value(record.repoID).value(key);
                        const bool neighbourKept = keptAsWritten(stamps, QDate::fromString(key, Qt::ISODate), *count);
                        found = surplus.insert(neighbour, neighbourKept ? 0 : std::max<qint64>(recount - *count, 0));
                    }
                    spare = &*found;
                }
            }
            if (ownDay)
                continue;
            if (spare) {
                if (*spare <= 0)
                    continue;
                --*spare;
            }
            taken.insert(index);
            ++elsewhere;
        }
        record.commitCount = std::max(record.commitCount - elsewhere, byDay.value(record.repoID).value(record.dateKey));
    }

    // Only a repository whose days the scans record has its unrecorded days answered: commits the
    // store holds of one they never recorded (nothing tracks it) are no day's activity.
    for (auto repo = byDay.cbegin(); repo != byDay.cend(); ++repo) {
        if (!recorded.contains(repo.key()))
            continue;
        for (auto day = repo->cbegin(); day != repo->cend(); ++day) {
            if (!inSpan(day.key()) || answered.contains({repo.key(), day.key()}))
                continue;
            DayActivity record;
            record.repoID = repo.key();
            record.dateKey = day.key();
            record.commitCount = *day;
            records.push_back(std::move(record));
        }
    }
    return records;
}

void Store::upsertDayActivity(DayActivity activity)
{
    std::scoped_lock lock(m_mutex);
    if (m_dayActivityByID.upsert(std::move(activity), sameRecord<DayActivity>))
        changed(dayActivityFile);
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
    if (upsertIntoMap(m_journalByKey, std::move(key), std::move(journal)))
        changed(journalsFile);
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
    if (upsertIntoList(m_reminderList, std::move(reminders)))
        changed(remindersFile);
}

void Store::resolveReminders(const std::vector<QUuid>& ids)
{
    if (ids.empty())
        return;
    const QSet<QUuid> wanted(ids.begin(), ids.end());
    std::scoped_lock lock(m_mutex);
    // One time for the whole batch: reminders resolved together carry the same instant.
    const QDateTime resolvedAt = now();
    for (ReminderEvent& r : m_reminderList) {
        if (!r.resolvedAt && wanted.contains(r.id)) {
            r.resolvedAt = resolvedAt;
            changed(remindersFile);
        }
    }
}

void Store::pruneResolvedReminders(qint64 olderThanDays)
{
    std::scoped_lock lock(m_mutex);
    // Counted back from the resolutions' own newest time rather than the clock: runs under a clock
    // set ahead must not drop every real resolution (ageReference()).
    const qint64 limitSeconds = secondsInDays(olderThanDays);
    const std::optional<QDateTime> reference = ageReference(
        now(), m_reminderList, [](const ReminderEvent& r) { return r.resolvedAt; }, limitSeconds);
    if (!reference)
        return;
    const QDateTime cutoff = reference->addSecs(-limitSeconds);
    if (std::erase_if(m_reminderList, [&](const ReminderEvent& r) { return r.resolvedAt && *r.resolvedAt < cutoff; }) >
        0)
        changed(remindersFile);
}
