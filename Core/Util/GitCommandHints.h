#pragma once

#include <QString>

#include <optional>

// Command lines offered for copying; the application never runs them.
namespace GitCommandHints {

// "cd <path> && gh repo create <owner/name> --private --source . --remote origin --push", with the
// path and the repository (owner + "/" + name, or the name alone when the owner is absent or empty)
// each quoted by ShellQuote::quote. The path is used as given; a "~" is not expanded.
QString publishToGitHub(const QString& path, const QString& name, const std::optional<QString>& owner);

} // namespace GitCommandHints
