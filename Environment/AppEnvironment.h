#pragma once

#include "Agent/AgentEnvAccess.h"
#include "Agent/ClaudeRegistration.h"
#include "Env/AiSummaryRequest.h"
#include "Env/EnvQueries.h"
#include "Env/TimedLoop.h"
#include "Git/DiscoveredRepo.h"
#include "Git/RepoDiscovery.h"
#include "Models/AppConfig.h"
#include "Models/AuditLogEntry.h"
#include "Models/BranchRecord.h"
#include "Models/CommitRecord.h"
#include "Models/DailyJournal.h"
#include "Models/Filters.h"
#include "Models/GitHubAccount.h"
#include "Models/PendingProposal.h"
#include "Models/ReminderEvent.h"
#include "Models/RemoteSyncSummary.h"
#include "Models/RepoSnapshot.h"
#include "Models/ReportRecords.h"
#include "Models/WorkSession.h"
#include "Security/KeychainStore.h"
#include "Services/ConfigService.h"
#include "Services/Store.h"
#include "Session/WorkSessionEngine.h"
#include "Util/CancelToken.h"
#include "Watch/FileWatcher.h"
#include "WorkerHop.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct ScanRun;
class AgentService;
class EnvironmentAgentAccess;
class MCPSocketServer;

// The one coordinator of the process: owns the store, the configuration, the keychain and the
// file watcher, holds the live configuration and the small observable state every view draws,
// and runs start-up, the scan pipeline and shutdown.
// It is the layer below every window: the screens (UI/) and the shell (Shell/) observe and call
// it; it knows no widget, and a headless run uses it alone.
//
// It lives on the main thread and every member is called there. Work that blocks (git, the
// store, the configuration file, the keychain) runs on the environment's worker pools and comes
// back through the event loop; the main thread never waits for any of it. The store and the
// configuration each get a queue of one thread, so their calls run in the order they were made,
// as calls to one serialized service would. Asynchronous members take an optional `done`, called
// on the main thread when the operation is over.
//
// Further operations (timed loops, GitHub sync, account management) live in their own
// AppEnvironment*.cpp files and use the same pools and observable setters.
class AppEnvironment : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppConfig config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(std::optional<QDateTime> lastScanAt READ lastScanAt NOTIFY lastScanAtChanged)
    Q_PROPERTY(
        std::vector<ReminderEvent> unresolvedReminders READ unresolvedReminders NOTIFY unresolvedRemindersChanged)
    Q_PROPERTY(qint64 pendingProposalCount READ pendingProposalCount NOTIFY pendingProposalCountChanged)
    Q_PROPERTY(QStringList newlyDetectedRepoIDs READ newlyDetectedRepoIDs WRITE setNewlyDetectedRepoIDs NOTIFY
                   newlyDetectedRepoIDsChanged)
    Q_PROPERTY(bool mcpServerRunning READ mcpServerRunning NOTIFY mcpServerRunningChanged)
    Q_PROPERTY(QString selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)

