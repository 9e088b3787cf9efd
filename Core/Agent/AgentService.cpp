#include "AgentService.h"

#include "AgentCatalog.h"
#include "AgentRequestLine.h"
#include "AllowedRoots.h"
#include "Report/ReportExport.h"
#include "Services/Store.h"
#include "StoredText.h"
#include "Util/CancelToken.h"
#include "Util/PathHelpers.h"

#include <QSet>
#include <QUuid>

#include <new>

bool AgentService::onlyReads(const QString& tool)
{
    static const QSet<QString> reads = [] {
        QSet<QString> out(AgentCatalog::readOnlyTools().begin(), AgentCatalog::readOnlyTools().end());
        for (const char* changing : {"rescan_now", "sync_remote_inventory_now", "export_report_markdown"})
            out.remove(QString::fromLatin1(changing));
        out.insert(QStringLiteral("resources/read"));
        return out;
    }();
    return reads.contains(tool);
}

AgentService::AgentService(Store& store, AgentEnvAccess& env, Clock clock, QString reportsDir)
    : m_store(store)
    , m_env(env)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_reportsDir(reportsDir.isEmpty() ? ReportExport::defaultBaseDir() : std::move(reportsDir))
{
}

QDateTime AgentService::now() const
{
    return m_clock();
}

void AgentService::audit(const QString& tool, const AgentArgs& args, const QString& status,
                         const std::optional<QString>& detail, const std::optional<QString>& proposalId,
                         const std::optional<QString>& reason)
{
    AuditLogEntry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    entry.at = now();
    entry.actor = AuditLogEntry::agentActor;
    entry.tool = tool;
    entry.argsSummary = StoredText::capped(argsSummary(args));
    entry.status = status;
    // An outcome reached after the application began to stop says so: the trail then tells a
    // push that was cut short from one that failed on its own.
    const bool cut =
        status != QLatin1String("ok") && status != AuditLogEntry::applyStarted && CancelToken::currentCancelled();
    const auto stopped = [cut](const std::optional<QString>& text) -> std::optional<QString> {
        if (!cut)
            return text ? std::optional(StoredText::capped(*text)) : std::nullopt;
        return QStringLiteral("Tarnwick is shutting down") +
               (text && !text->isEmpty() ? QStringLiteral("; ") + StoredText::capped(*text) : QString());
    };
    entry.detail = stopped(detail);
    entry.reason = reason ? stopped(reason) : std::nullopt;
    entry.proposalId = proposalId;
    m_store.appendAudit(std::move(entry),
                        onlyReads(tool) ? Store::AuditDurability::grouped : Store::AuditDurability::beforeReturn);
}

AgentResult AgentService::fail(const QString& tool, const AgentArgs& args, const QString& code, const QString& hint,
                               const QString& status, const QString& detail)
{
    audit(tool, args, status, detail);
    return AgentResult::failure(code, hint);
}

void AgentService::auditApplyStarted(const QString& tool, const AgentArgs& args, const QString& proposalId)
{
    audit(tool, args, AuditLogEntry::applyStarted, QStringLiteral("apply started"), proposalId);
}

AgentResult AgentService::failApply(const QString& tool, const AgentArgs& args, const QString& code,
                                    const QString& hint, const QString& detail, const QString& proposalId)
{
    audit(tool, args, QStringLiteral("error"), detail, proposalId, hint);
    return AgentResult::failure(code, hint);
}

AgentResult AgentService::ok(const QString& tool, const AgentArgs& args, const AgentJSON& json)
{
    audit(tool, args, QStringLiteral("ok"));
    return AgentResult::success(json.serializedText());
}

