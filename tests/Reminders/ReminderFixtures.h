#pragma once

#include "Models/ReminderEvent.h"
#include "Models/RepoConfig.h"
#include "Models/RepoSnapshot.h"
#include "Models/WorkSession.h"
#include "Reminders/ReminderChanges.h"
#include "ScopedTimeZone.h"

#include <QDateTime>
#include <QStringList>

#include <ctime>
#include <optional>

// Builders for the records the reminder engines read, with every field the engines ignore left at
// its default.
namespace ReminderFixtures {

using ::ScopedTimeZone;

inline QDateTime utc(const char* iso)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

inline const QString kApi = QStringLiteral("/home/dev/api");

// 12:00 in Berlin, where the suite runs unless a test says otherwise.
inline QDateTime now()
{
    return utc("2025-06-11T10:00:00");
}

inline RepoConfig repo(const QString& id, const QString& name, std::optional<QString> displayName = std::nullopt,
                       bool tracked = true)
{
    RepoConfig c;
    c.id = id;
    c.name = name;
    c.displayName = std::move(displayName);
    c.localPath = id;
    c.trackingEnabled = tracked;
    return c;
}

inline RepoSnapshot clean(const QString& repoID, const QDateTime& lastCommitAt)
{
    RepoSnapshot s;
    s.repoID = repoID;
    s.lastCommitAt = lastCommitAt;
    return s;
}

inline WorkSession session(const QString& repoID, const QDateTime& endedAt, qint64 seconds)
{
    WorkSession w;
    w.repoID = repoID;
    w.startedAt = endedAt.addSecs(-seconds);
    w.endedAt = endedAt;
    w.estimatedSeconds = seconds;
    return w;
}

inline ReminderEvent openReminder(ReminderKind kind, std::optional<QString> repoID, const QDateTime& triggeredAt)
{
    ReminderEvent r;
    r.kind = kind;
    r.repoID = std::move(repoID);
    r.message = QStringLiteral("raised earlier");
    r.triggeredAt = triggeredAt;
    return r;
}

// "kind message" per emitted reminder, in order: compact to compare in tables.
inline QStringList described(const std::vector<ReminderEvent>& reminders)
{
    QStringList out;
    for (const ReminderEvent& r : reminders)
        out << rawValue(r.kind) + QLatin1Char(' ') + r.message;
    return out;
}

inline std::vector<QUuid> ids(std::initializer_list<const ReminderEvent*> reminders)
{
    std::vector<QUuid> out;
    for (const ReminderEvent* r : reminders)
        out.push_back(r->id);
    return out;
}

} // namespace ReminderFixtures
