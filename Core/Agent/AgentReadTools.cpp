// The read tools: what the store and the configuration copy hold, shown as the agent rows. None of
// them changes anything; their only write is the audit entry of the call.
#include "AgentRows.h"
#include "AgentService.h"
#include "CleanupPlanner.h"
#include "Report/Aggregator.h"
#include "Report/AggregatorInsights.h"
#include "Report/ReportExport.h"
#include "Services/Store.h"
#include "Sync/RepoMapper.h"
#include "Util/DateHelpers.h"
#include "WeekBounds.h"

#include <QSet>

#include <algorithm>

using namespace AgentRows;

namespace {

const RepoConfig* configuredRepo(const AppConfig& config, const QString& repoID)
{
    for (const RepoConfig& repo : config.repositories)
        if (repo.id == repoID)
            return &repo;
    return nullptr;
}

// What the last scan saw as origin wins; otherwise what the configuration says (even an empty text).
std::optional<QString> effectiveRemote(const RepoConfig& repo, const QHash<QString, QString>& scanned)
{
    const auto found = scanned.constFind(repo.id);
    return found != scanned.cend() ? std::optional<QString>(*found) : repo.remoteURL;
}

// The key a remote-repository argument stands for: a cached repository's id by exact id or by a
// full name one repository alone carries (any letter case); the text as given otherwise.
QString remoteKey(const std::vector<RemoteRepository>& remotes, const QString& ref)
{
    const RemoteRepository* byName = nullptr;
    int named = 0;
    for (const RemoteRepository& remote : remotes) {
        if (remote.id == ref)
            return remote.id;
        if (remote.fullName.compare(ref, Qt::CaseInsensitive) == 0) {
            byName = &remote;
            ++named;
        }
    }
    return named == 1 ? byName->id : ref;
}

QSet<QString> mappedSides(const std::vector<RepositoryMapping>& mappings, bool local)
{
    QSet<QString> out;
    for (const RepositoryMapping& mapping : mappings) {
        const std::optional<QString>& side = local ? mapping.localRepoID : mapping.remoteRepoID;
        if (mapping.kind == RepositoryMapping::Kind::mapped && side)
            out.insert(*side);
    }
    return out;
}

} // namespace

std::optional<AgentResult> AgentService::executeRead(const QString& tool, const AgentArgs& args,
                                                     const AppConfig& config)
{
    // The six answers that cannot fail are audited here; every other handler audits itself.
    std::optional<AgentJSON> plain;
    if (tool == QLatin1String("list_accounts"))
        plain = listAccounts();
    else if (tool == QLatin1String("list_remote_repositories"))
        plain = listRemoteRepos(args);
    else if (tool == QLatin1String("list_local_repositories"))
        plain = listLocalRepos(config);
    else if (tool == QLatin1String("get_unmapped_remote_repositories"))
        plain = unmappedRemote();
    else if (tool == QLatin1String("get_unmapped_local_repositories"))
        plain = unmappedLocal(config, args);
    else if (tool == QLatin1String("get_settings"))
        plain = settingsResource(config);
    if (plain)
        return ok(tool, args, *plain);

    if (tool == QLatin1String("get_repository") || tool == QLatin1String("get_repository_status"))
        return readRepo(tool, args, config, tool == QLatin1String("get_repository_status"));
    if (tool == QLatin1String("get_mapping_candidates"))
        return mappingCandidates(tool, args);
    if (tool == QLatin1String("get_daily_summary"))
        return dailySummary(tool, args, config);
    if (tool == QLatin1String("get_weekly_summary"))
        return weeklySummary(tool, args, config);
    if (tool == QLatin1String("get_activity_ranking"))
        return activityRanking(tool, args, config);
    if (tool == QLatin1String("get_audit_log"))
        return auditLog(tool, args);
    if (tool == QLatin1String("get_proposal_status"))
        return proposalStatus(tool, args);
    if (tool == QLatin1String("list_pending_proposals"))
        return listPendingProposals(tool, args);
    if (tool == QLatin1String("get_repositories_status"))
        return repositoriesStatus(tool, args, config);
    if (tool == QLatin1String("get_project_health_overview"))
        return projectHealthOverview(tool, args);
    if (tool == QLatin1String("get_branch_overview"))
        return branchOverview(tool, args);
    if (tool == QLatin1String("find_duplicate_clones"))
        return findDuplicateClones(tool, args, config);
    if (tool == QLatin1String("find_missing_local_clones"))
        return findMissingLocalClones(tool, args);
    if (tool == QLatin1String("rescan_now"))
        return rescanNow(tool, args);
    if (tool == QLatin1String("sync_remote_inventory_now"))
        return syncRemoteInventory(tool, args);
    return std::nullopt;
}

