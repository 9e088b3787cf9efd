#include "BranchText.h"

#include "Git/GitDirectory.h"

#include <QCoreApplication>

namespace BranchText {

QString of(const QString& branch, const QString& localPath)
{
    const QString state = GitDirectory::branchState(branch, localPath);
    if (!state.isEmpty())
        return state;
    // No branch and nothing under way: a tag or a commit is checked out.
    if (branch.isEmpty() && !localPath.isEmpty() && GitDirectory::headDetached(localPath))
        return QCoreApplication::translate("BranchText", "detached HEAD");
    return QStringLiteral("—");
}

} // namespace BranchText
