#include "AgentLine.h"
#include "DataFolderFiles.h"
#include "GitFixture.h"
#include "HostileRepos.h"
#include "Models/AppConfig.h"
#include "Models/CommitRecord.h"
#include "Models/RepoSnapshot.h"
#include "OwnThreads.h"
#include "Services/ConfigService.h"
#include "ShutdownBound.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <nlohmann/json.hpp>

// The real `tarnwick` program ended by the signals a desktop sends, writing into a pipe whose
// reader is gone, and started with its standard descriptors closed.
namespace {

using DataFolderFiles::readRecords;

// Today, a minute ago, but never yesterday.
QDateTime minuteAgoToday()
{
    const QDateTime midnight = QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC();
    return std::max(QDateTime::currentDateTimeUtc().addSecs(-60), midnight.addSecs(1));
}

// Two repositories below one scan folder, with the agent switched on and its socket in the data
// folder.
struct Program {
    GitFixture fx;
    QTemporaryDir xdg;
    GitRepo alpha;
    GitRepo held;

    QString dataDir() const { return xdg.path() + QStringLiteral("/Tarnwick"); }
    QString dataFile(const QString& name) const { return dataDir() + QLatin1Char('/') + name; }
    QString socket() const { return dataFile(QStringLiteral("tarnwick-agent.sock")); }

    Program()
    {
        alpha = fx.init(QStringLiteral("code/alpha"));
        alpha.commitFile(QStringLiteral("a.txt"), "1\n", QStringLiteral("First"), minuteAgoToday());
        held = fx.init(QStringLiteral("code/held"));
        held.commitFile(QStringLiteral("h.txt"), "h\n", QStringLiteral("Held"), minuteAgoToday());
        QDir().mkpath(dataDir());
        // Private, as the program makes it: nothing for it to narrow and say.
        QFile::setPermissions(dataDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        AppConfig config;
        config.scanFolders = {fx.path(QStringLiteral("code"))};
        config.sync.syncOnStart = false;
        ConfigService(dataFile(QStringLiteral("config.json"))).save(config);
    }

    QProcessEnvironment environment(bool window) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), fx.home());
        env.insert(QStringLiteral("XDG_DATA_HOME"), xdg.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (window) {
            // A display is named, so the program opens its window; Qt draws it off screen.
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":tarnwick-offscreen"));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.remove(QStringLiteral("DISPLAY"));
        }
        return env;
    }

    std::unique_ptr<QProcess> start(bool window = false) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment(window));
        // As from a terminal or a session, also when the tests themselves run under nohup.
        process->setChildProcessModifier([] { ::signal(SIGHUP, SIG_DFL); });
        process->start(QStringLiteral(TARNWICK_BINARY), QStringList{});
        return process;
    }

    // The first scan is on disk and the agent is served.
    bool waitForFirstScan() const
    {
        return QTest::qWaitFor(
            [this] {
                return readRecords<RepoSnapshot>(dataFile(QStringLiteral("repos.json"))).size() == 2 &&
                       AgentLine::connects(socket());
            },
            120000);
    }

    QString repoIdOf(const GitRepo& repo) const
    {
        for (const RepoConfig& entry : ConfigService(dataFile(QStringLiteral("config.json"))).load().repositories)
            if (QFileInfo(entry.localPath).canonicalFilePath() == QFileInfo(repo.path()).canonicalFilePath())
                return entry.id;
        return {};
    }

    nlohmann::json call(const QString& tool, const nlohmann::json& args = nlohmann::json::object()) const
    {
        const nlohmann::json request = {{"tool", tool.toStdString()}, {"args", args}};
        return nlohmann::json::parse(
            AgentLine::ask(socket(), QByteArray::fromStdString(request.dump() + "\n")).toStdString(), nullptr, false);
    }

    // The snapshot the running program holds of `repo`, as an agent reads it.
    std::string servedLastSha(const GitRepo& repo) const
    {
        const nlohmann::json reply =
            call(QStringLiteral("get_repository_status"), {{"repoId", repoIdOf(repo).toStdString()}});
        if (!reply.is_object() || !reply.value("ok", false))
            return {};
        const nlohmann::json result = reply["result"].is_string()
                                          ? nlohmann::json::parse(reply["result"].get<std::string>(), nullptr, false)
                                          : reply["result"];
        return result.is_object() && result.contains("snapshot") ? result["snapshot"].value("lastCommitSha", "") : "";
    }
};