// --- Accounts, repositories, mapping candidates ---

QHash<QString, QString> AgentService::scannedRemotes()
{
    QHash<QString, QString> out;
    for (const RepoSnapshot& snapshot : m_store.allSnapshots())
        if (snapshot.remoteURL && !snapshot.remoteURL->isEmpty())
            out.insert(snapshot.repoID, *snapshot.remoteURL);
    return out;
}

AgentJSON AgentService::listAccounts()
{
    QHash<QString, qint64> counts;
    for (const RemoteRepository& remote : m_store.remoteRepos())
        ++counts[remote.accountID];
    // Only what identifies an account and how it fares: no token reference, avatar or scopes.
    return rows(m_store.accounts(), [&](const GitHubAccount& account) -> AgentJSON {
        return AgentJSON::Object{
            {"id", account.id},
            {"displayName", account.displayName},
            {"username", account.username},
            {"authType", rawValue(account.authType)},
            {"status", rawValue(account.status)},
            {"syncEnabled", account.syncEnabled},
            {"lastSyncAt", isoTime(account.lastSyncAt)},
            {"remoteRepositoryCount", counts.value(account.id)},
        };
    });
}

AgentJSON AgentService::listRemoteRepos(const AgentArgs& args)
{
    return rows(m_store.remoteRepos(AgentArgsRead::string(args, "accountId")), remoteJSON);
}

AgentJSON AgentService::listLocalRepos(const AppConfig& config)
{
    const QHash<QString, QString> scanned = scannedRemotes();
    return rows(config.repositories,
                [&](const RepoConfig& repo) { return repoConfigJSON(repo, effectiveRemote(repo, scanned)); });
}

AgentJSON AgentService::unmappedRemote()
{
    const QSet<QString> mapped = mappedSides(m_store.mappings(), false);
    AgentJSON::Array out;
    for (const RemoteRepository& remote : m_store.remoteRepos())
        if (!mapped.contains(remote.id))
            out.push_back(remoteJSON(remote));
    return out;
}

AgentJSON AgentService::unmappedLocal(const AppConfig& config, const AgentArgs& args)
{
    const QSet<QString> mapped = mappedSides(m_store.mappings(), true);
    const QHash<QString, QString> scanned = scannedRemotes();
    const bool withoutRemoteOnly =
        AgentArgsRead::boolean(args, "withoutRemoteOnly", AgentArgsRead::Mistyped::absent).value_or(false);
    AgentJSON::Array out;
    for (const RepoConfig& repo : config.repositories) {
        if (mapped.contains(repo.id))
            continue;
        const std::optional<QString> remote = effectiveRemote(repo, scanned);
        if (withoutRemoteOnly && remote)
            continue;
        out.push_back(repoConfigJSON(repo, remote));
    }
    return out;
}

