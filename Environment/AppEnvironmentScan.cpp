#include "AppEnvironment.h"
#include "Env/LoopSchedule.h"
#include "Git/GitScanner.h"
#include "Git/RepoDiscovery.h"
#include "Git/RepoPath.h"
#include "Reminders/ReminderEngine.h"
#include "Report/Aggregator.h"
#include "ScanRun.h"
#include "Session/WorkSessionEngine.h"
#include "Util/DateHelpers.h"
#include "Util/HeapRelease.h"
#include "Util/Log.h"
#include "Watch/StandardizedPath.h"

#include <QSet>
#include <QThread>

#include <algorithm>
#include <new>

namespace {

// Memory that runs out while one repository is read (git printing far more than any repository
// should, a limit the user set with ulimit) ends that repository's scan with the reason, never the
// application: an exception left to the worker would be thrown again on the main thread, where
// nothing catches it.
AppEnvironment::RepoScan scanWithinMemory(const AppEnvironment::ScanFunction& scan,
                                          const AppEnvironment::ScanRequest& request)
{
    try {
        return scan(request);
    } catch (const std::bad_alloc&) {
        AppEnvironment::RepoScan failed;
        failed.repoID = request.repoID;
        failed.snapshot.repoID = RepoPath::canonical(request.localPath);
        failed.snapshot.capturedAt = request.start;
        failed.snapshot.error = QStringLiteral("Not scanned: Tarnwick ran out of memory while reading this repository");
        failed.brokenOff = true;
        qCWarning(Log::app).noquote() << "Not scanning" << failed.snapshot.repoID
                                      << "because memory ran out while reading it";
        return failed;
    }
}

} // namespace

AppEnvironment::RepoScan AppEnvironment::scanRepository(const ScanRequest& request)
{
    const GitScanner scanner;
    RepoScan scan;
    scan.repoID = request.repoID;
    GitScanner::RepoScan result =
        scanner.scanWithCommits(request.localPath, request.ignoreUntracked, request.start, request.dayStart);
    scan.snapshot = std::move(result.snapshot);
    // Said as what it is: git's words alone ("not a git repository") would read as if the
    // repository had turned into an empty one.
    if (result.unread)
        scan.snapshot.error = RepoSnapshot::notReadError(scan.snapshot.error.value_or(QString()));
    scan.commits.assign(result.commits.cbegin(), result.commits.cend());
    scan.timedOut = result.timedOut;
    return scan;
}

RepoSnapshot AppEnvironment::keptFigures(const RepoSnapshot& previous, const RepoSnapshot& unread)
{
    RepoSnapshot kept = previous;
    kept.id = unread.id;
    kept.capturedAt = unread.capturedAt;
    kept.error = unread.error;
    // The count of another day's commits is not today's: a repository unread since yesterday has
    // made none today that any scan saw.
    if (DateHelpers::localDay(previous.capturedAt) != DateHelpers::localDay(unread.capturedAt))
        kept.commitsToday = 0;
    // A folder that is gone took its working tree along: nothing in it waits to be committed,
    // pushed or pulled. Its history (branch, last commit, today's commits) stays.
    if (unread.isFolderMissing()) {
        kept.files = {};
        kept.ahead = 0;
        kept.behind = 0;
    }
    return kept;
}

// --- The run --------------------------------------------------------------------------------

int AppEnvironment::scansInFlight()
{
    return std::clamp(QThread::idealThreadCount() / 2, 2, maxScansInFlight);
}

void AppEnvironment::scanNow(Done done)
{
    if (m_lifecycle != Lifecycle::running) {
        if (done)
            done();
        return;
    }
    // Tested and set in one step on the main thread: no second run can slip in between.
    if (m_isScanning) {
        joinScan(std::move(done));
        return;
    }
    setIsScanning(true);
    m_scan = std::make_unique<ScanRun>();
    m_scan->done = std::move(done);
    autoEnrollNewRepos([this] { beginScanning(); });
}

// Whoever asks for a scan while one runs wants every repository read after asking, and must not
// wait behind one whose git hangs: the request joins the running run. Repositories already read
// are read again at once, one being read is read again once its child is back, and those still to
// come are read anyway. A run that is only closing is followed by a run of its own.
void AppEnvironment::joinScan(Done done)
{
    ScanRun& run = *m_scan;
    if (run.closing) {
        m_afterScan.push_back([this, done = std::move(done)]() mutable { scanNow(std::move(done)); });
        return;
    }
    if (done)
        run.joined.push_back(std::move(done));
    // Still enrolling: nothing has been read yet.
    if (!run.start.isValid())
        return;
    takeStart(run);
    for (std::size_t position = 0; position < run.tracked.size(); ++position) {
        const QString& id = run.tracked[position].id;
        if (run.inFlight.contains(id))
            run.again.insert(id);
        else if (std::find(run.queued.cbegin(), run.queued.cend(), position) == run.queued.cend())
            run.queued.push_back(position);
    }
    healthyFirst(run);
    launchChildren();
}

