#pragma once

#include "Models/DailyJournal.h"
#include "Models/RepoSnapshot.h"
#include "Models/RepoStatus.h"
#include "Models/RepositoryMapping.h"
#include "Models/SyncState.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Computed views of the history, built fresh for each request and handed to the screens, the
// reports and the agent tools. None of them is stored or has a JSON form of its own; the records
// identified by a field are listed and diffed by it and have no equality of their own.

// One repository in a day's (or a span's) summary; identified by repoID.
struct RepoTodayLine {
    QString repoID;
    QString name;
    QString branch;
    qint64 commitsToday = 0;
    GitFileCounts files;
    qint64 ahead = 0;
    qint64 behind = 0;
    RepoStatusList statuses;
    qint64 estimatedSeconds = 0;
    std::optional<QDateTime> lastCommitAt;
    bool workedInWindow = false;
    // A remote but no upstream (RepoSnapshot::lacksUpstream): a card does not call it synced.
    bool lacksUpstream = false;
    // Why the last scan could not read the repository (a folder that is gone says so, with its path).
    std::optional<QString> scanError;
};

// The totals of a day or a span of days.
struct TodaySummary {
    QString dateKey;
    qint64 activeProjects = 0;
    qint64 totalCommits = 0;
    qint64 needsPushCount = 0;
    qint64 needsCommitCount = 0;
    qint64 behindCount = 0;
    qint64 modifiedFiles = 0;
    qint64 stagedFiles = 0;
    std::vector<RepoTodayLine> lines;
    // The tracked repositories the window gives no line that still need a push, a commit or a
    // pull, in configuration order: with `lines`, every repository the push, commit and behind
    // totals count, so a total and the list behind it name the same repositories. Not part of
    // the summary's written forms.
    std::vector<RepoTodayLine> waiting;

    // The dateKey of a span: the plain day key for one day, otherwise "first → last".
    static QString spanLabel(QDate first, QDate last);
};

// Counts of the GitHub alignment.
struct AlignmentSummary {
    qint64 mappedCount = 0;
    qint64 remoteOnlyCount = 0;
    qint64 localOnlyCount = 0;
    qint64 accountIssueCount = 0;
    qint64 needsPush = 0;
    qint64 needsPull = 0;
    qint64 noUpstream = 0;
    qint64 diverged = 0; // ahead and behind at once: in neither needsPush nor needsPull
    qint64 pushedCommitsToday = 0;
    qint64 localOnlyCommitsToday = 0;
};

// Counts over the tracked repositories taken from their latest scans alone.
struct AlignmentOverview {
    qint64 tracked = 0;
    qint64 withRemote = 0;
    qint64 localOnly = 0;
    qint64 synced = 0;
    qint64 needsPush = 0;
    qint64 needsPull = 0;
    qint64 diverged = 0;
    qint64 noUpstream = 0;
};

// One repository's alignment; identified by repoID.
struct V2RepoLine {
    QString repoID;
    QString name;
    std::optional<QString> account;
    QString branch;
    SyncStateStatus syncStatus = SyncStateStatus::unknown;
    qint64 ahead = 0;
    qint64 behind = 0;
    qint64 health = 0;
    std::optional<QString> suggestedCommand;
};

// The report of one day.
struct DailyReport {
    QString dateKey;
    TodaySummary summary;
    std::optional<DailyJournal> journal;
    // One to-do text for each push, commit or pull a repository line calls for, in line order.
    QStringList pending;
};

// The daily report extended with the GitHub alignment.
struct V2DailyReport {
    DailyReport base;
    AlignmentSummary alignment;
    std::vector<V2RepoLine> perRepo;
    std::optional<QString> aiSummary;
};

// One day's totals: a row of the week and a cell of the calendar heat map; identified by dateKey.
struct DayBreakdown {
    QString dateKey;
    QString weekday;
    qint64 projectCount = 0;
    qint64 commitCount = 0;
    qint64 seconds = 0;
};

// One repository's week; identified by repoID.
struct WeekRepoLine {
    QString repoID;
    QString name;
    QString localPath;
    qint64 commits = 0;
    qint64 seconds = 0;
};

struct WeeklySummary {
    QString weekKey;
    qint64 activeRepos = 0;
    qint64 totalCommits = 0;
    qint64 totalSeconds = 0;
    std::optional<QString> mostActive;
    std::optional<QString> mostNeglected;
    std::vector<DayBreakdown> perDay;
    std::vector<RepoTodayLine> needsAttention;
    std::vector<WeekRepoLine> perRepo;
};

// One repository in the activity ranking; identified by repoID.
struct ActivityRow {
    QString repoID;
    QString name;
    QString branch;
    QString localPath;
    std::optional<QDateTime> lastActivityAt;
    std::optional<QDateTime> lastWorkingTreeChangeAt;
    // Real work: the later of the last commit and the end of the newest work session passed to
    // the ranking. A file's time on disk (a checkout, a conflict) is no work of the user's; the
    // Activity screen orders and dates its rows by this. Not part of the row as the agent reads it.
    std::optional<QDateTime> lastWorkAt;
    qint64 commitsToday = 0;
    qint64 estimatedSecondsToday = 0;
    bool workedToday = false;
    GitFileCounts files;
    qint64 ahead = 0;
    qint64 behind = 0;
    bool hasRemote = false;
    bool hasUpstream = false;
    std::optional<QString> remoteURL;
    RepoStatusList statuses;
    std::optional<SyncStateStatus> syncStatus;
    // Why the snapshot carries `error` (its error text); the screens show it with the pill. Not
    // part of the row as the agent reads it.
    std::optional<QString> scanError;
};

// The quick overview of a period; label is the period's label.
struct ActivityInsights {
    QString label;
    qint64 projectsWorked = 0;
    qint64 withRemote = 0;
    qint64 localOnly = 0;
    qint64 commits = 0;
    qint64 branchesActive = 0;
    qint64 unpushedCommits = 0;
    qint64 estimatedSeconds = 0;
};

// One remote repository in the GitHub inventory; identified by id.
struct InventoryRow {
    QString id;
    QString name;
    QString account; // the account's display name, or its id once the account is gone
    RepositoryMappingKind kind = RepositoryMappingKind::remoteOnly;
    bool isPrivate = false;
    bool isArchived = false;
    std::optional<QString> localPath;
    std::optional<QDateTime> updatedAt;
};

// A git command offered to the user, with a cautious step-by-step alternative.
struct ActionSuggestion {
    QString title;
    QString command;
    QStringList safeSteps;
    QString cwd;
};
