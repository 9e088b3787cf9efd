#include "DataFolderFiles.h"
#include "FakeHttpServer.h"
#include "GitFixture.h"
#include "Models/AppConfig.h"
#include "Models/DayActivity.h"
#include "Models/GitHubAccount.h"
#include "Models/RemoteRepository.h"
#include "Models/RepositoryMapping.h"
#include "Models/SyncState.h"
#include "Services/ConfigService.h"
#include "Services/InstanceLock.h"
#include "Services/Store.h"
#include "ShutdownBound.h"
#include "SilentServer.h"
#include "TestRegistry.h"
#include "UnixSocket.h"
#include "Util/DateHelpers.h"
#include "Util/JsonReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

// The real `tarnwick` program, started as a user would start it, on a temporary home.
namespace {

using DataFolderFiles::contentOf;
using DataFolderFiles::readRecords;

// What the folder holds, file by file.
QHash<QString, QByteArray> folderContent(const QString& dir)
{
    QHash<QString, QByteArray> content;
    for (const QString& name : QDir(dir).entryList(QDir::Files))
        content.insert(name, contentOf(dir + QLatin1Char('/') + name));
    return content;
}

// Waits until the program has written its last file: the folder reads the same three times in a row.
bool waitUntilQuiet(const QString& dir)
{
    QHash<QString, QByteArray> last = folderContent(dir);
    int sameInARow = 0;
    for (int round = 0; round < 200 && sameInARow < 3; ++round) {
        QTest::qWait(300);
        QHash<QString, QByteArray> now = folderContent(dir);
        sameInARow = now == last ? sameInARow + 1 : 0;
        last = std::move(now);
    }
    return sameInARow == 3;
}

// Today, a minute ago, but never yesterday.
QDateTime recentToday()
{
    const QDateTime midnight = QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC();
    return std::max(QDateTime::currentDateTimeUtc().addSecs(-60), midnight.addSecs(1));
}

// Three repositories below one scan folder, a data folder holding a configuration that names that
// folder, and a store holding an older snapshot of one repository and a journal.
struct Setup {
    GitFixture fx;
    QTemporaryDir xdg;
    GitRepo alpha;
    GitFixture::Tracked beta;
    GitRepo gamma;
    QString alphaFirstSha;

    QString dataDir() const { return xdg.path() + QStringLiteral("/Tarnwick"); }
    QString dataFile(const QString& name) const { return dataDir() + QLatin1Char('/') + name; }
    QString scanFolder() const { return fx.path(QStringLiteral("code")); }

    Setup()
    {
        alpha = fx.init(QStringLiteral("code/alpha"));
        alphaFirstSha = alpha.commitFile(QStringLiteral("a.txt"), "1\n", QStringLiteral("First"), recentToday());
        alpha.commitFile(QStringLiteral("a.txt"), "2\n", QStringLiteral("Second"), recentToday());
        beta = fx.trackedClone(QStringLiteral("code/beta"));
        beta.clone.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("Unpushed"), recentToday());
        gamma = fx.init(QStringLiteral("code/gamma"));
        gamma.commitFile(QStringLiteral("g.txt"), "g\n", QStringLiteral("Old"), GitRepo::defaultDate());
        gamma.write(QStringLiteral("draft.txt"), "draft\n");

        QDir().mkpath(dataDir());
        AppConfig config;
        config.scanFolders = {scanFolder()};
        ConfigService(dataFile(QStringLiteral("config.json"))).save(config);

        Store store(dataDir());
        store.load();
        // The last run saw alpha at its first commit: this run sees a new one and opens a session.
        RepoSnapshot earlier;
        earlier.repoID = alpha.path();
        earlier.branch = QStringLiteral("main");
        earlier.capturedAt = recentToday().addSecs(-30);
        earlier.lastCommitSha = alphaFirstSha;
        store.upsertSnapshot(earlier);
        DailyJournal journal;
        journal.dateKey = QStringLiteral("2024-05-01");
        journal.manualNotes = QStringLiteral("kept across runs");
        journal.createdAt = journal.updatedAt = GitRepo::defaultDate();
        store.upsertJournal(journal);
        store.flush();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), fx.home());
        env.insert(QStringLiteral("XDG_DATA_HOME"), xdg.path());
        // Inherited from a git hook this would point every scan at alpha; the program drops it.
        env.insert(QStringLiteral("GIT_DIR"), alpha.path() + QStringLiteral("/.git"));
        // Reminders raised by the run stay off the desktop of whoever runs the tests.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        // These runs are of the headless program, also on a developer's desktop.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    std::unique_ptr<QProcess> start() const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->start(QStringLiteral(TARNWICK_BINARY), QStringList{});
        return process;
    }

    // The first scan has reached the files: every repository has today's activity.
    bool waitForFirstScan() const
    {
        return QTest::qWaitFor(
                   [this] {
                       return readRecords<DayActivity>(dataFile(QStringLiteral("day_activity.json"))).size() == 3;
                   },
                   120000) &&
               waitUntilQuiet(dataDir());
    }
};