namespace {

// The fields a repository's detail and its status row share; keys whose data is missing stay out.
// `syncStates` is the store's list, read once for all the rows of a call.
AgentJSON::Object repoDetail(Store& store, const RepoConfig& repo, bool withRemoteURL,
                             const std::vector<SyncState>& syncStates)
{
    AgentJSON::Object detail{
        {"repoId", repo.id},
        {"name", repo.displayName.value_or(repo.name)},
        {"localPath", repo.localPath},
    };
    const std::optional<RepoSnapshot> snapshot = store.latestSnapshot(repo.id);
    if (snapshot)
        detail["snapshot"] = snapshotJSON(*snapshot);
    for (const SyncState& state : syncStates)
        if (state.repoID == repo.id) {
            detail["syncState"] = syncJSON(state);
            break;
        }
    const std::vector<ProjectHealthSnapshot> health = store.health(repo.id);
    if (!health.empty())
        detail["health"] = health.front().score;
    if (withRemoteURL) {
        const bool scanned = snapshot && snapshot->remoteURL && !snapshot->remoteURL->isEmpty();
        detail["remoteURL"] = text(scanned ? snapshot->remoteURL : repo.remoteURL);
    }
    return detail;
}

} // namespace

AgentResult AgentService::readRepo(const QString& tool, const AgentArgs& args, const AppConfig& config, bool statusOnly)
{
    const std::optional<QString> repoID = AgentArgsRead::string(args, "repoId", AgentArgsRead::Mistyped::absent);
    if (!repoID)
        return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("missing repoId"), QStringLiteral("error"),
                    QStringLiteral("missing repoId"));
    const RepoConfig* repo = configuredRepo(config, *repoID);
    if (!repo)
        return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("repo not found"), QStringLiteral("error"),
                    QStringLiteral("repo not found"));
    AgentJSON::Object detail = repoDetail(m_store, *repo, !statusOnly, m_store.syncStates());
    if (!statusOnly)
        for (const RepositoryMapping& mapping : m_store.mappings())
            if (mapping.localRepoID == *repoID || mapping.id == *repoID) {
                detail["mapping"] = mappingJSON(mapping);
                break;
            }
    return ok(tool, args, detail);
}

AgentResult AgentService::mappingCandidates(const QString& tool, const AgentArgs& args)
{
    const std::optional<QString> ref = AgentArgsRead::string(args, "remoteRepoId", AgentArgsRead::Mistyped::absent);
    if (!ref || ref->isEmpty()) {
        const QString hint = QStringLiteral("`remoteRepoId` is required");
        return fail(tool, args, QStringLiteral("not_found"), hint, QStringLiteral("error"), hint);
    }
    const QString key = remoteKey(m_store.remoteRepos(), *ref);
    const qint64 minConfidence =
        AgentArgsRead::integer(args, "minConfidence", AgentArgsRead::Mistyped::absent).value_or(0);
    AgentJSON::Array out;
    for (const PendingProposal& proposal : m_store.proposals()) {
        if (proposal.kind != PendingProposal::Kind::mapping || !proposal.payloadJSON.contains(key) ||
            !proposal.confidence || *proposal.confidence < minConfidence)
            continue;
        out.push_back(AgentJSON::Object{
            {"proposalId", proposal.id},
            {"remoteRepoId", key},
            {"confidence", *proposal.confidence},
            {"evidence", texts(proposal.evidence)},
            {"title", proposal.title},
        });
    }
    return ok(tool, args, out);
}

// --- Summaries, ranking, audit, proposals ---

std::optional<QDateTime> AgentService::dateArg(const AgentArgs& args)
{
    std::optional<QString> text = AgentArgsRead::string(args, "date");
    if (!text)
        text = AgentArgsRead::string(args, "day");
    // Only the plain day-key form: a lenient parse would let "2026-3-1" or " 2026-03-01" through.
    if (!text || !ReportExport::isDayKey(*text))
        return std::nullopt;
    const QDateTime start = QDate::fromString(*text, QStringLiteral("yyyy-MM-dd")).startOfDay();
    return start.isValid() ? std::optional<QDateTime>(start) : std::nullopt;
}

QDateTime AgentService::endOfDay(const QDateTime& date)
{
    const QDate next = DateHelpers::localDay(date).addDays(1);
    if (!next.isValid())
        return date;
    const QDateTime start = next.startOfDay();
    return start.isValid() ? start.addSecs(-1) : date;
}

