#pragma once

#include "Models/RepoStatus.h"

#include <QDateTime>
#include <QString>

#include <optional>

class QWidget;

// What each figure counts, in one place for every screen that shows it. Where two screens use the
// same words for figures that count by different rules (repositories or commits, any remote or
// GitHub only, diverged ones in or apart), the note says which rule, unit and scope this one has;
// a screen shows it as the figure's tool tip and accessible description.
namespace FigureNotes {

// Gives `figure` the note as its tool tip and its accessible description.
void explain(QWidget* figure, const QString& note);
// The same after a tool tip the figure already has (a filter tile's action), on a line of its own.
void explainAfter(QWidget* figure, const QString& toolTip, const QString& note);

// --- Repositories, by the latest scan of each tracked one --------------------------------------

QString workedRepositories();
// The note of the repositories counted under a status (active, needs push, needs commit, behind);
// empty for a status no screen counts.
QString repositoriesWith(RepoStatus status);
QString commitsInPeriod();
QString needsPushRepositories();
QString needsCommitRepositories();
QString behindRepositories();
QString modifiedFiles();
QString stagedFiles();

// --- Work in a period, of the repositories worked on (the insights card) ------------------------

QString projectsWorked();
QString workedWithRemote();
QString workedLocalOnly();
QString commitsWorked();
QString activeBranches();
QString notOnRemoteCommits();
QString timeWorked();

// --- Today's commits and the upstream counts (Today's GitHub card) ------------------------------

QString pushedCommitsToday();
QString localOnlyCommitsToday();

// --- Local against remote, by the latest scans (Git Alignment's counters, Today's GitHub card) --

QString withAnyRemote();
QString withNoRemote();
QString syncedRepositories();
QString aheadOnlyRepositories();
QString behindOnlyRepositories();
QString noUpstreamRepositories();
QString divergedRepositories();

// Repositories with a GitHub remote while no GitHub account is connected: nothing was checked.
QString noAccountConnected();

// --- When a repository was last touched: two screens date it by different rules ---------------

// Today's cards: the branch's last commit.
QString lastCommitTime();
// Calendar's period list: the last activity, the later of the last commit and the newest change of
// a file in the working tree (by the file's time on disk).
QString lastActivityTime();

// --- Not matched to GitHub (Git Alignment's list, Repo Backlog, GitHub Inventory) ---------------

// The "Local Only" list: repositories no GitHub account lists, `withRemote` of them with a remote
// elsewhere (or on GitHub, unmatched), `withoutRemote` with none.
QString notOnGitHubList(qint64 withRemote, qint64 withoutRemote);
// The same list where the screen does not tell the two apart (Repo Backlog, GitHub Inventory).
QString notOnGitHubAny();
// One repository's "Local Only" tag.
QString notOnGitHub(bool hasRemote);

// --- The agent server ---------------------------------------------------------------------------

// "Stopped", "Listening", or how many agents are connected.
QString agentServerState(bool running, int clients);
// When an agent last called, in the local time of day: "Last call at 14:03:21".
QString agentLastCall(const QDateTime& at);
// What the state means, for its tool tip, with when an agent last called (none: never).
QString agentServerNote(bool running, int clients, const std::optional<QDateTime>& lastCall = std::nullopt);

} // namespace FigureNotes
