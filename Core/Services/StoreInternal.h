#pragma once

// Small helpers shared by the store's operation files.

#include "Util/JsonWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace StoreInternal {

// The audit log keeps this many newest entries; older ones are dropped when it grows past it.
constexpr std::size_t auditMaxEntries = 5000;

inline const QString reposFile = QStringLiteral("repos.json");
inline const QString commitsFile = QStringLiteral("commits.json");
inline const QString sessionsFile = QStringLiteral("sessions.json");
inline const QString dayActivityFile = QStringLiteral("day_activity.json");
inline const QString journalsFile = QStringLiteral("journals.json");
inline const QString remindersFile = QStringLiteral("reminders.json");
inline const QString accountsFile = QStringLiteral("accounts.json");
inline const QString remoteReposFile = QStringLiteral("remote_repos.json");
inline const QString mappingsFile = QStringLiteral("mappings.json");
inline const QString branchesFile = QStringLiteral("branches.json");
inline const QString syncStatesFile = QStringLiteral("sync_states.json");
inline const QString healthFile = QStringLiteral("health.json");
inline const QString proposalsFile = QStringLiteral("proposals.json");
inline const QString auditFile = QStringLiteral("agent_audit.json");
// Audit entries on their way into agent_audit.json: one compact JSON array per line.
inline const QString auditJournalFile = QStringLiteral("agent_audit.journal");
inline const QString metadataFile = QStringLiteral("project_metadata.json");

// Every file the store saves through a whole-file replacement.
inline QStringList allFiles()
{
    return {reposFile,      commitsFile,  sessionsFile,    dayActivityFile, journalsFile,
            remindersFile,  accountsFile, remoteReposFile, mappingsFile,    branchesFile,
            syncStatesFile, healthFile,   proposalsFile,   auditFile,       metadataFile};
}

// Whether two records would be written as the same text: what decides whether replacing one by the
// other changes a file.
template <class R> bool sameRecord(const R& a, const R& b)
{
    return Json::encode(a, JsonWriter::Style::Compact) == Json::encode(b, JsonWriter::Style::Compact);
}

// How many of `available` results a limit lets through. A negative limit lets none through: the
// agent's audit tool forwards a client's number as it stands.
inline std::size_t limited(std::optional<qint64> limit, std::size_t available)
{
    if (!limit)
        return available;
    if (*limit <= 0)
        return 0;
    return std::min(available, static_cast<std::size_t>(*limit));
}

// Days as seconds, held to a range whose product cannot overflow (about 270 000 years).
inline qint64 secondsInDays(qint64 days)
{
    return std::clamp<qint64>(days, -100'000'000, 100'000'000) * 86400;
}

// Where an age limit of `limitSeconds` counts back from, for records stamped by `dateOf` (none when
// nothing is stamped): the records' newest stamp, as far as they establish it, never later than
// `now`.
//
// The stamps and the clock's reading are taken in time order. One more than the limit after the
// one before it opens a new stretch. The newest stretch (the one of the latest stamp) counts only
// once it spans the limit itself: until then it may be the work of a clock run far ahead, and
// however many starts that clock lasts, it removes nothing. Every earlier stretch counts, as a
// later one followed it: a record more than the limit older than the newest of them is old by
// every clock that wrote them, so records far apart (a quiet season each time) still go. Records
// dated after the clock (one set back, or a zone moved west) are never older than the limit.
template <class Range, class DateOf>
std::optional<QDateTime> ageReference(const QDateTime& now, const Range& records, DateOf dateOf, qint64 limitSeconds)
{
    struct Stamp {
        qint64 ms;
        bool record; // the clock's reading otherwise
    };
    std::vector<Stamp> stamps;
    for (const auto& record : records)
        if (const std::optional<QDateTime> stamp = dateOf(record))
            stamps.push_back({stamp->toMSecsSinceEpoch(), true});
    if (stamps.empty())
        return std::nullopt;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    stamps.push_back({nowMs, false});
    std::stable_sort(stamps.begin(), stamps.end(), [](const Stamp& a, const Stamp& b) { return a.ms < b.ms; });
    // secondsInDays() holds the limit far below where milliseconds overflow.
    const qint64 limitMs = limitSeconds * 1000;
    // The newest record of the stretches before the current one, and of the current one so far.
    std::optional<qint64> newestBefore;
    std::optional<qint64> stretchNewest;
    qint64 stretchStart = stamps.front().ms;
    qint64 previous = stamps.front().ms;
    for (const Stamp& stamp : stamps) {
        if (stamp.ms - previous > limitMs) {
            if (stretchNewest)
                newestBefore = stretchNewest;
            stretchStart = stamp.ms;
            stretchNewest.reset();
        }
        previous = stamp.ms;
        if (stamp.record)
            stretchNewest = stamp.ms;
    }
    // The newest stretch, and the first when it is the only one (nothing before it to be judged
    // against), count once they span the limit.
    const bool newestCounts = !newestBefore || previous - stretchStart >= limitMs;
    const std::optional<qint64> newest = newestCounts && stretchNewest ? stretchNewest : newestBefore;
    // No record in a stretch that counts: the clock stands before them all.
    return QDateTime::fromMSecsSinceEpoch(std::min(newest.value_or(nowMs), nowMs), Qt::UTC);
}

// Stable sort, newest first, by the date `dateOf` gives.
template <class R, class DateOf> void sortNewestFirst(std::vector<R>& records, DateOf dateOf)
{
    std::stable_sort(records.begin(), records.end(), [&](const R& a, const R& b) { return dateOf(b) < dateOf(a); });
}

// A sort key that orders texts by Unicode code point: UTF-8 bytes compare in code point order,
// unlike QString's UTF-16 units. Normalized first, so canonically equivalent texts compare equal.
inline QByteArray codePointKey(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toUtf8();
}

template <class Map> auto valuesOf(const Map& map)
{
    std::vector<typename Map::mapped_type> out;
    out.reserve(static_cast<std::size_t>(map.size()));
    for (const auto& value : map)
        out.push_back(value);
    return out;
}

template <class Map, class Keep> auto valuesWhere(const Map& map, Keep keep)
{
    std::vector<typename Map::mapped_type> out;
    for (const auto& value : map)
        if (keep(value))
            out.push_back(value);
    return out;
}

} // namespace StoreInternal