AgentResult AgentService::handle(const QString& tool, std::string_view argsJSON)
{
    AgentArgs args = parseArgs(argsJSON);
    // From here on an argument of the wrong type is refused wherever a tool reads it, before the
    // tool files, spends or changes anything on the strength of a default.
    const AgentArgsRead::Strict strict(args);
    const AgentEnvAccess::ConfigSaves saves;
    AgentResult result;
    try {
        result = handleParsed(tool, args);
    } catch (const AgentArgsRead::WrongType& wrong) {
        const QString hint = QLatin1Char('`') + QString::fromStdString(wrong.key) + QStringLiteral("` must be ") +
                             QString::fromLatin1(wrong.expected);
        return fail(tool, args, QStringLiteral("invalid_params"), hint, QStringLiteral("invalid_params"), hint);
    } catch (const std::bad_alloc&) {
        // What the call held is released by now: the call ends, the application goes on.
        const QString hint = AgentRequestLine::outOfMemoryHint();
        return fail(tool, args, QStringLiteral("error"), hint, QStringLiteral("error"), hint);
    }
    // Whatever the tool, work of it that went into the configuration and did not reach the file is
    // not answered as done. Tools that say so themselves have failed already.
    if (result.ok && saves.lost()) {
        const QString hint = configNotKeptText(
            *saves.lost(), QStringLiteral("what this call changed in the settings (its result: %1)").arg(result.json));
        audit(tool, args, QStringLiteral("error"), hint);
        return AgentResult::failure(QStringLiteral("error"), hint);
    }
    return result;
}

QString AgentService::configNotKeptText(const FileWriteFailure& lost, const QString& what)
{
    return QStringLiteral("writing %1 failed (%2), so %3 is not kept: it is gone when Tarnwick restarts")
        .arg(lost.path, lost.reason, what);
}

QString AgentService::configChangeNotKeptHint(const QString& what, const QString& otherwise)
{
    const AgentEnvAccess::ConfigSaves* saves = AgentEnvAccess::ConfigSaves::current();
    if (saves && saves->lost())
        return configNotKeptText(*saves->lost(), what);
    return otherwise;
}

AgentResult AgentService::handleParsed(const QString& tool, AgentArgs& args)
{
    const std::shared_ptr<const AppConfig> current = m_env.sharedConfig();
    if (!current)
        return shuttingDownReply();
    const AppConfig& config = *current;

    if (!config.agent.enabled)
        return fail(tool, args, QStringLiteral("permission_denied"),
                    QStringLiteral("The agent is disabled in Tarnwick → MCP/Settings."), QStringLiteral("denied"),
                    QStringLiteral("agent disabled"));
    if (tool == QLatin1String("resources/read"))
        return handleResourceRead(args, config);

    const std::optional<AgentPermissionLevel> required = AgentCatalog::requiredLevel(tool);
    if (!required)
        return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("unknown tool `") + tool + QLatin1Char('`'),
                    QStringLiteral("error"), QStringLiteral("unknown tool"));
    if (rawValue(config.agent.permissionLevel) < rawValue(*required)) {
        // The agent relays this to a person, who needs both levels to know what to raise it to.
        const auto level = [](AgentPermissionLevel l) {
            return AgentCatalog::levelName(l) + QStringLiteral(" (level ") + QString::number(rawValue(l)) +
                   QLatin1Char(')');
        };
        return fail(tool, args, QStringLiteral("permission_denied"),
                    QStringLiteral("Raise permission in Tarnwick → MCP/Settings: `") + tool +
                        QStringLiteral("` needs ") + level(*required) + QStringLiteral(", the level set is ") +
                        level(config.agent.permissionLevel),
                    QStringLiteral("denied"),
                    QStringLiteral("needs ") + AgentCatalog::levelName(*required) + QStringLiteral(", have ") +
                        AgentCatalog::levelName(config.agent.permissionLevel));
    }

    const QString key = AgentCatalog::allowedRootPathKey(tool);
    if (!key.isEmpty()) {
        const std::optional<QString> path =
            AgentArgsRead::string(args, key.toLatin1().constData(), AgentArgsRead::Mistyped::absent);
        if (!path || path->isEmpty())
            return fail(tool, args, QStringLiteral("not_found"),
                        QLatin1Char('`') + key + QStringLiteral("` is required"), QStringLiteral("error"),
                        QStringLiteral("missing ") + key);
        // Past the kernel's bounds no root can be told to hold it: said as what it is, not as a
        // folder outside the roots.
        if (const std::optional<QString> tooLong = PathHelpers::tooLongForTheSystem(PathHelpers::expandTilde(*path)))
            return fail(tool, args, QStringLiteral("invalid_params"),
                        QLatin1Char('`') + key + QStringLiteral("` is too long: ") + *tooLong,
                        QStringLiteral("invalid_params"), QStringLiteral("path too long"));
        const QString resolved = AllowedRoots::resolveInside(*path, config.agent.allowedRoots);
        if (resolved.isEmpty())
            return fail(tool, args, QStringLiteral("not_in_allowed_root"),
                        QStringLiteral("Add this folder to Allowed Roots in Tarnwick → MCP"), QStringLiteral("denied"),
                        QStringLiteral("path outside allowedRoots"));
        // The tool works on the path that was checked, not on a spelling a link could redirect later.
        args[key.toStdString()] = resolved.toStdString();
    }

    // What a proposal binds is kept verbatim and shown to the user: arguments too long to keep, or
    // holding characters that would make the review read differently from the call, are refused
    // before any proposal is filed or any token spent.
    if (proposalKind(tool)) {
        if (std::optional<AgentResult> refused = refuseUnfileable(tool, args, tool, args))
            return std::move(*refused);
    }

    const bool mutating =
        AgentCatalog::gitTools().contains(tool) ||
        (AgentCatalog::applyTools().contains(tool) && tool != QLatin1String("reject_repository_mapping"));
    AgentResult result = mutating ? executeMutating(tool, args, config) : executeFree(tool, args, config);
    // A request that failed because the application began to stop under it (its git child was
    // ended) tells the caller so, rather than passing on what the ended child left behind. A call
    // that filed a proposal keeps its answer: the agent needs the proposal's id.
    if (!result.ok && result.errorCode != QLatin1String("confirmation_required") && CancelToken::currentCancelled())
        return shuttingDownReply();
    return result;
}

