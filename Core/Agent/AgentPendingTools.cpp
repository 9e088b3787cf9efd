/*
 * Stubs: the report and folder tool groups handle no tool and return nullopt, and scanExcludes
 * returns a fixed list of folder names that is passed to the local project search.
 */
#include "AgentService.h"
std::optional<AgentResult> AgentService::executeReportTools(const QString&, const AgentArgs&, const AppConfig&) { return std::nullopt; }
std::optional<AgentResult> AgentService::executeFolderTools(const QString&, const AgentArgs&, const AppConfig&) { return std::nullopt; }
const QStringList& AgentService::scanExcludes() { static const QStringList n{QStringLiteral("node_modules"), QStringLiteral(".build"), QStringLiteral("Pods"), QStringLiteral("DerivedData"), QStringLiteral(".venv"), QStringLiteral("vendor"), QStringLiteral("Carthage"), QStringLiteral(".git/modules")}; return n; }
