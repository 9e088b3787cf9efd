#pragma once

#include "AgentArgs.h"
#include "AgentEnvAccess.h"
#include "AgentJSON.h"
#include "AgentResult.h"
#include "LocalProjectFinder.h"
#include "Models/AppConfig.h"
#include "Models/PendingProposal.h"
#include "Models/RemoteRepository.h"
#include "Models/ReportRecords.h"
#include "SafeGitAction.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

class Store;

// Every agent tool behind one entry, handle(): the agent switch, the tool's level, the allowed
// roots, then the tool. Every request it refuses or a tool answers leaves an audit entry.
//
// Safe to call from any number of threads at once (each connection of the socket serves its
// requests on its own thread): the service keeps no state of its own beyond the store and the
// environment it reaches through AgentEnvAccess, whose calls wait for the main thread.
class AgentService {
public:
    using Clock = std::function<QDateTime()>;

    // Pending proposals at most: past it, filing is refused until the user has decided on some.
    static constexpr qsizetype maxPendingProposals = 200;

    // Proposals filed together, all or none.
    struct Filing {
        QStringList ids; // filed: the new ids, in order
        QString code;    // refused: the error code and the hint the agent gets
        QString hint;
        bool filed() const { return code.isEmpty(); }
    };

    // How the confirmation gate decided.
    struct ConfirmOutcome {
        bool success = false;
        // success: as the store returned it after spending the token; also when its arguments differ
        PendingProposal proposal;
        QString code;             // failure
        QString detail;           // failure: for the audit trail only
        QString hint;             // failure
    };

    // `reportsDir` is where report exports go; ReportExport::defaultBaseDir() when empty.
    AgentService(Store& store, AgentEnvAccess& env, Clock clock = {}, QString reportsDir = {});

    // One request: the tool name and its arguments as JSON text.
    AgentResult handle(const QString& tool, std::string_view argsJSON);

    // Whether a call of `tool` only reads: it changes no proposal, setting, repository or file, so
    // its audit entry may reach the disk a moment after the reply. A call that can change something
    // (a proposal, an apply, git, a scan, a sync, a written report) and every name outside the read
    // set answers false.
    static bool onlyReads(const QString& tool);

    // The arguments object of a JSON text; an empty object for anything else.
    static AgentArgs parseArgs(std::string_view text);
    static AgentJSON anyToJSON(const nlohmann::json* value) { return AgentJSON::from(value); }
    // The short text of the arguments an audit entry keeps; never the confirmation token.
    static QString argsSummary(const AgentArgs& args);

    // Audits the success and answers the value's compact text.
    AgentResult ok(const QString& tool, const AgentArgs& args, const AgentJSON& json);

    // --- Dispatch ---
    AgentResult executeFree(const QString& tool, const AgentArgs& args, const AppConfig& config);
    AgentResult executeMutating(const QString& tool, const AgentArgs& args, const AppConfig& config);
    AgentResult handleResourceRead(const AgentArgs& args, const AppConfig& config);

    // --- Confirmation tokens and the proposals they come from ---
    ConfirmOutcome confirm(const QString& tool, const AgentArgs& args);
    static bool kindAuthorizes(PendingProposal::Kind kind, const QString& tool);
    static QStringList securityRelevantArgKeys(const QString& tool);
    static QString canonicalArgsJSON(const QString& tool, const AgentArgs& args);
    // The pending proposal for exactly this call (its id alone in `ids`), filed when there is none,
    // or why none could be filed; none when the tool has no proposal kind.
    std::optional<Filing> ensurePendingProposal(const QString& tool, const AgentArgs& args);
    static std::optional<PendingProposal::Kind> proposalKind(const QString& applyTool);
    static std::pair<QString, QString> proposalText(const QString& tool, const AgentArgs& args);

