/*
 * Builds three shell lines from an owner, a name, a path and a branch, quoting each part through
 * ShellQuote before joining them. The owner and the name form one repo string, and both the gh
 * command and the SSH remote URL reuse it.
 */
#include "PublishTips.h"

#include "GitHub/GitHubHost.h"
#include "Util/ShellQuote.h"

namespace PublishTips {

QStringList commands(const std::optional<QString>& owner, const QString& name, const QString& localPath,
                     const QString& branch)
{
    const QString o =
        owner && !owner->isEmpty() ? ShellQuote::quoteIfNeeded(*owner) : QStringLiteral("<your-github-user>");
    const QString repo = o + QLatin1Char('/') + ShellQuote::quoteIfNeeded(name);
    // The "main" default goes through quoting as well, like any branch the caller gives.
    const QString b = ShellQuote::quoteIfNeeded(branch.isEmpty() ? QStringLiteral("main") : branch);
    const QString path = ShellQuote::quotePath(localPath);
    return {
        QStringLiteral("gh repo create ") + repo + QStringLiteral(" --private --source=") + path +
            QStringLiteral(" --remote=origin --push"),
        QStringLiteral("git -C ") + path + QStringLiteral(" remote add origin git@") + GitHubHost::web +
            QLatin1Char(':') + repo + QStringLiteral(".git"),
        QStringLiteral("git -C ") + path + QStringLiteral(" push -u origin ") + b,
    };
}

} // namespace PublishTips
