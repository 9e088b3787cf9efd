#include "SafeGitRunner.h"

#include "Util/Shell.h"

#include <QDir>
#include <QFileInfo>

// A minimal runner: the hardened one replaces it.
namespace {

QString actionName(const SafeGitAction& action)
{
    switch (action.kind) {
    case SafeGitAction::Kind::push: return QStringLiteral("push");
    case SafeGitAction::Kind::setUpstreamPush: return QStringLiteral("push -u");
    case SafeGitAction::Kind::fetch: return QStringLiteral("fetch");
    case SafeGitAction::Kind::pullFFOnly: return QStringLiteral("pull --ff-only");
    }
    return {};
}

bool isUnsafeBranchName(const QString& branch)
{
    return branch.startsWith(QLatin1Char('-')) || branch.startsWith(QLatin1Char('+')) ||
           branch.contains(QLatin1Char(':')) || branch.contains(QLatin1String("..")) ||
           branch.contains(QLatin1Char(' '));
}

} // namespace

QStringList SafeGitRunner::arguments(const SafeGitAction& action, const QString& repoPath)
{
    const QString branch = action.branch.value_or(QString());
    switch (action.kind) {
    case SafeGitAction::Kind::push:
        return {QStringLiteral("-C"), repoPath, QStringLiteral("push"), QStringLiteral("origin"),
                branch.isEmpty() ? QStringLiteral("HEAD") : branch};
    case SafeGitAction::Kind::setUpstreamPush:
        return {QStringLiteral("-C"), repoPath, QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("origin"),
                branch};
    case SafeGitAction::Kind::fetch:
        return {QStringLiteral("-C"), repoPath, QStringLiteral("fetch"), QStringLiteral("--prune")};
    case SafeGitAction::Kind::pullFFOnly:
        return {QStringLiteral("-C"), repoPath, QStringLiteral("pull"), QStringLiteral("--ff-only")};
    }
    return {};
}

bool SafeGitRunner::isDangerous(const QString& text)
{
    const QString s = QLatin1Char(' ') + text.toLower() + QLatin1Char(' ');
    if (s.contains(QLatin1String(" +")))
        return true;
    static const char* const tokens[] = {"--force", "-f",      "+",     "reset",    "--hard",        "clean",
                                         "rebase",  "merge",   "checkout", "branch -d", "rm ",       "filter-branch",
                                         "reflog",  "gc",      "prune", "stash drop", "update-ref", "--delete",
                                         "cherry-pick", "revert"};
    for (const char* token : tokens) {
        const QString t = QString::fromLatin1(token);
        if (t.contains(QLatin1Char(' ')) ? s.contains(t) : s.contains(QLatin1Char(' ') + t + QLatin1Char(' ')))
            return true;
    }
    return false;
}

SafeGitOutcome SafeGitRunner::execute(const SafeGitAction& action, const QString& repoPath)
{
    SafeGitOutcome outcome;
    outcome.actionName = actionName(action);
    const QString path = QDir::cleanPath(repoPath.startsWith(QLatin1Char('~')) ? QDir::homePath() + repoPath.mid(1)
                                                                                 : repoPath);
    if (!QFileInfo::exists(path + QStringLiteral("/.git"))) {
        outcome.errorCode = QStringLiteral("not_found");
        outcome.hint = QStringLiteral("no .git at ") + path;
        return outcome;
    }
    const QStringList args = arguments(action, path);
    const QString text = args.mid(2).join(QLatin1Char(' '));
    if (isDangerous(text)) {
        outcome.errorCode = QStringLiteral("dangerous_blocked");
        outcome.hint = QStringLiteral("refusing unsafe git invocation: ") + text;
        return outcome;
    }
    if (action.branch && action.kind != SafeGitAction::Kind::fetch && action.kind != SafeGitAction::Kind::pullFFOnly &&
        isUnsafeBranchName(*action.branch)) {
        outcome.errorCode = QStringLiteral("dangerous_blocked");
        outcome.hint = QStringLiteral("unsafe branch name: ") + *action.branch;
        return outcome;
    }
    const ShellResult result = Shell::run(QStringLiteral("/usr/bin/git"), args, path, std::nullopt, 120);
    outcome.stdoutText = result.stdoutText;
    outcome.stderrText = result.stderrText;
    if (result.exitCode == 0) {
        outcome.ok = true;
        return outcome;
    }
    outcome.errorCode = QStringLiteral("error");
    outcome.hint = (result.stderrText.trimmed().isEmpty() ? result.stdoutText : result.stderrText).trimmed();
    return outcome;
}
