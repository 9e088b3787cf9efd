#include "AppEnvironment.h"
#include "Env/LoopSchedule.h"
#include "Git/GitScanner.h"
#include "Git/RepoDiscovery.h"
#include "Reminders/ReminderEngine.h"
#include "Report/Aggregator.h"
#include "ScanRun.h"
#include "Session/WorkSessionEngine.h"
#include "Util/DateHelpers.h"
#include "Util/HeapRelease.h"
#include "Watch/StandardizedPath.h"

#include <QSet>
#include <QThread>

#include <algorithm>

AppEnvironment::RepoScan AppEnvironment::scanRepository(const ScanRequest& request)
{
    const GitScanner scanner;
    RepoScan scan;
    scan.repoID = request.repoID;
    GitScanner::RepoScan result =
        scanner.scanWithCommits(request.localPath, request.ignoreUntracked, request.start, request.dayStart);
    scan.snapshot = std::move(result.snapshot);
    scan.commits.assign(result.commits.cbegin(), result.commits.cend());
    return scan;
}

// --- The run --------------------------------------------------------------------------------

int AppEnvironment::scansInFlight()
{
    return std::clamp(QThread::idealThreadCount() / 2, 2, maxScansInFlight);
}

void AppEnvironment::scanNow(Done done)
{
    // Tested and set in one step on the main thread: no second run can slip in between.
    if (m_isScanning || m_lifecycle != Lifecycle::running) {
        if (done)
            done();
        return;
    }
    setIsScanning(true);
    m_scan = std::make_unique<ScanRun>();
    m_scan->done = std::move(done);
    autoEnrollNewRepos([this] { beginScanning(); });
}

void AppEnvironment::beginScanning()
{
    if (m_lifecycle != Lifecycle::running) {
        abandonScan();
        return;
    }
    ScanRun& run = *m_scan;
    run.start = m_clock();
    const WorkSessionEngine::ScanMark mark{run.start, m_monotonicMs(),
                                           LoopSchedule::scanIntervalMinutes(m_config.scanIntervalMinutes)};
    run.watchedGap = WorkSessionEngine::watchedGapLimit(m_lastScanMark, mark);
    m_lastScanMark = mark;
    for (const RepoConfig& repo : m_config.repositories)
        if (repo.trackingEnabled)
            run.tracked.push_back(repo);
    run.dayStart = Aggregator::startOfDay(run.start);
    run.dayKey = DateHelpers::dateKey(run.start);
    if (run.tracked.empty()) {
        applyRemoteUpdates();
        return;
    }
    for (int i = 0, n = scansInFlight(); i < n; ++i)
        launchNext();
}

// Children start in configuration order, and each one that ends makes room for the next, so at
// most scansInFlight() git scans run at any moment.
void AppEnvironment::launchNext()
{
    ScanRun& run = *m_scan;
    if (m_lifecycle != Lifecycle::running || run.nextChild >= run.tracked.size())
        return;
    const RepoConfig& repo = run.tracked[run.nextChild++];
    ++run.inFlight;
    ScanRequest request{repo.id, repo.localPath, repo.ignoreUntracked, run.start, run.dayStart};
    onWorker(
        m_gitPool, [scan = m_scanFunction, request] { return scan(request); },
        [this](RepoScan scan) { childFinished(std::move(scan)); });
}

void AppEnvironment::childFinished(RepoScan scan)
{
    ScanRun& run = *m_scan;
    --run.inFlight;
    const QString id = scan.repoID;
    run.results.insert(id, std::move(scan));
    run.arrived.push_back(id);
    launchNext();
    writeNextArrived();
}

// Each result is written as it comes back, one at a time: a repository whose git is slow holds
// back only its own result, never the others'. Once shutdown has begun nothing more is written;
// the run ends when its children are back.
void AppEnvironment::writeNextArrived()
{
    ScanRun& run = *m_scan;
    if (run.writing)
        return;
    if (m_lifecycle != Lifecycle::running) {
        if (run.inFlight == 0)
            abandonScan();
        return;
    }
    if (run.arrived.empty()) {
        if (run.inFlight == 0 && run.nextChild >= run.tracked.size())
            applyRemoteUpdates();
        return;
    }
    const QString id = run.arrived.front();
    run.arrived.pop_front();
    writeRepository(id);
}

