#include "BranchText.h"

#include "Git/GitDirectory.h"

#include <QCoreApplication>

namespace BranchText {

QString of(const QString& branch, const QString& localPath)
{
    const QString dash = QStringLiteral("—");
    const std::optional<GitDirectory::Operation> op =
        localPath.isEmpty() ? std::nullopt : GitDirectory::operationInProgress(localPath);
    if (!op)
        return branch.isEmpty() ? dash : branch;
    QString what;
    switch (op->kind) {
    case GitDirectory::Operation::Kind::rebase:
        what = QCoreApplication::translate("BranchText", "rebase in progress");
        break;
    case GitDirectory::Operation::Kind::merge:
        what = QCoreApplication::translate("BranchText", "merge in progress");
        break;
    case GitDirectory::Operation::Kind::cherryPick:
        what = QCoreApplication::translate("BranchText", "cherry-pick in progress");
        break;
    case GitDirectory::Operation::Kind::revert:
        what = QCoreApplication::translate("BranchText", "revert in progress");
        break;
    }
    const QString name = branch.isEmpty() ? op->branch : branch;
    return name.isEmpty() ? what : name + QStringLiteral(" · ") + what;
}

} // namespace BranchText