// Sessions count by their end, so those that ended before the day never count: the year's
// history is not copied and sorted for every call.
TodaySummary AgentService::daySummary(const AppConfig& config, const QDateTime& day)
{
    // In UTC: every record's time is UTC, and comparing a local time with one converts it each time.
    const QDateTime start = DateHelpers::localDay(day).startOfDay().toUTC();
    const QDateTime end = endOfDay(day).toUTC();
    return Aggregator::summary(start, end, DateHelpers::dateKey(day), config.repositories, m_store.allSnapshots(),
                               m_store.commitsBetween(start, end), m_store.sessions(std::nullopt, start), now());
}

WeeklySummary AgentService::weekSummary(const AppConfig& config, const QDateTime& day)
{
    const auto [first, last] = weekBounds(day);
    // More days than the week's: the aggregator counts only the commits of days it has records of.
    const std::vector<CommitRecord> shared = m_store.sharedCommitsBetween(day.addDays(-8), day.addDays(8));
    // Computed for the week's Monday, as the Week screen's: the key is then the week's one key
    // (DateHelpers::weekKeyOfWeek()), under the user's rule, the same on each of its days.
    return Aggregator::weeklySummary(DateHelpers::weekMonday(day), config.repositories,
                                     m_store.dayActivities(first, last), shared);
}

AgentResult AgentService::dailySummary(const QString& tool, const AgentArgs& args, const AppConfig& config)
{
    return ok(tool, args, todaySummaryJSON(daySummary(config, dateArg(args).value_or(now()))));
}

AgentResult AgentService::weeklySummary(const QString& tool, const AgentArgs& args, const AppConfig& config)
{
    return ok(tool, args, weeklySummaryJSON(weekSummary(config, dateArg(args).value_or(now()))));
}

AgentResult AgentService::activityRanking(const QString& tool, const AgentArgs& args, const AppConfig& config)
{
    const bool workedTodayOnly =
        AgentArgsRead::boolean(args, "workedTodayOnly", AgentArgsRead::Mistyped::absent).value_or(false);
    const bool pureRecency =
        AgentArgsRead::string(args, "sort", AgentArgsRead::Mistyped::absent) != QStringLiteral("workedTodayFirst");
    const QDateTime at = now();
    // Only the sessions that ended today count: copying the whole history for them made every
    // call cost megabytes.
    std::vector<ActivityRow> ranked = Aggregator::activityRanking(
        at, config.repositories, m_store.allSnapshots(), m_store.sessions(std::nullopt, Aggregator::startOfDay(at)),
        m_store.syncStates(), at, pureRecency);
    if (workedTodayOnly)
        std::erase_if(ranked, [](const ActivityRow& row) { return !row.workedToday; });
    // A fraction is no integer and gives the default; zero or below means every row.
    const qint64 limit = AgentArgsRead::integer(args, "limit", AgentArgsRead::Mistyped::absent).value_or(10);
    if (limit > 0 && std::size_t(limit) < ranked.size())
        ranked.resize(std::size_t(limit));
    return ok(tool, args, rows(ranked, activityRowJSON));
}

AgentResult AgentService::auditLog(const QString& tool, const AgentArgs& args)
{
    std::optional<qint64> limit = AgentArgsRead::integer(args, "limit", AgentArgsRead::Mistyped::absent);
    // A count of entries is never below none.
    if (limit && *limit < 0)
        limit = 0;
    return ok(tool, args, rows(m_store.auditEntries(limit), auditJSON));
}

AgentResult AgentService::proposalStatus(const QString& tool, const AgentArgs& args)
{
    const std::optional<QString> id = AgentArgsRead::string(args, "proposalId", AgentArgsRead::Mistyped::absent);
    if (!id || id->isEmpty())
        return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("missing proposalId"),
                    QStringLiteral("error"), QStringLiteral("missing proposalId"));
    const std::optional<PendingProposal> proposal = m_store.proposal(*id);
    if (!proposal)
        return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("proposal not found"),
                    QStringLiteral("error"), QStringLiteral("proposal not found"));
    AgentJSON::Object answer{
        {"status", rawValue(proposal->status)},
        {"intendedTool", text(proposal->intendedTool)},
    };
    // The one answer that ever carries a token: the agent's half of a confirmation the user gave.
    if (proposal->status == PendingProposal::Status::approved) {
        answer["confirmationToken"] = text(proposal->confirmationToken);
        if (proposal->confirmationToken)
            audit(tool, args, QStringLiteral("token_disclosed"),
                  QStringLiteral("token handed to caller for ") +
                      proposal->intendedTool.value_or(rawValue(proposal->kind)),
                  proposal->id);
    }
    return ok(tool, args, answer);
}