void AppEnvironment::writeRepository(const QString& repoID)
{
    ScanRun& run = *m_scan;
    const auto tracked = std::find_if(run.tracked.cbegin(), run.tracked.cend(),
                                      [&](const RepoConfig& repo) { return repo.id == repoID; });
    const RepoConfig& repo = *tracked;
    const RepoScan& scan = run.results[repo.id];
    // A failed scan says nothing about the remote: only a readable repository may change or
    // clear the configured URL.
    if (!scan.snapshot.error && scan.snapshot.remoteURL != repo.remoteURL)
        run.remoteUpdates.insert(repo.id, scan.snapshot.remoteURL);

    const std::optional<QDateTime> activity =
        m_fileActivity.contains(repo.id) ? std::optional(m_fileActivity.value(repo.id)) : std::nullopt;
    run.writing = true;
    onStore(
        [store = &m_store, id = repo.id, scan, activity, start = run.start, dayStart = run.dayStart,
         dayKey = run.dayKey, watchedGap = run.watchedGap] {
            const std::optional<RepoSnapshot> previous = store->latestSnapshot(id);
            store->upsertSnapshot(scan.snapshot);
            if (!scan.commits.empty())
                store->upsertCommits(scan.commits);
            const std::optional<WorkSession> open = store->openSession(id);
            std::vector<WorkSession> sessions = WorkSessionEngine::update(previous, scan.snapshot, open, start,
                                                                          sessionIdleTimeout, activity, watchedGap);
            if (!sessions.empty())
                store->upsertSessions(std::move(sessions));
            // Read after the update above, so today's activity counts the session just stored.
            const std::vector<WorkSession> today = store->sessions(id, dayStart);
            store->upsertDayActivity(Aggregator::dayActivity(id, dayKey, scan.snapshot, scan.commits, today, start));
        },
        [this, id = repo.id, position = std::size_t(tracked - run.tracked.cbegin())] {
            ScanRun& run = *m_scan;
            run.writing = false;
            run.written.emplace_back(position, run.results[id].snapshot);
            Q_EMIT repositoryWritten(id);
            writeNextArrived();
        });
}

void AppEnvironment::applyRemoteUpdates()
{
    ScanRun& run = *m_scan;
    // The reminders see the snapshots in configuration order, whatever order they came back in.
    std::sort(run.written.begin(), run.written.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [position, snapshot] : run.written)
        run.collected.push_back(std::move(snapshot));
    run.written.clear();
    if (!run.remoteUpdates.isEmpty()) {
        // Every configured repository, tracked or not.
        changeConfig([&run](AppConfig& c) {
            for (RepoConfig& repo : c.repositories) {
                const auto update = run.remoteUpdates.constFind(repo.id);
                if (update != run.remoteUpdates.cend())
                    repo.remoteURL = *update;
            }
        });
    }
    // One save per run, however many URLs changed and whether or not repositories were enrolled.
    if (run.remoteUpdates.isEmpty() && !run.enrolled) {
        reconcileReminders();
        return;
    }
    saveConfig([this] { reconcileReminders(); });
}

void AppEnvironment::reconcileReminders()
{
    ScanRun& run = *m_scan;
    onStore(
        [store = &m_store, start = run.start, prefs = m_config.reminders, configs = m_config.repositories,
         snapshots = run.collected] {
            const ReminderChanges changes =
                ReminderEngine::reconcile(start, prefs, configs, snapshots, store->sessions(), store->reminders(true));
            if (!changes.resolve.empty())
                store->resolveReminders(changes.resolve);
            if (!changes.emit.empty())
                store->upsertReminders(changes.emit);
            return changes.emit;
        },
        [this](std::vector<ReminderEvent> emitted) {
            for (const ReminderEvent& reminder : emitted)
                m_notify(reminder);
            pruneAndFlush();
        });
}

void AppEnvironment::pruneAndFlush()
{
    onStore(
        [store = &m_store, dayKey = m_scan->dayKey] {
            store->pruneResolvedReminders(resolvedReminderDays);
            // A clock that was set ahead has recorded days that have not come.
            store->removeDayActivityAfter(dayKey);
            store->flush();
            // The scan's workers and the flush's encoders are done: their arenas' free memory
            // would otherwise stay with the process until the next scan.
            HeapRelease::releaseFree();
            return store->reminders(true);
        },
        [this](std::vector<ReminderEvent> open) {
            setUnresolvedReminders(std::move(open));
            finishScan(true);
        });
}

// Shutdown began: the run writes nothing more to the store. Repositories it enrolled are in the
// live configuration only, so they are saved before the run ends.
void AppEnvironment::abandonScan()
{
    if (!m_scan->enrolled) {
        finishScan(false);
        return;
    }
    saveConfig([this] { finishScan(false); });
}

