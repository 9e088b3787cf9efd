#include "SafeGitRunner.h"

#include "AgentGit.h"
#include "Sync/RepoMapper.h"
#include "Util/PathHelpers.h"

#include <QFileInfo>

namespace {

const QString endOfOptions = QStringLiteral("--end-of-options");

// Tried in this order; the first hit decides. Entries holding a blank match as plain text, the
// others only as a whole blank-separated word.
const QStringList dangerousTokens{
    QStringLiteral("--force"),     QStringLiteral("-f"),         QStringLiteral("+"),
    QStringLiteral("reset"),       QStringLiteral("--hard"),     QStringLiteral("clean"),
    QStringLiteral("rebase"),      QStringLiteral("merge"),      QStringLiteral("checkout"),
    QStringLiteral("branch -d"),   QStringLiteral("rm "),        QStringLiteral("filter-branch"),
    QStringLiteral("reflog"),      QStringLiteral("gc"),         QStringLiteral("prune"),
    QStringLiteral("stash drop"),  QStringLiteral("update-ref"), QStringLiteral("--delete"),
    QStringLiteral("cherry-pick"), QStringLiteral("revert"),
};

SafeGitOutcome failure(const SafeGitAction& action, const QString& code, const QString& hint)
{
    SafeGitOutcome outcome;
    outcome.errorCode = code;
    outcome.hint = hint;
    outcome.actionName = action.actionName();
    return outcome;
}

// git's rules for the name of a reference (check-ref-format), applied to refs/heads/<name>.
bool breaksRefFormat(const QString& name)
{
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == u' ' || u == u'~' || u == u'^' || u == u':' || u == u'?' || u == u'*' ||
            u == u'[' || u == u'\\')
            return true;
    }
    if (name.contains(QLatin1String("..")) || name.contains(QLatin1String("@{")) || name == QLatin1String("@"))
        return true;
    if (name.endsWith(QLatin1Char('.')))
        return true;
    // Empty components also catch a leading or trailing "/" and "//".
    const QStringList components = name.split(QLatin1Char('/'));
    for (const QString& component : components)
        if (component.isEmpty() || component.startsWith(QLatin1Char('.')) || component.endsWith(QLatin1String(".lock")))
            return true;
    return false;
}

} // namespace

