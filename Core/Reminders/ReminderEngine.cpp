/*
 * Computes the local reminders from scan snapshots and work sessions, then diffs them against
 * stored reminders. activeConditions raises one candidate for each enabled condition that holds
 * now in a tracked, error-free repository. reconcile keys candidates and open existing reminders
 * by reminderKey. It emits candidates with no open match and resolves open local-kind reminders
 * whose key is no longer active. endDayReview builds the evening reminder, which has no
 * repository.
 */
#include "ReminderEngine.h"

#include "Reminders/ReminderKey.h"
#include "Reminders/TrackedRepos.h"
#include "Util/DateHelpers.h"
#include "Util/Saturating.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace ReminderEngine {

namespace {

// "s" unless the count is 1.
QString plural(qint64 count)
{
    // Gives "1 unpushed commit" but "3 unpushed commits"; zero and negative counts also get "s".
    return count == 1 ? QString() : QStringLiteral("s");
}

// Sets only repository, kind, message and trigger time; every other member keeps ReminderEvent's
// default.
ReminderEvent raise(const QDateTime& now, const QString& repoID, ReminderKind kind, const QString& message)
{
    ReminderEvent r;
    r.repoID = repoID;
    r.kind = kind;
    r.message = message;
    r.triggeredAt = now;
    return r;
}

qint64 workThresholdSeconds(qint64 minutes)
{
    // Negative minutes count as 0, so the work condition then needs no time at all. Values above
    // max/60 saturate instead of overflowing; for example, 30 minutes gives 1800 seconds.
    const qint64 m = std::max<qint64>(minutes, 0);
    return m > std::numeric_limits<qint64>::max() / 60 ? std::numeric_limits<qint64>::max() : m * 60;
}

qint64 secondsWorkedOn(const QString& repoID, const QString& todayKey, const std::vector<WorkSession>& sessions)
{
    // A session counts whole on the day it ended, however early it started.
    qint64 total = 0;
    // Sessions of other repositories are skipped, and saturating addition caps a huge sum at the
    // qint64 maximum.
    for (const WorkSession& s : sessions)
        if (s.repoID == repoID && DateHelpers::dateKey(s.endedAt) == todayKey)
            total = Saturating::add(total, s.estimatedSeconds);
    return total;
}

// `now` moved back by whole calendar days, so a daylight-saving change in between keeps the wall
// clock time. Empty when the calendar cannot reach the date: then no commit is earlier.
std::optional<QDateTime> staleCutoff(const QDateTime& now, qint64 days)
{
    // A negative day count is treated as 0, which makes the cutoff equal to now.
    const QDateTime cutoff = now.toLocalTime().addDays(-std::max<qint64>(days, 0));
    if (!cutoff.isValid())
        return std::nullopt;
    return cutoff;
}

std::vector<ReminderEvent> activeConditions(const QDateTime& now, const ReminderPrefs& prefs,
                                            const std::vector<RepoConfig>& configs,
                                            const std::vector<RepoSnapshot>& snapshots,
                                            const std::vector<WorkSession>& sessions)
{
    const TrackedRepos tracked(configs);
    const QString todayKey = DateHelpers::dateKey(now);
    std::vector<ReminderEvent> active;

    for (const RepoSnapshot& snap : snapshots) {
        const RepoConfig* config = tracked.find(snap.repoID);
        // An untracked repository or a failed scan contributes no active condition in this pass.
        if (!config || snap.error)
            continue;
        const QString name = TrackedRepos::displayName(*config);
        const qint64 dirty = snap.files.total();
        const QString prefix = name + QStringLiteral(": ");

        if (prefs.needsPush && snap.ahead >= 1)
            active.push_back(raise(now, snap.repoID, ReminderKind::needsPush,
                                   prefix + QString::number(snap.ahead) + QStringLiteral(" unpushed commit") +
                                       plural(snap.ahead) + QStringLiteral(". Push them.")));

        if (prefs.behindRemote && snap.behind >= 1)
            active.push_back(raise(now, snap.repoID, ReminderKind::behindRemote,
                                   prefix + QString::number(snap.behind) + QStringLiteral(" commit") +
                                       plural(snap.behind) + QStringLiteral(" behind the remote. Pull.")));

        // Requires modified files, no commit today, and session time ending today that reaches the
        // threshold. For example, with 30 minutes, sessions of 1200 and 700 seconds total 1900,
        // which passes the 1800-second bar.
        if (prefs.needsCommit && dirty >= 1 && snap.commitsToday <= 0 &&
            secondsWorkedOn(snap.repoID, todayKey, sessions) >= workThresholdSeconds(prefs.commitAfterWorkMinutes))
            active.push_back(raise(now, snap.repoID, ReminderKind::needsCommit,
                                   prefix + QString::number(dirty) + QStringLiteral(" modified file") + plural(dirty) +
                                       QStringLiteral(" worked on today with no commit. Save your progress.")));

        if (prefs.staleDirty && dirty >= 1) {
            // A per-repository stale threshold overrides the global one.
            const qint64 days = config->staleDaysThreshold.value_or(prefs.staleDirtyAfterDays);
            const std::optional<QDateTime> cutoff = staleCutoff(now, days);
            // A repository that has never committed counts as stale; an unreachable cutoff never
            // makes one stale by itself.
            const bool stale = !snap.lastCommitAt || (cutoff && *snap.lastCommitAt < *cutoff);
            if (stale)
                active.push_back(raise(now, snap.repoID, ReminderKind::staleDirty,
                                       name + QStringLiteral(": uncommitted changes for more than ") +
                                           QString::number(days) + QStringLiteral(" days.")));
        }
    }
    return active;
}

} // namespace

ReminderChanges reconcile(const QDateTime& now, const ReminderPrefs& prefs, const std::vector<RepoConfig>& configs,
                          const std::vector<RepoSnapshot>& snapshots, const std::vector<WorkSession>& sessions,
                          const std::vector<ReminderEvent>& existing)
{
    const std::vector<ReminderEvent> active = activeConditions(now, prefs, configs, snapshots, sessions);

    QSet<QString> openKeys;
    // Only unresolved reminders hold back a new one, so a condition that returns after being
    // resolved is raised again.
    for (const ReminderEvent& r : existing)
        if (!r.resolvedAt)
            openKeys.insert(reminderKey(r));
    QSet<QString> activeKeys;
    for (const ReminderEvent& r : active)
        activeKeys.insert(reminderKey(r));

    ReminderChanges changes;
    for (const ReminderEvent& r : active)
        if (!openKeys.contains(reminderKey(r)))
            changes.emit.push_back(r);
    // The check is per key, so all open reminders of a cleared condition are resolved together.
    for (const ReminderEvent& r : existing)
        if (!r.resolvedAt && ReminderEvent::localKinds.contains(r.kind) && !activeKeys.contains(reminderKey(r)))
            changes.resolve.push_back(r.id);
    return changes;
}

ReminderEvent endDayReview(const QDateTime& now, qint64 activeCount)
{
    ReminderEvent r;
    r.kind = ReminderKind::endDayReview;
    r.triggeredAt = now;
    // A count of 0 picks the wording without a number; any other value, negatives included, is
    // printed with plural.
    r.message = activeCount != 0
                    ? QStringLiteral("End of day: you worked on ") + QString::number(activeCount) +
                          QStringLiteral(" project") + plural(activeCount) +
                          QStringLiteral(". Review and note it in the journal.")
                    : QStringLiteral("End of day: no active project today. Want to note anything in the journal?");
    return r;
}

} // namespace ReminderEngine