public:
    using Clock = std::function<QDateTime()>;
    using Done = std::function<void()>;

    // What one child of a scan run is given: copies only, it touches nothing shared.
    struct ScanRequest {
        QString repoID;
        QString localPath;
        bool ignoreUntracked = false;
        QDateTime start;    // the run's "now"
        QDateTime dayStart; // the start of start's local day
    };
    // What one child returns.
    struct RepoScan {
        QString repoID;
        RepoSnapshot snapshot;
        std::vector<CommitRecord> commits;
        // git did not answer in time: the snapshot holds only the error, and the repository's
        // last known figures stand (GitScanner::RepoScan).
        bool timedOut = false;
        // The scan broke off before git's answer was read whole (memory ran out): as with a
        // time-out, the last known figures stand, marked with the reason.
        bool brokenOff = false;
    };
    using ScanFunction = std::function<RepoScan(const ScanRequest&)>;
    using NotifyFunction = std::function<void(const ReminderEvent&)>;

    // What a test replaces; every empty member takes the real thing.
    struct Dependencies {
        Clock clock = {}; // UTC system time
        // Milliseconds on a clock that stands still while the computer sleeps and is never set
        // (CLOCK_MONOTONIC); with a test's `clock` and none of these, that clock's own reading, so
        // the two never drift apart unless the test says so.
        std::function<qint64()> monotonicMs = {};
        QString reportsDir = {};          // ReportExport::defaultBaseDir()
        ScanFunction scanRepository = {}; // scanRepository() below: GitScanner
        NotifyFunction notify = {};       // a desktop notification
        // How long shutdown waits for a running scan before it flushes anyway.
        std::chrono::milliseconds scanStopWait{std::chrono::seconds(10)};

        // GitHub sync and the timed loops:
        // How long shutdown waits for a running GitHub sync before it flushes anyway.
        std::chrono::milliseconds syncStopWait{std::chrono::seconds(10)};
        // The wait a loop really makes for the wait it asks for; the same by default. Tests shorten it.
        std::function<std::chrono::milliseconds(std::chrono::milliseconds)> loopWait = {};
        // Whether the network path is metered now; NetworkPathObserver by default.
        std::function<bool()> pathMetered = {};

        // Agent hosting:
        // How long stopping the agent server waits for the requests in hand before going on.
        std::chrono::milliseconds agentStopWait{std::chrono::seconds(6)};
        // Runs on the server's thread before each agent request; tests hold a request there.
        std::function<void(const QString& tool)> beforeAgentRequest = {};

        // Asked before each save of the store and of the configuration: none while their folder
        // may be written, else why not (InstanceLock::folderLost()); every save then fails with
        // that reason, told as any failed save. No check when empty.
        std::function<std::optional<QString>()> dataFolderLost = {};
    };

    static constexpr int maxScansInFlight = 8;
    // How many repositories a scan reads at once: at most maxScansInFlight, and no more than half
    // the processors. git in a scan is mostly processor work (packs, the work tree's hashes), so
    // more of them only queue behind each other, and they take the processors from the window
    // and the agent while the scan runs (on a shared virtual machine, from its other processors too).
    static int scansInFlight();
    static constexpr double sessionIdleTimeout = 1200;
    static constexpr qint64 resolvedReminderDays = 30;
    // How often the data folder is looked at between saves (Dependencies::dataFolderLost).
    static constexpr std::chrono::milliseconds dataFolderCheckInterval{std::chrono::seconds(5)};
    static constexpr const char* keychainService = "com.orvel.tarnwick";

    // Reads no data file. Absent folders mean the application-support folder and the
    // "config.json" in it.
    explicit AppEnvironment(const std::optional<QString>& storeDir = std::nullopt,
                            const std::optional<QString>& configURL = std::nullopt, QObject* parent = nullptr);
    AppEnvironment(const std::optional<QString>& storeDir, const std::optional<QString>& configURL,
                   Dependencies dependencies, QObject* parent = nullptr);
    ~AppEnvironment() override;

    // The live environment: the last one constructed, while it exists.
    static AppEnvironment* shared();

    // --- Observable state ---
    const AppConfig& config() const { return m_config; }
    void setConfig(AppConfig config);
    bool isScanning() const { return m_isScanning; }
    bool isSyncing() const { return m_isSyncing; }
    const std::optional<QDateTime>& lastScanAt() const { return m_lastScanAt; }
    // Why the last GitHub sync brought nothing (or not all) from GitHub, whoever started it; empty
    // after one that synced every account.
    const QString& syncProblem() const { return m_syncProblem; }
    const std::vector<ReminderEvent>& unresolvedReminders() const { return m_unresolvedReminders; }
    qint64 pendingProposalCount() const { return m_pendingProposalCount; }
    const QStringList& newlyDetectedRepoIDs() const { return m_newlyDetectedRepoIDs; }
    void setNewlyDetectedRepoIDs(const QStringList& ids);
    bool mcpServerRunning() const { return m_mcpServerRunning; }
    // The raw value of the main window's tab.
    const QString& selectedTab() const { return m_selectedTab; }
    void setSelectedTab(const QString& tab);
    // The data files whose latest write failed, while that stands (each file and why), the
    // store's in file order and then "config.json": what the user must be told, since nothing of
    // them reaches the disk. Empty once every file could be written again.
    const std::vector<FileWriteFailure>& saveFailures() const { return m_saveFailures; }
    // The same, read from the services now rather than as last posted to this thread: for the
    // end of the process, after the final flush.
    std::vector<FileWriteFailure> currentSaveFailures() const;
    // The data files start-up found unreadable and moved aside, each with where its copy is: the
    // store's, then "config.json".
    const std::vector<FileSetAside>& setAsideFiles() const { return m_setAsideFiles; }
    // The settings start-up found in "config.json" with values they cannot hold, each named by its
    // place in the file and why; each runs on its default.
    const QStringList& settingsPassedOver() const { return m_settingsPassedOver; }
    // The last file-system activity per tracked repository id.
    const QHash<QString, QDateTime>& fileActivity() const { return m_fileActivity; }

    // The services. Their calls block: call them from a worker (storeQueue(), configQueue()),
    // never from the main thread.
    Store& store() { return m_store; }
    KeychainStore& keychain() { return m_keychain; }
    const QString& reportsDir() const { return m_reportsDir; }
    QDateTime now() const { return m_clock(); }

    // --- Start-up and shutdown ---
    // Once per object; a later call, even while the first runs, is done at once.
    void bootstrap(Done done = {});
    // Cancels the running work (git children ended, HTTP transfers aborted, loops stopped between
    // items), stops the loops, lets a running scan and a running sync come back (waiting at most
    // Dependencies::scanStopWait and Dependencies::syncStopWait, side by side), stops the watcher
    // and flushes the store for the last time: from then on nothing the environment started
    // writes a file, whatever is still running.
    void shutdown(Done done = {});
    // After shutdown: waits up to `wait` for the work still running on the environment's threads;
    // false when some is left. Blocks: for the end of the process only.
    bool waitForWorkers(std::chrono::milliseconds wait);

    // --- Scan pipeline ---
    // One local scan run; refused (done at once) once shutdown has begun. Asked for while one runs,
    // it joins that run, which reads every repository again without waiting for the slow ones, and
    // is done when that run ends.
    void scanNow(Done done = {});
    // Adds a configured repository per discovered one not yet configured nor ignored, saves the
    // configuration and watches anew when any was added; `done` gets the ids added, in input order.
    // Those whose id is in `paused` are added with tracking off: listed in Settings, where the user
    // can turn them on, and read by no scan until then.
    void addDiscovered(const QList<DiscoveredRepo>& found, std::function<void(QStringList)> done = {},
                       const QSet<QString>& paused = {});
    // Watches the tracked repositories anew.
    void startWatcher();

    // --- Timed loops (AppEnvironmentLoops.cpp) ---
    // Each (re)starts its loop, which waits first and acts after each wait; `manual` sync only
    // stops the sync loop.
    void startPeriodicScanning();
    void startPeriodicSync();
    void startDailyReviewScheduling();
    // Whether an account of the store has sync enabled.
    void hasSyncableAccount(std::function<void(bool)> done);
    // Seconds until the next configured review time, at least 1.
    double secondsUntilNextReview() const;
    // Raises, stores and posts the end-of-day review when the preference is on.
    void fireDayReviewIfEnabled(Done done = {});

    // --- GitHub sync (AppEnvironmentSync.cpp) ---
    // One sync run; while one runs, `done` gets the skipped summary at once.
    void syncNow(bool includeLocalScan, std::function<void(RemoteSyncSummary)> done = {});

    // --- GitHub accounts (AppEnvironmentAccounts.cpp) ---
    // Each writes the store (flushed) and the configuration (mirrored, saved).
    using AccountDone = std::function<void(std::optional<GitHubAccount>)>;
    // None when the keychain refuses the token; else the stored account, whatever its status.
    void addAccount(const QString& displayName, const QString& pat, AccountDone done = {});
    // The stored account (none when no usable `gh` login was found and none was stored before) and,
    // when it is not connected, why in words for the user.
    using ImportDone = std::function<void(std::optional<GitHubAccount>, QString problem)>;
    void importAccountFromGh(ImportDone done = {});
    // Imports, and syncs with a local scan when the account connected; answers as the import does.
    void connectGitHubViaGh(ImportDone done = {});
    void validateAccount(const QString& accountID, Done done = {});
    void removeAccount(const QString& accountID, Done done = {});
    static bool loginMatches(const QString& expected, const QString& resolved);

    // --- Queries of the popover (AppEnvironmentQueries.cpp); each answers on the main thread ---
    // Today's totals over the tracked repositories, from the start of today up to now.
    void todaySummary(std::function<void(TodaySummary)> done);

    // --- Repository and GitHub screens (AppEnvironmentGitHubScreens.cpp); each answers on the main thread ---
    // The latest snapshot of every repository, in the store's order.
    void allSnapshots(std::function<void(std::vector<RepoSnapshot>)> done);
    // The cached remote repositories and the configured ones no mapping links, narrowed by `filter`.
    void inventory(InventoryFilter filter, std::function<void(std::vector<InventoryRow>)> done);
    using AlignmentGroups = EnvQueries::AlignmentGroups;
    // Repositories by stored sync status; empty before the first GitHub sync.
    void gitAlignmentGroups(std::function<void(AlignmentGroups)> done);
    // The same grouping derived from the latest scans alone, for use while no sync state is stored.
    void gitAlignmentGroupsDerived(std::function<void(AlignmentGroups)> done);
    // The suggested action of each repository (none without a stored sync state), in the order asked.
    void suggestedCommands(const QStringList& repoIDs,
                           std::function<void(std::vector<std::optional<ActionSuggestion>>)> done);
    // What the Accounts screen counts: every account, cached remote repository and mapping.
    struct AccountsInventory {
        std::vector<GitHubAccount> accounts;
        std::vector<RemoteRepository> remoteRepos;
        std::vector<RepositoryMapping> mappings;
    };
    void accountsInventory(std::function<void(AccountsInventory)> done);
    // Whether a Secret Service answers on the session bus, so that a typed token can be kept.
    void secretServiceAvailable(std::function<void(bool)> done);
    // --- Today, Week and Calendar screens (AppEnvironmentToday.cpp); each answers on the main thread ---
    // The summary from the start of the day of `from` to the end of the day of `to` (in that order).
    void summary(const QDateTime& from, const QDateTime& to, std::function<void(TodaySummary)> done);
    void alignment(std::function<void(AlignmentSummary)> done);
    // The Monday-to-Sunday week that holds `date`.
    void weeklySummary(const QDateTime& date, std::function<void(WeeklySummary)> done);
    // One entry per day of the `daysBack` days that end today, oldest first.
    void heatmap(qint64 daysBack, std::function<void(std::vector<DayBreakdown>)> done);
    // The stored activity of one day key, in the store's order.
    void dayActivities(const QString& dateKey, std::function<void(std::vector<DayActivity>)> done);

    // The real child of a scan run.
    static RepoScan scanRepository(const ScanRequest& request);
    // What is stored for a repository whose git did not answer or whose folder is gone: its last
    // known figures, with the new scan's id, time and error (today's commit count only while it is
    // still that day; no working-tree figures for a folder that is gone).
    static RepoSnapshot keptFigures(const RepoSnapshot& previous, const RepoSnapshot& unread);

    // --- Agent hosting and proposal decisions (AppEnvironmentAgent.cpp) ---
    AgentService* agentService() const { return m_agentService.get(); }
    MCPSocketServer* mcpServer() const { return m_mcpServer.get(); }
    // The socket the next start uses: the configured path verbatim, else the data folder's.
    QString agentSocketPath() const;
    static QString defaultAgentSocketPath();
    // Creates and starts the socket server unless one is held. While a stopped server still ends
    // its requests (within its stop bound), the start waits for it; `done` once started.
    void startAgentServer(Done done = {});
    // Stops and releases the held server and drops a start still waiting; `done` once every
    // stopped server's connections have ended or its stop bound has passed.
    void stopAgentServer(Done done = {});
    void refreshPendingProposalCount(Done done = {});
    // Every proposal, newest first.
    void proposals(std::function<void(std::vector<PendingProposal>)> done);
    // Every proposal, newest first, and what became of the applies their spent tokens started (by
    // proposal id), read together.
    struct ProposalReview {
        std::vector<PendingProposal> proposals;
        QHash<QString, ApplyOutcome> outcomes;
    };
    void proposalReview(std::function<void(ProposalReview)> done);
    // Approves a pending proposal with a new token valid for 900 s; `done` gets the token, or none
    // when the proposal is missing or not pending.
    void approveProposal(const QString& id, std::function<void(std::optional<QString>)> done = {});
    void rejectProposal(const QString& id, Done done = {});
    // Applies the change to the live configuration, watches anew, saves and restarts the scan loop;
    // `done` gets whether the configuration reached its file.
    void applyConfigChange(const AgentEnvAccess::ConfigChange& change, std::function<void(bool)> done = {});
    // One scan that starts after the request: while a scan runs, it waits for that one to end and
    // then runs its own (shared by every request that waited meanwhile). `done` gets the ids of the
    // repositories it enrolled, in configuration order; it is dropped, never called, when shutdown
    // stops the scan, so that no caller is told of a scan that did not read the repositories.
    void rescanNowOnMain(std::function<void(QStringList)> done);
    static int mcpToolCount();
    // Registers the stdio bridge with Claude Code's command-line tool in `scope`; `done` gets the
    // message the user sees, on the main thread.
    void registerWithClaude(const QString& scope, std::function<void(QString)> done);
    // The user-facing message for a registration outcome in `scope`.
    static QString registrationMessage(const QString& scope, const ClaudeRegistrationResult& result);
    static constexpr qint64 approvalSeconds = 900;

    // --- Agent review, Journal, MCP and Reports screens (AppEnvironmentReports.cpp) ---
    // Each answers on the main thread; the reads see every store write made before them.
    // The insights of a period up to now.
    void insights(InsightsPeriod period, std::function<void(ActivityInsights)> done);
    // Today's report extended with the alignment; never an AI summary.
    void v2DailyReport(std::function<void(V2DailyReport)> done);
    // The provider's summary of the day that holds `day`; none when AI is off, the key is missing or
    // the request failed. Runs off the store's queue: the provider may take up to a minute.
    void generateAISummary(const QDateTime& day, std::function<void(std::optional<QString>)> done);
    // The same, with what went wrong when no summary came (for the screen that asked).
    void explainedAISummary(const QDateTime& day, std::function<void(EnvQueries::AISummaryOutcome)> done);
    // The stored journal of a day key.
    void journal(const QString& dateKey, std::function<void(std::optional<DailyJournal>)> done);
    // Stores the journal under its day key and flushes the store.
    void saveJournal(const DailyJournal& journal, Done done = {});
    // The newest audit entries, newest first.
    void auditEntries(std::optional<qint64> limit, std::function<void(std::vector<AuditLogEntry>)> done);
    // The newest commits (at most `limit`) of each repository named, keyed by repository id.
    void commitsByRepo(const QStringList& repoIDs, std::optional<qint64> limit,
                       std::function<void(QHash<QString, std::vector<CommitRecord>>)> done);
    // What `claude mcp list` says, asked off the main thread.
    void claudeStatus(std::function<void(QString)> done);
    // Writes the live configuration as it is now to "config.json" (after every earlier save).
    void saveConfigNow(Done done = {});
    // The saves of "config.json" asked for while a watch is held, as they end: how many ended, and
    // why the latest of them failed (none when it reached the file). Whoever acts on the
    // configuration for someone (an agent's call) holds one from the request to the reply, and the
    // reply tells what did not reach the file, whichever operation asked for the save.
    struct ConfigSaveWatch {
        int saves = 0;
        std::optional<FileWriteFailure> lost;
    };
    std::shared_ptr<const ConfigSaveWatch> watchConfigSaves();
    // --- Repository screens: activity, needs attention, branches, project detail
    // (AppEnvironmentRepoScreens.cpp); each answers on the main thread ---
    // The ranking of the configured repositories for now, in the aggregator's order.
    void activityRanking(std::function<void(std::vector<ActivityRow>)> done);
    // The newest `limit` commits of one repository, newest first.
    void recentCommits(const QString& repoID, qint64 limit, std::function<void(std::vector<CommitRecord>)> done);
    // The latest snapshot of each id that has one, read in one pass.
    void latestSnapshots(const QStringList& repoIDs, std::function<void(QHash<QString, RepoSnapshot>)> done);
    // The stored branch records of one repository, in the store's order.
    void branchRecords(const QString& repoID, std::function<void(std::vector<BranchRecord>)> done);
    // What one repository's detail shows, read in one pass.
    struct RepositoryDetail {
        std::optional<RepoSnapshot> snapshot;
        std::vector<CommitRecord> commits; // newest first, at most the limit asked for
        std::vector<WorkSession> sessions; // ended at or after the `since` asked for
    };
    void repositoryDetail(const QString& repoID, qint64 commitLimit, const QDateTime& sessionsSince,
                          std::function<void(RepositoryDetail)> done);
    // --- Settings and onboarding screens (AppEnvironmentSettings.cpp) ---
    // Saves the live configuration, or `copy` when given; `done` gets whether the file now holds it.
    void saveConfiguration(std::function<void(bool)> done = {}, std::optional<AppConfig> copy = std::nullopt);
    // Every repository below `folders`, each described in full, walked on a git worker while
    // `progress` counts; none when `progress` was cancelled before the walk ended.
    void discoverRepositories(const QStringList& folders, int maxDepth,
                              std::shared_ptr<RepoDiscovery::Progress> progress,
                              std::function<void(std::optional<QList<DiscoveredRepo>>)> done);
    // Stores a secret in the keychain under `account`, off the main thread; `done` gets whether it is stored.
    void storeSecret(const QString& secret, const QString& account, std::function<void(bool)> done);

