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

// Percent threshold used when the call gives no usable minConfidence.
constexpr qint64 defaultMinConfidence = 60;

// Copies the configured repositories into the QList that CleanupPlanner takes.
QList<RepoConfig> configured(const AppConfig& config)
{
    return QList<RepoConfig>(config.repositories.begin(), config.repositories.end());
}

} // namespace

// Gives each proposal a fresh upper-case UUID without braces, pending status and the current time,
// then hands the batch to the store along with the pending cap. If the store refuses or fails to
// write, the ids are cleared so the answer names none, and code and hint carry the reason.
AgentService::Filing AgentService::fileProposals(std::vector<PendingProposal> proposals)
{
    Filing filing;
    for (PendingProposal& proposal : proposals) {
        proposal.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        proposal.status = PendingProposal::Status::pending;
        proposal.createdAt = now();
        filing.ids.push_back(proposal.id);
    }
    // A flood of proposals is refused at the cap rather than pushing out the ones the user has not
    // looked at yet; an answer names only proposals that are on disk.
    switch (m_store.fileProposals(std::move(proposals), maxPendingProposals)) {
    case Store::FileOutcome::filed:
        return filing;
    case Store::FileOutcome::tooManyPending:
        filing.code = QStringLiteral("error");
        filing.hint = QStringLiteral("Too many proposals are waiting for review (at most ") +
                      QString::number(maxPendingProposals) +
                      QStringLiteral(" pending). Ask the user to confirm or reject some in Tarnwick → Agent Review, "
                                     "then propose again.");
        break;
    case Store::FileOutcome::notWritten:
        filing.code = QStringLiteral("error");
        filing.hint = QStringLiteral("The proposal could not be saved to disk; nothing was filed.");
        break;
    }
    filing.ids.clear();
    return filing;
}

// Measures the same canonical text that boundProposal stores as the payload, against
// StoredText::maxBoundArgsChars.
bool AgentService::boundArgsTooLong(const QString& tool, const AgentArgs& args)
{
    return canonicalArgsJSON(tool, args).size() > StoredText::maxBoundArgsChars;
}

// Builds the daily plan from every stored snapshot and sync state plus the configured
// repositories, and reads only.
QString AgentService::dailyCleanupPlan(const AppConfig& config) const
{
    const std::vector<RepoSnapshot> snapshots = m_store.allSnapshots();
    const std::vector<SyncState> states = m_store.syncStates();
    return CleanupPlanner().dailyPlan(QList<RepoSnapshot>(snapshots.begin(), snapshots.end()),
                                      QList<SyncState>(states.begin(), states.end()), configured(config));
}

// Builds a proposal bound to a later call: its payload is the canonical arguments of that tool.
// The work-tree and shared-refs notes are added only for git tools, and only when the argument is
// a non-empty string.
PendingProposal AgentService::boundProposal(PendingProposal::Kind kind, const QString& tool, const AgentArgs& args)
{
    PendingProposal proposal;
    proposal.kind = kind;
    std::tie(proposal.title, proposal.summary) = proposalText(tool, args);
    // Where core.worktree moves a repository's work tree, that is where a pull writes.
    if (const std::optional<QString> tree = AgentArgsRead::string(args, "workTree", AgentArgsRead::Mistyped::absent);
        tree && !tree->isEmpty() && AgentCatalog::gitTools().contains(tool))
        proposal.summary += QStringLiteral(" Work tree: ") + *tree;
    // A linked worktree's action moves the main repository's branches and remote-tracking refs.
    if (const std::optional<QString> main =
            AgentArgsRead::string(args, "sharesRefsWith", AgentArgsRead::Mistyped::absent);
        main && !main->isEmpty() && AgentCatalog::gitTools().contains(tool))
        proposal.summary += QStringLiteral(" Shares branches and remote-tracking refs with the repository at ") + *main;
    // The texts are made of the agent's arguments: kept to the stored-text bound. The payload is the
    // binding itself, kept whole (its length was checked before).
    proposal.title = StoredText::capped(proposal.title);
    proposal.summary = StoredText::capped(proposal.summary);
    proposal.payloadJSON = canonicalArgsJSON(tool, args);
    proposal.intendedTool = tool;
    // Tool and payload joined by a bar; for example, tool x with payload {"a":1} gives x|{"a":1}.
    proposal.argsFingerprint = tool + QLatin1Char('|') + proposal.payloadJSON;
    return proposal;
}

