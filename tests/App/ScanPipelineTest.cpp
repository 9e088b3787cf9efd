#include "Env/EnvQueries.h"
#include "EnvHarness.h"
#include "Git/GitCommand.h"
#include "GitFixture.h"
#include "HostileRepos.h"
#include "ScopedTimeZone.h"
#include "Services/ConfigService.h"
#include "TestRegistry.h"
#include "Util/DateHelpers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWaitCondition>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <thread>

using namespace EnvHarness;

namespace {

// Wraps the real child of a scan run to watch it from the test: how many run at once, and in
// which order they return.
struct ScanProbe {
    QMutex mutex;
    QWaitCondition changed;
    int inFlight = 0;
    int maxInFlight = 0;
    int calls = 0;
    QStringList returned;
    // Children wait at the start until this many run at once, so the cap is actually reached.
    int gate = 0;
    // This repository returns only after all the others (`total` in all).
    QString last;
    int total = 0;
    // Children wait here while it is set.
    bool hold = false;

    AppEnvironment::ScanFunction function()
    {
        return [this](const AppEnvironment::ScanRequest& request) {
            const QDeadlineTimer deadline(20000);
            {
                QMutexLocker lock(&mutex);
                ++calls;
                maxInFlight = std::max(maxInFlight, ++inFlight);
                if (inFlight >= gate)
                    gate = 0;
                changed.wakeAll();
                while ((gate > 0 || hold) && !deadline.hasExpired())
                    changed.wait(&mutex, deadline);
                if (request.repoID == last)
                    while (returned.size() < total - 1 && !deadline.hasExpired())
                        changed.wait(&mutex, deadline);
            }
            AppEnvironment::RepoScan scan = AppEnvironment::scanRepository(request);
            QMutexLocker lock(&mutex);
            --inFlight;
            returned.append(request.repoID);
            changed.wakeAll();
            return scan;
        };
    }

    void release()
    {
        QMutexLocker lock(&mutex);
        hold = false;
        changed.wakeAll();
    }
};

// Watches the FIFO that a repository's configuration includes (HostileRepos::includeFifo): every
// git process that opens it is counted and answered at once with an empty file, so it goes on
// rather than waiting. A count of 0 means no git ran in that repository at all.
class IncludedFifoProbe {
public:
    explicit IncludedFifoProbe(const GitRepo& repo)
        : m_path(QFile::encodeName(repo.filePath(QStringLiteral(".git/blocked"))))
    {
        m_thread = std::thread([this] {
            for (;;) {
                // Blocks until a reader opens the other end.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC);
                if (fd < 0 && errno == EINTR)
                    continue;
                if (fd >= 0)
                    ::close(fd);
                if (fd < 0 || m_stop)
                    return;
                ++m_reads;
            }
        });
    }
    ~IncludedFifoProbe()
    {
        m_stop = true;
        // Our own reader releases the writer waiting in open().
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_thread.join();
        if (fd >= 0)
            ::close(fd);
    }
    int reads() const { return m_reads; }

private:
    const QByteArray m_path;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_reads = 0;
    std::thread m_thread;
};

// While it lives, git that hangs is cut off after a few seconds instead of at the scan's real
// time-outs: the hang is still timed out, just sooner. Healthy git answers well within it.
class ShortGitTimeouts {
public:
    ShortGitTimeouts()
        : m_previous(GitCommand::setTimeoutCeiling(5))
    {
    }
    ~ShortGitTimeouts() { GitCommand::setTimeoutCeiling(m_previous); }
    ShortGitTimeouts(const ShortGitTimeouts&) = delete;
    ShortGitTimeouts& operator=(const ShortGitTimeouts&) = delete;

private:
    const std::optional<double> m_previous;
};

GitRepo committedRepo(const GitFixture& fx, const QString& relative)
{
    GitRepo repo = fx.init(relative);
    repo.commitFile(QStringLiteral("README.md"), "hello\n", QStringLiteral("Start ") + relative);
    return repo;
}

} // namespace

class ScanPipelineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A scan asked for during a run joins it: every repository is read again after the request,
    // both callers are answered when the run ends, and observers see one run.
    void secondScanJoinsTheRunningOne()
    {
        GitFixture fx;
        Harness h;
        ScanProbe probe;
        h.make({.scanRepository = probe.function()});
        AppConfig config;
        config.repositories = {configured(committedRepo(fx, QStringLiteral("a")).path()),
                               configured(committedRepo(fx, QStringLiteral("b")).path())};
        h.env->setConfig(config);
        h.env->store().load();
        QSignalSpy scanning(h.env.get(), &AppEnvironment::isScanningChanged);

        bool firstDone = false;
        bool secondDone = false;
        h.env->scanNow([&] { firstDone = true; });
        h.env->scanNow([&] { secondDone = true; });
        QVERIFY(!secondDone);
        QVERIFY(!firstDone);
        QVERIFY(!h.env->lastScanAt());

        QVERIFY(QTest::qWaitFor([&] { return firstDone; }, 60000));
        QVERIFY(secondDone);
        // Both repositories were being read when the second request came: each is read again.
        QCOMPARE(probe.calls, 4);
        QCOMPARE(scanning.size(), 2);
        QCOMPARE(scanning[0][0].toBool(), true);
        QCOMPARE(scanning[1][0].toBool(), false);
        QCOMPARE(h.env->lastScanAt(), std::optional(fixedNow()));
    }

    // While one repository's git hangs, a scan asked for reads the others at once: a commit made
    // meanwhile in a healthy repository reaches the store before the hanging one is back.
    void scanAskedForDuringAHangDoesNotWaitForIt()
    {
        GitFixture fx;
        Harness h;
        const GitRepo stuck = committedRepo(fx, QStringLiteral("stuck"));
        const GitRepo healthy = committedRepo(fx, QStringLiteral("healthy"));
        const QString stuckID = configured(stuck.path()).id;
        const QString healthyID = configured(healthy.path()).id;
        QMutex mutex;
        QWaitCondition released;
        bool hanging = true;
        int stuckCalls = 0;
        h.make({.scanRepository = [&](const AppEnvironment::ScanRequest& request) {
            if (request.repoID == stuckID) {
                QMutexLocker lock(&mutex);
                ++stuckCalls;
                const QDeadlineTimer deadline(30000);
                while (hanging && !deadline.hasExpired())
                    released.wait(&mutex, deadline);
            }
            return AppEnvironment::scanRepository(request);
        }});
        AppConfig config;
        config.repositories = {configured(stuck.path()), configured(healthy.path())};
        h.env->setConfig(config);
        h.env->store().load();
        const auto release = [&] {
            QMutexLocker lock(&mutex);
            hanging = false;
            released.wakeAll();
        };
        const auto stored = [&](const QString& sha) {
            const std::vector<CommitRecord> commits = h.env->store().commits(healthyID);
            return std::any_of(commits.begin(), commits.end(), [&](const CommitRecord& c) { return c.sha == sha; });
        };

        bool firstDone = false;
        bool secondDone = false;
        h.env->scanNow([&] { firstDone = true; });
        if (!QTest::qWaitFor([&] { return stored(healthy.head()); }, 20000)) {
            release();
            QFAIL("the healthy repository was never stored");
        }
        const QString made = healthy.commitFile(QStringLiteral("new.txt"), "new\n", QStringLiteral("Made meanwhile"));
        h.env->scanNow([&] { secondDone = true; });
        const bool arrived = QTest::qWaitFor([&] { return stored(made); }, 20000);
        const bool stuckUnwritten = !h.env->store().latestSnapshot(stuckID);
        const bool answeredEarly = firstDone || secondDone;
        release();
        QVERIFY2(arrived, "the new commit waited for the hanging repository");
        QVERIFY2(stuckUnwritten, "the hanging repository was written before the test let it go");
        QVERIFY2(!answeredEarly, "a caller was answered while a repository was still being read");

        QVERIFY(QTest::qWaitFor([&] { return firstDone && secondDone; }, 60000));
        QCOMPARE(h.env->store().latestSnapshot(healthyID)->lastCommitSha, std::optional(made));
        // The hanging repository was being read when the second request came: read once more.
        QMutexLocker lock(&mutex);
        QCOMPARE(stuckCalls, 2);
    }

    // A repository whose git stops answering keeps the figures its last readable scan stored,
    // marked with the time-out: not zeros, not an empty day.
    void timedOutRepositoryKeepsItsLastFigures()
    {
        const ShortGitTimeouts shortTimeouts;
        GitFixture fx;
        Harness h;
        h.make();
        const GitRepo repo = committedRepo(fx, QStringLiteral("a"));
        repo.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("Second"));
        repo.write(QStringLiteral("dirty.txt"), "x\n");
        AppConfig config;
        config.repositories = {configured(repo.path())};
        h.env->setConfig(config);
        h.env->store().load();
        const QString id = config.repositories.front().id;
        const QString day = DateHelpers::dateKey(fixedNow());

        QVERIFY(scan(*h.env));
        const std::optional<RepoSnapshot> read = h.env->store().latestSnapshot(id);
        QVERIFY(read && !read->error);
        QCOMPARE(read->commitsToday, 2);
        QCOMPARE(read->files.untracked, 1);

        HostileRepos::includeFifo(repo);
        QVERIFY(scan(*h.env));
        const std::optional<RepoSnapshot> kept = h.env->store().latestSnapshot(id);
        QVERIFY(kept && kept->error);
        QVERIFY2(kept->error->contains(QStringLiteral("timed out")), qPrintable(*kept->error));
        QVERIFY(kept->id != read->id);
        QCOMPARE(kept->commitsToday, 2);
        QCOMPARE(kept->files, read->files);
        QCOMPARE(kept->branch, read->branch);
        QCOMPARE(kept->lastCommitSha, read->lastCommitSha);
        const std::vector<DayActivity> activity = h.env->store().dayActivities(day);
        QCOMPARE(activity.size(), std::size_t(1));
        QCOMPARE(activity.front().commitCount, 2);
    }

    // Memory that runs out while one repository is read ends that scan alone, and the figures its
    // last readable scan stored stand, marked with the reason, as after a time-out.
    void aScanOutOfMemoryKeepsTheLastFigures()
    {
        GitFixture fx;
        Harness h;
        std::atomic<bool> exhausted = false;
        h.make({.scanRepository = [&](const AppEnvironment::ScanRequest& request) {
            if (exhausted.load())
                throw std::bad_alloc();
            return AppEnvironment::scanRepository(request);
        }});
        const GitRepo repo = committedRepo(fx, QStringLiteral("a"));
        repo.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("Second"));
        AppConfig config;
        config.repositories = {configured(repo.path())};
        h.env->setConfig(config);
        h.env->store().load();
        const QString id = config.repositories.front().id;

        QVERIFY(scan(*h.env));
        const std::optional<RepoSnapshot> read = h.env->store().latestSnapshot(id);
        QVERIFY(read && !read->error);
        QCOMPARE(read->commitsToday, 2);

        exhausted = true;
        QVERIFY(scan(*h.env));
        const std::optional<RepoSnapshot> kept = h.env->store().latestSnapshot(id);
        QVERIFY(kept && kept->error);
        QVERIFY2(kept->error->contains(QStringLiteral("ran out of memory")), qPrintable(*kept->error));
        QCOMPARE(kept->commitsToday, 2);
        QCOMPARE(kept->branch, read->branch);
        QCOMPARE(kept->lastCommitSha, read->lastCommitSha);
    }

    // A folder deleted after a scan keeps the repository's history (its commit today, its last
    // commit), with the reason; Today and Activity both count it as worked today.
    void missingFolderKeepsItsHistory()
    {
        GitFixture fx;
        Harness h;
        h.make();
        const GitRepo repo = committedRepo(fx, QStringLiteral("gone"));
        repo.write(QStringLiteral("dirty.txt"), "x\n");
        AppConfig config;
        config.repositories = {configured(repo.path())};
        h.env->setConfig(config);
        h.env->store().load();
        const QString id = config.repositories.front().id;

        QVERIFY(scan(*h.env));
        const std::optional<RepoSnapshot> read = h.env->store().latestSnapshot(id);
        QVERIFY(read && !read->error && read->lastCommitAt);
        QCOMPARE(read->commitsToday, 1);

        QVERIFY(QDir(repo.path()).removeRecursively());
        QVERIFY(scan(*h.env));
        const std::optional<RepoSnapshot> kept = h.env->store().latestSnapshot(id);
        QVERIFY(kept && kept->isFolderMissing());
        QVERIFY2(kept->error->contains(repo.path()), qPrintable(*kept->error));
        QCOMPARE(kept->lastCommitAt, read->lastCommitAt);
        QCOMPARE(kept->lastCommitSha, read->lastCommitSha);
        QCOMPARE(kept->branch, read->branch);
        QCOMPARE(kept->commitsToday, 1);
        // Nothing of a working tree that is gone waits to be committed.
        QCOMPARE(kept->files, GitFileCounts());

        const AppConfig& now = h.env->config();
        const TodaySummary today = EnvQueries::todaySummary(h.env->store(), now, fixedNow());
        const std::vector<ActivityRow> ranking = EnvQueries::activityRanking(h.env->store(), now, fixedNow());
        QCOMPARE(ranking.size(), std::size_t(1));
        QVERIFY(ranking.front().workedToday);
        QCOMPARE(today.lines.size(), std::size_t(1));
        QVERIFY(today.lines.front().workedInWindow);
        QCOMPARE(today.activeProjects, 1);
    }

    // What an unreadable repository keeps: today's commit count only on the day it was read.
    void keptFiguresOfAnotherDay_data()
    {
        QTest::addColumn<qint64>("daysLater");
        QTest::addColumn<bool>("folderMissing");
        QTest::addColumn<qint64>("commitsToday");
        QTest::addColumn<qint64>("ahead");
        QTest::newRow("timed out, same day") << qint64(0) << false << qint64(3) << qint64(2);
        QTest::newRow("timed out, next day") << qint64(1) << false << qint64(0) << qint64(2);
        QTest::newRow("folder gone, same day") << qint64(0) << true << qint64(3) << qint64(0);
        QTest::newRow("folder gone, next day") << qint64(1) << true << qint64(0) << qint64(0);
    }

    void keptFiguresOfAnotherDay()
    {
        QFETCH(qint64, daysLater);
        QFETCH(bool, folderMissing);
        QFETCH(qint64, commitsToday);
        QFETCH(qint64, ahead);
        RepoSnapshot previous;
        previous.repoID = QStringLiteral("/repos/a");
        previous.capturedAt = fixedNow();
        previous.commitsToday = 3;
        previous.ahead = 2;
        previous.lastCommitAt = fixedNow().addSecs(-60);
        RepoSnapshot unread;
        unread.repoID = previous.repoID;
        unread.capturedAt = fixedNow().addDays(daysLater);
        unread.error = folderMissing ? RepoSnapshot::missingFolderError(QStringLiteral("/repos/a"))
                                     : QStringLiteral("git did not answer within 5 s (timed out)");
        const RepoSnapshot kept = AppEnvironment::keptFigures(previous, unread);
        QCOMPARE(kept.commitsToday, commitsToday);
        QCOMPARE(kept.ahead, ahead);
        QCOMPARE(kept.lastCommitAt, previous.lastCommitAt);
        QCOMPARE(kept.error, unread.error);
        QCOMPARE(kept.capturedAt, unread.capturedAt);
    }

    // An agent's rescan never answers for a scan that started before it: it waits for the running
    // one and runs its own, which every rescan that waited meanwhile shares.
    void rescanWaitsForTheRunningScanAndRunsItsOwn()
    {
        GitFixture fx;
        Harness h;
        ScanProbe probe;
        probe.hold = true;
        h.make({.scanRepository = probe.function()});
        AppConfig config;
        config.repositories = {configured(committedRepo(fx, QStringLiteral("a")).path())};
        h.env->setConfig(config);
        h.env->store().load();

        bool firstDone = false;
        h.env->scanNow([&] { firstDone = true; });
        QVERIFY(QTest::qWaitFor(
            [&] {
                QMutexLocker lock(&probe.mutex);
                return probe.calls == 1;
            },
            20000));
        int answered = 0;
        h.env->rescanNowOnMain([&](const QStringList&) { ++answered; });
        h.env->rescanNowOnMain([&](const QStringList&) { ++answered; });
        QCOMPARE(answered, 0);

        probe.release();
        QVERIFY2(QTest::qWaitFor([&] { return answered == 2; }, 60000), "the rescans were never answered");
        QVERIFY(firstDone);
        QMutexLocker lock(&probe.mutex);
        QCOMPARE(probe.calls, 2);
    }

    // Each result is stored as soon as it is back: the repository that returns last is written
    // last, the others before it returned.
    void scansInFlightBoundedAndEachStoredAsItArrives()
    {
        GitFixture fx;
        Harness h;
        ScanProbe probe;
        h.make({.scanRepository = probe.function()});
        AppConfig config;
        for (int i = 0; i < 20; ++i)
            config.repositories.push_back(configured(committedRepo(fx, QStringLiteral("r%1").arg(i)).path()));
        RepoConfig off = configured(committedRepo(fx, QStringLiteral("off")).path());
        off.trackingEnabled = false;
        config.repositories.insert(config.repositories.begin() + 5, off);
        h.env->setConfig(config);
        h.env->store().load();

        QStringList expected;
        for (const RepoConfig& repo : config.repositories)
            if (repo.trackingEnabled)
                expected.append(repo.id);
        probe.gate = AppEnvironment::scansInFlight();
        // The first repository comes back last, so the order of returns differs from the order
        // of the configuration.
        probe.last = expected.first();
        probe.total = int(expected.size());

        QStringList written;
        QStringList problems;
        connect(h.env.get(), &AppEnvironment::repositoryWritten, this, [&](const QString& id) {
            {
                QMutexLocker lock(&probe.mutex);
                if (!probe.returned.contains(id))
                    problems.append(QStringLiteral("written before its scan returned: ") + id);
            }
            if (!h.env->store().latestSnapshot(id))
                problems.append(QStringLiteral("no snapshot stored for ") + id);
            written.append(id);
        });

        QVERIFY(scan(*h.env));
        QCOMPARE(probe.maxInFlight, AppEnvironment::scansInFlight());
        QCOMPARE(probe.returned.last(), expected.first());
        QCOMPARE(problems, QStringList());
        QCOMPARE(written.size(), expected.size());
        QCOMPARE(written.last(), expected.first());
        QCOMPARE(QSet<QString>(written.begin(), written.end()), QSet<QString>(expected.begin(), expected.end()));
        QVERIFY(!h.env->store().latestSnapshot(off.id));
        QCOMPARE(h.env->store().dayActivities(DateHelpers::dateKey(fixedNow())).size(), std::size_t(expected.size()));
        QCOMPARE(h.env->store().commits(expected.first()).size(), std::size_t(1));
    }

    // A repository whose git hangs (its configuration includes a FIFO) holds back nobody: the
    // others are stored while it hangs, and its error names the time-out rather than a guess.
    void hangingRepositoryHoldsBackOnlyItself()
    {
        const ShortGitTimeouts shortTimeouts;
        GitFixture fx;
        Harness h;
        h.make();
        const GitRepo blocked = HostileRepos::withIncludedFifo(fx, QStringLiteral("blocked"));
        AppConfig config;
        config.repositories = {configured(blocked.path()), configured(committedRepo(fx, QStringLiteral("a")).path()),
                               configured(committedRepo(fx, QStringLiteral("b")).path())};
        h.env->setConfig(config);
        h.env->store().load();
        const QString blockedID = config.repositories.front().id;

        QStringList written;
        connect(h.env.get(), &AppEnvironment::repositoryWritten, this, [&](const QString& id) { written.append(id); });
        QVERIFY(scan(*h.env));

        QCOMPARE(written.size(), 3);
        QCOMPARE(written.last(), blockedID);
        const std::optional<RepoSnapshot> stuck = h.env->store().latestSnapshot(blockedID);
        QVERIFY(stuck && stuck->error);
        QVERIFY2(stuck->error->contains(QStringLiteral("timed out")), qPrintable(*stuck->error));
        for (std::size_t i = 1; i < config.repositories.size(); ++i) {
            const auto snapshot = h.env->store().latestSnapshot(config.repositories[i].id);
            QVERIFY(snapshot && !snapshot->error);
        }
    }

    // Repositories whose git hung in the last scan, as many as the scan reads at once and all
    // ahead of a healthy one, never hold every slot: the healthy one is read and stored before any
    // of them is back from its time-out.
    void repositoriesThatHungLastTimeLeaveASlotForTheHealthy()
    {
        const ShortGitTimeouts shortTimeouts;
        GitFixture fx;
        Harness h;
        QMutex mutex;
        QSet<QString> inFlight;
        QStringList returned;
        int maxStalledInFlight = 0;
        QSet<QString> blockedIDs;
        h.make({.scanRepository = [&](const AppEnvironment::ScanRequest& request) {
            {
                QMutexLocker lock(&mutex);
                inFlight.insert(request.repoID);
                maxStalledInFlight = std::max(maxStalledInFlight, int((inFlight & blockedIDs).size()));
            }
            AppEnvironment::RepoScan scan = AppEnvironment::scanRepository(request);
            QMutexLocker lock(&mutex);
            inFlight.remove(request.repoID);
            returned.append(request.repoID);
            return scan;
        }});
        const int slots = AppEnvironment::scansInFlight();
        AppConfig config;
        for (int i = 0; i < slots; ++i) {
            const GitRepo blocked = HostileRepos::withIncludedFifo(fx, QStringLiteral("blocked%1").arg(i));
            config.repositories.push_back(configured(blocked.path()));
            blockedIDs.insert(config.repositories.back().id);
        }
        const GitRepo healthy = committedRepo(fx, QStringLiteral("healthy"));
        config.repositories.push_back(configured(healthy.path()));
        const QString healthyID = config.repositories.back().id;
        h.env->setConfig(config);
        h.env->store().load();

        // The first scan cannot know: the hanging ones take every slot.
        QVERIFY(scan(*h.env));
        for (const QString& id : std::as_const(blockedIDs)) {
            const std::optional<RepoSnapshot> stuck = h.env->store().latestSnapshot(id);
            QVERIFY2(stuck && stuck->error && stuck->error->contains(QStringLiteral("timed out")), qPrintable(id));
        }

        {
            QMutexLocker lock(&mutex);
            returned.clear();
            maxStalledInFlight = 0;
        }
        std::optional<QStringList> backWhenHealthyWritten;
        connect(h.env.get(), &AppEnvironment::repositoryWritten, this, [&](const QString& id) {
            QMutexLocker lock(&mutex);
            if (id == healthyID && !backWhenHealthyWritten)
                backWhenHealthyWritten = returned;
        });
        QVERIFY(scan(*h.env));
        QVERIFY2(backWhenHealthyWritten, "the healthy repository was not written in the second scan");
        QCOMPARE(*backWhenHealthyWritten, QStringList{healthyID});
        QMutexLocker lock(&mutex);
        QCOMPARE(maxStalledInFlight, std::max(1, slots - 1));
        QCOMPARE(returned.size(), slots + 1);
    }

    // A repository left out (ignored) costs no git at all, even when its git would hang: discovery
    // before a scan skips it. Not ignored, the same repository is read and enrolled.
    void ignoredRepositoryRunsNoGit_data()
    {
        QTest::addColumn<bool>("ignored");
        QTest::newRow("ignored") << true;
        QTest::newRow("not ignored") << false;
    }

    void ignoredRepositoryRunsNoGit()
    {
        QFETCH(bool, ignored);
        GitFixture fx;
        Harness h;
        h.make();
        const GitRepo left = HostileRepos::withIncludedFifo(fx, QStringLiteral("work/left"));
        const GitRepo kept = committedRepo(fx, QStringLiteral("work/kept"));
        const QString leftID = configured(left.path()).id;
        AppConfig config;
        config.autoTrackNewRepos = true;
        config.scanFolders = {fx.path(QStringLiteral("work"))};
        config.repositories = {configured(kept.path())};
        if (ignored)
            config.ignoredRepoIDs = {leftID};
        h.env->setConfig(config);
        h.env->store().load();

        int reads = 0;
        {
            IncludedFifoProbe probe(left);
            QVERIFY(scan(*h.env));
            QVERIFY(scan(*h.env));
            reads = probe.reads();
        }
        const bool enrolled = std::any_of(h.env->config().repositories.cbegin(), h.env->config().repositories.cend(),
                                          [&](const RepoConfig& r) { return r.id == leftID; });
        QCOMPARE(enrolled, !ignored);
        QCOMPARE(bool(h.env->store().latestSnapshot(leftID)), !ignored);
        if (ignored)
            QCOMPARE(reads, 0);
        else
            QVERIFY2(reads > 0, "git never read the repository's configuration: the probe sees nothing");
        QVERIFY(h.env->store().latestSnapshot(configured(kept.path()).id));
    }

    // Where the clock stands removes no recorded day: after a scan with the clock set back across a
    // week, or after a move to a zone far to the west, the five recorded days are all kept, and the
    // week and the heat map read the same figures once the clock and zone are back.
    void recordedDaysOutliveAClockSetBack_data()
    {
        QTest::addColumn<QByteArray>("recordedZone");
        QTest::addColumn<QByteArray>("scannedZone");
        QTest::addColumn<qint64>("backSeconds");
        QTest::newRow("clock set back eight days") << QByteArray("UTC0") << QByteArray("UTC0") << qint64(8 * 86400);
        QTest::newRow("clock set back a day") << QByteArray("UTC0") << QByteArray("UTC0") << qint64(86400);
        // POSIX zone texts: "-14" is 14 hours east of UTC, "11" is 11 hours west.
        QTest::newRow("moved from UTC+14 to UTC-11") << QByteArray("EAST-14") << QByteArray("WEST11") << qint64(0);
        QTest::newRow("moved west and clock set back")
            << QByteArray("EAST-14") << QByteArray("WEST11") << qint64(3 * 86400);
    }

    void recordedDaysOutliveAClockSetBack()
    {
        QFETCH(QByteArray, recordedZone);
        QFETCH(QByteArray, scannedZone);
        QFETCH(qint64, backSeconds);
        GitFixture fx;
        Harness h;
        QDateTime clock = fixedNow();
        h.make({.clock = [&clock] { return clock; }});
        // The recorded days belong to a repository this scan does not read, so that nothing the
        // scan writes for its own today stands in for them: they must be there unchanged.
        RepoConfig recorded = configured(committedRepo(fx, QStringLiteral("recorded")).path());
        recorded.trackingEnabled = false;
        AppConfig config;
        config.repositories = {recorded};
        h.env->setConfig(config);
        h.env->store().load();

        const auto figures = [&h] {
            WeeklySummary week;
            std::vector<DayBreakdown> heat;
            bool weekDone = false;
            bool heatDone = false;
            h.env->weeklySummary(h.env->now(), [&](WeeklySummary w) {
                week = std::move(w);
                weekDone = true;
            });
            h.env->heatmap(14, [&](std::vector<DayBreakdown> d) {
                heat = std::move(d);
                heatDone = true;
            });
            if (!QTest::qWaitFor([&] { return weekDone && heatDone; }, 20000))
                return QStringList{QStringLiteral("no answer from the week or the heat map")};
            QStringList out{QStringLiteral("week %1 total %2").arg(week.weekKey).arg(week.totalCommits)};
            for (const DayBreakdown& d : week.perDay)
                out << QStringLiteral("week %1 %2").arg(d.dateKey).arg(d.commitCount);
            for (const DayBreakdown& d : heat)
                out << QStringLiteral("heat %1 %2").arg(d.dateKey).arg(d.commitCount);
            return out;
        };

        std::vector<DayActivity> days;
        QStringList before;
        {
            const ScopedTimeZone zone(recordedZone);
            for (int back = 4; back >= 0; --back) {
                DayActivity day;
                day.repoID = recorded.id;
                day.dateKey = DateHelpers::dateKey(clock.addDays(-back));
                day.commitCount = 5 - back;
                days.push_back(day);
                h.env->store().upsertDayActivity(day);
            }
            before = figures();
        }
        QVERIFY2(before.contains(QStringLiteral("heat %1 5").arg(days.back().dateKey)), qPrintable(before.join('\n')));

        {
            const ScopedTimeZone zone(scannedZone);
            clock = fixedNow().addSecs(-backSeconds);
            // At least the last recorded day lies after the day this scan calls today.
            QVERIFY(DateHelpers::dateKey(clock) < days.back().dateKey);
            QVERIFY(scan(*h.env));
        }

        QStringList kept;
        for (const DayActivity& day : h.env->store().dayActivities(days.front().dateKey, days.back().dateKey))
            if (day.repoID == recorded.id)
                kept << QStringLiteral("%1 %2").arg(day.dateKey).arg(day.commitCount);
        QStringList recordedDays;
        for (const DayActivity& day : days)
            recordedDays << QStringLiteral("%1 %2").arg(day.dateKey).arg(day.commitCount);
        QCOMPARE(kept, recordedDays);
        // Also on disk: the scan's flush wrote the file with every one of them.
        Store reread(h.storeDir());
        reread.load();
        QCOMPARE(reread.dayActivities(days.front().dateKey, days.back().dateKey).size(), days.size());

        clock = fixedNow();
        const ScopedTimeZone zone(recordedZone);
        QCOMPARE(figures(), before);
    }

    // A day a clock set ahead recorded stays until that day comes; that day's own scan then
    // writes the day as it really went.
    void aDayRecordedAheadIsReplacedWhenItComes()
    {
        GitFixture fx;
        Harness h;
        QDateTime clock = fixedNow();
        h.make({.clock = [&clock] { return clock; }});
        AppConfig config;
        config.repositories = {configured(committedRepo(fx, QStringLiteral("a")).path())};
        h.env->setConfig(config);
        h.env->store().load();
        const QString id = config.repositories.front().id;
        DayActivity ahead;
        ahead.repoID = id;
        ahead.dateKey = DateHelpers::dateKey(fixedNow().addDays(1));
        ahead.commitCount = 7;
        h.env->store().upsertDayActivity(ahead);

        QVERIFY(scan(*h.env));
        std::vector<DayActivity> found = h.env->store().dayActivities(ahead.dateKey);
        QCOMPARE(found.size(), std::size_t(1));
        QCOMPARE(found.front().commitCount, qint64(7));

        clock = fixedNow().addDays(1);
        QVERIFY(scan(*h.env));
        found = h.env->store().dayActivities(ahead.dateKey);
        QCOMPARE(found.size(), std::size_t(1));
        // The fixture's only commit is a day older: the day that came has none.
        QCOMPARE(found.front().commitCount, qint64(0));
    }

    // Three commits at 11:20 UTC on 2026-12-16 are recorded by a scan in one zone; the user moves to
    // another and scans again, the same local day or the next. Each commit is then counted once, on
    // its day in the zone the user now has, by the week, the heat map, each day's summary and Today.
    void commitsCountOnceOnTheirDayAfterAZoneChange_data()
    {
        QTest::addColumn<QList<QByteArray>>("zones"); // the zone of each scan, in order
        QTest::addColumn<QList<qint64>>("clocks");    // minutes after 2026-12-16 11:00 UTC of each scan
        QTest::addColumn<QString>("day");             // where the commits count in the last zone
        QTest::addColumn<QString>("today");           // the last scan's day
        // POSIX zone texts: "-14" is 14 hours east of UTC, "11" is 11 hours west.
        const QByteArray east("EAST-14");
        const QByteArray west("WEST11");
        const QString d16 = QStringLiteral("2026-12-16");
        const QString d17 = QStringLiteral("2026-12-17");
        QTest::newRow("east to west, same day") << QList{east, west} << QList<qint64>{30, 60} << d16 << d16;
        QTest::newRow("east to west, next day") << QList{east, west} << QList<qint64>{30, 24 * 60 + 60} << d16 << d17;
        QTest::newRow("west to east, same day") << QList{west, east} << QList<qint64>{30, 90} << d17 << d17;
        QTest::newRow("west to east, next day")
            << QList{west, east} << QList<qint64>{30, 24 * 60} << d17 << QStringLiteral("2026-12-18");
        QTest::newRow("east to west and back") << QList{east, west, east} << QList<qint64>{30, 60, 90} << d17 << d17;
        QTest::newRow("west to east and back, next day")
            << QList{west, east, west} << QList<qint64>{30, 90, 24 * 60 + 60} << d16 << d17;
    }

    void commitsCountOnceOnTheirDayAfterAZoneChange()
    {
        QFETCH(QList<QByteArray>, zones);
        QFETCH(QList<qint64>, clocks);
        QFETCH(QString, day);
        QFETCH(QString, today);
        const QDateTime base(QDate(2026, 12, 16), QTime(11, 0), Qt::UTC);
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("moved"));
        for (int i = 0; i < 3; ++i)
            repo.commitFile(QStringLiteral("f%1.txt").arg(i), "x", QStringLiteral("change %1").arg(i),
                            base.addSecs(20 * 60 + i));
        Harness h;
        QDateTime clock = base;
        h.make({.clock = [&clock] { return clock; }});
        AppConfig config;
        config.repositories = {configured(repo.path())};
        h.env->setConfig(config);
        h.env->store().load();
        for (qsizetype i = 0; i < zones.size(); ++i) {
            const ScopedTimeZone zone(zones[i]);
            clock = base.addSecs(clocks[i] * 60);
            QVERIFY(scan(*h.env));
        }

        const ScopedTimeZone zone(zones.back());
        const Store& store = h.env->store();
        QCOMPARE(DateHelpers::dateKey(clock), today);
        QStringList counted;
        const WeeklySummary week = EnvQueries::weeklySummary(store, config, clock);
        QCOMPARE(week.totalCommits, qint64(3));
        for (const DayBreakdown& d : week.perDay) {
            const QDate date = QDate::fromString(d.dateKey, Qt::ISODate);
            const TodaySummary summary =
                EnvQueries::summary(store, config, date.startOfDay(), date.startOfDay(), clock);
            counted << QStringLiteral("%1 week %2 summary %3").arg(d.dateKey).arg(d.commitCount).arg(summary.totalCommits);
        }
        for (const DayBreakdown& d : EnvQueries::heatmap(store, config, 7, clock))
            counted << QStringLiteral("%1 heat %2").arg(d.dateKey).arg(d.commitCount);
        counted << QStringLiteral("today %1").arg(EnvQueries::todaySummary(store, config, clock).totalCommits);
        QStringList expected;
        for (const DayBreakdown& d : week.perDay) {
            const qint64 n = d.dateKey == day ? 3 : 0;
            expected << QStringLiteral("%1 week %2 summary %2").arg(d.dateKey).arg(n);
        }
        for (qint64 back = 6; back >= 0; --back) {
            const QString key = DateHelpers::dateKey(QDate::fromString(today, Qt::ISODate).addDays(-back));
            expected << QStringLiteral("%1 heat %2").arg(key).arg(key == day ? 3 : 0);
        }
        expected << QStringLiteral("today %1").arg(today == day ? 3 : 0);
        QCOMPARE(counted, expected);
        // The day's record is answered as counted, and so is the day the old zone recorded.
        for (const DayActivity& record : store.dayActivities(QStringLiteral("2026-12-15"), QStringLiteral("2026-12-18")))
            QCOMPARE(record.commitCount, record.dateKey == day ? qint64(3) : qint64(0));
    }

    // One save per run whatever changed; a failed scan keeps its URL, a missing origin clears it.
    void remoteURLChangesAreSavedOnce()
    {
        GitFixture fx;
        Harness h;
        h.make();
        const GitFixture::Tracked moved = fx.trackedClone(QStringLiteral("moved"));
        const GitRepo noOrigin = committedRepo(fx, QStringLiteral("no-origin"));
        const QString origin =
            moved.clone.git({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}).trimmed();

        AppConfig config;
        RepoConfig a = configured(moved.clone.path());
        a.remoteURL = QStringLiteral("https://example.org/old.git");
        RepoConfig b = configured(noOrigin.path());
        b.remoteURL = QStringLiteral("https://example.org/b.git");
        RepoConfig failing = configured(fx.path(QStringLiteral("gone")));
        failing.remoteURL = QStringLiteral("https://example.org/gone.git");
        RepoConfig off = configured(committedRepo(fx, QStringLiteral("off")).path());
        off.trackingEnabled = false;
        off.remoteURL = QStringLiteral("https://example.org/off.git");
        config.repositories = {a, b, failing, off};
        h.env->setConfig(config);
        h.env->store().load();
        QSignalSpy saves(h.env.get(), &AppEnvironment::configSaved);

        QVERIFY(scan(*h.env));
        QCOMPARE(saves.size(), 1);
        const auto expectURLs = [&](const AppConfig& c) {
            QCOMPARE(c.repositories[0].remoteURL, std::optional(origin));
            QCOMPARE(c.repositories[1].remoteURL, std::nullopt);
            QCOMPARE(c.repositories[2].remoteURL, failing.remoteURL);
            QCOMPARE(c.repositories[3].remoteURL, off.remoteURL);
        };
        expectURLs(h.env->config());
        expectURLs(ConfigService(h.configFile()).load());

        QVERIFY(scan(*h.env));
        QCOMPARE(saves.size(), 1);
    }

    void autoEnrolment_data()
    {
        QTest::addColumn<bool>("autoTrack");
        QTest::addColumn<bool>("withFolders");
        QTest::addColumn<bool>("enrols");
        QTest::newRow("enrols new repositories") << true << true << true;
        QTest::newRow("switched off") << false << true << false;
        QTest::newRow("no scan folders") << true << false << false;
    }

    void autoEnrolment()
    {
        QFETCH(bool, autoTrack);
        QFETCH(bool, withFolders);
        QFETCH(bool, enrols);
        GitFixture fx;
        Harness h;
        h.make();
        const GitRepo fresh = committedRepo(fx, QStringLiteral("work/fresh"));
        const GitRepo ignored = committedRepo(fx, QStringLiteral("work/ignored"));
        const GitRepo known = committedRepo(fx, QStringLiteral("work/known"));
        AppConfig config;
        config.autoTrackNewRepos = autoTrack;
        if (withFolders)
            config.scanFolders = {fx.path(QStringLiteral("work"))};
        config.ignoredRepoIDs = {ignored.path()};
        RepoConfig knownConfig = configured(known.path());
        knownConfig.remoteURL = QStringLiteral("https://example.org/stale.git");
        config.repositories = {knownConfig};
        h.env->setConfig(config);
        h.env->store().load();
        QSignalSpy saves(h.env.get(), &AppEnvironment::configSaved);

        QVERIFY(scan(*h.env));
        // The stale URL is cleared in the same run, and the one save holds both changes.
        QCOMPARE(saves.size(), 1);
        QCOMPARE(ConfigService(h.configFile()).load().repositories[0].remoteURL, std::nullopt);
        if (!enrols) {
            QCOMPARE(h.env->config().repositories.size(), std::size_t(1));
            QCOMPARE(h.env->newlyDetectedRepoIDs(), QStringList());
            return;
        }
        QCOMPARE(h.env->config().repositories.size(), std::size_t(2));
        const RepoConfig& added = h.env->config().repositories[1];
        QCOMPARE(added.id, fresh.path());
        QCOMPARE(added.localPath, fresh.path());
        QCOMPARE(added.name, QStringLiteral("fresh"));
        QCOMPARE(added.defaultBranch, QStringLiteral("main"));
        QCOMPARE(added.remoteURL, std::nullopt);
        QCOMPARE(added.priority, RepoConfig::Priority::normal);
        QVERIFY(added.trackingEnabled && !added.ignoreUntracked && added.aliases.isEmpty());
        QCOMPARE(added.addedAt, fixedNow());
        QCOMPARE(h.env->newlyDetectedRepoIDs(), QStringList{fresh.path()});
        QCOMPARE(ConfigService(h.configFile()).load().repositories.size(), std::size_t(2));
        // Enrolled in this run, scanned in this run.
        QVERIFY(h.env->store().latestSnapshot(fresh.path()));

        QVERIFY(scan(*h.env));
        QCOMPARE(h.env->config().repositories.size(), std::size_t(2));
        QCOMPARE(h.env->newlyDetectedRepoIDs(), QStringList{fresh.path()});
        QCOMPARE(saves.size(), 1);
    }

    void addDiscoveredSavesOnlyWhenItAdds()
    {
        Harness h;
        h.make();
        AppConfig config;
        config.repositories = {configured(QStringLiteral("/code/known"))};
        config.ignoredRepoIDs = {QStringLiteral("/code/ignored")};
        h.env->setConfig(config);
        QSignalSpy saves(h.env.get(), &AppEnvironment::configSaved);
        const auto discovered = [](const QString& path) {
            return DiscoveredRepo{path,         QFileInfo(path).fileName(), path,
                                  std::nullopt, QStringLiteral("dev"),      QStringLiteral("dev")};
        };
        const auto add = [&](const QList<DiscoveredRepo>& found) {
            std::optional<QStringList> added;
            h.env->addDiscovered(found, [&added](const QStringList& ids) { added = ids; });
            return QTest::qWaitFor([&added] { return added.has_value(); }, 10000) ? *added
                                                                                  : QStringList{QStringLiteral("-")};
        };

        QCOMPARE(add({discovered(QStringLiteral("/code/known")), discovered(QStringLiteral("/code/ignored"))}),
                 QStringList());
        QCOMPARE(saves.size(), 0);
        QCOMPARE(add({discovered(QStringLiteral("/code/b")), discovered(QStringLiteral("/code/known")),
                      discovered(QStringLiteral("/code/a"))}),
                 (QStringList{QStringLiteral("/code/b"), QStringLiteral("/code/a")}));
        QCOMPARE(saves.size(), 1);
        QCOMPARE(h.env->config().repositories.back().defaultBranch, QStringLiteral("dev"));
        QCOMPARE(h.env->newlyDetectedRepoIDs(), QStringList());
    }

    // Raised reminders are stored and posted; a later scan that finds the condition gone
    // resolves them.
    void remindersAreRaisedPostedAndResolved()
    {
        GitFixture fx;
        Harness h;
        std::vector<ReminderEvent> posted;
        h.make({.notify = [&posted](const ReminderEvent& r) { posted.push_back(r); }});
        const GitFixture::Tracked ahead = fx.trackedClone(QStringLiteral("ahead"));
        ahead.clone.commitFile(QStringLiteral("work.txt"), "work\n", QStringLiteral("Unpushed"));
        AppConfig config;
        config.repositories = {configured(ahead.clone.path())};
        h.env->setConfig(config);
        h.env->store().load();

        QVERIFY(scan(*h.env));
        QCOMPARE(posted.size(), std::size_t(1));
        QCOMPARE(posted[0].kind, ReminderKind::needsPush);
        QCOMPARE(h.env->unresolvedReminders().size(), std::size_t(1));
        QCOMPARE(h.env->unresolvedReminders()[0].id, posted[0].id);

        ahead.clone.git({QStringLiteral("push"), QStringLiteral("-q")});
        QSignalSpy reloads(h.env.get(), &AppEnvironment::unresolvedRemindersChanged);
        QVERIFY(scan(*h.env));
        QCOMPARE(posted.size(), std::size_t(1));
        QCOMPARE(reloads.size(), 1);
        QVERIFY(h.env->unresolvedReminders().empty());
        QCOMPARE(h.env->store().reminders(false).at(0).resolvedAt, std::optional(fixedNow()));
    }

    void oldResolvedRemindersArePruned()
    {
        Harness h;
        h.make();
        const auto reminder = [](qint64 resolvedDaysAgo) {
            ReminderEvent r;
            r.kind = ReminderKind::endDayReview;
            r.message = QStringLiteral("review");
            r.triggeredAt = fixedNow().addDays(-100);
            if (resolvedDaysAgo >= 0)
                r.resolvedAt = fixedNow().addDays(-resolvedDaysAgo);
            return r;
        };
        const ReminderEvent old = reminder(31);
        const ReminderEvent recent = reminder(29);
        const ReminderEvent open = reminder(-1);
        // The age counts back from the latest resolution, here one of today.
        const ReminderEvent today = reminder(0);
        h.env->store().load();
        h.env->store().upsertReminders({old, recent, open, today});

        QVERIFY(scan(*h.env));
        QSet<QUuid> kept;
        for (const ReminderEvent& r : h.env->store().reminders(false))
            kept.insert(r.id);
        QCOMPARE(kept, (QSet<QUuid>{recent.id, open.id, today.id}));
        QCOMPARE(h.env->unresolvedReminders().size(), std::size_t(1));
        QCOMPARE(h.env->lastScanAt(), std::optional(fixedNow()));
        QVERIFY(QFile::exists(h.storeDir() + QStringLiteral("/reminders.json")));
    }

    // The watcher names the root as configured (through the link); the activity must still reach
    // the repository, whose id is the resolved path, and feed the next scan's session.
    void fileActivityThroughALinkReachesItsRepository()
    {
        GitFixture fx;
        Harness h;
        h.make({.clock = [] { return QDateTime::currentDateTimeUtc(); }});
        const GitRepo repo = committedRepo(fx, QStringLiteral("real/project"));
        QVERIFY(QFile::link(fx.path(QStringLiteral("real")), fx.path(QStringLiteral("link"))));
        RepoConfig linked = configured(fx.path(QStringLiteral("link/project")));
        QCOMPARE(linked.id, repo.path());
        AppConfig config;
        config.repositories = {linked};
        h.env->setConfig(config);
        h.env->store().load();
        QSignalSpy activity(h.env.get(), &AppEnvironment::fileActivityChanged);

        h.env->startWatcher();
        // The watcher returns before the tree is watched: write until a change is seen.
        for (int attempt = 0; attempt < 10 && !h.env->fileActivity().contains(repo.path()); ++attempt) {
            repo.write(QStringLiteral("notes.txt"), QByteArray::number(attempt));
            [[maybe_unused]] const bool seen =
                QTest::qWaitFor([&] { return h.env->fileActivity().contains(repo.path()); }, 4000);
        }
        QCOMPARE(h.env->fileActivity().keys(), QStringList{repo.path()});
        QVERIFY(!activity.isEmpty());
        QVERIFY(!h.env->isScanning());

        QVERIFY(scan(*h.env));
        const std::optional<WorkSession> open = h.env->store().openSession(repo.path());
        QVERIFY(open);
        QCOMPARE(open->source, WorkSession::Source::fileActivity);
    }
};