Q_SIGNALS:
    void configChanged();
    void isScanningChanged(bool scanning);
    void isSyncingChanged(bool syncing);
    void lastScanAtChanged();
    void syncProblemChanged();
    void unresolvedRemindersChanged();
    void pendingProposalCountChanged(qint64 count);
    // After an agent request that may have filed, spent or settled a proposal has been counted.
    void agentProposalsChanged();
    void newlyDetectedRepoIDsChanged();
    void mcpServerRunningChanged(bool running);
    void selectedTabChanged(const QString& tab);
    void fileActivityChanged();
    void didBootstrapChanged(bool done);
    void saveFailureChanged();
    void setAsideFilesChanged();
    void settingsPassedOverChanged();
    void mcpServerChanged();
    // A scan run has written one repository's results to the store.
    void repositoryWritten(const QString& repoID);
    // A configuration save has reached the file.
    void configSaved();
    // A scan run has completed and its results are in the store, whoever started it (start-up,
    // the timer, a menu, a toolbar, an agent). Screens that show scanned data reload on it.
    void scanFinished();
    // A GitHub sync has completed (not one skipped or refused) and its results are in the store.
    void syncFinished();
    // Shutdown has begun: whatever a view still holds unsaved goes to the store now, ahead of the
    // final flush. Emitted once, before anything is stopped.
    void shuttingDown();

