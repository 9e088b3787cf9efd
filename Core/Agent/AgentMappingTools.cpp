// The mapping tools: link a local repository to a remote one, mark one side only or ignored, reject
// a proposal and adjust a mapping's confidence.
#include "AgentService.h"
#include "Services/Store.h"

#include <algorithm>

namespace {

// A user-confirmed mapping with full confidence, whose id is the given repository id; callers fill
// in the sides and the kind.
RepositoryMapping confirmedMapping(const QString& id, const QDateTime& at)
{
    RepositoryMapping mapping;
    mapping.id = id;
    mapping.confidence = 1.0;
    mapping.confirmedByUser = true;
    mapping.createdAt = at;
    return mapping;
}

} // namespace

// Handles the four mapping tool groups and returns nullopt for any other tool. The apply and mark
// tools go through confirm(), while reject and confidence updates act without a token.
std::optional<AgentResult> AgentService::executeMappingTools(const QString& tool, const AgentArgs& args)
{
    // The hint serves both as the agent's message and as the audit detail.
    const auto notFound = [&](const QString& hint) {
        return fail(tool, args, QStringLiteral("not_found"), hint, QStringLiteral("error"), hint);
    };

    if (tool == QLatin1String("apply_repository_mapping")) {
        // Read with Mistyped::absent, so a non-string id counts as missing and gets not_found, not
        // a type error.
        const std::optional<QString> remoteRepoId =
            AgentArgsRead::string(args, "remoteRepoId", AgentArgsRead::Mistyped::absent);
        const std::optional<QString> localRepoId =
            AgentArgsRead::string(args, "localRepoId", AgentArgsRead::Mistyped::absent);
        if (!remoteRepoId || !localRepoId)
            return notFound(QStringLiteral("missing repo ids"));
        // A mapping is keyed by its local id: an empty one would link no repository at all, and no
        // proposal is filed for a call that could never be applied.
        if (localRepoId->isEmpty())
            return fail(tool, args, QStringLiteral("invalid_params"),
                        QStringLiteral("`localRepoId` must name a local repository"), QStringLiteral("invalid_params"),
                        QStringLiteral("empty localRepoId"));
        // A failed confirmation is answered by confirmFailed before the store is touched.
        const ConfirmOutcome confirmed = confirm(tool, args);
        if (!confirmed.success)
            return confirmFailed(tool, args, confirmed);

        // The ids the user confirmed win over the call's.
        const AgentArgs payload = parseArgs(confirmed.proposal.payloadJSON.toStdString());
        // If the payload lacks a string remoteRepoId, the call's value is used; the local id has
        // no such fallback.
        const QString remote = AgentArgsRead::string(payload, "remoteRepoId").value_or(*remoteRepoId);
        const std::optional<QString> confirmedLocal = AgentArgsRead::string(payload, "localRepoId");
        // A proposal the user confirmed without a local checkout names no repository: the agent may
        // not fill one in after the fact.
        if (!confirmedLocal || confirmedLocal->isEmpty())
            return fail(tool, args, QStringLiteral("invalid_token"),
                        QStringLiteral("The confirmed proposal names no local repository. Call "
                                       "apply_repository_mapping without a token to propose this exact mapping, "
                                       "then confirm it."),
                        QStringLiteral("error"), QStringLiteral("proposal names no local repository"));
        const QString local = *confirmedLocal;
        // Logged as started before any store write below.
        auditApplyStarted(tool, args, confirmed.proposal.id);

        // The mapping id and the local side are both the local repository id.
        RepositoryMapping mapping = confirmedMapping(local, now());
        mapping.localRepoID = local;
        mapping.remoteRepoID = remote;
        mapping.kind = RepositoryMapping::Kind::mapped;
        // The account comes from the cached remote with the same id; with no match, accountID
        // keeps its default.
        for (const RemoteRepository& cached : m_store.remoteRepos())
            if (cached.id == remote) {
                mapping.accountID = cached.accountID;
                break;
            }
        m_store.upsertMappings({std::move(mapping)});
        // The proposal is marked applied only after the mapping has been upserted.
        m_store.markProposalApplied(confirmed.proposal.id);
        audit(tool, args, QStringLiteral("ok"), QStringLiteral("mapped ") + local + QStringLiteral("→") + remote,
              confirmed.proposal.id);
        return AgentResult::success(
            AgentJSON(AgentJSON::Object{{"applied", AgentJSON(true)}, {"mappingId", AgentJSON(local)}})
                .serializedText());
    }

    // One branch serves all three marks. Remote-only fills the remote side, while local-only and
    // ignored both record a local-only mapping keyed by repoId.
    if (tool == QLatin1String("mark_repository_remote_only") || tool == QLatin1String("mark_repository_local_only") ||
        tool == QLatin1String("mark_repository_ignored")) {
        const std::optional<QString> repoId = AgentArgsRead::string(args, "repoId", AgentArgsRead::Mistyped::absent);
        if (!repoId)
            return notFound(QStringLiteral("missing repoId"));
        const ConfirmOutcome confirmed = confirm(tool, args);
        if (!confirmed.success)
            return confirmFailed(tool, args, confirmed);
        auditApplyStarted(tool, args, confirmed.proposal.id);

        RepositoryMapping mapping = confirmedMapping(*repoId, now());
        if (tool == QLatin1String("mark_repository_remote_only")) {
            mapping.remoteRepoID = repoId;
            mapping.kind = RepositoryMapping::Kind::remoteOnly;
        } else {
            mapping.localRepoID = repoId;
            mapping.kind = RepositoryMapping::Kind::localOnly;
        }
        m_store.upsertMappings({std::move(mapping)});

        if (tool == QLatin1String("mark_repository_ignored")) {
            const QString id = *repoId;
            // Appends the id to the ignore list only if it is not already there, and removes every
            // configured repository with that id.
            const bool saved = m_env.applyConfigChange([id](AppConfig& config) {
                if (!config.ignoredRepoIDs.contains(id))
                    config.ignoredRepoIDs.append(id);
                std::erase_if(config.repositories, [&](const RepoConfig& repo) { return repo.id == id; });
            });
            // The history goes only once the configuration no longer tracks the repository: a scan
            // would otherwise bring it back.
            if (!saved)
                return failApply(tool, args, QStringLiteral("error"),
                                 configChangeNotKeptHint(
                                     QStringLiteral("ignoring the repository (its history stays)"),
                                     QStringLiteral("The configuration could not be saved; the repository is still "
                                                    "tracked.")),
                                 QStringLiteral("configuration not saved"), confirmed.proposal.id);
            m_store.purgeRepo(id);
        }
        m_store.markProposalApplied(confirmed.proposal.id);
        audit(tool, args, QStringLiteral("ok"), tool + QLatin1Char(' ') + *repoId, confirmed.proposal.id);
        return AgentResult::success(AgentJSON(AgentJSON::Object{{"applied", AgentJSON(true)}}).serializedText());
    }

    if (tool == QLatin1String("reject_repository_mapping")) {
        const std::optional<QString> proposalId =
            AgentArgsRead::string(args, "proposalId", AgentArgsRead::Mistyped::absent);
        if (!proposalId)
            return notFound(QStringLiteral("missing proposalId"));
        // Each of the three outcomes decides the answer; only rejected goes on to the success
        // audit.
        switch (m_store.rejectProposal(*proposalId)) {
        case Store::RejectOutcome::rejected:
            break;
        case Store::RejectOutcome::notFound:
            // Nothing was rejected: a mistyped id must not read as a withdrawn proposal.
            return notFound(QStringLiteral("no proposal with id ") + *proposalId);
        case Store::RejectOutcome::notWritten:
            audit(tool, args, QStringLiteral("error"), QStringLiteral("rejection not saved"), *proposalId);
            return AgentResult::failure(
                QStringLiteral("error"),
                QStringLiteral("The rejection could not be saved to disk; the proposal stays as it was."));
        }
        audit(tool, args, QStringLiteral("ok"), QStringLiteral("rejected"), *proposalId);
        return AgentResult::success(AgentJSON(AgentJSON::Object{{"rejected", AgentJSON(true)}}).serializedText());
    }

    if (tool == QLatin1String("update_mapping_confidence")) {
        const std::optional<QString> remoteRepoId =
            AgentArgsRead::string(args, "remoteRepoId", AgentArgsRead::Mistyped::absent);
        const std::optional<QString> localRepoId =
            AgentArgsRead::string(args, "localRepoId", AgentArgsRead::Mistyped::absent);
        const std::optional<qint64> confidence =
            AgentArgsRead::integer(args, "confidence", AgentArgsRead::Mistyped::absent);
        // Unlike the other branches, missing or mistyped arguments here answer invalid_params, not
        // not_found.
        if (!remoteRepoId || !localRepoId || !confidence)
            return fail(tool, args, QStringLiteral("invalid_params"), QStringLiteral("missing args"),
                        QStringLiteral("invalid_params"), QStringLiteral("missing args"));
        // Mappings are iterated by copy, so the stored list changes only through upsertMappings.
        // Only the first mapping whose local and remote sides both match is updated.
        for (RepositoryMapping mapping : m_store.mappings()) {
            if (mapping.localRepoID != localRepoId || mapping.remoteRepoID != remoteRepoId)
                continue;
            // A percent clamped to 0..100 and stored as a fraction: 75 becomes 0.75, 150 becomes
            // 1.0 and -5 becomes 0.0. The audit below records the value as given.
            mapping.confidence = double(std::clamp<qint64>(*confidence, 0, 100)) / 100.0;
            m_store.upsertMappings({std::move(mapping)});
            audit(tool, args, QStringLiteral("ok"), QStringLiteral("confidence=") + QString::number(*confidence));
            return AgentResult::success(AgentJSON(AgentJSON::Object{{"updated", AgentJSON(true)}}).serializedText());
        }
        // No mapping links this pair, so the hint points the agent to the apply tool.
        return notFound(QStringLiteral("no mapping for ") + *localRepoId + QStringLiteral("→") + *remoteRepoId +
                        QStringLiteral(" — use apply_repository_mapping first"));
    }
    // Not a mapping tool: another group may handle it.
    return std::nullopt;
}