// Handles the three propose tools and returns nullopt for any other. Each branch files proposals
// and answers with their ids.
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
    // The audit code is error for not_found, and otherwise the same as the answer code.
    const auto refused = [&](const QString& code, const QString& hint) {
        return fail(tool, args, code, hint, code == QLatin1String("not_found") ? QStringLiteral("error") : code, hint);
    };

    if (tool == QLatin1String("propose_repository_mapping")) {
        const std::optional<QString> remoteRepoId =
            AgentArgsRead::string(args, "remoteRepoId", AgentArgsRead::Mistyped::absent);
        // An empty id is treated as missing.
        if (!remoteRepoId || remoteRepoId->isEmpty())
            return notFound(QStringLiteral("`remoteRepoId` is required"));
        // Searched as resolved, like every path an agent names: a root reached through a link
        // must yield the paths the scans and the mapping know the repositories by.
        QStringList roots = AllowedRoots::canonicalRoots(config.agent.allowedRoots);
        // When given, searchRoots replaces the allowed roots entirely, and a single entry outside
        // them fails the whole call.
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
        const qint64 minConfidence = AgentArgsRead::integer(args, "minConfidence", AgentArgsRead::Mistyped::absent)
                                         .value_or(defaultMinConfidence);
        const std::optional<RemoteRepository> remote = resolveRemote(*remoteRepoId);
        if (!remote)
            return notFound(remoteNotFoundHint(*remoteRepoId));

        const LocalProjectFinder::FindResult found =
            LocalProjectFinder().find(roots, remote->name, config.agent.maxScanDepth, scanExcludes(), m_finderLimits);
        QList<MappingCandidate> kept;
        // Candidates below the threshold are dropped and the order from candidates() is kept. The
        // first survivor is taken as the best one below.
        for (const MappingCandidate& candidate : MappingConfidenceEngine::candidates(*remote, found.matches))
            if (candidate.confidence >= minConfidence)
                kept.append(candidate);

        PendingProposal proposal;
        proposal.kind = PendingProposal::Kind::mapping;
        // localRepoId starts as null and stays null when nothing matched. apply_repository_mapping
        // then reads it as absent and refuses the confirmed proposal as naming no local
        // repository.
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
        // Confirming this proposal leads to apply_repository_mapping, which reads the ids from
        // this payload.
        proposal.intendedTool = QStringLiteral("apply_repository_mapping");
        const Filing filing = fileProposals({std::move(proposal)});
        if (!filing.filed())
            return refused(filing.code, filing.hint);
        const QString id = filing.ids.front();

        // The reply lists every kept candidate with its evidence, not only the one the proposal
        // names.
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
        // Absent, null and an empty array all answer not_found; a non-array, or an array with any
        // non-object element, answers invalid_params.
        if (!changes || changes->is_null() || (changes->is_array() && changes->empty()))
            return notFound(changesHint);
        if (!changes->is_array() ||
            !std::all_of(changes->begin(), changes->end(), [](const nlohmann::json& c) { return c.is_object(); }))
            return refused(QStringLiteral("invalid_params"), changesHint);

        std::vector<PendingProposal> proposals;
        // Every change is checked and turned into its apply call before anything is filed, so a
        // bad change anywhere returns early and no proposals are filed.
        for (const nlohmann::json& change : *changes) {
            const nlohmann::json* fieldValue = AgentArgsRead::member(change, "field");
            // An object with no members has no field either, and gets the same not_found answer.
            if (change.empty() || !fieldValue || fieldValue->is_null())
                return notFound(QStringLiteral("each change needs a `field`"));
            if (!fieldValue->is_string())
                return refused(QStringLiteral("invalid_params"), QStringLiteral("`field` must be a string"));
            const QString field = QString::fromStdString(fieldValue->get_ref<const std::string&>());
            if (const std::optional<std::pair<QString, QString>> problem = settingsChangeProblem(field, change))
                return refused(problem->first, problem->second);
            // Named as the agent wrote them, before they become the arguments of the apply tool.
            if (const std::optional<QString> key =
                    hiddenTextKey(change, {QStringLiteral("repoId"), QStringLiteral("value")}))
                return refused(QStringLiteral("invalid_params"), hiddenTextHint(*key));
            const std::optional<std::pair<QString, AgentArgs>> call = settingsTool(field, change);
            if (!call)
                return notFound(unsupportedFieldHint(field));
            if (std::optional<AgentResult> unfileable = refuseUnfileable(tool, args, call->first, call->second))
                return std::move(*unfileable);
            // Each change becomes its own proposal, bound to the apply tool and arguments that
            // settingsTool chose.
            proposals.push_back(boundProposal(PendingProposal::Kind::settingsChange, call->first, call->second));
        }

        // Every change is filed, the same change twice included: each is one decision for the user.
        const Filing filing = fileProposals(std::move(proposals));
        if (!filing.filed())
            return refused(filing.code, filing.hint);
        AgentJSON::Array ids;
        for (const QString& id : filing.ids)
            ids.push_back(AgentJSON(id));
        // The first id doubles as proposalId in the answer and in the audit link; proposalIds
        // lists every id in filing order.
        const QString first = filing.ids.front();
        const QString detail = QStringLiteral("proposals=") + QString::number(ids.size());
        return filed(detail, first,
                     AgentJSON(AgentJSON::Object{{"proposalId", AgentJSON(first)}, {"proposalIds", AgentJSON(ids)}}));
    }

    if (tool == QLatin1String("propose_cleanup_plan")) {
        // Kept twice (title and payload): cut to the stored-text bound.
        const QString scope = StoredText::capped(
            AgentArgsRead::string(args, "scope", AgentArgsRead::Mistyped::absent).value_or(QStringLiteral("today")));
        if (StoredText::hasHiddenCharacters(scope))
            return refused(QStringLiteral("invalid_params"), hiddenTextHint(QStringLiteral("scope")));
        // The plan is Tarnwick's own text and the record the user reviews: kept whole.
        const QString plan = dailyCleanupPlan(config);
        PendingProposal proposal;
        proposal.kind = PendingProposal::Kind::cleanupPlan;
        proposal.title = StoredText::capped(QStringLiteral("Cleanup plan (") + scope + QLatin1Char(')'));
        proposal.summary = plan;
        // The payload carries only the scope, and the plan itself is stored as the summary.
        proposal.payloadJSON = AgentJSON(AgentJSON::Object{{"scope", AgentJSON(scope)}}).serializedText();
        const Filing filing = fileProposals({std::move(proposal)});
        if (!filing.filed())
            return refused(filing.code, filing.hint);
        const QString id = filing.ids.front();
        // The reply returns the full plan text together with the proposal id.
        return filed(QStringLiteral("proposalId=") + id, id,
                     AgentJSON(AgentJSON::Object{{"plan", AgentJSON(plan)}, {"proposalId", AgentJSON(id)}}));
    }
    return std::nullopt;
}
