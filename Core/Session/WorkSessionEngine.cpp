#include "WorkSessionEngine.h"

#include <algorithm>
#include <cmath>

namespace WorkSessionEngine {

namespace {

enum class ActivityKind { commit, files, branch };

std::optional<ActivityKind> detectActivity(const std::optional<RepoSnapshot>& previous, const RepoSnapshot& current)
{
    // A folder back from being gone (renamed back, restored) differs from the figures kept while it
    // was away by its return alone: compared with nothing, as on a first scan.
    if (!previous || previous->isFolderMissing())
        return std::nullopt;
    // Absent on both sides is equal; absent on one side only is a change.
    if (previous->lastCommitSha != current.lastCommitSha)
        return ActivityKind::commit;
    if (previous->files != current.files)
        return ActivityKind::files;
    if (previous->branch != current.branch)
        return ActivityKind::branch;
    return std::nullopt;
}

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return static_cast<double>(to.toMSecsSinceEpoch() - from.toMSecsSinceEpoch()) / 1000.0;
}

WorkSession::Source activitySource(ActivityKind kind)
{
    return kind == ActivityKind::commit ? WorkSession::Source::localGit : WorkSession::Source::fileActivity;
}

WorkSession::Confidence openingConfidence(ActivityKind kind)
{
    switch (kind) {
    case ActivityKind::commit:
        return WorkSession::Confidence::high;
    case ActivityKind::files:
        return WorkSession::Confidence::medium;
    case ActivityKind::branch:
        return WorkSession::Confidence::low;
    }
    Q_UNREACHABLE();
}

// Activity only ever raises the confidence: a branch switch adds no evidence of its own.
WorkSession::Confidence raisedConfidence(WorkSession::Confidence current, ActivityKind kind)
{
    if (kind == ActivityKind::branch)
        return current;
    return std::max(current, openingConfidence(kind));
}

WorkSession::Source mergedSource(WorkSession::Source current, WorkSession::Source incoming)
{
    if (current == incoming || current == WorkSession::Source::manual)
        return current;
    return WorkSession::Source::mixed;
}

} // namespace

namespace {

// Closed at its last activity: the idle tail is not work.
WorkSession closedAtLastActivity(const WorkSession& session)
{
    WorkSession closed = session;
    closed.isOpen = false;
    closed.estimatedSeconds = roundedSeconds(closed.startedAt, closed.endedAt);
    return closed;
}

// Whether the open session can take in the activity this scan sees. Not when the clock now stands before
// the session's last activity (it was set back): extending it would end it before it started, or
// before times it has already counted. Nor when the repository's previous snapshot lies longer
// ago than a watched gap (a suspend, a clock set forward, the application not running): nobody
// watched in between, and extending would count all of it as work.
bool continuable(const WorkSession& session, const std::optional<RepoSnapshot>& previous, const QDateTime& now,
                 double watchedGap)
{
    if (now < session.endedAt || now < session.startedAt)
        return false;
    const QDateTime lastScan = previous && previous->capturedAt.isValid() ? previous->capturedAt : session.endedAt;
    return lastScan > now || secondsBetween(lastScan, now) <= watchedGap;
}

} // namespace

qint64 roundedSeconds(const QDateTime& from, const QDateTime& to)
{
    const qint64 ms = to.toMSecsSinceEpoch() - from.toMSecsSinceEpoch();
    if (ms <= 0)
        return 0;
    return (ms + 500) / 1000;
}

std::vector<WorkSession> update(const std::optional<RepoSnapshot>& previous, const RepoSnapshot& current,
                                const std::optional<WorkSession>& open, const QDateTime& now, double idleTimeout,
                                const std::optional<QDateTime>& fileActivityAt, double watchedGap)
{
    const WorkSession* session = open && open->isOpen ? &*open : nullptr;

    // A folder that is gone holds no work. The figures its last readable scan found stand in for
    // it, and they change only because the folder went; what the watcher still reports comes from
    // the folder's removal, or from wherever it was moved to, which is no longer this repository.
    // Whatever was open ends at its last activity.
    if (current.isFolderMissing()) {
        if (!session)
            return {};
        return {closedAtLastActivity(*session)};
    }

    std::optional<ActivityKind> kind = detectActivity(previous, current);
    if (!kind && fileActivityAt && *fileActivityAt <= now && secondsBetween(*fileActivityAt, now) <= idleTimeout)
        kind = ActivityKind::files;

    std::vector<WorkSession> out;
    if (session && kind && !continuable(*session, previous, now, watchedGap)) {
        // Nothing is known of the time in between: the session ends at its last activity, and
        // the activity seen now starts a new one.
        out.push_back(closedAtLastActivity(*session));
        session = nullptr;
    }

    if (!kind) {
        if (!session || secondsBetween(session->endedAt, now) < idleTimeout)
            return {};
        return {closedAtLastActivity(*session)};
    }

    if (!session) {
        WorkSession fresh;
        fresh.id = QUuid::createUuid();
        fresh.repoID = current.repoID;
        fresh.startedAt = now;
        fresh.endedAt = now;
        fresh.estimatedSeconds = 0;
        fresh.confidence = openingConfidence(*kind);
        fresh.source = activitySource(*kind);
        fresh.isOpen = true;
        out.push_back(std::move(fresh));
        return out;
    }

    WorkSession extended = *session;
    extended.endedAt = now;
    extended.estimatedSeconds = roundedSeconds(extended.startedAt, now);
    extended.isOpen = true;
    extended.confidence = raisedConfidence(extended.confidence, *kind);
    extended.source = mergedSource(extended.source, activitySource(*kind));
    return {extended};
}

double watchedGapLimit(const std::optional<ScanMark>& previousScan, const ScanMark& now)
{
    qint64 intervalMinutes = now.intervalMinutes;
    if (previousScan) {
        const double wallSeconds = secondsBetween(previousScan->wall, now.wall);
        const double monotonicSeconds = double(now.monotonicMs - previousScan->monotonicMs) / 1000.0;
        if (std::abs(wallSeconds - monotonicSeconds) > clockDriftTolerance)
            return 0;
        intervalMinutes = std::max(intervalMinutes, previousScan->intervalMinutes);
    }
    return 2.0 * double(intervalMinutes) * 60.0 + scanSlack;
}

} // namespace WorkSessionEngine
