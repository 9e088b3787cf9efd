#pragma once

#include <QString>

// The branch as the screens show it beside the branch symbol: GitDirectory::branchState(), the
// words the reports use too, or "—" when there is no branch. Reads two or three marker files of
// the git folder. A HEAD on no branch with nothing under way reads "detached HEAD".
namespace BranchText {

QString of(const QString& branch, const QString& localPath);

} // namespace BranchText
