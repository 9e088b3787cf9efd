#include "Aggregator.h"
#include "Util/DateHelpers.h"
#include "Util/Saturating.h"

#include <QSet>

#include <algorithm>

namespace Aggregator {

namespace {

// Window totals of one repository.
struct WindowWork {
    qint64 commits = 0;
    qint64 seconds = 0;
};

bool inWindow(const QDateTime& t, qint64 startMs, qint64 endMs)
{
    const qint64 ms = t.toMSecsSinceEpoch();
    return ms >= startMs && ms <= endMs;
}

// One pass over each list, however many repositories: the lists can hold a whole history.
QHash<QString, WindowWork> workInWindow(const QDateTime& start, const QDateTime& end, const QSet<QString>& tracked,
                                        const std::vector<CommitRecord>& commits,
                                        const std::vector<WorkSession>& sessions)
{
    const qint64 startMs = start.toMSecsSinceEpoch();
    const qint64 endMs = end.toMSecsSinceEpoch();
    QHash<QString, WindowWork> work;
    for (const CommitRecord& c : commits) {
        if (inWindow(c.committedAt, startMs, endMs) && tracked.contains(c.repoID))
            ++work[c.repoID].commits;
    }
    for (const WorkSession& s : sessions) {
        // Membership by endedAt, and the whole estimate: a session is never clipped to the window.
        if (inWindow(s.endedAt, startMs, endMs) && tracked.contains(s.repoID))
            Saturating::addTo(work[s.repoID].seconds, s.estimatedSeconds);
    }
    return work;
}

QString counted(qint64 count, const char* word)
{
    QString text = QString::number(count) + QLatin1Char(' ') + QLatin1String(word);
    if (count != 1)
        text += QLatin1Char('s');
    return text;
}

} // namespace

TodaySummary summary(const QDateTime& start, const QDateTime& end, const QString& label,
                     const std::vector<RepoConfig>& configs, const std::vector<RepoSnapshot>& snapshots,
                     const std::vector<CommitRecord>& commits, const std::vector<WorkSession>& sessions,
                     const QDateTime& now)
{
    TodaySummary out;
    out.dateKey = label;

    const std::vector<RepoConfig> tracked = trackedConfigs(configs);
    QSet<QString> trackedIDs;
    for (const RepoConfig& c : tracked)
        trackedIDs.insert(c.id);
    const QHash<QString, RepoSnapshot> byRepo = snapshotsByRepo(snapshots);
    const QHash<QString, WindowWork> work = workInWindow(start, end, trackedIDs, commits, sessions);
    const bool today = reachesToday(end, now);

    for (const RepoConfig& config : tracked) {
        const auto snap = byRepo.constFind(config.id);
        if (snap == byRepo.constEnd())
            continue;
        const WindowWork w = work.value(config.id);
        const bool worked = Aggregator::worked(w.commits, w.seconds);
        const bool workedInWindow = worked;
        // Today also lists what waits to be committed, worked on or not; a past window what was
        // worked on in it.
        const bool listed = worked || (today && dirtyCount(*snap) >= 1);
        if (!listed && snap->ahead <= 0 && snap->behind <= 0 && dirtyCount(*snap) <= 0)
            continue;

        RepoTodayLine line;
        line.repoID = config.id;
        line.name = displayName(config);
        line.branch = snap->branch;
        line.commitsToday = w.commits;
        line.files = snap->files;
        line.ahead = snap->ahead;
        line.behind = snap->behind;
        line.statuses = statuses(*snap, workedInWindow, config.staleDaysThreshold.value_or(3), snap->lastCommitAt, now);
        line.estimatedSeconds = w.seconds;
        line.lastCommitAt = snap->lastCommitAt;
        line.workedInWindow = workedInWindow;
        line.lacksUpstream = snap->lacksUpstream();
        line.scanError = snap->error;
        (listed ? out.lines : out.waiting).push_back(std::move(line));
    }

    // Stable, so equal lines keep configuration order.
    std::stable_sort(out.lines.begin(), out.lines.end(), [](const RepoTodayLine& a, const RepoTodayLine& b) {
        if (a.workedInWindow != b.workedInWindow)
            return a.workedInWindow;
        if (a.commitsToday != b.commitsToday)
            return a.commitsToday > b.commitsToday;
        if (a.estimatedSeconds != b.estimatedSeconds)
            return a.estimatedSeconds > b.estimatedSeconds;
        return dirtyCount(a.files) > dirtyCount(b.files);
    });

    // The totals describe the working trees as they are now, whatever the window. Each tracked
    // repository counts once, by its latest snapshot.
    for (auto it = byRepo.constBegin(); it != byRepo.constEnd(); ++it) {
        if (!trackedIDs.contains(it.key()))
            continue;
        const RepoSnapshot& s = it.value();
        out.needsPushCount += s.ahead > 0 ? 1 : 0;
        out.needsCommitCount += dirtyCount(s) > 0 ? 1 : 0;
        out.behindCount += s.behind > 0 ? 1 : 0;
        Saturating::addTo(out.modifiedFiles, s.files.modified);
        Saturating::addTo(out.stagedFiles, s.files.staged);
    }
    // Each line keeps its own commits; the totals count a commit that several lines hold once.
    QSet<QString> listed;
    for (const RepoTodayLine& line : out.lines)
        listed.insert(line.repoID);
    const qint64 startMs = start.toMSecsSinceEpoch();
    const qint64 endMs = end.toMSecsSinceEpoch();
    const CommitRepeats repeats(commits, creditOrder(tracked), [&](const CommitRecord& c) {
        return listed.contains(c.repoID) && inWindow(c.committedAt, startMs, endMs);
    });
    for (const RepoTodayLine& line : out.lines) {
        const qint64 counted = line.commitsToday - repeats.of(line.repoID);
        Saturating::addTo(out.totalCommits, counted);
        if (worked(counted, line.estimatedSeconds))
            ++out.activeProjects;
    }
    return out;
}

QStringList pendingActions(const RepoTodayLine& line)
{
    QStringList items;
    if (line.ahead >= 1)
        items.append(QStringLiteral("Push ") + line.name + QStringLiteral(" (") + counted(line.ahead, "commit") +
                     QLatin1Char(')'));
    const qint64 dirty = dirtyCount(line.files);
    if (dirty >= 1)
        items.append(QStringLiteral("Commit ") + line.name + QStringLiteral(" (") + counted(dirty, "file") +
                     QLatin1Char(')'));
    if (line.behind >= 1)
        items.append(QStringLiteral("Pull ") + line.name + QStringLiteral(" (") + QString::number(line.behind) +
                     QStringLiteral(" behind)"));
    return items;
}

DailyReport dailyReport(const QDateTime& day, const TodaySummary& summary, const std::optional<DailyJournal>& journal)
{
    DailyReport report;
    report.dateKey = DateHelpers::dateKey(day);
    report.summary = summary;
    report.journal = journal;
    // Everything the summary's push, commit and behind totals count is left to do, listed or not:
    // a clean repository that waits for a push or a pull has no line of its own.
    for (const RepoTodayLine& line : summary.lines)
        report.pending += pendingActions(line);
    for (const RepoTodayLine& line : summary.waiting)
        report.pending += pendingActions(line);
    return report;
}

} // namespace Aggregator
