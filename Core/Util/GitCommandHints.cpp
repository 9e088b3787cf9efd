/*
 * Builds, as text only, a shell line that creates a private GitHub repository from a local folder
 * with gh and pushes to it, with the path and the repository name quoted.
 */
#include "GitCommandHints.h"

#include "ShellQuote.h"

namespace GitCommandHints {

QString publishToGitHub(const QString& path, const QString& name, const std::optional<QString>& owner)
{
    const QString repository = owner && !owner->isEmpty() ? *owner + QLatin1Char('/') + name : name;
    return QStringLiteral("cd ") + ShellQuote::quote(path) + QStringLiteral(" && gh repo create ") +
           ShellQuote::quote(repository) + QStringLiteral(" --private --source . --remote origin --push");
}

} // namespace GitCommandHints