namespace SafeGitRunner {

QStringList arguments(const SafeGitAction& action, const QString& repoPath)
{
    const QStringList prefix{QStringLiteral("-C"), repoPath};
    const QString branch = action.branch.value_or(QString());
    switch (action.kind) {
    case SafeGitAction::Kind::push:
        return prefix + QStringList{QStringLiteral("push"), endOfOptions, QStringLiteral("origin"),
                                    branch.isEmpty() ? QStringLiteral("HEAD") : branch};
    case SafeGitAction::Kind::setUpstreamPush:
        return prefix + QStringList{QStringLiteral("push"), QStringLiteral("-u"), endOfOptions,
                                    QStringLiteral("origin"), branch};
    case SafeGitAction::Kind::fetch:
        return prefix + QStringList{QStringLiteral("fetch"), QStringLiteral("--prune")};
    case SafeGitAction::Kind::pullFFOnly:
        return prefix + QStringList{QStringLiteral("pull"), QStringLiteral("--ff-only")};
    }
    return prefix;
}

QString commandText(const QStringList& arguments)
{
    // The path is not screened: a folder named after a git verb is no obstacle.
    QStringList words = arguments;
    if (words.size() >= 2 && words.first() == QLatin1String("-C"))
        words.remove(0, 2);
    words.removeAll(endOfOptions);
    return words.join(QLatin1Char(' '));
}

bool isDangerous(const QString& commandText)
{
    const QString text = QLatin1Char(' ') + commandText.toLower() + QLatin1Char(' ');
    if (text.contains(QLatin1String(" +")))
        return true;
    for (const QString& token : dangerousTokens) {
        const bool hit = token.contains(QLatin1Char(' ')) ? text.contains(token)
                                                          : text.contains(QLatin1Char(' ') + token + QLatin1Char(' '));
        if (hit)
            return true;
    }
    return false;
}

bool isUnsafeBranchName(const QString& branch)
{
    if (branch.isEmpty())
        return false;
    if (branch.startsWith(QLatin1Char('-')) || branch.startsWith(QLatin1Char('+')) ||
        branch.contains(QLatin1Char(':')) || branch.contains(QLatin1String("..")) || branch.contains(QLatin1Char(' ')))
        return true;
    // As a push source, "HEAD" and "@" are the current commit and "refs/..." a full reference name,
    // not the branch of that name.
    if (branch == QLatin1String("HEAD") || branch.startsWith(QLatin1String("refs/")))
        return true;
    return breaksRefFormat(branch);
}

std::optional<SafeGitOutcome> screen(const SafeGitAction& action)
{
    const QString text = commandText(arguments(action, QString()));
    if (isDangerous(text))
        return failure(action, QStringLiteral("dangerous_blocked"),
                       QStringLiteral("refusing unsafe git invocation: ") + text);
    const bool carriesBranch = action.kind == SafeGitAction::Kind::setUpstreamPush ||
                               (action.kind == SafeGitAction::Kind::push && action.branch.has_value());
    if (carriesBranch && isUnsafeBranchName(action.branch.value_or(QString())))
        return failure(action, QStringLiteral("dangerous_blocked"),
                       QStringLiteral("unsafe branch name: ") + action.branch.value_or(QString()));
    return std::nullopt;
}

SafeGitPlan plan(const SafeGitAction& action, const QString& repoPath, const QStringList& allowedRoots)
{
    SafeGitPlan plan;
    plan.action = action;
    const auto refuse = [&](const QString& code, const QString& hint) {
        plan.refusal = failure(action, code, hint);
        return plan;
    };
    const QString path = PathHelpers::expandTilde(repoPath);
    if (!QFileInfo::exists(path + QStringLiteral("/.git")))
        return refuse(QStringLiteral("not_found"), QStringLiteral("no .git at ") + path);
    if (std::optional<SafeGitOutcome> refusal = screen(action)) {
        plan.refusal = refusal;
        return plan;
    }

    // The repository itself is a root: git never looks above it.
    const AgentGit::Preparation preparation =
        AgentGit::prepare(path, QStringList{path} + allowedRoots, AgentGit::Reach::network, timeoutSeconds);
    const auto gitFailed = [&](const ShellResult& result) {
        SafeGitOutcome outcome = failure(action, QStringLiteral("error"),
                                         (result.stderrText.isEmpty() ? result.stdoutText : result.stderrText).trimmed());
        outcome.stdoutText = result.stdoutText;
        outcome.stderrText = result.stderrText;
        plan.refusal = outcome;
        return plan;
    };
    switch (preparation.verdict) {
    case AgentGit::Verdict::ready:
        break;
    case AgentGit::Verdict::outside:
        return refuse(QStringLiteral("not_in_allowed_root"),
                      QStringLiteral("Add this folder to Allowed Roots in Tarnwick → MCP"));
    case AgentGit::Verdict::refused:
        return refuse(QStringLiteral("dangerous_blocked"),
                      QStringLiteral("refusing git in a repository whose configuration names its own program: ") +
                          preparation.refusedKey.value_or(QString()));
    case AgentGit::Verdict::failed:
        return gitFailed(preparation.failure);
    case AgentGit::Verdict::notARepository:
        return gitFailed({QString(), QStringLiteral("fatal: not a git repository: ") + path, 128});
    }
    plan.prepared = preparation.prepared;

    // Push names its remote; fetch and pull take the current branch's, else origin.
    const bool push =
        action.kind == SafeGitAction::Kind::push || action.kind == SafeGitAction::Kind::setUpstreamPush;
    const AgentGit::RemoteTarget target = AgentGit::remoteTarget(
        preparation, push ? QStringLiteral("origin") : QString(), push, timeoutSeconds);
    QStringList shown;
    for (const QString& url : target.urls)
        shown.append(RepoMapper::withoutCredentials(url));
    plan.remoteURL = shown.join(QStringLiteral(", "));
    // A local remote is another repository on this machine: a push writes there, a fetch copies
    // its objects here.
    const AgentGit::LocalRemotes local = AgentGit::checkLocalRemotes(target.urls, plan.prepared, push, timeoutSeconds);
    if (local.refusedKey)
        return refuse(QStringLiteral("dangerous_blocked"),
                      QStringLiteral("refusing git in a repository whose configuration names its own program: ") +
                          *local.refusedKey);
    if (!local.inside)
        return refuse(QStringLiteral("not_in_allowed_root"),
                      QStringLiteral("The remote `") + target.name + QStringLiteral("` (") + plan.remoteURL +
                          QStringLiteral(") lies outside the allowed folders. Add its folder to Allowed Roots in "
                                         "Tarnwick → MCP"));
    return plan;
}

SafeGitOutcome run(const SafeGitPlan& plan)
{
    if (plan.refusal)
        return *plan.refusal;
    // "-C" names the pinned folder too: a path would be looked up again when git starts.
    const AgentGit::PinnedFolders& pins = *plan.prepared.pinned;
    const QString path = AgentGit::PinnedFolders::path(pins.workTree >= 0 ? pins.workTree : pins.gitDir);
    const ShellResult result = AgentGit::run(plan.prepared, arguments(plan.action, path), timeoutSeconds);
    if (result.exitCode != 0) {
        const QString& output = result.stderrText.isEmpty() ? result.stdoutText : result.stderrText;
        SafeGitOutcome outcome = failure(plan.action, QStringLiteral("error"), output.trimmed());
        outcome.stdoutText = result.stdoutText;
        outcome.stderrText = result.stderrText;
        return outcome;
    }
    SafeGitOutcome outcome;
    outcome.ok = true;
    outcome.actionName = plan.action.actionName();
    outcome.stdoutText = result.stdoutText;
    outcome.stderrText = result.stderrText;
    return outcome;
}

SafeGitOutcome execute(const SafeGitAction& action, const QString& repoPath, const QStringList& allowedRoots)
{
    return run(plan(action, repoPath, allowedRoots));
}

} // namespace SafeGitRunner