void AppEnvironment::takeStart(ScanRun& run)
{
    run.start = m_clock();
    run.dayStart = Aggregator::startOfDay(run.start);
    const WorkSessionEngine::ScanMark mark{run.start, m_monotonicMs(),
                                           LoopSchedule::scanIntervalMinutes(m_config.scanIntervalMinutes)};
    run.watchedGap = WorkSessionEngine::watchedGapLimit(m_lastScanMark, mark);
    m_lastScanMark = mark;
}

void AppEnvironment::beginScanning()
{
    if (m_lifecycle != Lifecycle::running) {
        abandonScan();
        return;
    }
    ScanRun& run = *m_scan;
    takeStart(run);
    for (const RepoConfig& repo : m_config.repositories)
        if (repo.trackingEnabled)
            run.tracked.push_back(repo);
    if (run.tracked.empty()) {
        applyRemoteUpdates();
        return;
    }
    for (std::size_t position = 0; position < run.tracked.size(); ++position)
        run.queued.push_back(position);
    healthyFirst(run);
    launchChildren();
}

// Repositories whose git did not answer in their last scan are read after the others: they are
// likely to hang again, and a healthy one queued behind them would wait for their time-outs.
void AppEnvironment::healthyFirst(ScanRun& run) const
{
    std::stable_partition(run.queued.begin(), run.queued.end(),
                          [&](std::size_t position) { return !m_stalledRepoIDs.contains(run.tracked[position].id); });
}

// Children start in the order of the queue (configuration order, then the repositories read
// again), and each one that ends makes room for the next, so at most scansInFlight() git scans run
// at any moment. Repositories whose git did not answer in their last scan never hold the last free
// slot: however many of them hang again, a healthy one starts at once rather than after their
// time-outs.
void AppEnvironment::launchChildren()
{
    ScanRun& run = *m_scan;
    const qsizetype slots = scansInFlight();
    const qsizetype stalledSlots = std::max<qsizetype>(1, slots - 1);
    auto next = run.queued.begin();
    while (m_lifecycle == Lifecycle::running && next != run.queued.end() && run.inFlight.size() < slots) {
        const RepoConfig& repo = run.tracked[*next];
        const bool stalled = m_stalledRepoIDs.contains(repo.id);
        if (stalled && run.stalledInFlight.size() >= stalledSlots) {
            ++next;
            continue;
        }
        next = run.queued.erase(next);
        run.inFlight.insert(repo.id);
        if (stalled)
            run.stalledInFlight.insert(repo.id);
        ScanRequest request{repo.id, repo.localPath, repo.ignoreUntracked, run.start, run.dayStart};
        onWorker(
            m_gitPool, [scan = m_scanFunction, request] { return scanWithinMemory(scan, request); },
            [this, request](RepoScan scan) { childFinished(request, std::move(scan)); });
    }
}

