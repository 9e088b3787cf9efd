#include "AppEnvironment.h"

#include "Agent/AgentService.h"
#include "Agent/ConfigSnapshot.h"
#include "Agent/MCPSocketServer.h"
#include "EnvironmentAgentAccess.h"
#include "Reminders/Notifier.h"
#include "Report/ReportExport.h"
#include "ScanRun.h"
#include "Services/AtomicFile.h"
#include "Services/StoreInternal.h"
#include "Util/HeapRelease.h"
#include "Util/Log.h"
#include "Util/NetworkPathObserver.h"
#include "Util/PathHelpers.h"

#include <QDeadlineTimer>
#include <QSet>

#include <algorithm>

namespace {

QPointer<AppEnvironment>& sharedEnvironment()
{
    static QPointer<AppEnvironment> environment;
    return environment;
}

QString configFileIn(const QString& dir)
{
    return dir + QStringLiteral("/config.json");
}

} // namespace

AppEnvironment::AppEnvironment(const std::optional<QString>& storeDir, const std::optional<QString>& configURL,
                               QObject* parent)
    : AppEnvironment(storeDir, configURL, Dependencies{}, parent)
{
}

AppEnvironment::AppEnvironment(const std::optional<QString>& storeDir, const std::optional<QString>& configURL,
                               Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_store(storeDir ? *storeDir : PathHelpers::appSupportDir(),
              dependencies.clock ? dependencies.clock : Store::Clock{})
    , m_configService(configURL ? *configURL : configFileIn(PathHelpers::appSupportDir()))
    , m_keychain(QString::fromLatin1(keychainService))
    , m_clock(dependencies.clock ? dependencies.clock : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_monotonicMs(dependencies.monotonicMs ? std::move(dependencies.monotonicMs)
                    : dependencies.clock
                        ? std::function<qint64()>([clock = dependencies.clock] { return clock().toMSecsSinceEpoch(); })
                        : std::function<qint64()>([] {
                              // CLOCK_MONOTONIC with libstdc++: it stands still during a suspend.
                              return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now().time_since_epoch())
                                                .count());
                          }))
    , m_reportsDir(dependencies.reportsDir.isEmpty() ? ReportExport::defaultBaseDir() : dependencies.reportsDir)
    , m_scanFunction(dependencies.scanRepository ? std::move(dependencies.scanRepository)
                                                 : ScanFunction(&AppEnvironment::scanRepository))
    , m_notify(dependencies.notify ? std::move(dependencies.notify)
                                   : NotifyFunction([](const ReminderEvent& r) { Notifier::post(r); }))
    , m_scanStopWait(dependencies.scanStopWait)
    , m_syncStopWait(dependencies.syncStopWait)
    , m_loopWait(std::move(dependencies.loopWait))
    , m_pathMetered(dependencies.pathMetered ? std::move(dependencies.pathMetered) : std::function<bool()>([] {
        return NetworkPathObserver::shared().metered();
    }))
    , m_agentStopWait(dependencies.agentStopWait)
    , m_beforeAgentRequest(std::move(dependencies.beforeAgentRequest))
{
    // A scan's gits share these threads with the other git work (agent tools, settings): enough
    // threads for the most a scan runs at once and that work beside it, whatever the cores.
    m_gitPool.setMaxThreadCount(maxScansInFlight);
    m_storeQueue.setMaxThreadCount(1);
    m_configQueue.setMaxThreadCount(1);
    m_githubPool.setMaxThreadCount(4);
    m_agentAccess = std::make_unique<EnvironmentAgentAccess>(*this);
    m_agentService = std::make_unique<AgentService>(m_store, *m_agentAccess, m_clock, m_reportsDir);
    // Writes fail on whichever thread wrote; the state is taken over here, on the main thread.
    m_store.setWriteStateListener(
        [this] { QMetaObject::invokeMethod(this, &AppEnvironment::refreshSaveFailure, Qt::QueuedConnection); });
    // A configuration save that failed (a read-only or full folder) is made at the next save of
    // anything that reaches the disk, not only at the next change of a setting.
    m_store.setWrittenListener([this] {
        if (m_configRetryWanted.exchange(false))
            QMetaObject::invokeMethod(this, &AppEnvironment::retryConfigSave, Qt::QueuedConnection);
    });
    if (dependencies.dataFolderLost) {
        m_store.setFolderCheck(dependencies.dataFolderLost);
        m_configService.setFolderCheck(dependencies.dataFolderLost);
        m_dataFolderLost = std::move(dependencies.dataFolderLost);
        // A folder deleted or moved between two saves would otherwise go untold until the next
        // scan ends; the agent socket in it is gone at once.
        m_dataFolderWatch.setInterval(dataFolderCheckInterval);
        connect(&m_dataFolderWatch, &QTimer::timeout, this, &AppEnvironment::checkDataFolder);
        m_dataFolderWatch.start();
    }
    sharedEnvironment() = this;
}

