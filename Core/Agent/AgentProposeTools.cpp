// The propose tools: they file proposals for the user to review and change nothing else.
#include "AgentCatalog.h"
#include "AgentService.h"
#include "AllowedRoots.h"
#include "CleanupPlanner.h"
#include "LocalProjectFinder.h"
#include "Services/Store.h"
#include "StoredText.h"
#include "Sync/MappingConfidenceEngine.h"

#include <QUuid>

#include <algorithm>

namespace {

constexpr qint64 defaultMinConfidence = 60;

QList<RepoConfig> configured(const AppConfig& config)
{
    return QList<RepoConfig>(config.repositories.begin(), config.repositories.end());
}

} // namespace

namespace {

bool sameProposal(const PendingProposal& a, const PendingProposal& b)
{
    return a.kind == b.kind && a.title == b.title && a.summary == b.summary && a.payloadJSON == b.payloadJSON &&
           a.confidence == b.confidence && a.evidence == b.evidence && a.intendedTool == b.intendedTool &&
           a.argsFingerprint == b.argsFingerprint;
}

} // namespace

QString AgentService::fileProposal(PendingProposal proposal)
{
    proposal.title = StoredText::capped(proposal.title);
    proposal.summary = StoredText::capped(proposal.summary);
    for (QString& line : proposal.evidence)
        line = StoredText::capped(line);

    std::scoped_lock lock(m_proposalMutex);
    std::vector<PendingProposal> pending = m_store.proposals(PendingProposal::Status::pending);
    for (const PendingProposal& p : pending)
        if (sameProposal(p, proposal))
            return p.id;

    proposal.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    proposal.status = PendingProposal::Status::pending;
    proposal.createdAt = now();
    QString id = proposal.id;
    m_store.upsertProposal(std::move(proposal));

    // Oldest first out: the newest proposals are the ones an agent is waiting on.
    if (qsizetype(pending.size()) + 1 > maxPendingProposals) {
        std::sort(pending.begin(), pending.end(),
                  [](const PendingProposal& a, const PendingProposal& b) { return a.createdAt < b.createdAt; });
        const qsizetype excess = qsizetype(pending.size()) + 1 - maxPendingProposals;
        for (qsizetype i = 0; i < excess; ++i) {
            PendingProposal expired = pending[std::size_t(i)];
            expired.status = PendingProposal::Status::expired;
            m_store.upsertProposal(std::move(expired));
        }
    }
    return id;
}

bool AgentService::boundArgsTooLong(const QString& tool, const AgentArgs& args)
{
    return canonicalArgsJSON(tool, args).size() > StoredText::maxBoundArgsChars;
}

QString AgentService::dailyCleanupPlan(const AppConfig& config) const
{
    const std::vector<RepoSnapshot> snapshots = m_store.allSnapshots();
    const std::vector<SyncState> states = m_store.syncStates();
    return CleanupPlanner().dailyPlan(QList<RepoSnapshot>(snapshots.begin(), snapshots.end()),
                                      QList<SyncState>(states.begin(), states.end()), configured(config));
}

QString AgentService::fileBoundProposal(PendingProposal::Kind kind, const QString& tool, const AgentArgs& args)
{
    PendingProposal proposal;
    proposal.kind = kind;
    std::tie(proposal.title, proposal.summary) = proposalText(tool, args);
    proposal.payloadJSON = canonicalArgsJSON(tool, args);
    proposal.intendedTool = tool;
    proposal.argsFingerprint = tool + QLatin1Char('|') + proposal.payloadJSON;
    return fileProposal(std::move(proposal));
}