bool terminate(QProcess& process)
{
    process.terminate();
    return process.waitForFinished(60000);
}

// What the folder holds, file by file, with each file's modification time.
QHash<QString, QPair<QByteArray, qint64>> folderState(const QString& dir)
{
    QHash<QString, QPair<QByteArray, qint64>> state;
    const QHash<QString, QByteArray> content = folderContent(dir);
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        struct stat st {};
        const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + it.key());
        const qint64 mtime =
            ::stat(path.constData(), &st) == 0 ? qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
        state.insert(it.key(), {it.value(), mtime});
    }
    return state;
}

// The processes (of anyone we may look at) whose working folder is one of `folders`.
int processesWorkingIn(const QStringList& folders)
{
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (numeric &&
            folders.contains(QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/cwd")).symLinkTarget()))
            ++count;
    }
    return count;
}

// Processes whose working folder, or a file they hold open, lies in `folder` or below it.
int processesHolding(const QString& folder)
{
    const QString prefix = folder + QLatin1Char('/');
    const auto inside = [&](const QString& path) { return path == folder || path.startsWith(prefix); };
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric)
            continue;
        const QString process = QStringLiteral("/proc/") + pid;
        bool holds = inside(QFileInfo(process + QStringLiteral("/cwd")).symLinkTarget());
        const QDir fds(process + QStringLiteral("/fd"));
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
            holds = holds || inside(QFileInfo(fds.filePath(fd)).symLinkTarget());
        count += holds ? 1 : 0;
    }
    return count;
}

// A `gh` account that syncs at start-up, in the configuration of `s`.
void addSyncingAccount(const Setup& s)
{
    AppConfig config = ConfigService(s.dataFile(QStringLiteral("config.json"))).load();
    GitHubAccount gh;
    gh.id = QStringLiteral("A1");
    gh.displayName = QStringLiteral("gh");
    gh.authType = GitHubAccount::AuthType::ghCLI;
    config.accounts = {gh};
    config.sync.syncOnStart = true;
    ConfigService(s.dataFile(QStringLiteral("config.json"))).save(config);
}

std::unique_ptr<QProcess> startAgainst(const Setup& s, const QString& apiBase)
{
    QProcessEnvironment environment = s.environment();
    environment.insert(QStringLiteral("TARNWICK_GITHUB_API_URL"), apiBase);
    environment.insert(QStringLiteral("GITHUB_TOKEN"), QStringLiteral("gho_endToEndToken"));
    environment.remove(QStringLiteral("GH_TOKEN"));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(TARNWICK_BINARY), QStringList{});
    return process;
}

// Sends SIGTERM and checks the bounded shutdown: the process ends in time on its own (not by its
// last-resort deadline) with the final flush done (health.json, removed first, is back), nothing
// in the data folder changes afterwards, and the instance lock is free.
void terminateInTime(const Setup& s, QProcess& tarnwick)
{
    const QString health = s.dataFile(QStringLiteral("health.json"));
    QVERIFY(!QFile::exists(health) || QFile::remove(health));
    tarnwick.terminate();
    QVERIFY2(tarnwick.waitForFinished(shutdownBoundMs), "no exit within the shutdown bound");
    QCOMPARE(tarnwick.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tarnwick.exitCode(), 0);
    QVERIFY(!tarnwick.readAllStandardError().contains("did not finish in time"));
    QVERIFY(QFile::exists(health));

    // The program has ended, and nothing it started works in the folder or holds a file of it:
    // nothing is left that could still write there.
    const auto flushed = folderState(s.dataDir());
    QCOMPARE(processesHolding(QFileInfo(s.dataDir()).canonicalFilePath()), 0);
    QVERIFY(folderState(s.dataDir()) == flushed);
    QVERIFY(InstanceLock::acquire(s.dataDir()).ok());
}

} // namespace

class TarnwickProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandLineIsAnsweredWithoutStarting_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString usage = QStringLiteral("Usage: tarnwick [--help | --version]\n");
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << usage << QString();
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0 << usage << QString();
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                                   << QStringLiteral("tarnwick " TARNWICK_VERSION "\n") << QString();
        // An option answers only alone: whatever else is on the line is refused, before or after it.
        const auto refused = [&](const QString& why) { return QStringLiteral("tarnwick: ") + why + u'\n' + usage; };
        QTest::newRow("help after another") << QStringList{QStringLiteral("x"), QStringLiteral("--help")} << 2
                                            << QString() << refused(QStringLiteral("unknown argument 'x'"));
        QTest::newRow("help before an unknown option")
            << QStringList{QStringLiteral("--help"), QStringLiteral("--bogus")} << 2 << QString()
            << refused(QStringLiteral("unknown argument '--bogus'"));
        QTest::newRow("version with a word") << QStringList{QStringLiteral("--version"), QStringLiteral("x")} << 2
                                             << QString() << refused(QStringLiteral("unknown argument 'x'"));
        QTest::newRow("two options") << QStringList{QStringLiteral("--help"), QStringLiteral("--version")} << 2
                                     << QString()
                                     << refused(QStringLiteral("one option at a time: '--version' follows '--help'"));
        QTest::newRow("an empty argument")
            << QStringList{QString()} << 2 << QString() << refused(QStringLiteral("unknown argument ''"));
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << 2 << QString()
                                        << QStringLiteral("tarnwick: unknown argument '--frobnicate'\n") + usage;
        QTest::newRow("a plain word") << QStringList{QStringLiteral("start")} << 2 << QString()
                                      << QStringLiteral("tarnwick: unknown argument 'start'\n") + usage;
    }

    // A command line asking for help or one not understood is answered and the program ends: no
    // data folder is made or read, no scan runs.
    void commandLineIsAnsweredWithoutStarting()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        Setup s;
        const QHash<QString, QByteArray> before = folderContent(s.dataDir());
        QProcess tarnwick;
        tarnwick.setProcessEnvironment(s.environment());
        tarnwick.start(QStringLiteral(TARNWICK_BINARY), arguments);
        QVERIFY2(tarnwick.waitForFinished(30000), "tarnwick did not end after answering its command line");
        QCOMPARE(tarnwick.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tarnwick.exitCode(), status);
        const QString printed = QString::fromUtf8(tarnwick.readAllStandardOutput());
        const QString told = QString::fromUtf8(tarnwick.readAllStandardError());
        QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.startsWith(out), qPrintable(printed));
        QVERIFY2(err.isEmpty() ? told.isEmpty() : told.startsWith(err), qPrintable(told));
        // Nothing was written or locked: not even the lock file is there.
        QVERIFY(folderContent(s.dataDir()) == before);
    }

    void firstScanReachesTheFilesAndTerminationFlushes()
    {
        Setup s;
        auto tarnwick = s.start();
        QVERIFY(tarnwick->waitForStarted());
        QVERIFY(s.waitForFirstScan());

        const std::vector<RepoSnapshot> snapshots = readRecords<RepoSnapshot>(s.dataFile(QStringLiteral("repos.json")));
        QCOMPARE(snapshots.size(), std::size_t(3));
        for (const RepoSnapshot& snapshot : snapshots) {
            QVERIFY2(!snapshot.error, qPrintable(snapshot.error.value_or(QString())));
            QCOMPARE(snapshot.branch, QStringLiteral("main"));
            if (snapshot.repoID == s.alpha.path()) {
                QCOMPARE(snapshot.lastCommitSha, std::optional(s.alpha.head()));
                QCOMPARE(snapshot.commitsToday, 2);
            } else if (snapshot.repoID == s.beta.clone.path()) {
                QCOMPARE(snapshot.ahead, 1);
                QVERIFY(snapshot.hasUpstream);
            } else {
                QCOMPARE(snapshot.repoID, s.gamma.path());
                QCOMPARE(snapshot.files.untracked, 1);
            }
        }

        QStringList messages;
        for (const CommitRecord& commit : readRecords<CommitRecord>(s.dataFile(QStringLiteral("commits.json"))))
            messages.append(commit.message.trimmed());
        messages.sort();
        QCOMPARE(messages,
                 (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Unpushed")}));

        const QString today = DateHelpers::dateKey(QDateTime::currentDateTimeUtc());
        for (const DayActivity& day : readRecords<DayActivity>(s.dataFile(QStringLiteral("day_activity.json")))) {
            QCOMPARE(day.dateKey, today);
            const qint64 expected = day.repoID == s.alpha.path() ? 2 : day.repoID == s.beta.clone.path() ? 1 : 0;
            QCOMPARE(day.commitCount, expected);
        }

        const std::vector<WorkSession> sessions = readRecords<WorkSession>(s.dataFile(QStringLiteral("sessions.json")));
        QCOMPARE(sessions.size(), std::size_t(1));
        QCOMPARE(sessions[0].repoID, s.alpha.path());
        QVERIFY(sessions[0].isOpen);
        QCOMPARE(sessions[0].source, WorkSession::Source::localGit);

        const AppConfig config = ConfigService(s.dataFile(QStringLiteral("config.json"))).load();
        QCOMPARE(config.repositories.size(), std::size_t(3));
        QCOMPARE(config.agent.allowedRoots, QStringList{s.scanFolder()});

        // Gone from disk, the file must come back with the final flush.
        QVERIFY(QFile::remove(s.dataFile(QStringLiteral("health.json"))));
        QVERIFY(terminate(*tarnwick));
        QCOMPARE(tarnwick->exitStatus(), QProcess::NormalExit);
        const QByteArray errors = tarnwick->readAllStandardError();
        QCOMPARE(tarnwick->exitCode(), 0);
        QVERIFY(QFile::exists(s.dataFile(QStringLiteral("health.json"))));
        QCOMPARE(errors.count("headless"), 1);
        QVERIFY(errors.contains(QFile::encodeName(s.dataDir())));

        const std::vector<DailyJournal> journals =
            readRecords<DailyJournal>(s.dataFile(QStringLiteral("journals.json")));
        QCOMPARE(journals.size(), std::size_t(1));
        QCOMPARE(journals[0].manualNotes, QStringLiteral("kept across runs"));
        QCOMPARE(readRecords<WorkSession>(s.dataFile(QStringLiteral("sessions.json"))).size(), std::size_t(1));
        QCOMPARE(readRecords<CommitRecord>(s.dataFile(QStringLiteral("commits.json"))).size(), std::size_t(3));
    }

    void secondInstanceIsRefused()
    {
        Setup s;
        auto first = s.start();
        QVERIFY(first->waitForStarted());
        QVERIFY(s.waitForFirstScan());
        const QHash<QString, QByteArray> before = folderContent(s.dataDir());

        auto second = s.start();
        QVERIFY(second->waitForFinished(60000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QVERIFY(second->exitCode() != 0);
        QCOMPARE(second->readAllStandardError().trimmed(), QByteArray("Tarnwick is already running"));
        const QHash<QString, QByteArray> after = folderContent(s.dataDir());
        QCOMPARE(after.size(), before.size());
        QVERIFY(after == before);

        QVERIFY(terminate(*first));
        QCOMPARE(first->exitCode(), 0);
    }

    // The data folder goes while the program runs (moved aside, and a second instance starts on
    // a new folder under its name; or deleted). The program saves nothing more under that path,
    // whatever it holds now, and says so while it runs and in its exit status.
    void aLostDataFolderIsNeverWrittenAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("moved aside and replaced by a second instance's") << "moved";
        QTest::newRow("deleted") << "deleted";
        QTest::newRow("its lock file removed, a second instance on it") << "unlocked";
    }

    void aLostDataFolderIsNeverWrittenAgain()
    {
        QFETCH(QString, how);
        const bool replaced = how != QLatin1String("deleted");
        Setup s;
        auto first = s.start();
        QVERIFY(first->waitForStarted());
        QVERIFY(s.waitForFirstScan());
        const QByteArray socket = QFile::encodeName(s.dataFile(QStringLiteral("tarnwick-agent.sock")));
        const auto answers = [&socket] {
            const int fd = UnixSocket::connectTo(socket.toStdString());
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        };
        QVERIFY(answers());
        if (how == QLatin1String("moved"))
            QVERIFY(QDir().rename(s.dataDir(), s.dataDir() + QStringLiteral(".old")));
        else if (how == QLatin1String("deleted"))
            QVERIFY(QDir(s.dataDir()).removeRecursively());
        else
            QVERIFY(QFile::remove(s.dataFile(QLatin1String(InstanceLock::fileName))));

        // Said without waiting for the next save, and with the agent socket that went with it.
        QString told;
        const bool said = QTest::qWaitFor(
            [&] {
                told += QString::fromUtf8(first->readAllStandardError());
                return told.contains(QStringLiteral("was moved, replaced or deleted while Tarnwick ran"));
            },
            60000);
        QVERIFY2(said, qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("the data folder ") + s.dataDir()), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("agents no longer reach it through a socket in that folder")),
                 qPrintable(told));

        if (how == QLatin1String("unlocked")) {
            // The first no longer serves agents from memory beside whoever takes the folder.
            QVERIFY2(QTest::qWaitFor([&] { return !answers(); }, 30000), "the agent socket still answers");
        }
        if (replaced) {
            // The second instance takes the new folder and keeps a commit the first never saw.
            QDir().mkpath(s.dataDir());
            AppConfig config;
            config.scanFolders = {s.scanFolder()};
            QVERIFY(ConfigService(s.dataFile(QStringLiteral("config.json"))).save(config));
            const QString newSha =
                s.alpha.commitFile(QStringLiteral("a.txt"), "3\n", QStringLiteral("Third"), recentToday());
            auto second = s.start();
            QVERIFY(second->waitForStarted());
            // Waited for by the commit itself: where the first instance's files stay, they show the
            // first scan done before the second has read anything.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const auto commits = readRecords<CommitRecord>(s.dataFile(QStringLiteral("commits.json")));
                    return std::any_of(commits.cbegin(), commits.cend(),
                                       [&](const CommitRecord& c) { return c.sha == newSha; });
                },
                120000));
            QVERIFY(waitUntilQuiet(s.dataDir()));
            if (how == QLatin1String("unlocked"))
                QVERIFY2(QTest::qWaitFor(answers, 30000), "the second instance does not serve agents");
            QVERIFY(terminate(*second));
            QCOMPARE(second->exitCode(), 0);
        }
        const auto kept = folderState(s.dataDir());

        QVERIFY(terminate(*first));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 3);
        told += QString::fromUtf8(first->readAllStandardError());
        QVERIFY2(told.contains(QStringLiteral("tarnwick: the last save failed.")), qPrintable(told));
        if (replaced)
            QVERIFY(folderState(s.dataDir()) == kept);
        else
            QVERIFY(!QFileInfo::exists(s.dataDir()));
    }

    void corruptStoreFileIsQuarantinedAndTheRunGoesOn()
    {
        Setup s;
        const QByteArray garbage = "[{\"not\": a commit";
        {
            QFile commits(s.dataFile(QStringLiteral("commits.json")));
            QVERIFY(commits.open(QIODevice::WriteOnly | QIODevice::Truncate));
            commits.write(garbage);
        }
        auto tarnwick = s.start();
        QVERIFY(tarnwick->waitForStarted());
        QVERIFY(s.waitForFirstScan());

        const QStringList quarantined =
            QDir(s.dataDir()).entryList({QStringLiteral("commits.json.corrupt-*")}, QDir::Files);
        QCOMPARE(quarantined.size(), 1);
        QCOMPARE(contentOf(s.dataFile(quarantined[0])), garbage);
        QCOMPARE(readRecords<CommitRecord>(s.dataFile(QStringLiteral("commits.json"))).size(), std::size_t(3));

        QVERIFY(terminate(*tarnwick));
        QCOMPARE(tarnwick->exitCode(), 0);
        // Headless, the user learns it on standard error: which file, and where the copy is.
        const QString told = QString::fromUtf8(tarnwick->readAllStandardError());
        QVERIFY2(told.contains(QStringLiteral("tarnwick: commits.json could not be read and was set aside as ") +
                               s.dataFile(quarantined[0])),
                 qPrintable(told));
    }

    // A final save that fails (a folder stands where health.json was) is said on standard error
    // and in the exit status: what changed since is lost.
    void aFailedLastSaveEndsWithAFailureStatus()
    {
        Setup s;
        auto tarnwick = s.start();
        QVERIFY(tarnwick->waitForStarted());
        QVERIFY(s.waitForFirstScan());
        const QString health = s.dataFile(QStringLiteral("health.json"));
        QVERIFY(!QFile::exists(health) || QFile::remove(health));
        QVERIFY(QDir().mkpath(health + QStringLiteral("/occupied")));

        QVERIFY(terminate(*tarnwick));
        QCOMPARE(tarnwick->exitStatus(), QProcess::NormalExit);
        QCOMPARE(tarnwick->exitCode(), 3);
        const QString told = QString::fromUtf8(tarnwick->readAllStandardError());
        QVERIFY2(told.contains(QStringLiteral("tarnwick: the last save failed. Tarnwick cannot save its data: writing "
                                              "health.json in ") +
                               s.dataDir() + QStringLiteral(" failed (")),
                 qPrintable(told));
    }

    // The configuration's troubles are said as the store's are: a file set aside names its copy,
    // a save that fails is said when it happens and in the exit status. As root no permission bit
    // stops a write, so a folder or a link loop stands in the file's place.
    void configurationProblemsAreSaidAsTheStoresAre_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("told");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("unknown value") << "neon"
                                       << "config.json held settings with values Tarnwick cannot use, so each runs on "
                                          "its default: theme: unknown value \"neon\"; agent.permissionLevel: no "
                                          "permission level -1. "
                                       << 0;
        QTest::newRow("wrong type") << "text"
                                    << "config.json could not be read and was set aside as " << 0;
        QTest::newRow("folder in its place") << "folder"
                                             << "Tarnwick cannot save its data: writing config.json in " << 3;
        QTest::newRow("link loop in its place") << "loop"
                                                << "Tarnwick cannot save its data: writing config.json in " << 3;
    }

    void configurationProblemsAreSaidAsTheStoresAre()
    {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        QFETCH(int, exitCode);
        Setup s;
        const QString config = s.dataFile(QStringLiteral("config.json"));
        QVERIFY(QFile::remove(config));
        const auto put = [&config](const QByteArray& bytes) {
            QFile file(config);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        if (kind == QLatin1String("neon"))
            QVERIFY(put(R"({"didOnboard": true, "theme": "neon", "agent": {"permissionLevel": -1}})"));
        else if (kind == QLatin1String("text"))
            QVERIFY(put(R"({"didOnboard": true, "scanIntervalMinutes": "10"})"));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(config + QStringLiteral("/occupied")));
        else
            QCOMPARE(::symlink("config.json", QFile::encodeName(config).constData()), 0);

        auto tarnwick = s.start();
        QVERIFY(tarnwick->waitForStarted());
        QString errors;
        const QString line = QStringLiteral("tarnwick: ") + told;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         errors += QString::fromUtf8(tarnwick->readAllStandardError());
                         return errors.contains(line);
                     },
                     60000),
                 qPrintable(errors));
        const QStringList aside = QDir(s.dataDir()).entryList({QStringLiteral("config.json.corrupt-*")}, QDir::Files);
        if (kind == QLatin1String("neon")) {
            // A value out of range costs that setting alone: the file is read, not set aside.
            QVERIFY2(aside.isEmpty(), qPrintable(aside.join(QLatin1Char(' '))));
        } else if (exitCode == 0) {
            QCOMPARE(aside.size(), 1);
            QVERIFY2(errors.contains(line + s.dataFile(aside.front())), qPrintable(errors));
        } else {
            QVERIFY2(errors.contains(line + s.dataDir() + QStringLiteral(" failed (")), qPrintable(errors));
        }

        QVERIFY(terminate(*tarnwick));
        QCOMPARE(tarnwick->exitStatus(), QProcess::NormalExit);
        QCOMPARE(tarnwick->exitCode(), exitCode);
        errors += QString::fromUtf8(tarnwick->readAllStandardError());
        if (exitCode != 0)
            QVERIFY2(errors.contains(QStringLiteral("tarnwick: the last save failed. ") + told), qPrintable(errors));
    }
};