AgentResult AgentService::listPendingProposals(const QString& tool, const AgentArgs& args)
{
    const QString wanted = AgentArgsRead::string(args, "status", AgentArgsRead::Mistyped::absent).value_or(QString());
    std::optional<PendingProposal::Status> status;
    if (!wanted.isEmpty()) {
        status = fromRawValue<PendingProposal::Status>(wanted);
        if (!status) {
            const QString hint = QStringLiteral("unknown status `") + wanted + QLatin1Char('`');
            return fail(tool, args, QStringLiteral("invalid_params"), hint, QStringLiteral("invalid_params"), hint);
        }
    }
    return ok(tool, args, rows(m_store.proposals(status), [](const PendingProposal& proposal) -> AgentJSON {
                  return AgentJSON::Object{
                      {"proposalId", proposal.id},
                      {"kind", rawValue(proposal.kind)},
                      {"title", proposal.title},
                      {"status", rawValue(proposal.status)},
                      {"createdAt", isoTime(proposal.createdAt)},
                  };
              }));
}

// --- Status, health, branches, clones ---

AgentResult AgentService::repositoriesStatus(const QString& tool, const AgentArgs& args, const AppConfig& config)
{
    const std::optional<QStringList> ids = AgentArgsRead::stringList(args, "repoIds", AgentArgsRead::Mistyped::absent);
    if (!ids)
        return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("missing repoIds"), QStringLiteral("error"),
                    QStringLiteral("missing repoIds"));
    const std::vector<SyncState> syncStates = m_store.syncStates();
    AgentJSON::Array out;
    for (const QString& id : *ids)
        if (const RepoConfig* repo = configuredRepo(config, id))
            out.push_back(repoDetail(m_store, *repo, true, syncStates));
    return ok(tool, args, out);
}

AgentResult AgentService::projectHealthOverview(const QString& tool, const AgentArgs& args)
{
    return ok(tool, args, rows(m_store.health(), [](const ProjectHealthSnapshot& health) -> AgentJSON {
                  return AgentJSON::Object{
                      {"repoId", health.repoID},
                      {"score", health.score},
                      {"topConcern",
                       health.reasonsNegative.isEmpty() ? AgentJSON() : AgentJSON(health.reasonsNegative.front())},
                  };
              }));
}

AgentResult AgentService::branchOverview(const QString& tool, const AgentArgs& args)
{
    return ok(tool, args, rows(m_store.branches(), [](const BranchRecord& branch) -> AgentJSON {
                  return AgentJSON::Object{
                      {"repoId", branch.repoID},     {"name", branch.name},        {"isLocal", branch.isLocal},
                      {"isRemote", branch.isRemote}, {"ahead", branch.aheadCount}, {"behind", branch.behindCount},
                  };
              }));
}

AgentResult AgentService::findDuplicateClones(const QString& tool, const AgentArgs& args, const AppConfig& config)
{
    const QHash<QString, QString> scanned = scannedRemotes();
    QList<LocalProjectMatch> matches;
    for (const RepoConfig& repo : config.repositories) {
        LocalProjectMatch match;
        match.path = repo.localPath;
        if (const std::optional<QString> remote = effectiveRemote(repo, scanned))
            if (const std::optional<OwnerRepo> ownerRepo = RepoMapper::ownerRepo(*remote))
                match.remoteOwnerRepo = ownerRepo->owner + QLatin1Char('/') + ownerRepo->name;
        matches.push_back(std::move(match));
    }
    return ok(tool, args, rows(CleanupPlanner().detectDuplicates(matches), [](const auto& group) -> AgentJSON {
                  return AgentJSON::Object{{"key", group.key}, {"paths", texts(group.paths)}};
              }));
}