// Processes whose working folder is `folder`.
int processesIn(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (numeric && QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/cwd")).symLinkTarget() == canonical)
            ++count;
    }
    return count;
}

// What descriptor `fd` of process `pid` names.
QString descriptorTarget(qint64 pid, int fd)
{
    return QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)).symLinkTarget();
}

// The descriptor numbers of `pid` that name `path`.
QList<int> descriptorsOn(qint64 pid, const QString& path)
{
    QList<int> found;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // Links to files are listed as files, to sockets and pipes as system entries.
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == path)
            found.append(fd.toInt());
    return found;
}

// A figure of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when unreadable.
qint64 statusKb(qint64 pid, const char* key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').front().toLongLong();
    return -1;
}

// Starts the peak of the process's resident memory (VmHWM) again from what it holds now.
bool resetPeakMemory(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Ends the program with SIGTERM: in time, cleanly, the socket gone.
void endWithTerm(const Program& p, QProcess& tarnwick)
{
    tarnwick.terminate();
    QVERIFY2(tarnwick.waitForFinished(shutdownBoundMs), "no exit within the shutdown bound");
    QCOMPARE(tarnwick.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tarnwick.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(p.socket()));
}

// Commits big.txt in alpha a minute ago with `message` read from a file, as git takes a message
// too long for its command line; answers that file.
QString commitWithMessageFile(Program& p, const QByteArray& message)
{
    QFile file(p.fx.path(QStringLiteral("message.txt")));
    [&] {
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(message), message.size());
    }();
    file.close();
    p.alpha.write(QStringLiteral("big.txt"), "big\n");
    p.alpha.git({QStringLiteral("add"), QStringLiteral("big.txt")});
    p.alpha.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-F"), file.fileName()},
                minuteAgoToday());
    return file.fileName();
}

} // namespace

class ProgramSignalsProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyEndingSignalSavesAnswersAndLeavesNoSocket_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("window");
        QTest::newRow("SIGTERM, headless") << int(SIGTERM) << false;
        QTest::newRow("SIGINT, headless") << int(SIGINT) << false;
        QTest::newRow("SIGHUP, headless") << int(SIGHUP) << false;
        QTest::newRow("SIGHUP, in the window") << int(SIGHUP) << true;
        QTest::newRow("SIGTERM, in the window") << int(SIGTERM) << true;
    }

    // The signal comes while an agent's rescan waits on a repository whose git never answers:
    // the rescan is told, what the rescan read of the other repository is saved, the socket goes
    // and the program ends well within its bound.
    void everyEndingSignalSavesAnswersAndLeavesNoSocket()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, window);
        Program p;
        auto tarnwick = p.start(window);
        QVERIFY(tarnwick->waitForStarted());
        QVERIFY2(p.waitForFirstScan(), tarnwick->readAllStandardError().constData());

        HostileRepos::includeFifo(p.held);
        const QString after =
            p.alpha.commitFile(QStringLiteral("a.txt"), "2\n", QStringLiteral("After"), minuteAgoToday());
        QVERIFY(QFile::remove(p.dataFile(QStringLiteral("health.json"))));
        QFuture<nlohmann::json> rescan = OwnThreads::run([&p] { return p.call(QStringLiteral("rescan_now")); });
        // The rescan holds the new commit in memory, and waits on the repository that never answers.
        QVERIFY2(QTest::qWaitFor([&] { return p.servedLastSha(p.alpha) == after.toStdString(); }, 60000),
                 "the rescan never read the new commit");
        QVERIFY2(QTest::qWaitFor([&] { return processesIn(p.held.path()) > 0; }, 60000),
                 "no git waits in the held repository");
        QVERIFY(!rescan.isFinished());

        QCOMPARE(::kill(pid_t(tarnwick->processId()), signalNumber), 0);
        QVERIFY2(tarnwick->waitForFinished(shutdownBoundMs), "no exit within the shutdown bound");
        QCOMPARE(tarnwick->exitStatus(), QProcess::NormalExit);
        QCOMPARE(tarnwick->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(p.socket()));

        QVERIFY(QTest::qWaitFor([&] { return rescan.isFinished(); }, 10000));
        const nlohmann::json answer = rescan.result();
        QVERIFY2(answer.is_object(), "the waiting rescan got no answer");
        QCOMPARE(answer.value("ok", true), false);
        QVERIFY2(QString::fromStdString(answer["error"].value("message", ""))
                     .startsWith(QStringLiteral("Tarnwick is shutting down")),
                 answer.dump().c_str());

        QVERIFY(QFile::exists(p.dataFile(QStringLiteral("health.json"))));
        bool saved = false;
        for (const CommitRecord& commit : readRecords<CommitRecord>(p.dataFile(QStringLiteral("commits.json"))))
            saved = saved || commit.sha == after;
        QVERIFY2(saved, "the rescan's new commit was not saved");
        QCOMPARE(processesIn(p.held.path()), 0);
    }

    // `tarnwick 2>&1 | head -n 1`: the reader goes after the first line; the lines written after
    // are lost, and the program goes on serving and ends as asked.
    void aLogWithoutReaderEndsNothing()
    {
        Program p;
        // Standard output and error into one pipe whose reader the test is, as `head` would be.
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        QProcess tarnwick;
        tarnwick.setProcessEnvironment(p.environment(false));
        tarnwick.setChildProcessModifier([ends] {
            ::dup2(ends[1], STDOUT_FILENO);
            ::dup2(ends[1], STDERR_FILENO);
        });
        tarnwick.start(QStringLiteral(TARNWICK_BINARY), QStringList{});
        ::close(ends[1]);
        QVERIFY(tarnwick.waitForStarted());
        QByteArray first;
        char byte = 0;
        while (!first.endsWith('\n')) {
            pollfd ready{ends[0], POLLIN, 0};
            QVERIFY2(::poll(&ready, 1, 60000) == 1 && ::read(ends[0], &byte, 1) == 1, first.constData());
            first.append(byte);
        }
        ::close(ends[0]);
        QVERIFY2(first.startsWith("Tarnwick is running headless"), first.constData());
        QVERIFY(p.waitForFirstScan());

        // A save that fails is said on standard error, into the pipe nobody reads; the caller is
        // still answered.
        const QString health = p.dataFile(QStringLiteral("health.json"));
        QVERIFY(QFile::remove(health));
        QVERIFY(QDir().mkpath(health + QStringLiteral("/occupied")));
        const nlohmann::json rescan = p.call(QStringLiteral("rescan_now"));
        QVERIFY2(rescan.is_object() && rescan.value("ok", true) == false, rescan.dump().c_str());
        QVERIFY2(QString::fromStdString(rescan["error"].value("message", "")).contains(QStringLiteral("health.json")),
                 rescan.dump().c_str());
        QCOMPARE(tarnwick.state(), QProcess::Running);

        QVERIFY(QDir(health).removeRecursively());
        endWithTerm(p, tarnwick);
        QVERIFY(QFile::exists(p.dataFile(QStringLiteral("health.json"))));
    }

    void closedStandardDescriptorsAreNotReused_data()
    {
        QTest::addColumn<QList<int>>("closed");
        QTest::newRow("standard input") << QList<int>{0};
        QTest::newRow("standard output") << QList<int>{1};
        QTest::newRow("standard error") << QList<int>{2};
        QTest::newRow("all three") << QList<int>{0, 1, 2};
    }

    // Started with standard descriptors closed (`>&-`), the program puts /dev/null in their place
    // before it opens anything: the lock file and the store's files never get 0, 1 or 2.
    void closedStandardDescriptorsAreNotReused()
    {
        QFETCH(QList<int>, closed);
        Program p;
        QProcess tarnwick;
        tarnwick.setProcessEnvironment(p.environment(false));
        tarnwick.setChildProcessModifier([closed] {
            for (const int fd : closed)
                ::close(fd);
        });
        tarnwick.start(QStringLiteral(TARNWICK_BINARY), QStringList{});
        QVERIFY(tarnwick.waitForStarted());
        QVERIFY(p.waitForFirstScan());

        const qint64 pid = tarnwick.processId();
        for (const int fd : closed)
            QCOMPARE(descriptorTarget(pid, fd), QStringLiteral("/dev/null"));
        const QList<int> lock =
            descriptorsOn(pid, QFileInfo(p.dataFile(QStringLiteral("tarnwick.lock"))).canonicalFilePath());
        QCOMPARE(lock.size(), 1);
        QVERIFY2(lock.front() > 2, QByteArray::number(lock.front()).constData());

        endWithTerm(p, tarnwick);
        // The lock file holds the process id alone: no line meant for a standard stream went there.
        QCOMPARE(DataFolderFiles::contentOf(p.dataFile(QStringLiteral("tarnwick.lock"))),
                 QByteArray::number(pid) + '\n');
    }
};

