// The shared body of the four safe git tools.
#include "AgentService.h"
#include "SafeGitRunner.h"
#include "Services/Store.h"

AgentResult AgentService::runGit(const QString& tool, const AgentArgs& args, const SafeGitAction& action)
{
    const std::optional<QString> repoID = AgentArgsRead::string(args, "repoId", AgentArgsRead::Mistyped::absent);
    if (!repoID)
        return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("missing repoId"), QStringLiteral("error"),
                    QStringLiteral("missing repoId"));
    // The working copy comes from the live configuration, never from the agent.
    const std::optional<AppConfig> config = m_env.currentConfig();
    if (!config)
        return AgentResult::failure(QStringLiteral("error"), QStringLiteral("Tarnwick is shutting down"));
    const RepoConfig* repository = nullptr;
    for (const RepoConfig& repo : config->repositories)
        if (repo.id == *repoID) {
            repository = &repo;
            break;
        }
    if (!repository)
        return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("repo not found"), QStringLiteral("error"),
                    QStringLiteral("repo not found"));

    // A call that could never run is refused before the user is asked to confirm it: the screens,
    // and where git would go. git may use the allowed roots and the folders of the tracked
    // repositories, where a linked worktree's git folder usually lives; nothing else.
    QStringList roots = config->agent.allowedRoots;
    for (const RepoConfig& repo : config->repositories)
        roots.append(repo.localPath);
    const SafeGitRunner::SafeGitPlan plan = SafeGitRunner::plan(action, repository->localPath, roots);
    const auto refused = [&](const SafeGitOutcome& outcome, const std::optional<QString>& proposalID) {
        const QString code = outcome.errorCode.isEmpty() ? QStringLiteral("error") : outcome.errorCode;
        const QString status = code == QLatin1String("dangerous_blocked")     ? QStringLiteral("blocked")
                               : code == QLatin1String("not_in_allowed_root") ? QStringLiteral("denied")
                                                                              : QStringLiteral("error");
        // Once a token is spent, git's own words are kept with the outcome: they are what the
        // review shows the user of a run that failed.
        audit(tool, args, status, code, proposalID, proposalID ? std::optional(outcome.hint) : std::nullopt);
        return AgentResult::failure(code, outcome.hint);
    };
    // A missing ".git" or a git that fails is answered after the confirmation, as before; what
    // could never be allowed is not put to the user at all.
    if (plan.refusal && (plan.refusedBeforeFiling || plan.refusal->errorCode == QLatin1String("dangerous_blocked") ||
                         plan.refusal->errorCode == QLatin1String("not_in_allowed_root")))
        return refused(*plan.refusal, std::nullopt);

    // The remote is part of what the user confirms: the review shows it, and a token confirmed for
    // one remote authorises nothing once the repository names another.
    AgentArgs bound = args;
    bound["remoteURL"] = plan.remoteURL.toStdString();
    // So are a work tree that core.worktree moves elsewhere and the branch a push without one sends:
    // the branch checked out now, which a token confirmed for another does not push.
    if (plan.movedWorkTree.isEmpty())
        bound.erase("workTree");
    else
        bound["workTree"] = plan.movedWorkTree.toStdString();
    const bool currentBranch = action.kind == SafeGitAction::Kind::push && action.branch.value_or(QString()).isEmpty();
    if (currentBranch && !plan.branch.isEmpty())
        bound["branch"] = plan.branch.toStdString();
    // A linked worktree's action moves its main repository's branches and remote-tracking refs.
    if (plan.sharedWith.isEmpty())
        bound.erase("sharesRefsWith");
    else
        bound["sharesRefsWith"] = plan.sharedWith.toStdString();
    // The folders themselves: a token confirmed for them authorises nothing in another folder put
    // at the same path (the repository's folder renamed and a link to another one left in its place).
    bound["workTreeIdentity"] = plan.workTreeIdentity.toStdString();
    bound["gitDirIdentity"] = plan.gitDirIdentity.toStdString();
    bound["commonDirIdentity"] = plan.commonDirIdentity.toStdString();
    // A push sends the commit the review names, and only it: a branch moved since pushes nothing.
    // How many commits it sends is shown, not bound (a fetch meanwhile may change the count).
    const bool pushes = action.kind == SafeGitAction::Kind::push || action.kind == SafeGitAction::Kind::setUpstreamPush;
    bound.erase("tip");
    bound.erase("tipCommits");
    if (pushes && !plan.tip.isEmpty()) {
        bound["tip"] = plan.tip.toStdString();
        bound["tipCommits"] = plan.commitsToPush;
    }
    ConfirmOutcome confirmed = confirm(tool, bound);
    if (!confirmed.success) {
        // Set only where the arguments differ from the confirmed ones: which of the bound ones did.
        const std::optional<AgentArgs> payload =
            confirmed.proposal.id.isEmpty() ? std::nullopt
                                            : AgentArgsRead::parse(confirmed.proposal.payloadJSON.toStdString(), false);
        const auto confirmedText = [&](const char* key) {
            return payload ? AgentArgsRead::string(*payload, key, AgentArgsRead::Mistyped::absent) : std::nullopt;
        };
        const std::optional<QString> confirmedWorkTree = confirmedText("workTreeIdentity");
        const std::optional<QString> confirmedGitDir = confirmedText("gitDirIdentity");
        const std::optional<QString> confirmedCommonDir = confirmedText("commonDirIdentity");
        const std::optional<QString> confirmedBranch = currentBranch ? confirmedText("branch") : std::nullopt;
        const std::optional<QString> confirmedTip = pushes ? confirmedText("tip") : std::nullopt;
        const QString again = QStringLiteral(" Re-propose ") + tool + QStringLiteral(" and confirm it.");
        // What the agent itself sends comes first: a token confirmed for another repository says
        // nothing of this one's folders.
        const std::optional<QString> confirmedRepo = confirmedText("repoId");
        if (payload && confirmedRepo != repoID)
            confirmed.hint = QStringLiteral("This confirmation was given for the repository '") +
                             confirmedRepo.value_or(QString()) + QStringLiteral("', not '") + *repoID +
                             QStringLiteral("'; nothing ran.") + again;
        else if (payload && (!confirmedWorkTree || !confirmedGitDir || !confirmedCommonDir))
            // Confirmed before the folders were bound: which folders the user saw is not known.
            confirmed.hint = QStringLiteral("This confirmation does not say which folders it was given for (it "
                                            "predates folder binding); nothing ran.") +
                             again;
        else if (payload && pushes && !confirmedTip)
            confirmed.hint = QStringLiteral("This confirmation does not say which commit it pushes (it predates "
                                            "commit binding); nothing was pushed.") +
                             again;
        else if (confirmedWorkTree && *confirmedWorkTree != plan.workTreeIdentity)
            confirmed.hint = QStringLiteral("The work tree ") + plan.prepared.location.workTree +
                             QStringLiteral(" is no longer the folder that was confirmed (it was replaced or moved "
                                            "since); nothing ran.") +
                             again;
        else if (confirmedGitDir && *confirmedGitDir != plan.gitDirIdentity)
            confirmed.hint = QStringLiteral("The git folder ") + plan.prepared.location.gitDir +
                             QStringLiteral(" is no longer the folder that was confirmed (it was replaced or moved "
                                            "since); nothing ran.") +
                             again;
        else if (confirmedCommonDir && *confirmedCommonDir != plan.commonDirIdentity)
            confirmed.hint = QStringLiteral("The common git folder ") + plan.prepared.location.commonDir +
                             QStringLiteral(" is no longer the folder that was confirmed (it was replaced or moved "
                                            "since); nothing ran.") +
                             again;
        else if (confirmedBranch && *confirmedBranch != plan.branch)
            confirmed.hint = QStringLiteral("The checked-out branch is now '") + plan.branch +
                             QStringLiteral("', not '") + *confirmedBranch +
                             QStringLiteral("' as confirmed; nothing was pushed. Re-propose git_push and confirm it.");
        else if (confirmedTip && *confirmedTip != plan.tip)
            confirmed.hint = QStringLiteral("The branch '") + plan.branch +
                             QStringLiteral("' moved since it was reviewed (") + confirmedTip->left(7) +
                             QStringLiteral(" then, ") + plan.tip.left(7) +
                             QStringLiteral(" now); nothing was pushed.") + again;
        return confirmFailed(tool, args, confirmed);
    }

    // On disk before git starts: a run the process does not survive leaves this start without an
    // end, which the review reads as interrupted. The proposal itself stays applied (its token is
    // spent); what the run came to lives in the trail.
    auditApplyStarted(tool, args, confirmed.proposal.id);
    const SafeGitOutcome outcome = SafeGitRunner::run(plan);
    if (!outcome.ok)
        return refused(outcome, confirmed.proposal.id);
    m_store.markProposalApplied(confirmed.proposal.id);
    audit(tool, args, QStringLiteral("ok"), tool, confirmed.proposal.id);
    AgentJSON::Object reply{{"action", AgentJSON(outcome.actionName)},
                            {"stdout", AgentJSON(outcome.stdoutText)},
                            {"stderr", AgentJSON(outcome.stderrText)}};
    return AgentResult::success(AgentJSON(std::move(reply)).serializedText());
}