TARNWICK_TEST(ScanPipelineTest)

// Many scans in a row: a class of its own, run beside the others.
class ScanSessionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Steady commits for two hours, scanned at each interval the settings offer: one session from
    // the first scan that saw a commit to the last, however much longer than the idle time-out the
    // interval is. A suspend midway (the wall clock runs on, the monotonic clock stands) or a
    // clock set forward splits it at the gap, which is not counted.
    void sessionsAtEveryOfferedInterval_data()
    {
        QTest::addColumn<qint64>("interval"); // minutes
        QTest::addColumn<qint64>("wallJump"); // seconds the wall clock alone moves midway
        QTest::addColumn<int>("sessions");
        QTest::addColumn<qint64>("seconds");
        for (const qint64 interval : {5, 10, 15, 30}) {
            const QByteArray name = QByteArray::number(interval) + " min";
            QTest::newRow(name + ", steady") << interval << qint64(0) << 1 << 2 * 3600 - interval * 60;
            QTest::newRow(name + ", suspended 1 h") << interval << qint64(3600) << 2 << 2 * 3600 - 2 * interval * 60;
        }
        QTest::newRow("10 min, clock set back 1 h") << qint64(10) << qint64(-3600) << 2 << qint64(2 * 3600 - 1200);
    }

    void sessionsAtEveryOfferedInterval()
    {
        QFETCH(qint64, interval);
        QFETCH(qint64, wallJump);
        QFETCH(int, sessions);
        QFETCH(qint64, seconds);
        GitFixture fx;
        auto wall = std::make_shared<QDateTime>(fixedNow());
        auto monotonic = std::make_shared<qint64>(0);
        Harness h;
        h.make({.clock = [wall] { return *wall; }, .monotonicMs = [monotonic] { return *monotonic; }});
        GitRepo repo = committedRepo(fx, QStringLiteral("steady"));
        AppConfig config;
        config.autoTrackNewRepos = false;
        config.scanIntervalMinutes = interval;
        config.repositories = {configured(repo.path())};
        h.env->setConfig(config);
        h.env->store().load();

        const int scans = int(2 * 60 / interval) + 1;
        for (int i = 0; i < scans; ++i) {
            if (i > 0) {
                // A commit each step, in one git process: what it holds does not matter here.
                repo.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                          QStringLiteral("-m"), QStringLiteral("Step")});
                *wall = wall->addSecs(interval * 60);
                *monotonic += interval * 60 * 1000;
            }
            if (i == scans / 2)
                *wall = wall->addSecs(wallJump);
            QVERIFY2(scan(*h.env), "a scan did not finish");
        }
        const std::vector<WorkSession> stored = h.env->store().sessions(repo.path(), std::nullopt);
        qint64 total = 0;
        for (const WorkSession& s : stored)
            total += s.estimatedSeconds;
        QCOMPARE(int(stored.size()), sessions);
        QCOMPARE(total, seconds);
    }
};

TARNWICK_TEST(ScanSessionsTest)
#include "ScanPipelineTest.moc"