TARNWICK_TEST(TarnwickProcessTest)

// The same program's termination in time whatever holds it, and its sync at start-up: a class of
// its own, run beside the one above.
class TarnwickTerminationProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A configuration file far beyond any real size (1 GiB, sparse) is set aside unread, so the
    // start goes on at once on the defaults and a termination right after ends in time, cleanly.
    void hugeConfigurationIsSetAsideAndTerminationStaysInTime()
    {
        Setup s;
        const QString config = s.dataFile(QStringLiteral("config.json"));
        QCOMPARE(::truncate(QFile::encodeName(config).constData(), qint64(1) << 30), 0);
        auto tarnwick = s.start();
        QVERIFY(tarnwick->waitForStarted());
        QStringList aside;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         aside = QDir(s.dataDir()).entryList({QStringLiteral("config.json.corrupt-*")}, QDir::Files);
                         return !aside.isEmpty();
                     },
                     30000),
                 "the configuration was not set aside");
        QCOMPARE(QFileInfo(s.dataFile(aside.front())).size(), qint64(1) << 30);

        QElapsedTimer timer;
        timer.start();
        tarnwick->terminate();
        QVERIFY2(tarnwick->waitForFinished(shutdownBoundMs), "no exit within the shutdown bound");
        QVERIFY(timer.elapsed() < shutdownBoundMs);
        QCOMPARE(tarnwick->exitStatus(), QProcess::NormalExit);
        QCOMPARE(tarnwick->exitCode(), 0);
    }

    // The sync of start-up waits on a GitHub that never answers: termination breaks it off, and
    // the account it was checking is not stored as failed.
    void terminationEndsASyncWaitingOnASilentServerInTime()
    {
        Setup s;
        addSyncingAccount(s);
        SilentServer github;
        auto tarnwick = startAgainst(s, github.baseUrl());
        QVERIFY(tarnwick->waitForStarted());
        QVERIFY(QTest::qWaitFor([&github] { return github.connections() > 0; }, 120000));
        QVERIFY(waitUntilQuiet(s.dataDir()));

        terminateInTime(s, *tarnwick);
        if (QTest::currentTestFailed())
            return;
        const auto accounts = readRecords<GitHubAccount>(s.dataFile(QStringLiteral("accounts.json")));
        QCOMPARE(accounts.size(), std::size_t(1));
        QVERIFY(accounts[0].status != GitHubAccount::Status::error);
        QVERIFY(!accounts[0].lastSyncAt);
    }

    // Repositories whose HEAD, config or index is a named pipe hold every git call on them, and a
    // GitHub that keeps offering slow pages holds the sync: termination ends both in time and
    // leaves no git process behind.
    void terminationEndsStuckGitAndEndlessPagesInTime()
    {
        Setup s;
        QStringList pipeRepos;
        for (const QString& file : {QStringLiteral("HEAD"), QStringLiteral("config"), QStringLiteral("index")}) {
            const GitRepo repo = s.fx.init(QStringLiteral("code/pipe-") + file.toLower());
            repo.commitFile(QStringLiteral("p.txt"), "p\n", QStringLiteral("P"), recentToday());
            const QString path = repo.path() + QStringLiteral("/.git/") + file;
            QVERIFY(QFile::remove(path));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            pipeRepos.append(QFileInfo(repo.path()).canonicalFilePath());
        }
        addSyncingAccount(s);
        FakeHttpServer github;
        github.on("GET", "/user", FakeHttpServer::Reply(200, "{\"login\":\"octo\"}"));
        const QByteArray base = github.baseUrl().toUtf8();
        github.on("GET", "/user/repos", [base](const FakeHttpServer::Request& request) {
            const int page = request.query.startsWith("page=") ? request.query.mid(5).toInt() : 1;
            FakeHttpServer::Reply reply(
                200, "[]",
                {{"Link", "<" + base + "/user/repos?page=" + QByteArray::number(page + 1) + ">; rel=\"next\""}});
            reply.delayMs = 300;
            return reply;
        });
        const auto pages = [&github] {
            int n = 0;
            for (const auto& request : github.requests())
                n += request.path == "/user/repos" ? 1 : 0;
            return n;
        };

        auto tarnwick = startAgainst(s, github.baseUrl());
        QVERIFY(tarnwick->waitForStarted());
        // Whichever holds the program first: git stuck on a pipe, or the pages.
        QVERIFY(QTest::qWaitFor([&] { return processesWorkingIn(pipeRepos) > 0 || pages() >= 2; }, 120000));

        terminateInTime(s, *tarnwick);
        if (QTest::currentTestFailed())
            return;
        // Once the server holds no connection, every request the program sent has been logged;
        // with no process of it left, none can follow.
        QVERIFY(QTest::qWaitFor([&github] { return github.connectionsOpen() == 0; }, 30000));
        const int pagesAtExit = pages();
        QCOMPARE(processesWorkingIn(pipeRepos), 0);
        QCOMPARE(github.connectionsOpen(), 0);
        QCOMPARE(pages(), pagesAtExit);
    }

    // Start-up with a `gh` account and syncOnStart set, against a fake GitHub API, must bring
    // accounts, remote repositories, mappings and sync states to the files.
    void syncOnStartReachesTheFiles()
    {
        Setup s;
        s.beta.clone.git({"remote", "set-url", "origin", "https://github.com/octo/beta.git"});
        addSyncingAccount(s);

        FakeHttpServer github;
        github.on("GET", "/user", FakeHttpServer::Reply(200, "{\"login\":\"octo\"}"));
        github.on("GET", "/user/repos",
                  FakeHttpServer::Reply(200, "[{\"name\":\"beta\",\"full_name\":\"octo/beta\",\"owner\":{\"login\":"
                                             "\"octo\"}},{\"name\":\"web\",\"full_name\":\"octo/web\",\"owner\":"
                                             "{\"login\":\"octo\"}}]"));
        github.on("GET", "/repos/octo/beta/branches",
                  FakeHttpServer::Reply(200, "[{\"name\":\"main\",\"commit\":{\"sha\":\"" +
                                                 s.beta.origin.git({"rev-parse", "main"}).trimmed().toUtf8() +
                                                 "\"}}]"));

        QProcessEnvironment environment = s.environment();
        environment.insert(QStringLiteral("TARNWICK_GITHUB_API_URL"), github.baseUrl());
        environment.insert(QStringLiteral("GITHUB_TOKEN"), QStringLiteral("gho_endToEndToken"));
        environment.remove(QStringLiteral("GH_TOKEN"));
        QProcess tarnwick;
        tarnwick.setProcessEnvironment(environment);
        tarnwick.start(QStringLiteral(TARNWICK_BINARY), QStringList{});
        QVERIFY(tarnwick.waitForStarted());

        QVERIFY(QTest::qWaitFor(
            [&s] { return readRecords<SyncState>(s.dataFile(QStringLiteral("sync_states.json"))).size() == 3; },
            120000));
        QVERIFY(waitUntilQuiet(s.dataDir()));

        for (const auto& request : github.requests())
            QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer gho_endToEndToken"));
        const auto accounts = readRecords<GitHubAccount>(s.dataFile(QStringLiteral("accounts.json")));
        QCOMPARE(accounts.size(), std::size_t(1));
        QCOMPARE(accounts[0].username, QStringLiteral("octo"));
        QCOMPARE(accounts[0].status, GitHubAccount::Status::connected);
        QVERIFY(accounts[0].lastSyncAt);
        const AppConfig saved = ConfigService(s.dataFile(QStringLiteral("config.json"))).load();
        QCOMPARE(saved.accounts.size(), std::size_t(1));
        QCOMPARE(saved.accounts[0].status, GitHubAccount::Status::connected);
        QCOMPARE(saved.accounts[0].lastSyncAt, accounts[0].lastSyncAt);

        QCOMPARE(readRecords<RemoteRepository>(s.dataFile(QStringLiteral("remote_repos.json"))).size(), std::size_t(2));
        QStringList mappings;
        for (const RepositoryMapping& m : readRecords<RepositoryMapping>(s.dataFile(QStringLiteral("mappings.json"))))
            mappings.append(m.localRepoID.value_or(QStringLiteral("-")) + QLatin1Char('>') +
                            m.remoteRepoID.value_or(QStringLiteral("-")));
        mappings.sort();
        QStringList expected = {s.alpha.path() + QStringLiteral(">-"),
                                s.beta.clone.path() + QStringLiteral(">A1:octo/beta"),
                                s.gamma.path() + QStringLiteral(">-"), QStringLiteral("->A1:octo/web")};
        expected.sort();
        QCOMPARE(mappings, expected);
        for (const SyncState& state : readRecords<SyncState>(s.dataFile(QStringLiteral("sync_states.json")))) {
            const SyncState::Status status =
                state.repoID == s.beta.clone.path() ? SyncState::Status::needsPush : SyncState::Status::localOnly;
            QCOMPARE(state.status, status);
        }

        QVERIFY(terminate(tarnwick));
        QCOMPARE(tarnwick.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tarnwick.exitCode(), 0);
        QCOMPARE(readRecords<GitHubAccount>(s.dataFile(QStringLiteral("accounts.json"))).size(), std::size_t(1));
    }
};

TARNWICK_TEST(TarnwickTerminationProcessTest)
#include "TarnwickProcessTest.moc"