std::optional<AgentResult> AgentService::executeProposeTools(const QString& tool, const AgentArgs& args,
                                                             const AppConfig& config)
{
    const auto notFound = [&](const QString& hint) {
        return fail(tool, args, QStringLiteral("not_found"), hint, QStringLiteral("error"), hint);
    };
    const auto filed = [&](const QString& detail, const QString& proposalId, AgentJSON reply) {
        audit(tool, args, QStringLiteral("ok"), detail, proposalId);
        return AgentResult::success(reply.serializedText());
    };

    if (tool == QLatin1String("propose_repository_mapping")) {
        const std::optional<QString> remoteRepoId = AgentArgsRead::string(args, "remoteRepoId");
        if (!remoteRepoId || remoteRepoId->isEmpty())
            return notFound(QStringLiteral("`remoteRepoId` is required"));
        // Searched as resolved, like every path an agent names: a root reached through a link
        // must yield the paths the scans and the mapping know the repositories by.
        QStringList roots = AllowedRoots::canonicalRoots(config.agent.allowedRoots);
        if (const std::optional<QStringList> given = AgentArgsRead::stringList(args, "searchRoots")) {
            roots.clear();
            for (const QString& entry : *given) {
                // Searched where it was checked, not where a link swapped in later would lead.
                const QString resolved = AllowedRoots::resolveInside(entry, config.agent.allowedRoots);
                if (resolved.isEmpty())
                    return fail(tool, args, QStringLiteral("not_in_allowed_root"),
                                QStringLiteral("Add this folder to Allowed Roots in Tarnwick → MCP"),
                                QStringLiteral("denied"), QStringLiteral("path outside allowedRoots"));
                roots.append(resolved);
            }
        }
        const std::optional<RemoteRepository> remote = resolveRemote(*remoteRepoId);
        if (!remote)
            return notFound(remoteNotFoundHint(*remoteRepoId));
        const qint64 minConfidence = AgentArgsRead::integer(args, "minConfidence").value_or(defaultMinConfidence);

        const LocalProjectFinder::FindResult found =
            LocalProjectFinder().find(roots, remote->name, config.agent.maxScanDepth, scanExcludes(), m_finderLimits);
        QList<MappingCandidate> kept;
        for (const MappingCandidate& candidate : MappingConfidenceEngine::candidates(*remote, found.matches))
            if (candidate.confidence >= minConfidence)
                kept.append(candidate);

        PendingProposal proposal;
        proposal.kind = PendingProposal::Kind::mapping;
        AgentJSON::Object payload{{"remoteRepoId", AgentJSON(remote->id)}, {"localRepoId", AgentJSON()}};
        if (kept.isEmpty()) {
            proposal.title = QStringLiteral("Map ") + remote->fullName + QStringLiteral(" (no local match)");
            proposal.summary =
                QStringLiteral("No local checkout found ≥") + QString::number(minConfidence) + QStringLiteral("%.");
        } else {
            const MappingCandidate& best = kept.front();
            proposal.title = QStringLiteral("Map ") + remote->fullName + QStringLiteral(" → ") + best.localPath;
            proposal.summary = QStringLiteral("Best candidate: ") + best.localPath + QStringLiteral(" (") +
                               QString::number(best.confidence) + QStringLiteral("% confidence)");
            proposal.confidence = best.confidence;
            proposal.evidence = best.evidence;
            payload["localRepoId"] = AgentJSON(best.localPath);
        }
        proposal.payloadJSON = AgentJSON(std::move(payload)).serializedText();
        proposal.intendedTool = QStringLiteral("apply_repository_mapping");
        const QString id = fileProposal(std::move(proposal));

        AgentJSON::Array candidates;
        for (const MappingCandidate& candidate : std::as_const(kept)) {
            AgentJSON::Array evidence;
            for (const QString& line : candidate.evidence)
                evidence.push_back(AgentJSON(line));
            candidates.push_back(AgentJSON::Object{{"localPath", AgentJSON(candidate.localPath)},
                                                   {"confidence", AgentJSON(candidate.confidence)},
                                                   {"evidence", AgentJSON(std::move(evidence))}});
        }
        AgentJSON::Object reply{{"proposalId", AgentJSON(id)}, {"candidates", AgentJSON(std::move(candidates))}};
        // A search cut short says so; the agent may narrow its roots and propose again.
        if (found.stoppedEarly)
            reply.emplace("note", AgentJSON(found.note));
        return filed(QStringLiteral("proposalId=") + id, id, AgentJSON(std::move(reply)));
    }

    if (tool == QLatin1String("propose_settings_change")) {
        const QString changesHint = QStringLiteral("`changes` must be a non-empty array of {repoId?, field, value}");
        const nlohmann::json* changes = AgentArgsRead::member(args, "changes");
        if (!changes || !changes->is_array() || changes->empty())
            return notFound(changesHint);
        for (const nlohmann::json& change : *changes)
            if (!change.is_object())
                return notFound(changesHint);

        QList<std::pair<QString, AgentArgs>> calls;
        for (const nlohmann::json& change : *changes) {
            const std::optional<QString> field = AgentArgsRead::string(change, "field");
            if (change.empty() || !field)
                return notFound(QStringLiteral("each change needs a `field`"));
            std::optional<std::pair<QString, AgentArgs>> call = settingsTool(*field, change);
            if (call && boundArgsTooLong(call->first, call->second))
                return notFound(StoredText::tooLongArgsHint());
            if (!call) {
                QStringList supported = AgentCatalog::settingsFields();
                supported.sort();
                return notFound(QStringLiteral("unsupported settings field `") + *field +
                                QStringLiteral("`; supported: ") + supported.join(QStringLiteral(", ")));
            }
            calls.append(std::move(*call));
        }

        AgentJSON::Array ids;
        for (const auto& [changeTool, changeArgs] : std::as_const(calls)) {
            ids.push_back(AgentJSON(fileBoundProposal(PendingProposal::Kind::settingsChange, changeTool, changeArgs)));
        }
        const QString first = QString::fromStdString(std::get<std::string>(ids.front().value()));
        const QString detail = QStringLiteral("proposals=") + QString::number(ids.size());
        return filed(detail, first,
                     AgentJSON(AgentJSON::Object{{"proposalId", AgentJSON(first)}, {"proposalIds", AgentJSON(ids)}}));
    }

    if (tool == QLatin1String("propose_cleanup_plan")) {
        // Kept twice (title and payload): cut to the stored-text bound.
        const QString scope =
            StoredText::capped(AgentArgsRead::string(args, "scope").value_or(QStringLiteral("today")));
        const QString plan = dailyCleanupPlan(config);
        PendingProposal proposal;
        proposal.kind = PendingProposal::Kind::cleanupPlan;
        proposal.title = QStringLiteral("Cleanup plan (") + scope + QLatin1Char(')');
        proposal.summary = plan;
        proposal.payloadJSON = AgentJSON(AgentJSON::Object{{"scope", AgentJSON(scope)}}).serializedText();
        const QString id = fileProposal(std::move(proposal));
        return filed(QStringLiteral("proposalId=") + id, id,
                     AgentJSON(AgentJSON::Object{{"plan", AgentJSON(plan)}, {"proposalId", AgentJSON(id)}}));
    }
    return std::nullopt;
}