AgentResult AgentService::findMissingLocalClones(const QString& tool, const AgentArgs& args)
{
    const std::vector<RemoteRepository> remotes = m_store.remoteRepos();
    const std::vector<RepositoryMapping> mappings = m_store.mappings();
    const QList<CleanupPlanner::MissingLocal> missing =
        CleanupPlanner().missingLocal(QList<RemoteRepository>(remotes.begin(), remotes.end()),
                                      QList<RepositoryMapping>(mappings.begin(), mappings.end()));
    return ok(tool, args, rows(missing, [](const CleanupPlanner::MissingLocal& entry) -> AgentJSON {
                  return AgentJSON::Object{{"remoteRepoId", entry.remoteRepoID}, {"fullName", entry.fullName}};
              }));
}

// --- Rescan and inventory sync ---

namespace {
const QString shuttingDown = QStringLiteral("Tarnwick is shutting down");

// After a run that ends by saving: what it found that is not on disk, file by file, when the store
// could not write it. An agent told "ok" would take the results (and the audit trail) as kept.
QString notSavedText(const std::vector<Store::WriteFailure>& failures, const QString& run, bool auditLost)
{
    QStringList writes;
    for (const Store::WriteFailure& failure : failures)
        writes << QStringLiteral("writing %1 failed (%2)").arg(failure.path, failure.reason);
    return QStringLiteral("the %1 ran, but not all of its results could be written%2: %3")
        .arg(run, auditLost ? QStringLiteral(", nor this call's audit entry") : QString(),
             writes.join(QStringLiteral("; ")));
}
} // namespace

std::optional<AgentResult> AgentService::failIfNotSaved(const QString& tool, const AgentArgs& args, const QString& run,
                                                        const QString& inSettings)
{
    // The audit log's own files are not the run's results: what they hold is said apart, below.
    std::vector<Store::WriteFailure> failures = m_store.writeFailures();
    std::erase_if(failures, &Store::holdsAuditLog);
    // The run's saves of the configuration, as this request saw them end.
    const AgentEnvAccess::ConfigSaves* saves = AgentEnvAccess::ConfigSaves::current();
    const bool settingsLost = saves && saves->lost();
    if (failures.empty() && !settingsLost)
        return std::nullopt;
    const auto text = [&](const std::vector<Store::WriteFailure>& written, bool auditLost) {
        QString out = written.empty() ? QString() : notSavedText(written, run, auditLost);
        if (settingsLost)
            out += (out.isEmpty() ? QString() : QStringLiteral("; ")) + configNotKeptText(*saves->lost(), inSettings);
        return out;
    };
    // The entry records what was not written; whether the entry itself reached the disk is known
    // only once it has been appended, and only then is it said.
    const QString detail = text(failures, false);
    audit(tool, args, QStringLiteral("error"), detail);
    const std::vector<Store::WriteFailure> after = m_store.writeFailures();
    const auto lost = std::find_if(after.begin(), after.end(), &Store::losesAuditEntries);
    if (lost == after.end())
        return AgentResult::failure(QStringLiteral("error"), detail);
    failures.push_back(*lost);
    return AgentResult::failure(QStringLiteral("error"), text(failures, true));
}

// The repositories a rescan begun at `since` could not read, by id: git that never answers holds
// the rescan until its time-out, git that cannot read a repository (or cannot start) reads none of
// it, and the caller is told which repository that was, why, and that the figures it sees of it
// are those of the last scan that read it.
AgentJSON::Array AgentService::unreadSince(const QDateTime& since) const
{
    std::vector<RepoSnapshot> unread;
    for (RepoSnapshot& snapshot : m_store.allSnapshots())
        if (snapshot.capturedAt >= since && snapshot.isUnread())
            unread.push_back(std::move(snapshot));
    std::sort(unread.begin(), unread.end(),
              [](const RepoSnapshot& a, const RepoSnapshot& b) { return a.repoID < b.repoID; });
    AgentJSON::Array rows;
    for (const RepoSnapshot& snapshot : unread)
        rows.push_back(AgentJSON::Object{
            {"repoID", snapshot.repoID},
            {"reason", *snapshot.error},
            {"kept", "its figures are those of the last scan that read it"},
        });
    return rows;
}