// Destroying the environment is no teardown (shutdown() is): the pools, destroyed first, only
// wait for the jobs already running. A server still held is closed here, since its threads use the
// service and the store: the access is closed first, so none of them is left waiting for this
// thread while the server waits for them.
AppEnvironment::~AppEnvironment()
{
    // The pools' last jobs may still write after this: nothing is to be posted to a dying object.
    m_store.setWriteStateListener({});
    m_store.setWrittenListener({});
    m_agentAccess->close();
    m_mcpServer.reset();
    m_stoppingServers.clear();
}

AppEnvironment* AppEnvironment::shared()
{
    return sharedEnvironment().data();
}

std::vector<FileWriteFailure> AppEnvironment::currentSaveFailures() const
{
    std::vector<FileWriteFailure> failures = m_store.writeFailures();
    if (std::optional<FileWriteFailure> config = m_configService.writeFailure())
        failures.push_back(std::move(*config));
    return failures;
}

// The folder is no longer the one locked: every save there now fails, and the first of them tells
// the user, as any failed save does.
void AppEnvironment::checkDataFolder()
{
    if (m_dataFolderLostTold || !m_didBootstrap || m_lifecycle != Lifecycle::running || !m_dataFolderLost())
        return;
    m_dataFolderLostTold = true;
    m_dataFolderWatch.stop();
    onStore([store = &m_store] { store->flush(); }, [] {});
    saveConfig({});
    // An agent served from memory would be told its proposals and settings were filed while none
    // reaches the disk, beside a second Tarnwick that may now run on the folder: the socket goes
    // with the saves, and stays off.
    if (m_mcpServer)
        qCWarning(Log::app) << "agent server: stopped, as the data folder it saves to is no longer this process's";
    stopAgentServer({});
}

void AppEnvironment::retryConfigSave()
{
    if (m_lifecycle != Lifecycle::running || m_writesClosed || !m_configService.writeFailure())
        return;
    // Once: a file that stays unwritable while the store's are written is not tried at every one
    // of their writes, only again after the next change (or at quit).
    saveConfigReporting([this](bool) { m_configRetryWanted = false; });
}

void AppEnvironment::refreshSaveFailure()
{
    std::vector<FileWriteFailure> failures = currentSaveFailures();
    if (failures == m_saveFailures)
        return;
    m_saveFailures = std::move(failures);
    Q_EMIT saveFailureChanged();
}

// --- Observable state -----------------------------------------------------------------------

void AppEnvironment::setConfig(AppConfig config)
{
    m_config = std::move(config);
    Q_EMIT configChanged();
}

void AppEnvironment::setIsScanning(bool scanning)
{
    if (m_isScanning == scanning)
        return;
    m_isScanning = scanning;
    Q_EMIT isScanningChanged(scanning);
}

void AppEnvironment::setIsSyncing(bool syncing)
{
    if (m_isSyncing == syncing)
        return;
    m_isSyncing = syncing;
    Q_EMIT isSyncingChanged(syncing);
}

void AppEnvironment::setSyncProblem(const QString& problem)
{
    if (m_syncProblem == problem)
        return;
    m_syncProblem = problem;
    Q_EMIT syncProblemChanged();
}

void AppEnvironment::setLastScanAt(const std::optional<QDateTime>& at)
{
    if (m_lastScanAt == at)
        return;
    m_lastScanAt = at;
    Q_EMIT lastScanAtChanged();
}

void AppEnvironment::setUnresolvedReminders(std::vector<ReminderEvent> reminders)
{
    m_unresolvedReminders = std::move(reminders);
    Q_EMIT unresolvedRemindersChanged();
}