// A run that did not complete leaves lastScanAt as it was.
void AppEnvironment::finishScan(bool completed)
{
    std::unique_ptr<ScanRun> run = std::move(m_scan);
    if (completed) {
        ++m_scansCompleted;
        setLastScanAt(run->start);
        refreshPendingProposalCount();
    }
    setIsScanning(false);
    if (completed)
        Q_EMIT scanFinished();
    if (run->done)
        run->done();
    const std::vector<Done> waiting = std::exchange(m_afterScan, {});
    for (const Done& waiter : waiting)
        waiter();
}

// --- Enrolment ------------------------------------------------------------------------------

// Within a scan run: the configuration is saved later in the run, with the remote URLs.
void AppEnvironment::autoEnrollNewRepos(Done done)
{
    if (!m_config.autoTrackNewRepos || m_config.scanFolders.isEmpty()) {
        done();
        return;
    }
    QSet<QString> known;
    for (const RepoConfig& repo : m_config.repositories)
        known.insert(repo.id);
    onWorker(
        m_gitPool,
        [folders = m_config.scanFolders, depth = static_cast<int>(m_config.agent.maxScanDepth), known] {
            return RepoDiscovery().discover(folders, depth, known);
        },
        [this, done = std::move(done)](const QList<DiscoveredRepo>& found) {
            if (m_lifecycle != Lifecycle::running) {
                done();
                return;
            }
            const QStringList added = enroll(found);
            if (!added.isEmpty()) {
                m_scan->enrolled = true;
                startWatcher();
                QStringList ids = m_newlyDetectedRepoIDs;
                for (const QString& id : added)
                    if (!ids.contains(id))
                        ids.append(id);
                setNewlyDetectedRepoIDs(ids);
            }
            done();
        });
}

void AppEnvironment::addDiscovered(const QList<DiscoveredRepo>& found, std::function<void(QStringList)> done)
{
    const QStringList added = enroll(found);
    if (added.isEmpty()) {
        if (done)
            done({});
        return;
    }
    saveConfig([this, added, done = std::move(done)] {
        startWatcher();
        if (done)
            done(added);
    });
}

QStringList AppEnvironment::enroll(const QList<DiscoveredRepo>& found)
{
    const QDateTime now = m_clock();
    QSet<QString> skip;
    for (const RepoConfig& repo : m_config.repositories)
        skip.insert(repo.id);
    for (const QString& id : std::as_const(m_config.ignoredRepoIDs))
        skip.insert(id);

    QStringList added;
    for (const DiscoveredRepo& discovered : found) {
        if (skip.contains(discovered.repoID))
            continue;
        // Discovery lists each repository once; guarding here too keeps a configured id unique.
        skip.insert(discovered.repoID);
        RepoConfig repo;
        repo.id = discovered.repoID;
        repo.name = discovered.name;
        repo.localPath = discovered.localPath;
        repo.remoteURL = discovered.remoteURL;
        repo.defaultBranch = discovered.defaultBranch;
        repo.priority = RepoConfig::Priority::normal;
        repo.trackingEnabled = true;
        repo.ignoreUntracked = false;
        repo.addedAt = now;
        changeConfig([&repo](AppConfig& c) { c.repositories.push_back(std::move(repo)); });
        added.append(discovered.repoID);
    }
    return added;
}

// --- File watcher ---------------------------------------------------------------------------

void AppEnvironment::startWatcher()
{
    // After shutdown the watcher stays stopped, whatever asks.
    if (m_lifecycle != Lifecycle::running)
        return;
    m_fileWatcher.stop();
    m_watchedRoots.clear();
    QStringList paths;
    for (const RepoConfig& repo : m_config.repositories) {
        if (!repo.trackingEnabled)
            continue;
        paths.append(repo.localPath);
        // The watcher names a root in its own spelling (standardized, links left as they are),
        // while activity is read back by repository id (links resolved).
        m_watchedRoots[standardizedPath(repo.localPath)].append(repo.id);
    }
    if (paths.isEmpty())
        return;
    m_fileWatcher.start(paths, [self = QPointer<AppEnvironment>(this)](const QString& root, const QDateTime& at) {
        if (self)
            self->onFileActivity(root, at);
    });
}

void AppEnvironment::onFileActivity(const QString& root, const QDateTime& at)
{
    const QStringList ids = m_watchedRoots.value(standardizedPath(root));
    if (ids.isEmpty())
        return;
    for (const QString& id : ids)
        m_fileActivity.insert(id, at);
    Q_EMIT fileActivityChanged();
}
