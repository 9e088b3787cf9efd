#include "BranchText.h"

#include "Git/GitDirectory.h"

namespace BranchText {

QString of(const QString& branch, const QString& localPath)
{
    const QString state = GitDirectory::branchState(branch, localPath);
    return state.isEmpty() ? QStringLiteral("—") : state;
}

} // namespace BranchText
