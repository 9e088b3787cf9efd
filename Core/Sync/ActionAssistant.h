#pragma once

#include "Models/ReportRecords.h"
#include "Models/SyncState.h"

#include <QString>

#include <optional>

// The git command that would bring a clone and its remote back in line, for the user to copy; the
// application never runs it. Pure.
namespace ActionAssistant {

// Push, pull, reconcile, publish or clone by the state's status; nothing for the other statuses.
// The branch (the default branch when the branch is empty) is written as it is when it holds only
// plain characters, else single-quoted, so a pasted command can never run part of a branch name.
std::optional<ActionSuggestion> suggestion(const SyncState& state, const QString& branch, const QString& defaultBranch,
                                           const QString& cwd);

} // namespace ActionAssistant
