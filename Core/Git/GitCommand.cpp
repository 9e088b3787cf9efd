#include "GitCommand.h"
namespace GitCommand {

QStringList safetyOptions()
{
    return {QStringLiteral("--no-optional-locks"),    QStringLiteral("-c"),
            QStringLiteral("core.fsmonitor=false"),   QStringLiteral("-c"),
            QStringLiteral("core.quotePath=false"),   QStringLiteral("-c"),
            QStringLiteral("log.showSignature=false")};
}

ShellResult run(const QString& folder, const QStringList& args, double timeoutSeconds)
{
    static const QStringList prefix = safetyOptions();
    return Shell::run(executable, prefix + args, folder, std::nullopt, timeoutSeconds);
}

} // namespace GitCommand
