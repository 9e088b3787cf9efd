/*
 * Scores a repository's health from its snapshot, sync state and last activity. The score starts
 * at 100 and loses a fixed amount for each problem, with a reason recorded for each. Positive
 * reasons never raise it. The worst case is 75 - 10 - 15 - 10 - 20 = 20. Inactivity is measured in
 * whole calendar days of local time.
 */
#include "HealthScorer.h"

namespace HealthScorer {

qint64 wholeDaysBetween(const QDateTime& from, const QDateTime& to)
{
    // Local time makes the days follow the user's calendar. From 10:00 on day 1 to 09:00 on day 3
    // the dates differ by 2, but day 1 plus 2 days at 10:00 is past the end, so the result is 1.
    const QDateTime start = from.toLocalTime();
    const QDateTime end = to.toLocalTime();
    qint64 days = start.date().daysTo(end.date());
    // The date difference counts a day too many when the end's time of day is earlier than the start's.
    if (days > 0 && start.addDays(days) > end)
        --days;
    else if (days < 0 && start.addDays(days) < end)
        ++days;
    return days;
}

ProjectHealthSnapshot score(const std::optional<RepoSnapshot>& snapshot, const std::optional<SyncState>& syncState,
                            const std::optional<QDateTime>& lastActivity, const QDateTime& now)
{
    using Status = SyncState::Status;

    ProjectHealthSnapshot h;
    if (snapshot)
        h.repoID = snapshot->repoID;
    else if (syncState && syncState->repoID)
        h.repoID = *syncState->repoID;
    // The record's id is the repository's id.
    h.id = h.repoID;
    h.capturedAt = now;

    h.score = 100;
    if (snapshot && snapshot->error && !snapshot->error->isEmpty()) {
        // This sets the score rather than subtracting from it, so later penalties start from 75: a
        // scan error with changed files gives 65.
        h.score = 75;
        h.reasonsNegative.append(QStringLiteral("Scan error"));
    }

    if (snapshot) {
        if (const qint64 changed = snapshot->files.total(); changed >= 1) {
            h.reasonsNegative.append(QStringLiteral("Uncommitted changes (%1 files)").arg(changed));
            h.score -= 10;
        }
    }

    if (syncState) {
        if (syncState->status == Status::needsPush || syncState->status == Status::diverged) {
            h.reasonsNegative.append(QStringLiteral("Unpushed local commits (%1 ahead)").arg(syncState->localAhead));
            h.score -= 15;
        }
        // This applies whatever the status is, so a diverged branch that is behind loses 15 and
        // then 10.
        if (syncState->localBehind >= 1) {
            h.reasonsNegative.append(QStringLiteral("Behind remote (%1 behind)").arg(syncState->localBehind));
            h.score -= 10;
        }
        switch (syncState->status) {
        case Status::synced:
            h.reasonsPositive.append(QStringLiteral("Synced with remote"));
            break;
        case Status::noUpstream:
            h.reasonsNegative.append(QStringLiteral("Branch has no upstream"));
            h.score -= 10;
            break;
        case Status::localOnly:
            h.reasonsNegative.append(QStringLiteral("Not on GitHub (local only)"));
            h.score -= 15;
            break;
        case Status::remoteInaccessible:
            h.reasonsNegative.append(QStringLiteral("Remote inaccessible"));
            h.score -= 15;
            break;
        default:
            break;
        }
    }

    if (lastActivity) {
        const qint64 days = wholeDaysBetween(*lastActivity, now);
        // Exactly 14 whole days still counts as recent; 15 costs 20.
        if (days <= 14) {
            h.reasonsPositive.append(QStringLiteral("Active recently"));
        } else {
            h.reasonsNegative.append(QStringLiteral("Inactive for %1 days").arg(days));
            h.score -= 20;
        }
    }

    // This needs a remote id, and it is withheld for a local-only status even when an id is
    // present.
    if (syncState && syncState->remoteRepoID && syncState->status != Status::localOnly)
        h.reasonsPositive.append(QStringLiteral("Mapped to GitHub"));
    return h;
}

} // namespace HealthScorer