void AppEnvironment::setPendingProposalCount(qint64 count)
{
    if (m_pendingProposalCount == count)
        return;
    m_pendingProposalCount = count;
    Q_EMIT pendingProposalCountChanged(count);
}

void AppEnvironment::setNewlyDetectedRepoIDs(const QStringList& ids)
{
    if (m_newlyDetectedRepoIDs == ids)
        return;
    m_newlyDetectedRepoIDs = ids;
    Q_EMIT newlyDetectedRepoIDsChanged();
}

void AppEnvironment::setMcpServerRunning(bool running)
{
    if (m_mcpServerRunning == running)
        return;
    m_mcpServerRunning = running;
    Q_EMIT mcpServerRunningChanged(running);
}

void AppEnvironment::setSelectedTab(const QString& tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged(tab);
}

void AppEnvironment::setDidBootstrap(bool done)
{
    if (m_didBootstrap == done)
        return;
    m_didBootstrap = done;
    Q_EMIT didBootstrapChanged(done);
}

// --- Plumbing -------------------------------------------------------------------------------

void AppEnvironment::saveConfig(Done done)
{
    saveConfigReporting([done = std::move(done)](bool) {
        if (done)
            done();
    });
}

std::shared_ptr<const AppEnvironment::ConfigSaveWatch> AppEnvironment::watchConfigSaves()
{
    auto watch = std::make_shared<ConfigSaveWatch>();
    m_configSaveWatches.push_back(watch);
    return watch;
}

// Every save of the configuration is asked for here, whoever changed it: the one place where its
// outcome reaches those waiting on it.
void AppEnvironment::saveConfigReporting(std::function<void(bool)> done, std::optional<AppConfig> copy)
{
    std::vector<std::shared_ptr<ConfigSaveWatch>> watching;
    std::erase_if(m_configSaveWatches, [&](const std::weak_ptr<ConfigSaveWatch>& held) {
        std::shared_ptr<ConfigSaveWatch> watch = held.lock();
        if (watch)
            watching.push_back(std::move(watch));
        return !watch;
    });
    if (m_writesClosed) {
        for (const auto& watch : watching) {
            ++watch->saves;
            watch->lost = FileWriteFailure{m_configService.fileURL(),
                                           QStringLiteral("Tarnwick is shutting down and saves nothing more")};
        }
        if (done)
            done(false);
        return;
    }
    onConfigQueue(
        [service = &m_configService, config = copy ? std::move(*copy) : m_config] { return service->save(config); },
        [this, done = std::move(done), watching = std::move(watching)](bool saved) {
            m_configRetryWanted = !saved;
            for (const auto& watch : watching) {
                ++watch->saves;
                watch->lost.reset();
                if (!saved)
                    watch->lost = m_configService.writeFailure().value_or(
                        FileWriteFailure{m_configService.fileURL(), QStringLiteral("the file could not be written")});
            }
            // A configuration that cannot be saved is told as a store file that cannot be.
            refreshSaveFailure();
            Q_EMIT configSaved();
            if (done)
                done(saved);
        });
}

// Runs the steps one after another; once shutdown has begun the remaining steps are dropped, so
// nothing restarts the watcher or writes after the final flush.
void AppEnvironment::runSteps(std::shared_ptr<std::vector<Step>> steps, std::size_t index, Done done)
{
    if (index == steps->size() || m_lifecycle != Lifecycle::running) {
        if (done)
            done();
        return;
    }
    (*steps)[index]([this, steps, index, done = std::move(done)]() mutable {
        runSteps(std::move(steps), index + 1, std::move(done));
    });
}

// --- Start-up -------------------------------------------------------------------------------