    // --- Settings tools ---
    AgentResult applyConfigChange(const QString& tool, const AgentArgs& args, AgentEnvAccess::ConfigChange change);
    AgentResult setRepoField(const QString& tool, const AgentArgs& args, const QString& field);
    AgentResult setTracking(const QString& tool, const AgentArgs& args, bool enabled);
    AgentResult updateScanFolders(const QString& tool, const AgentArgs& args, const QStringList& folders);
    AgentResult setCloneFolder(const QString& tool, const AgentArgs& args, const QString& path);
    AgentResult setDailyReviewTime(const QString& tool, const AgentArgs& args, const QString& time);
    AgentResult updateAliases(const QString& tool, const AgentArgs& args);
    AgentResult applyRecipe(const QString& tool, const AgentArgs& args);
    // The apply tool and its exact arguments that carry out one settings change.
    static std::optional<std::pair<QString, AgentArgs>> settingsTool(const QString& field, const AgentArgs& change);
    // What is wrong with a settings change, as the error code and hint the agent gets: an unknown
    // field, a missing part ("not_found") or a part of the wrong type ("invalid_params"). None
    // when settingsTool() can turn it into a call.
    static std::optional<std::pair<QString, QString>> settingsChangeProblem(const QString& field,
                                                                            const AgentArgs& change);
    static QString unsupportedFieldHint(const QString& field);

    // --- Safe git ---
    AgentResult runGit(const QString& tool, const AgentArgs& args, const SafeGitAction& action);

    // --- Read tools and resources ---
    // The answer of a read tool named here; none for a tool this family does not serve.
    std::optional<AgentResult> executeRead(const QString& tool, const AgentArgs& args, const AppConfig& config);
    AgentJSON listAccounts();
    AgentJSON listRemoteRepos(const AgentArgs& args);
    AgentJSON listLocalRepos(const AppConfig& config);
    AgentResult readRepo(const QString& tool, const AgentArgs& args, const AppConfig& config, bool statusOnly);
    AgentJSON unmappedRemote();
    AgentJSON unmappedLocal(const AppConfig& config, const AgentArgs& args);
    AgentResult mappingCandidates(const QString& tool, const AgentArgs& args);
    // Repository id -> the origin URL its latest scan saw (empty URLs left out).
    QHash<QString, QString> scannedRemotes();
    AgentResult dailySummary(const QString& tool, const AgentArgs& args, const AppConfig& config);
    AgentResult weeklySummary(const QString& tool, const AgentArgs& args, const AppConfig& config);
    AgentResult activityRanking(const QString& tool, const AgentArgs& args, const AppConfig& config);
    AgentResult auditLog(const QString& tool, const AgentArgs& args);
    AgentResult proposalStatus(const QString& tool, const AgentArgs& args);
    AgentResult listPendingProposals(const QString& tool, const AgentArgs& args);
    AgentResult repositoriesStatus(const QString& tool, const AgentArgs& args, const AppConfig& config);
    AgentResult projectHealthOverview(const QString& tool, const AgentArgs& args);
    AgentResult branchOverview(const QString& tool, const AgentArgs& args);
    AgentResult findDuplicateClones(const QString& tool, const AgentArgs& args, const AppConfig& config);
    AgentResult findMissingLocalClones(const QString& tool, const AgentArgs& args);
    AgentResult rescanNow(const QString& tool, const AgentArgs& args);
    AgentJSON::Array unreadSince(const QDateTime& since) const;
    // When the store's latest writes failed, or a save of the configuration the run led to: audits
    // the run as an error and answers which files were not written (and the audit entry, when it
    // was not written either), and for the configuration that `inSettings` is not kept.
    std::optional<AgentResult> failIfNotSaved(const QString& tool, const AgentArgs& args, const QString& run,
                                              const QString& inSettings);
    AgentResult syncRemoteInventory(const QString& tool, const AgentArgs& args);
    // The summary of the local day that holds `day`, and of its Monday-to-Sunday week.
    TodaySummary daySummary(const AppConfig& config, const QDateTime& day);
    WeeklySummary weekSummary(const AppConfig& config, const QDateTime& day);
    // The agent's view of the configuration: no secrets, no repositories, no account details.
    static AgentJSON settingsResource(const AppConfig& config);
    // The start of the day under `date` (or `day` when `date` is no text); none for no usable day.
    static std::optional<QDateTime> dateArg(const AgentArgs& args);
    // The last second of the date's local day.
    static QDateTime endOfDay(const QDateTime& date);