private:
    void startRescans(std::vector<std::function<void(QStringList)>> replies);
    using Step = std::function<void(Done next)>;

    // Setters of the observable state that only the environment changes.
    void setIsScanning(bool scanning);
    void setIsSyncing(bool syncing);
    void setLastScanAt(const std::optional<QDateTime>& at);
    void setSyncProblem(const QString& problem);
    void setUnresolvedReminders(std::vector<ReminderEvent> reminders);
    void setPendingProposalCount(qint64 count);
    void setMcpServerRunning(bool running);
    void setDidBootstrap(bool done);
    // Changes the live configuration in place; always notifies.
    template <class Change> void changeConfig(Change&& change)
    {
        change(m_config);
        Q_EMIT configChanged();
    }

    // Work on the store's and the configuration's queues, continued on the main thread.
    template <class Work, class Then> void onStore(Work&& work, Then&& then);
    // Work on a worker pool (git, GitHub) that shutdown cancels, continued on the main thread.
    template <class Work, class Then> void onWorker(QThreadPool& pool, Work&& work, Then&& then);
    template <class Work, class Then> void onConfigQueue(Work&& work, Then&& then);
    void saveConfig(Done done);
    // Saves `copy` when given, else the live configuration.
    void saveConfigReporting(std::function<void(bool)> done, std::optional<AppConfig> copy = std::nullopt);
    void auditHumanDecision(const QString& tool, const PendingProposal& proposal, const QString& detail, Done done);
    void setMcpServer(std::unique_ptr<MCPSocketServer> server);
    // An agent request has been answered on a connection thread; proposals it filed show in the
    // pending count (the sidebar's badge) without waiting for the next scan.
    void agentRequestHandled();
    // One stop has ended or run out of its bound.
    void agentStopSettled();
    void runSteps(std::shared_ptr<std::vector<Step>> steps, std::size_t index, Done done);

    void reconcileAccounts(Done done);
    // Takes over the store's write state; on the main thread.
    void refreshSaveFailure();
    // The configuration's last save failed and the store has written to the folder since: the
    // configuration is saved again, once.
    void retryConfigSave();
    void cancelLoop(QPointer<TimedLoop>& task);
    void whenScanStopped(Done done);
    void whenStopped(bool running, std::vector<Done>& waiters, std::chrono::milliseconds wait, const char* lateWarning,
                     Done done);

    // The configuration change of addDiscovered(), without the save.
    QStringList enroll(const QList<DiscoveredRepo>& found, const QSet<QString>& paused = {});

    // Scan run stages, in order.
    void autoEnrollNewRepos(Done done);
    void joinScan(Done done);
    void takeStart(ScanRun& run);
    void beginScanning();
    void launchChildren();
    void healthyFirst(ScanRun& run) const;
    void childFinished(const ScanRequest& request, RepoScan scan);
    void writeNextArrived();
    void writeRepository(const QString& repoID);
    void applyRemoteUpdates();
    void reconcileReminders();
    void pruneAndFlush();
    void abandonScan();
    void finishScan(bool completed);
    void onFileActivity(const QString& root, const QDateTime& at);

    // GitHub sync, accounts and loops.
    void startLoopsAndSyncOnStart(Done done);
    std::chrono::milliseconds loopWait(std::chrono::milliseconds wait) const;
    void finishSync(RemoteSyncSummary summary, std::function<void(RemoteSyncSummary)> done);
    void whenSyncStopped(Done done);
    void mirrorAccountToConfig(const GitHubAccount& account);
    // Stores the account's configuration copy and saves; then `done` with the account.
    void keepAccount(std::optional<GitHubAccount> account, AccountDone done);

    // Fields in the order the rest of the application knows them.
    AppConfig m_config;
    Store m_store;
    std::vector<FileWriteFailure> m_saveFailures;
    std::vector<FileSetAside> m_setAsideFiles;
    QStringList m_settingsPassedOver;
    ConfigService m_configService;
    KeychainStore m_keychain;
    bool m_isScanning = false;
    bool m_isSyncing = false;
    std::optional<QDateTime> m_lastScanAt;
    QString m_syncProblem;
    std::vector<ReminderEvent> m_unresolvedReminders;
    qint64 m_pendingProposalCount = 0;
    QStringList m_newlyDetectedRepoIDs;
    bool m_mcpServerRunning = false;
    QString m_selectedTab = QStringLiteral("today");
    FileWatcher m_fileWatcher;
    QHash<QString, QDateTime> m_fileActivity;
    // Repositories whose git did not answer in their latest scan (a time-out).
    QSet<QString> m_stalledRepoIDs;
    bool m_didBootstrap = false;
    // The timed loops, each a timer the environment owns; absent until a loop starts.
    QPointer<TimedLoop> m_scanTask;
    QPointer<TimedLoop> m_syncTask;
    QPointer<TimedLoop> m_dayReviewTask;

    const Clock m_clock;
    const std::function<qint64()> m_monotonicMs;
    // Where the clocks stood at the start of this process's previous scan: a suspend or a clock
    // step between two scans shows as the two drifting apart.
    std::optional<WorkSessionEngine::ScanMark> m_lastScanMark;
    const QString m_reportsDir;
    const ScanFunction m_scanFunction;
    const NotifyFunction m_notify;
    const std::chrono::milliseconds m_scanStopWait;
    const std::chrono::milliseconds m_syncStopWait;
    const std::function<std::chrono::milliseconds(std::chrono::milliseconds)> m_loopWait;
    const std::function<bool()> m_pathMetered;
    const std::chrono::milliseconds m_agentStopWait;
    const std::function<void(const QString&)> m_beforeAgentRequest;
    std::vector<Done> m_afterSync;
    enum class ProposalRefresh { idle, reading, again };
    ProposalRefresh m_proposalRefresh = ProposalRefresh::idle;

    // The watched roots in the watcher's spelling, each with the ids of the repositories there.
    QHash<QString, QStringList> m_watchedRoots;
    std::unique_ptr<ScanRun> m_scan;
    std::vector<Done> m_afterScan;
    // Scans that ran to their end so far; rescans waiting for the running scan to end.
    quint64 m_scansCompleted = 0;
    std::vector<std::function<void(QStringList)>> m_rescansWaiting;
    enum class Lifecycle { running, stopping, stopped };
    Lifecycle m_lifecycle = Lifecycle::running;
    std::vector<Done> m_shutdownWaiters;
    // Set when shutdown begins; every job of the worker pools works for it.
    const std::shared_ptr<CancelToken> m_cancel = std::make_shared<CancelToken>();
    // From the final flush on, the configuration file is not written either.
    bool m_writesClosed = false;
    // Set while the configuration's latest save failed and no second attempt is under way: the
    // store's next write (read on its thread) asks for one.
    std::atomic<bool> m_configRetryWanted = false;
    // Whether the data folder is still the one this process locked (Dependencies::dataFolderLost),
    // looked at now and then between saves; and whether its loss has been told.
    std::function<std::optional<QString>()> m_dataFolderLost;
    QTimer m_dataFolderWatch;
    bool m_dataFolderLostTold = false;
    void checkDataFolder();
    // The watches held now (watchConfigSaves()); those let go are dropped at the next save.
    std::vector<std::weak_ptr<ConfigSaveWatch>> m_configSaveWatches;

    // The agent: the service lives as long as the environment, the server while one is held. The
    // destructor closes the access first, so that no connection waits for the main thread while
    // the server's threads are joined.
    std::unique_ptr<EnvironmentAgentAccess> m_agentAccess;
    std::unique_ptr<AgentService> m_agentService;
    std::unique_ptr<MCPSocketServer> m_mcpServer;
    // Stopped servers whose threads have not all ended; each is released once they have.
    std::vector<std::unique_ptr<MCPSocketServer>> m_stoppingServers;
    // Stops still within their bound: a start waits for them, and so do the stops' callers.
    int m_agentStopsInBound = 0;
    std::vector<Done> m_afterAgentStops;
    // A start asked for while a stop was under way: carried out when the stops settle, dropped by
    // a stop asked for meanwhile (the switch went off again).
    bool m_agentStartPending = false;
    std::vector<Done> m_agentStartWaiters;

    // Declared last so they are destroyed first: their destructors wait for the jobs still
    // running, which use the services above.
    QThreadPool m_gitPool;
    QThreadPool m_storeQueue;
    QThreadPool m_configQueue;
    // GitHub syncs and account operations: network and keychain waits, kept off the store queue.
    QThreadPool m_githubPool;
};

template <class Work, class Then> void AppEnvironment::onStore(Work&& work, Then&& then)
{
    runThen(&m_storeQueue, this, std::forward<Work>(work), std::forward<Then>(then));
}

template <class Work, class Then> void AppEnvironment::onConfigQueue(Work&& work, Then&& then)
{
    runThen(&m_configQueue, this, std::forward<Work>(work), std::forward<Then>(then));
}

template <class Work, class Then> void AppEnvironment::onWorker(QThreadPool& pool, Work&& work, Then&& then)
{
    runThen(
        &pool, this,
        [token = m_cancel, work = std::forward<Work>(work)] {
            const CancelToken::Scope scope(token);
            return work();
        },
        std::forward<Then>(then));
}
