/*
 * Builds the translated notes that say what each figure counts, and offers two helpers that attach
 * a note to a widget. Most functions return fixed text. A few fill in counts, whether a repository
 * has a remote, or the agent server's state, and agentServerNote composes those server parts.
 */
#include "FigureNotes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QWidget>

namespace FigureNotes {

namespace {

// A namespace has no QObject tr, so this helper is used instead. It uses one context,
// "FigureNotes", so translators see every note here together.
QString tr(const char* text)
{
    return QCoreApplication::translate("FigureNotes", text);
}

} // namespace

void explain(QWidget* figure, const QString& note)
{
    // The tooltip shows on hover, and the accessible description is what assistive tools read.
    // Both carry the same note.
    figure->setToolTip(note);
    figure->setAccessibleDescription(note);
}

void explainAfter(QWidget* figure, const QString& toolTip, const QString& note)
{
    // The note goes on its own line under the existing tooltip. The accessible description gets
    // only the note and leaves the action to the tooltip.
    figure->setToolTip(toolTip + QLatin1Char('\n') + note);
    figure->setAccessibleDescription(note);
}

QString workedRepositories()
{
    // projectsWorked states the same rule in shorter words.
    return tr("Repositories with a commit or a measured work session in this period. Files changed "
              "without either are listed as uncommitted, not as work.");
}

QString repositoriesWith(RepoStatus status)
{
    // activeToday shares the worked-repositories note, and each of the other three statuses maps
    // to its own note. Any other status yields an empty string.
    switch (status) {
    case RepoStatus::activeToday:
        return workedRepositories();
    case RepoStatus::needsPush:
        return needsPushRepositories();
    case RepoStatus::needsCommit:
        return needsCommitRepositories();
    case RepoStatus::behindRemote:
        return behindRepositories();
    default:
        return {};
    }
}

QString commitsInPeriod()
{
    return tr("Commits made in the tracked repositories in this period, on the branch each had checked out "
              "when Tarnwick scanned it.");
}

QString needsPushRepositories()
{
    return tr("Repositories with commits their upstream branch does not have, diverged ones included "
              "(Git Alignment counts those apart, under Diverged). A count of repositories.");
}

QString needsCommitRepositories()
{
    return tr("Repositories with uncommitted changes in their working tree. A count of repositories.");
}

QString behindRepositories()
{
    return tr("Repositories whose upstream branch has commits not pulled yet, diverged ones included "
              "(Git Alignment counts those apart, under Diverged). A count of repositories.");
}

QString modifiedFiles()
{
    return tr("Modified files across the tracked repositories, as their latest scans found them.");
}

QString stagedFiles()
{
    return tr("Staged files across the tracked repositories, as their latest scans found them. A file "
              "in conflict (a merge or rebase stopped on it) counts here too, as git lists it.");
}

QString projectsWorked()
{
    return tr("Repositories with a commit or a measured work session in the period.");
}

QString workedWithRemote()
{
    return tr("Of the repositories worked on in the period, those with a remote, on GitHub or elsewhere.");
}

QString workedLocalOnly()
{
    return tr("Of the repositories worked on in the period, those with no remote at all. A count of "
              "repositories, not of commits.");
}

QString commitsWorked()
{
    return tr("Commits made in the period, on the branch each repository had checked out when Tarnwick "
              "scanned it.");
}

QString activeBranches()
{
    return tr("Branches committed to in the period, and the branch each other worked repository is on.");
}

QString notOnRemoteCommits()
{
    return tr("Commits not on their upstream branch yet, over the repositories worked on in the period "
              "that have a remote. A count of commits, not of repositories.");
}

QString timeWorked()
{
    return tr("Work time estimated from the work sessions that ended in the period.");
}

QString pushedCommitsToday()
{
    return tr("Today's commits already on their upstream branch, as git reports it in the latest scans. "
              "A count of commits; no GitHub account is asked.");
}

QString localOnlyCommitsToday()
{
    return tr("Today's commits on no upstream branch yet, as git reports it in the latest scans. A count "
              "of commits, not of repositories.");
}

QString withAnyRemote()
{
    return tr("Tracked repositories with a remote, on GitHub or elsewhere.");
}

QString withNoRemote()
{
    return tr("Tracked repositories with no remote at all. The Local Only list below also holds "
              "repositories whose remote no GitHub account lists.");
}

QString syncedRepositories()
{
    return tr("Repositories level with their upstream branch.");
}

QString aheadOnlyRepositories()
{
    return tr("Repositories ahead of their upstream branch and not behind it. Those both ahead and behind "
              "are counted under Diverged.");
}

QString behindOnlyRepositories()
{
    return tr("Repositories behind their upstream branch and not ahead of it. Those both ahead and behind "
              "are counted under Diverged.");
}

QString noUpstreamRepositories()
{
    return tr("Repositories with a remote whose branch tracks no upstream branch.");
}

QString noAccountConnected()
{
    return tr("No GitHub account is connected: whether GitHub holds this repository and what it needs was not "
              "checked. Connect an account in Accounts.");
}

QString lastCommitTime()
{
    return tr("When the branch's last commit was made. Calendar dates a repository by its last activity, "
              "a changed file included.");
}

QString lastActivityTime()
{
    return tr("The last activity: the later of the last commit and the newest change of a file in the working "
              "tree, dated by the file's time on disk. Today dates a repository by its last commit.");
}

QString divergedRepositories()
{
    return tr("Repositories both ahead of and behind their upstream branch.");
}

QString notOnGitHubList(qint64 withRemote, qint64 withoutRemote)
{
    // The first arg fills %1 and the second fills %2, so withoutRemote lands first in the text.
    // For example, notOnGitHubList(3, 5) reads "5 with no remote, 3 with a remote…".
    return tr("Repositories no GitHub account lists: %1 with no remote, %2 with a remote that is not a "
              "repository of a connected GitHub account.")
        .arg(withoutRemote)
        .arg(withRemote);
}

QString notOnGitHubAny()
{
    return tr("Not on GitHub: no connected GitHub account lists it. It may have no remote, or a remote "
              "elsewhere; Git Alignment shows where it stands against that remote.");
}

QString notOnGitHub(bool hasRemote)
{
    // The wording depends only on whether the repository has a remote.
    return hasRemote ? tr("Not on GitHub: its remote is not a repository of a connected GitHub account. "
                          "Ahead and behind count against that remote.")
                     : tr("Not on GitHub: it has no remote.");
}

QString agentServerState(bool running, int clients)
{
    // Zero or negative client counts read as listening. Exactly one client gets the singular
    // wording.
    if (!running)
        return tr("Stopped");
    if (clients < 1)
        return tr("Listening");
    return clients == 1 ? tr("1 agent connected") : tr("%1 agents connected").arg(clients);
}

QString agentLastCall(const QDateTime& at)
{
    // The time is converted to local time first, so a UTC timestamp shows the user's clock time.
    // The date is dropped.
    return tr("Last call at %1").arg(QLocale().toString(at.toLocalTime().time(), QStringLiteral("HH:mm:ss")));
}

QString agentServerNote(bool running, int clients, const std::optional<QDateTime>& lastCall)
{
    // With agents connected, the sentence reuses agentServerState's count text, for example
    // "…listening; 2 agents connected now."
    QString note;
    if (!running)
        note = tr("The agent server is not running.");
    else if (clients < 1)
        note = tr("The agent server is listening; no agent is connected.");
    else
        note = tr("The agent server is listening; %1 now.").arg(agentServerState(running, clients));
    if (lastCall)
        note += QLatin1Char(' ') + agentLastCall(*lastCall) + QLatin1Char('.');
    return note;
}

} // namespace FigureNotes