AgentResult AgentService::rescanNow(const QString& tool, const AgentArgs& args)
{
    const QDateTime requested = now();
    const std::optional<QStringList> added = m_env.rescanNow();
    if (!added)
        return fail(tool, args, QStringLiteral("error"), shuttingDown, QStringLiteral("error"), shuttingDown);
    const QString enrolled = added->isEmpty()
                                 ? QStringLiteral("what the rescan changed in the settings")
                                 : QStringLiteral("the tracking of %1").arg(added->join(QStringLiteral(", ")));
    if (std::optional<AgentResult> unsaved = failIfNotSaved(tool, args, QStringLiteral("rescan"), enrolled))
        return std::move(*unsaved);
    AgentJSON::Array unread = unreadSince(requested);
    // The entry says as much as the reply: a rescan that read nothing is no plain "ok" there either.
    audit(tool, args, QStringLiteral("ok"),
          QStringLiteral("newRepos=") + QString::number(added->size()) +
              (unread.empty() ? QString() : QStringLiteral(" notRead=") + QString::number(unread.size())));
    AgentJSON::Object reply{{"newlyTracked", texts(*added)}, {"newlyTrackedCount", qint64(added->size())}};
    if (!unread.empty())
        reply.emplace("notRead", std::move(unread));
    return AgentResult::success(AgentJSON(std::move(reply)).serializedText());
}

AgentResult AgentService::syncRemoteInventory(const QString& tool, const AgentArgs& args)
{
    if (m_store.accounts().empty()) {
        const QString hint = QStringLiteral("no GitHub account is connected — add one in Tarnwick → Accounts");
        return fail(tool, args, QStringLiteral("not_found"), hint, QStringLiteral("error"), hint);
    }
    const std::optional<RemoteSyncSummary> summary = m_env.syncRemoteNow();
    if (!summary)
        return fail(tool, args, QStringLiteral("error"), shuttingDown, QStringLiteral("error"), shuttingDown);
    if (summary->skipped) {
        const QString reason = summary->skippedReason.value_or(QStringLiteral("sync skipped"));
        return fail(tool, args, QStringLiteral("rate_limited"), reason, QStringLiteral("rate_limited"), reason);
    }
    if (summary->accountsSynced == 0 && summary->accountsFailed > 0) {
        const QString errors = summary->errors.join(QStringLiteral("; "));
        // The code names the cause when every account failed for the same one.
        const QStringList& codes = summary->failureCodes;
        const bool oneCause = !codes.isEmpty() && std::all_of(codes.begin(), codes.end(),
                                                              [&](const QString& c) { return c == codes.front(); });
        const QString code = oneCause ? codes.front() : QStringLiteral("error");
        return fail(tool, args, code, errors, code, errors);
    }
    if (std::optional<AgentResult> unsaved =
            failIfNotSaved(tool, args, QStringLiteral("inventory sync"),
                           QStringLiteral("what the sync changed in the settings (the accounts' status)")))
        return std::move(*unsaved);
    audit(tool, args, QStringLiteral("ok"),
          QStringLiteral("accounts=%1 remotes=%2 mapped=%3")
              .arg(summary->accountsSynced)
              .arg(summary->remoteRepos)
              .arg(summary->mappedRepos));
    AgentJSON::Object reply{
        {"accountsSynced", summary->accountsSynced},  {"accountsFailed", summary->accountsFailed},
        {"remoteRepositories", summary->remoteRepos}, {"mappedRepositories", summary->mappedRepos},
        {"syncedAt", isoTime(summary->syncedAt)},     {"errors", texts(summary->errors)},
    };
    // What the run left undone without an account failing (a repository whose branches it could
    // not list) is no error of the sync.
    if (!summary->warnings.isEmpty())
        reply.emplace("warnings", texts(summary->warnings));
    return AgentResult::success(AgentJSON(std::move(reply)).serializedText());
}