void AppEnvironment::childFinished(const ScanRequest& request, RepoScan scan)
{
    ScanRun& run = *m_scan;
    const QString id = request.repoID;
    run.inFlight.remove(id);
    run.stalledInFlight.remove(id);
    if (scan.timedOut)
        m_stalledRepoIDs.insert(id);
    else
        m_stalledRepoIDs.remove(id);
    if (run.again.remove(id)) {
        const auto tracked = std::find_if(run.tracked.cbegin(), run.tracked.cend(),
                                          [&](const RepoConfig& repo) { return repo.id == id; });
        run.queued.push_back(std::size_t(tracked - run.tracked.cbegin()));
    }
    run.results.insert(id, ScanRun::Arrival{request, std::move(scan)});
    // A newer result of a repository waiting to be written takes the older one's turn.
    if (std::find(run.arrived.cbegin(), run.arrived.cend(), id) == run.arrived.cend())
        run.arrived.push_back(id);
    launchChildren();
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
        if (run.inFlight.isEmpty())
            abandonScan();
        return;
    }
    if (run.arrived.empty()) {
        if (run.inFlight.isEmpty() && run.queued.empty())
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
    const ScanRun::Arrival& arrival = run.results[repo.id];
    const RepoScan& scan = arrival.scan;
    // A failed scan says nothing about the remote: only a readable repository may change or
    // clear the configured URL.
    if (!scan.snapshot.error && scan.snapshot.remoteURL != repo.remoteURL)
        run.remoteUpdates.insert(repo.id, scan.snapshot.remoteURL);

    const std::optional<QDateTime> activity =
        m_fileActivity.contains(repo.id) ? std::optional(m_fileActivity.value(repo.id)) : std::nullopt;
    run.writing = true;
    onStore(
        [store = &m_store, id = repo.id, scan, activity, start = arrival.request.start,
         dayStart = arrival.request.dayStart, dayKey = DateHelpers::dateKey(arrival.request.start),
         watchedGap = run.watchedGap] {
            const std::optional<RepoSnapshot> previous = store->latestSnapshot(id);
            // git did not answer, could not read the repository or its answer could not be read,
            // or the folder is gone: the figures the last readable scan found still stand, marked
            // with the reason, rather than zeros saying the day's commits and the repository's
            // history are gone.
            const bool stalled = (scan.timedOut || scan.brokenOff || scan.snapshot.isUnread()) && previous;
            const RepoSnapshot snapshot = stalled ? keptFigures(*previous, scan.snapshot) : scan.snapshot;
            store->upsertSnapshot(snapshot);
            if (!scan.commits.empty())
                store->upsertCommits(scan.commits);
            const std::optional<WorkSession> open = store->openSession(id);
            std::vector<WorkSession> sessions =
                WorkSessionEngine::update(previous, snapshot, open, start, sessionIdleTimeout, activity, watchedGap);
            if (!sessions.empty())
                store->upsertSessions(std::move(sessions));
            // Read after the updates above, so today's activity counts the session just stored and
            // every commit of the day the store holds, as Today counts them: the scan reads only the
            // branch checked out now, not one committed to earlier today and left.
            const std::vector<WorkSession> today = store->sessions(id, dayStart);
            const auto day = Aggregator::dayBounds(dayKey);
            const auto totals = day ? store->activityTotals(day->start, day->end.addMSecs(-1)) : std::nullopt;
            if (totals) {
                const auto mine = std::find_if(totals->cbegin(), totals->cend(),
                                               [&](const RepoWindowTotals& t) { return t.repoID == id; });
                const RepoWindowTotals none{id, 0, {}, false, 0};
                store->upsertDayActivity(Aggregator::dayActivityFromTotals(
                    id, dayKey, snapshot, mine != totals->cend() ? *mine : none, today, start));
            } else {
                const std::vector<CommitRecord> commits = stalled ? store->commits(id) : scan.commits;
                store->upsertDayActivity(Aggregator::dayActivity(id, dayKey, snapshot, commits, today, start));
            }
            return snapshot;
        },
        [this, id = repo.id, position = std::size_t(tracked - run.tracked.cbegin())](RepoSnapshot stored) {
            ScanRun& run = *m_scan;
            run.writing = false;
            run.written.insert_or_assign(position, std::move(stored));
            Q_EMIT repositoryWritten(id);
            writeNextArrived();
        });
}

void AppEnvironment::applyRemoteUpdates()
{
    ScanRun& run = *m_scan;
    run.closing = true;
    // The reminders see the snapshots in configuration order, whatever order they came back in.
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
        [store = &m_store] {
            store->pruneResolvedReminders(resolvedReminderDays);
            // No day record goes because of where the clock stands: one dated after "today" may be
            // real (a clock set back, a move to a zone further west), and one a clock set ahead
            // wrote is replaced by that day's own scan when the day comes.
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
    for (const Done& joined : run->joined)
        joined();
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
    // Ignored repositories are known too: enrolment would drop them anyway, so discovery runs no
    // git in them (one whose git hangs would otherwise hold every scan).
    QSet<QString> known;
    for (const RepoConfig& repo : m_config.repositories)
        known.insert(repo.id);
    for (const QString& id : std::as_const(m_config.ignoredRepoIDs))
        known.insert(id);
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

void AppEnvironment::addDiscovered(const QList<DiscoveredRepo>& found, std::function<void(QStringList)> done,
                                   const QSet<QString>& paused)
{
    const QStringList added = enroll(found, paused);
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

QStringList AppEnvironment::enroll(const QList<DiscoveredRepo>& found, const QSet<QString>& paused)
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
        repo.trackingEnabled = !paused.contains(discovered.repoID);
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