    // --- Propose, mapping, git read, report and local folder tools ---
    // Each answers the tools of its family and nothing for any other name.
    std::optional<AgentResult> executeProposeTools(const QString& tool, const AgentArgs& args, const AppConfig& config);
    std::optional<AgentResult> executeMappingTools(const QString& tool, const AgentArgs& args);
    std::optional<AgentResult> executeGitReadTools(const QString& tool, const AgentArgs& args, const AppConfig& config);
    std::optional<AgentResult> executeReportTools(const QString& tool, const AgentArgs& args, const AppConfig& config);
    std::optional<AgentResult> executeFolderTools(const QString& tool, const AgentArgs& args, const AppConfig& config);
    // The cached remote repository a reference names (its id, else one case-insensitive full name).
    std::optional<RemoteRepository> resolveRemote(const QString& ref) const;
    QString remoteNotFoundHint(const QString& ref) const;
    // Folder names the folder-searching tools add to the finder's own skip list.
    static const QStringList& scanExcludes();
    // What one folder search may spend (tests make it small).
    void setFinderLimits(const LocalProjectFinder::Limits& limits) { m_finderLimits = limits; }

    // Appends one audit entry of an agent request; a change's entry is on disk when this returns, a read's
    // within the store's short grouping delay. `reason` says why an apply failed (see AuditLogEntry).
    void audit(const QString& tool, const AgentArgs& args, const QString& status,
               const std::optional<QString>& detail = std::nullopt,
               const std::optional<QString>& proposalId = std::nullopt,
               const std::optional<QString>& reason = std::nullopt);

    // The reply of a request the application's stop cut short or refused.
    static AgentResult shuttingDownReply();
    // What a reply says when the configuration file could not be written: the file, why, and
    // `what` is not kept.
    static QString configNotKeptText(const FileWriteFailure& lost, const QString& what);
    // The hint of an apply whose configuration change (`what`) did not reach the file, naming the
    // file and why; `otherwise` when no save of the request failed (the change was refused).
    static QString configChangeNotKeptHint(
        const QString& what = QStringLiteral("the change"),
        const QString& otherwise = QStringLiteral("The configuration could not be saved; the change is not kept on disk."));

private:
    AgentResult fail(const QString& tool, const AgentArgs& args, const QString& code, const QString& hint,
                     const QString& status, const QString& detail);
    // Records, on disk, that the change a spent token allows is about to begin; the apply's own entry
    // (success or failure, with the same proposal id) ends it. A start without an end is a change
    // the process did not survive.
    void auditApplyStarted(const QString& tool, const AgentArgs& args, const QString& proposalId);
    // Audits an apply that failed after its start, with the proposal id and the hint as its reason.
    AgentResult failApply(const QString& tool, const AgentArgs& args, const QString& code, const QString& hint,
                          const QString& detail, const QString& proposalId);
    // Audits a refused confirmation and answers it.
    AgentResult confirmFailed(const QString& tool, const AgentArgs& args, const ConfirmOutcome& outcome);
    AgentResult notAvailable(const QString& tool, const AgentArgs& args);
    // A change of one configured repository, checked against the live configuration first.
    AgentResult applyRepoChange(const QString& tool, const AgentArgs& args, const QString& repoID,
                                std::function<void(RepoConfig&)> change);
    QDateTime now() const;
    // Files the proposals as given, each with a new id and creation time; all or none.
    Filing fileProposals(std::vector<PendingProposal> proposals);
    // Whether the arguments a proposal of `tool` would bind are too long to keep.
    static bool boundArgsTooLong(const QString& tool, const AgentArgs& args);
    // The first of `keys` whose value (or a text inside it) holds a character that hides or reorders
    // text; none when there is no such argument.
    static std::optional<QString> hiddenTextKey(const AgentArgs& args, const QStringList& keys);
    static QString hiddenTextHint(const QString& key);
    // The refusal of a call of `tool` whose proposal would bind `boundArgs` for `boundTool` that
    // cannot be filed as it stands (too long, or holding hidden characters); audited. None when it can.
    std::optional<AgentResult> refuseUnfileable(const QString& tool, const AgentArgs& args, const QString& boundTool,
                                                const AgentArgs& boundArgs);
    // The request once its arguments are parsed (and read strictly).
    AgentResult handleParsed(const QString& tool, AgentArgs& args);
    // A proposal bound to exactly this call of `tool`, not yet filed.
    static PendingProposal boundProposal(PendingProposal::Kind kind, const QString& tool, const AgentArgs& args);
    // The day's cleanup plan over the stored snapshots and sync states.
    QString dailyCleanupPlan(const AppConfig& config) const;

    Store& m_store;
    AgentEnvAccess& m_env;
    const Clock m_clock;
    const QString m_reportsDir;
    LocalProjectFinder::Limits m_finderLimits;
    // Finding and filing a pending proposal is one step: two identical calls at once file one.
    std::mutex m_proposalMutex;
};
