/*
 * Turns a sync status into a git command for the user to copy. The branch is quoted once up front
 * and shared by the push, pull and publish commands. Each actionable status fills a title, the
 * command and the steps list; every other status falls through to no suggestion.
 */
#include "ActionAssistant.h"

#include "Util/ShellQuote.h"

namespace ActionAssistant {

std::optional<ActionSuggestion> suggestion(const SyncState& state, const QString& branch, const QString& defaultBranch,
                                           const QString& cwd)
{
    using Status = SyncState::Status;
    // An empty branch gives way to the default branch before quoting.
    const QString b = ShellQuote::quoteIfNeeded(branch.isEmpty() ? defaultBranch : branch);
    const QString pullRebase = QStringLiteral("git pull --rebase origin ") + b;

    ActionSuggestion s;
    s.cwd = cwd;
    switch (state.status) {
    case Status::needsPush:
        s.title = QStringLiteral("Push local commits");
        s.command = QStringLiteral("git push origin ") + b;
        s.safeSteps = {s.command};
        return s;
    case Status::needsPull:
        s.title = QStringLiteral("Pull remote changes");
        s.command = pullRebase;
        // Needs-pull and diverged share the same rebase pull; diverged adds a fetch before the
        // status check.
        s.safeSteps = {QStringLiteral("git status"), s.command};
        return s;
    case Status::diverged:
        s.title = QStringLiteral("Reconcile diverged branch");
        s.command = pullRebase;
        s.safeSteps = {QStringLiteral("git fetch origin"), QStringLiteral("git status"), s.command};
        return s;
    case Status::noUpstream:
        s.title = QStringLiteral("Publish branch");
        s.command = QStringLiteral("git push -u origin ") + b;
        s.safeSteps = {s.command};
        return s;
    case Status::remoteOnly: {
        // The URL stays a placeholder for the user to fill in; the comment names the default branch
        // even when a branch is given, since that is what a fresh clone checks out.
        const QString clone = QStringLiteral("git clone <remote-url>");
        s.title = QStringLiteral("Clone repository");
        s.command = clone;
        // The note is added only to the shown command, so the steps list keeps the bare clone
        // line.
        if (!defaultBranch.isEmpty())
            s.command += QStringLiteral("  # default branch: ") + ShellQuote::quoteIfNeeded(defaultBranch);
        s.safeSteps = {clone};
        return s;
    }
    case Status::synced:
    case Status::localOnly:
    case Status::accountMissing:
    case Status::branchMismatch:
    case Status::remoteInaccessible:
    case Status::unknown:
        // These statuses yield nothing.
        break;
    }
    return std::nullopt;
}

} // namespace ActionAssistant