std::optional<AgentResult> AgentService::refuseUnfileable(const QString& tool, const AgentArgs& args,
                                                          const QString& boundTool, const AgentArgs& boundArgs)
{
    if (boundArgsTooLong(boundTool, boundArgs))
        return fail(tool, args, QStringLiteral("invalid_params"), StoredText::tooLongArgsHint(),
                    QStringLiteral("invalid_params"), QStringLiteral("arguments too long"));
    if (const std::optional<QString> key = hiddenTextKey(boundArgs, securityRelevantArgKeys(boundTool))) {
        const QString hint = hiddenTextHint(*key);
        return fail(tool, args, QStringLiteral("invalid_params"), hint, QStringLiteral("invalid_params"), hint);
    }
    return std::nullopt;
}

AgentResult AgentService::shuttingDownReply()
{
    return AgentResult::failure(QStringLiteral("error"), QStringLiteral("Tarnwick is shutting down"));
}

AgentResult AgentService::notAvailable(const QString& tool, const AgentArgs& args)
{
    return fail(tool, args, QStringLiteral("error"), QStringLiteral("Not available yet"), QStringLiteral("error"),
                QStringLiteral("not available yet"));
}

AgentResult AgentService::executeFree(const QString& tool, const AgentArgs& args, const AppConfig& config)
{
    for (std::optional<AgentResult> (AgentService::*family)(const QString&, const AgentArgs&, const AppConfig&) :
         {&AgentService::executeRead, &AgentService::executeProposeTools, &AgentService::executeGitReadTools,
          &AgentService::executeReportTools, &AgentService::executeFolderTools})
        if (std::optional<AgentResult> result = (this->*family)(tool, args, config))
            return std::move(*result);
    if (std::optional<AgentResult> result = executeMappingTools(tool, args))
        return std::move(*result);
    return notAvailable(tool, args);
}