void AppEnvironment::bootstrap(Done done)
{
    if (m_didBootstrap) {
        if (done)
            done();
        return;
    }
    // Set before the first hop: a second call made meanwhile must find it set.
    setDidBootstrap(true);

    auto steps = std::make_shared<std::vector<Step>>();
    steps->push_back([this](Done next) {
        onStore(
            [store = &m_store, configFile = m_configService.fileURL(), reportsDir = m_reportsDir] {
                // Saves cut short by a crash or a kill leave their temporary copies (one may hold
                // tokens); nobody else saves before this step, the instance lock sees to that.
                for (const QString& name : StoreInternal::allFiles())
                    AtomicFile::removeLeftovers(store->dir() + QLatin1Char('/') + name);
                AtomicFile::removeLeftovers(configFile);
                // Reports are saved only by this process too; the folder is not made by asking.
                ReportExport::removeLeftovers(reportsDir);
                // The private copies of repositories' configuration that a killed action left.
                AgentGit::ConfigSnapshot::removeLeftovers();
                store->load();
                // The readers' parsers and buffers are freed, but stay with their threads'
                // arenas unless handed back: tens of megabytes for a long history.
                HeapRelease::releaseFree();
                return store->setAsideFiles();
            },
            [this, next = std::move(next)](std::vector<Store::SetAside> setAside) {
                if (!setAside.empty()) {
                    m_setAsideFiles = std::move(setAside);
                    Q_EMIT setAsideFilesChanged();
                }
                next();
            });
    });
    steps->push_back([this](Done next) {
        onConfigQueue([service = &m_configService] { return service->load(); },
                      [this, next = std::move(next)](AppConfig loaded) {
                          // Told before the defaults take over (and the onboarding with them): the
                          // user's settings are in the copy, not lost.
                          if (std::optional<FileSetAside> setAside = m_configService.setAsideFile()) {
                              m_setAsideFiles.push_back(std::move(*setAside));
                              Q_EMIT setAsideFilesChanged();
                          }
                          if (QStringList passedOver = m_configService.valuesPassedOver(); !passedOver.isEmpty()) {
                              m_settingsPassedOver = std::move(passedOver);
                              Q_EMIT settingsPassedOverChanged();
                          }
                          // A first start saves the defaults at once, and that save may fail.
                          refreshSaveFailure();
                          setConfig(std::move(loaded));
                          next();
                      });
    });
    steps->push_back([this](Done next) { reconcileAccounts(std::move(next)); });
    steps->push_back([this](Done next) {
        // The agent's roots default to the scan folders, saved before the server serves anyone.
        if (!m_config.agent.enabled || !m_config.agent.allowedRoots.isEmpty()) {
            next();
            return;
        }
        changeConfig([](AppConfig& c) { c.agent.allowedRoots = c.scanFolders; });
        saveConfig(std::move(next));
    });
    steps->push_back([this](Done next) {
        if (!m_config.agent.enabled) {
            next();
            return;
        }
        startAgentServer(std::move(next));
    });
    steps->push_back([this](Done next) {
        onStore([store = &m_store] { return store->reminders(true); },
                [this, next = std::move(next)](std::vector<ReminderEvent> open) {
                    setUnresolvedReminders(std::move(open));
                    next();
                });
    });
    steps->push_back([this](Done next) { refreshPendingProposalCount(std::move(next)); });
    // The desktop has no notification permission to ask for: the notification service answering
    // is the permission.
    steps->push_back([this](Done next) { scanNow(std::move(next)); });
    steps->push_back([this](Done next) {
        startWatcher();
        next();
    });
    steps->push_back([this](Done next) { startLoopsAndSyncOnStart(std::move(next)); });
    runSteps(std::move(steps), 0, std::move(done));
}

void AppEnvironment::reconcileAccounts(Done done)
{
    struct Outcome {
        qsizetype reseeded = 0;
        std::vector<GitHubAccount> accounts;
    };
    onStore(
        [store = &m_store, configured = m_config.accounts] {
            QSet<QString> stored;
            for (const GitHubAccount& account : store->accounts())
                stored.insert(account.id);
            Outcome outcome;
            for (const GitHubAccount& account : configured) {
                if (stored.contains(account.id))
                    continue;
                store->upsertAccount(account);
                ++outcome.reseeded;
            }
            outcome.accounts = store->accounts();
            return outcome;
        },
        [this, done = std::move(done)](Outcome outcome) mutable {
            // Also when nothing was missing: accounts only the store knows belong in the live
            // configuration too.
            changeConfig([&](AppConfig& c) {
                for (GitHubAccount& stored : outcome.accounts) {
                    const auto entry = std::find_if(c.accounts.cbegin(), c.accounts.cend(),
                                                    [&](const GitHubAccount& a) { return a.id == stored.id; });
                    if (entry != c.accounts.cend())
                        stored = stored.keepingMembersOf(*entry);
                }
                c.accounts = std::move(outcome.accounts);
            });
            if (outcome.reseeded == 0) {
                if (done)
                    done();
                return;
            }
            qCInfo(Log::app).noquote()
                << QStringLiteral("reconcileAccounts: re-seeded %1 account(s) into the Store from config.json")
                       .arg(outcome.reseeded);
            onStore([store = &m_store] { store->flush(); },
                    [this, done = std::move(done)]() mutable { saveConfig(std::move(done)); });
        });
}

