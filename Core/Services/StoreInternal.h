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

// Where an age limit counts back from, for records stamped by `dateOf` (none when nothing is
// stamped): the newest stamp, but never later than `now`. A clock that jumped ahead then makes
// nothing old (the records' own newest time stays the reference), and records dated after the
// clock (one set back, or a zone moved west) are never older than the limit.
template <class Range, class DateOf>
std::optional<QDateTime> ageReference(const QDateTime& now, const Range& records, DateOf dateOf)
{
    std::optional<QDateTime> newest;
    for (const auto& record : records)
        if (const std::optional<QDateTime> stamp = dateOf(record); stamp && (!newest || *newest < *stamp))
            newest = stamp;
    if (!newest)
        return std::nullopt;
    return std::min(*newest, now);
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
