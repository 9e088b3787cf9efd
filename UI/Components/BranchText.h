#pragma once

#include <QString>

// The branch as the screens show it beside the branch symbol: "—" when there is none, and what git
// is in the middle of when it is (a rebase detaches HEAD, so its scan alone reads as a detached
// head with no branch). Reads two or three marker files of the git folder.
namespace BranchText {

QString of(const QString& branch, const QString& localPath);

} // namespace BranchText