TARNWICK_TEST(ProgramSignalsProcessTest)

// The same program given input beyond any real size, and an environment without HOME.
class ProgramInputsProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A commit message of megabytes without a blank line is all subject to git: it is read, stored
    // and served cut to its limit, the cut marked.
    void anEnormousCommitMessageIsKeptCut()
    {
        Program p;
        const QByteArray message = "Enormous " + QByteArray(3 * 1024 * 1024, 'x');
        commitWithMessageFile(p, message);
        const QString sha = p.alpha.head();
        const QString cut = QString::fromLatin1(message.left(CommitRecord::textLimit - 3)) + QStringLiteral("\u2026");

        auto tarnwick = p.start();
        QVERIFY(tarnwick->waitForStarted());
        QVERIFY(p.waitForFirstScan());

        for (const QString& name : {QStringLiteral("commits.json"), QStringLiteral("repos.json")}) {
            const QByteArray stored = DataFolderFiles::contentOf(p.dataFile(name));
            QVERIFY2(stored.size() < 64 * 1024,
                     qPrintable(name + QStringLiteral(": ") + QString::number(stored.size())));
            QVERIFY2(stored.contains(cut.toUtf8()), qPrintable(name));
        }
        bool stored = false;
        for (const CommitRecord& commit : readRecords<CommitRecord>(p.dataFile(QStringLiteral("commits.json"))))
            if (commit.sha == sha) {
                QCOMPARE(commit.message, cut);
                QCOMPARE(commit.message.toUtf8().size(), CommitRecord::textLimit);
                stored = true;
            }
        QVERIFY(stored);

        const nlohmann::json request = {{"tool", "get_repository_status"},
                                        {"args", {{"repoId", p.repoIdOf(p.alpha).toStdString()}}}};
        const QByteArray served = AgentLine::ask(p.socket(), QByteArray::fromStdString(request.dump() + "\n"));
        QVERIFY2(!served.isEmpty() && served.size() < 64 * 1024, QByteArray::number(served.size()).constData());
        const nlohmann::json reply = nlohmann::json::parse(served.toStdString(), nullptr, false);
        QVERIFY2(reply.value("ok", false), served.left(300).constData());
        const nlohmann::json result = reply["result"].is_string()
                                          ? nlohmann::json::parse(reply["result"].get<std::string>(), nullptr, false)
                                          : reply["result"];
        QCOMPARE(QString::fromStdString(result["snapshot"].value("lastCommitMessage", "")), cut);

        endWithTerm(p, *tarnwick);
    }

    void aRemoteURLPastItsBoundIsRefusedAndTheScanGoesOn_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("a remote helper named twenty thousand times") << QByteArray("a::").repeated(20000) + "x";
        QTest::newRow("900 KB") << "https://example.invalid/" + QByteArray(900 * 1024, 'u');
    }

    // A remote URL past the bound is neither read nor kept: the first scan comes through, the
    // repository keeps its other figures with the reason, and nothing serves the URL.
    void aRemoteURLPastItsBoundIsRefusedAndTheScanGoesOn()
    {
        QFETCH(QByteArray, url);
        Program p;
        QFile config(p.alpha.filePath(QStringLiteral(".git/config")));
        QVERIFY(config.open(QIODevice::Append));
        config.write("[remote \"origin\"]\n\turl = " + url + "\n");
        config.close();

        auto tarnwick = p.start();
        QVERIFY(tarnwick->waitForStarted());
        QVERIFY(p.waitForFirstScan());
        QCOMPARE(tarnwick->state(), QProcess::Running);

        const QByteArray stored = DataFolderFiles::contentOf(p.dataFile(QStringLiteral("repos.json")));
        QVERIFY2(stored.size() < 64 * 1024, QByteArray::number(stored.size()).constData());
        const QString alphaID = QFileInfo(p.alpha.path()).canonicalFilePath();
        bool found = false;
        for (const RepoSnapshot& s : readRecords<RepoSnapshot>(p.dataFile(QStringLiteral("repos.json"))))
            if (s.repoID == alphaID) {
                found = true;
                QCOMPARE(s.remoteURL, std::optional<QString>());
                QCOMPARE(s.error,
                         std::optional(QStringLiteral("remote.origin.url not read: it is longer than 4096 bytes")));
                QCOMPARE(s.branch, QStringLiteral("main"));
                QCOMPARE(s.lastCommitSha, std::optional(p.alpha.head()));
            }
        QVERIFY(found);

        const QByteArray served = AgentLine::ask(
            p.socket(),
            QByteArray::fromStdString(nlohmann::json({{"tool", "get_repository_status"},
                                                      {"args", {{"repoId", p.repoIdOf(p.alpha).toStdString()}}}})
                                          .dump() +
                                      "\n"));
        QVERIFY2(!served.isEmpty() && served.size() < 64 * 1024, QByteArray::number(served.size()).constData());
        QVERIFY2(!served.contains(url.left(200)), served.left(300).constData());
        endWithTerm(p, *tarnwick);
    }

    // An agent's commit listing reads a subject of any size cut as it comes: the reply holds the
    // cut subject, the program's peak memory barely moves, and it goes on serving.
    void aCommitListingOfAnEnormousSubjectStaysBounded()
    {
        Program p;
        AppConfig config = ConfigService(p.dataFile(QStringLiteral("config.json"))).load();
        config.agent.allowedRoots = {p.fx.path(QStringLiteral("code"))};
        ConfigService(p.dataFile(QStringLiteral("config.json"))).save(config);
        const qsizetype subjectBytes = 64 * 1024 * 1024;
        const QByteArray message = "Enormous " + QByteArray(subjectBytes, 'x');
        const QString messageFile = commitWithMessageFile(p, message);
        QVERIFY(QFile::remove(messageFile));

        auto tarnwick = p.start();
        QVERIFY(tarnwick->waitForStarted());
        QVERIFY(p.waitForFirstScan());
        const qint64 pid = tarnwick->processId();
        // The peak from here on: what the call itself costs.
        QVERIFY(resetPeakMemory(pid));
        const qint64 before = statusKb(pid, "VmRSS");

        const nlohmann::json reply =
            p.call(QStringLiteral("read_git_commits"), {{"path", p.alpha.path().toStdString()}, {"limit", 1}});
        const qint64 grown = statusKb(pid, "VmHWM") - before;
        QVERIFY2(reply.is_object() && reply.value("ok", false), reply.dump().substr(0, 300).c_str());
        const nlohmann::json result = reply["result"].is_string()
                                          ? nlohmann::json::parse(reply["result"].get<std::string>(), nullptr, false)
                                          : reply["result"];
        const QString cut = QString::fromLatin1(message.left(CommitRecord::textLimit - 3)) + QStringLiteral("\u2026");
        QCOMPARE(QString::fromStdString(result["commits"][0].value("message", "")), cut);
        // Read whole, the subject alone would cost its size twice over (bytes, then UTF-16).
        QVERIFY2(grown < subjectBytes / 1024 / 2, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grown)));
        QCOMPARE(tarnwick->state(), QProcess::Running);
        QVERIFY(!p.servedLastSha(p.alpha).empty());
        endWithTerm(p, *tarnwick);
    }

    // Without HOME the home folder is the password database's, for the reports as for the data;
    // a second instance is refused in one whole line.
    void withoutHomeTheAccountsHomeFolderIsUsed()
    {
        Program p;
        const passwd* account = ::getpwuid(::getuid());
        QVERIFY(account && account->pw_dir && *account->pw_dir);
        const QString reports =
            QDir::cleanPath(QFile::decodeName(account->pw_dir) + QStringLiteral("/Documents/OrvelTarnwick/Reports"));
        QTemporaryDir config;
        QProcessEnvironment env = p.environment(false);
        env.remove(QStringLiteral("HOME"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

        QProcess tarnwick;
        tarnwick.setProcessEnvironment(env);
        tarnwick.start(QStringLiteral(TARNWICK_BINARY), QStringList{});
        QVERIFY(tarnwick.waitForStarted());
        QByteArray told;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         told += tarnwick.readAllStandardError();
                         return told.contains(", reports in ") && told.endsWith('\n');
                     },
                     60000),
                 told.constData());
        QVERIFY2(told.contains(", reports in " + QFile::encodeName(reports) + '\n'), told.constData());
        QVERIFY(p.waitForFirstScan());

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(TARNWICK_BINARY), QStringList{});
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        QCOMPARE(second.readAllStandardError(), QByteArray("Tarnwick is already running\n"));

        endWithTerm(p, tarnwick);
    }
};

TARNWICK_TEST(ProgramInputsProcessTest)
#include "ProgramSignalsProcessTest.moc"