// --- Shutdown -------------------------------------------------------------------------------

void AppEnvironment::cancelLoop(QPointer<TimedLoop>& task)
{
    if (task) {
        task->cancel();
        task->deleteLater();
    }
    task = nullptr;
}

void AppEnvironment::shutdown(Done done)
{
    if (done)
        m_shutdownWaiters.push_back(std::move(done));
    if (m_lifecycle == Lifecycle::stopping)
        return;
    // Before anything stops: what the views save now is queued ahead of the final flush.
    if (m_lifecycle == Lifecycle::running)
        Q_EMIT shuttingDown();
    m_lifecycle = Lifecycle::stopping;

    // First, so that the scan and the sync come back at once rather than when their git calls and
    // requests end on their own.
    m_cancel->cancel();
    cancelLoop(m_scanTask);
    cancelLoop(m_syncTask);
    cancelLoop(m_dayReviewTask);
    // The waits run side by side: the bound of the whole shutdown is the longest one, not the sum.
    // The agent's requests work for the cancelled token too, so their git children end now and
    // each caller is answered before its connection closes.
    auto waiting = std::make_shared<int>(3);
    const Done oneStopped = [this, waiting] {
        if (--*waiting > 0)
            return;
        m_fileWatcher.stop();
        // A configuration whose last save failed is saved once more: the folder may take it by
        // now, and what it holds would otherwise be lost with the process.
        if (m_configService.writeFailure())
            saveConfig({});
        // Closed before the flush: a configuration save asked for from here on is dropped, and one
        // already queued reaches the file before the store's last flush.
        m_writesClosed = true;
        onConfigQueue([] {},
                      [this] {
                          // The flush queues behind every store call made so far, so what the scan
                          // and the agent's requests wrote is in it.
                          onStore([store = &m_store] { store->finalFlush(); },
                                  [this] {
                                      m_lifecycle = Lifecycle::stopped;
                                      const std::vector<Done> waiters = std::exchange(m_shutdownWaiters, {});
                                      for (const Done& waiter : waiters)
                                          waiter();
                                  });
                      });
    };
    whenScanStopped(oneStopped);
    whenSyncStopped(oneStopped);
    stopAgentServer(oneStopped);
}

bool AppEnvironment::waitForWorkers(std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    bool idle = true;
    for (QThreadPool* pool : {&m_gitPool, &m_githubPool, &m_storeQueue, &m_configQueue})
        idle = pool->waitForDone(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))) && idle;
    // A stopped server's request stuck past its bound holds its thread, and the server's
    // destructor, finding it still in the handler, would end the process.
    for (const std::unique_ptr<MCPSocketServer>& server : m_stoppingServers)
        idle = server->waitStopped(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0))) && idle;
    return idle;
}

// A scan stops early once shutdown has begun: it starts no further child, and once the children
// in flight are back it ends without writing. Those children end on their own (each git call has
// its time-out), so the wait is bounded; past the bound shutdown goes on without them.
void AppEnvironment::whenScanStopped(Done done)
{
    whenStopped(m_isScanning, m_afterScan, m_scanStopWait,
                "shutdown: the running scan did not stop in time; flushing without it", std::move(done));
}

// `done` once the work that `running` tells of has called its waiters, or once `wait` has passed,
// whichever comes first; at once when nothing runs.
void AppEnvironment::whenStopped(bool running, std::vector<Done>& waiters, std::chrono::milliseconds wait,
                                 const char* lateWarning, Done done)
{
    if (!running) {
        done();
        return;
    }
    auto once = std::make_shared<Done>(std::move(done));
    const auto fire = [once] {
        if (*once)
            std::exchange(*once, nullptr)();
    };
    waiters.push_back(fire);
    QTimer::singleShot(wait, this, [once, fire, lateWarning] {
        if (*once)
            qCWarning(Log::app) << lateWarning;
        fire();
    });
}
