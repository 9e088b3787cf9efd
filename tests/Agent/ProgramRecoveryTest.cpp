/*
 * Runs the real agent binary under `unshare -m`, so that mounts made for it stay in a mount
 * namespace of its own, then changes its git, its repositories or whether its data folder takes
 * writes while it runs. Each test checks the outcome through the agent socket and through the
 * files the program writes to its data folder. Program holds the git fixture, a temporary XDG data
 * home, the running process and the stderr collected so far. configure has to come before start,
 * and mountInside, makeDataFolderReadOnly, makeDataFolderWritable and terminate need a started
 * process. Each test skips itself unless it runs as root.
 */
#include "AgentSocketKit.h"
#include "GitFixture.h"
#include "Services/ConfigService.h"
#include "TestRegistry.h"
#include "Util/JsonReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace AgentSocketKit;

namespace {

// Today, a minute ago, but never yesterday.
QDateTime aMinuteAgoToday()
{
    // The max keeps the result on today's date: at 00:00:30 a minute ago is 23:59:30 yesterday, so
    // midnight plus one second, 00:00:01, wins instead.
    const QDateTime midnight = QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC();
    return std::max(QDateTime::currentDateTimeUtc().addSecs(-60), midnight.addSecs(1));
}

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file comes back empty, so a caller's contains() check fails instead
    // of throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The real program in a mount namespace of its own, so that what its git or its data folder are
// can change under it the way an upgrade or a remount changes them, without touching the machine.
struct Program {
    GitFixture git;
    // QTemporaryDir fills in the XXXXXX and by default removes the folder when the Program is
    // destroyed, so each test starts with an empty data home.
    QTemporaryDir xdg{QDir::tempPath() + QStringLiteral("/tw-rec-XXXXXX")};
    std::unique_ptr<QProcess> process;
    // Collects stderr across readErrors calls, because readAllStandardError drains what it returns
    // and a log line would otherwise be read only once.
    QString errors;

    // start passes the temporary folder as XDG_DATA_HOME, so this is where the program keeps
    // config.json, repos.json, commits.json and its socket.
    QString dataDir() const { return xdg.filePath(QStringLiteral("Tarnwick")); }
    QString dataFile(const QString& name) const { return dataDir() + QLatin1Char('/') + name; }
    QString socket() const { return dataFile(QStringLiteral("tarnwick-agent.sock")); }
    QString scanFolder() const { return git.path(QStringLiteral("code")); }

    void configure(AgentPermissionLevel level) const
    {
        // Written before start so that the program finds the configuration at launch, with the
        // fixture's code folder as its only scan folder.
        AppConfig config = Served::agentConfig(level, {scanFolder()});
        config.scanFolders = {scanFolder()};
        QDir().mkpath(dataDir());
        QFile::setPermissions(dataDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // QVERIFY can only return from this helper, so callers check QTest::currentTestFailed
        // after it.
        QVERIFY(ConfigService(dataFile(QStringLiteral("config.json"))).save(config));
    }

    // `gitFolder`, when given, takes the place of /usr/bin for the program: its "git" is the git the
    // program starts.
    void start(const QString& gitFolder = {})
    {
        // Each start makes a new QProcess, so a Program can be started again after terminate over
        // the same data folder.
        process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME points at the fixture's home, the session bus gets an address that is no real bus,
        // and the display variables are removed, so the program runs without the desktop session
        // of whoever runs the tests.
        env.insert(QStringLiteral("HOME"), git.home());
        env.insert(QStringLiteral("XDG_DATA_HOME"), xdg.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process->setProcessEnvironment(env);
        // `-m` gives the child a new mount namespace, and `--` ends unshare's own options before
        // the command.
        QStringList args{QStringLiteral("-m"), QStringLiteral("--")};
        if (gitFolder.isEmpty())
            args << QStringLiteral(TARNWICK_BINARY);
        else
            args << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                 << QStringLiteral("mount --bind \"$0\" /usr/bin && exec \"$1\"") << gitFolder
                 << QStringLiteral(TARNWICK_BINARY);
        process->start(QStringLiteral("unshare"), args);
        QVERIFY(process->waitForStarted());
        // Waits up to two minutes for the socket to accept, but stops early if the process dies,
        // so that a crash shows up in the next check with its stderr and not as a timeout.
        QVERIFY2(QTest::qWaitFor([&] { return connects(socket()) || process->state() != QProcess::Running; }, 120000),
                 "the agent socket did not come up");
        QVERIFY2(process->state() == QProcess::Running, qPrintable(readErrors()));
    }

    QString readErrors()
    {
        if (process)
            errors += QString::fromUtf8(process->readAllStandardError());
        return errors;
    }

    // Runs `mountArgs` in the program's mount namespace.
    void mountInside(const QStringList& mountArgs) const
    {
        QProcess nsenter;
        // `nsenter -t <pid> -m` runs mount in the program's namespace, so the change is visible to
        // the program and not to the rest of the machine.
        nsenter.start(QStringLiteral("nsenter"),
                      QStringList{QStringLiteral("-t"), QString::number(process->processId()), QStringLiteral("-m"),
                                  QStringLiteral("mount")} +
                          mountArgs);
        QVERIFY(nsenter.waitForFinished(30000));
        QVERIFY2(nsenter.exitCode() == 0, nsenter.readAllStandardError().constData());
    }
    void makeDataFolderReadOnly() const
    {
        // Bind-mounts the folder onto itself read-only, so writes under the same path fail inside
        // the namespace.
        mountInside({QStringLiteral("--bind"), QStringLiteral("-o"), QStringLiteral("ro"), dataDir(), dataDir()});
    }
    void makeDataFolderWritable() const
    {
        // Remounts the bind mount made by makeDataFolderReadOnly, so it has to follow that call.
        mountInside({QStringLiteral("-o"), QStringLiteral("remount,bind,rw"), dataDir()});
    }

    nlohmann::json call(const QString& tool, const nlohmann::json& args = nlohmann::json::object()) const
    {
        return AgentSocketKit::call(socket(), tool, args);
    }

    std::optional<RepoSnapshot> snapshotOf(const QString& repoID) const
    {
        // Reads repos.json straight from disk. A missing or undecodable file gives nullopt, just
        // as an unknown id does.
        const QByteArray bytes = fileContent(dataFile(QStringLiteral("repos.json")));
        Result<std::vector<RepoSnapshot>> records =
            Json::decodeArray<RepoSnapshot>(std::string_view(bytes.constData(), bytes.size()));
        if (!records.ok())
            return std::nullopt;
        for (const RepoSnapshot& s : records.value())
            if (s.repoID == repoID)
                return s;
        return std::nullopt;
    }

    int terminate()
    {
        // Sends SIGTERM so the program goes through its quit path. The result is -1 if the program
        // runs past 60 seconds or crashes, and its exit code otherwise.
        process->terminate();
        if (!process->waitForFinished(60000))
            return -1;
        // Drains stderr after exit, so that errors also holds what the program logged while
        // quitting.
        readErrors();
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }
};

bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace

// The real program, kept reading and saving through what changes under it while it runs: git
// upgraded or broken, a repository git cannot read, a data folder that refuses writes for a while.
class ProgramRecoveryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRepositoryGitCannotReadKeepsItsFigures_data()
    {
        QTest::addColumn<QString>("change");
        // logged is a text expected on stderr after the rescan; when it is empty, stderr is not
        // checked.
        QTest::addColumn<QString>("reason"); // in notRead; empty: read as usual
        QTest::addColumn<QString>("logged");
        QTest::newRow("git upgraded: a new file renamed over it") << "upgrade" << QString() << QString();
        QTest::newRow("git not executable") << "not executable"
                                            << "Could not start /usr/bin/git: Permission denied"
                                            << "git cannot be started";
        QTest::newRow("git exits 128 on every call") << "128"
                                                     << "fatal: this git is broken" << QString();
        QTest::newRow(".git removed") << "no .git"
                                      << "git could not read this repository: fatal: not a git repository"
                                      << "because git could not read it";
        QTest::newRow("folder emptied") << "emptied"
                                        << "git could not read this repository: fatal: not a git repository"
                                        << "because git could not read it";
    }

    void aRepositoryGitCannotReadKeepsItsFigures()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        QFETCH(QString, logged);
        if (!isRoot())
            QSKIP("a private mount namespace needs root here");
        Program p;
        // One commit to push and one file to commit: what Needs Push and Needs Commit count.
        const GitFixture::Tracked beta = p.git.trackedClone(QStringLiteral("code/beta"));
        beta.clone.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("Unpushed"), aMinuteAgoToday());
        beta.clone.write(QStringLiteral("b.txt"), "changed\n");
        const QString id = QFileInfo(beta.clone.path()).canonicalFilePath();

        // bin starts with a copy of the real git and dash as sh, and start mounts it over
        // /usr/bin, so each row can swap or break git in it without touching the machine.
        const QString bin = p.git.path(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QFile::copy(QStringLiteral("/usr/bin/git"), bin + QStringLiteral("/git")));
        // A script's git needs its shell where the program looks for it.
        QVERIFY(QFile::copy(QStringLiteral("/usr/bin/dash"), bin + QStringLiteral("/sh")));
        p.configure(AgentPermissionLevel::readOnly);
        p.start(bin);
        // start reports failure with QVERIFY, which only leaves start, so the test stops here
        // itself.
        if (QTest::currentTestFailed())
            return;

        // Waits for the first scan to write a snapshot that has a last commit.
        QVERIFY2(QTest::qWaitFor([&] { return p.snapshotOf(id) && p.snapshotOf(id)->lastCommitSha; }, 120000),
                 qPrintable(p.readErrors()));
        const RepoSnapshot before = *p.snapshotOf(id);
        QVERIFY2(!before.error, qPrintable(before.error.value_or(QString())));
        // One ahead because of the unpushed commit, and one modified because of the rewritten
        // b.txt.
        QCOMPARE(before.ahead, 1);
        QCOMPARE(before.files.modified, 1);

        const QString gitFile = bin + QStringLiteral("/git");
        const QString aside = p.git.path(QStringLiteral("aside"));
        QString newSha;
        if (change == QLatin1String("upgrade")) {
            // A new commit after the first scan shows whether the rescan really ran the replaced
            // git: the snapshot has to move to newSha.
            newSha = beta.clone.commitFile(QStringLiteral("c.txt"), "c\n", QStringLiteral("After the upgrade"),
                                           aMinuteAgoToday());
            QVERIFY(QFile::copy(QStringLiteral("/usr/bin/git"), gitFile + QStringLiteral(".new")));
            // A POSIX rename puts a new file under the git path while the program runs, as a
            // package upgrade does.
            QCOMPARE(::rename(QFile::encodeName(gitFile + QStringLiteral(".new")).constData(),
                              QFile::encodeName(gitFile).constData()),
                     0);
        } else if (change == QLatin1String("not executable")) {
            // Dropping the execute bit makes starting git fail with Permission denied, which is
            // the reason this row expects.
            QVERIFY(QFile::setPermissions(gitFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        } else if (change == QLatin1String("128")) {
            // The script is written beside git and renamed into place. The real git is kept as
            // .real so that it can be restored later.
            QFile script(gitFile + QStringLiteral(".new"));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho 'fatal: this git is broken' >&2\nexit 128\n");
            script.close();
            QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
            QVERIFY(QFile::rename(gitFile, gitFile + QStringLiteral(".real")));
            QVERIFY(QFile::rename(gitFile + QStringLiteral(".new"), gitFile));
        } else if (change == QLatin1String("no .git")) {
            // The folder stays, but without .git, git answers that this is not a git repository.
            QVERIFY(QDir().rename(id + QStringLiteral("/.git"), aside));
        } else {
            // The emptied row moves the whole clone aside and leaves an empty folder at the same
            // path.
            QVERIFY(QDir().rename(id, aside));
            QVERIFY(QDir().mkpath(id));
        }

        // The snapshot is read straight after the reply, with no wait, so the test expects
        // repos.json to be written by the time rescan_now answers.
        const nlohmann::json rescan = p.call(QStringLiteral("rescan_now"));
        QVERIFY2(rescan.value("ok", false), rescan.dump().c_str());
        const RepoSnapshot after = *p.snapshotOf(id);
        if (reason.isEmpty()) {
            QVERIFY2(!rescan["result"].contains("notRead"), rescan.dump().c_str());
            QVERIFY2(!after.error, qPrintable(after.error.value_or(QString())));
            QCOMPARE(after.lastCommitSha, std::optional(newSha));
            QVERIFY(fileContent(p.dataFile(QStringLiteral("commits.json"))).contains(newSha.toLatin1()));
            // The program has to quit with 0 and must not have logged Permission denied at any
            // point while it started the replaced git.
            QCOMPARE(p.terminate(), 0);
            QVERIFY2(!p.errors.contains(QStringLiteral("Permission denied")), qPrintable(p.errors));
            return;
        }

        // Exactly one entry is expected, for the one repository whose git failed.
        const nlohmann::json& notRead = rescan["result"]["notRead"];
        QVERIFY2(notRead.is_array() && notRead.size() == 1, rescan.dump().c_str());
        QCOMPARE(QString::fromStdString(notRead[0].value("repoID", "")), id);
        const QString said = QString::fromStdString(notRead[0].value("reason", ""));
        QVERIFY2(said.contains(reason), qPrintable(said));
        QCOMPARE(QString::fromStdString(notRead[0].value("kept", "")),
                 QStringLiteral("its figures are those of the last scan that read it"));
        // The unpushed commit and the changed file are still there, and still counted.
        QCOMPARE(after.error, std::optional(said));
        QCOMPARE(after.ahead, 1);
        QCOMPARE(after.files.modified, 1);
        QCOMPARE(after.branch, before.branch);
        QCOMPARE(after.lastCommitSha, before.lastCommitSha);
        if (!logged.isEmpty())
            QVERIFY2(QTest::qWaitFor([&] { return p.readErrors().contains(logged); }, 10000), qPrintable(p.errors));

        // Put right, the repository is read again and named no more.
        if (change == QLatin1String("not executable")) {
            QVERIFY(QFile::setPermissions(gitFile,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        } else if (change == QLatin1String("128")) {
            QVERIFY(QFile::remove(gitFile));
            QVERIFY(QFile::rename(gitFile + QStringLiteral(".real"), gitFile));
        } else if (change == QLatin1String("no .git")) {
            QVERIFY(QDir().rename(aside, id + QStringLiteral("/.git")));
        } else {
            // The empty folder has to go first, because QDir::rename does not replace an existing
            // folder.
            QVERIFY(QDir().rmdir(id));
            QVERIFY(QDir().rename(aside, id));
        }
        const nlohmann::json again = p.call(QStringLiteral("rescan_now"));
        QVERIFY2(again.value("ok", false) && !again["result"].contains("notRead"), again.dump().c_str());
        QVERIFY(!p.snapshotOf(id)->error);
        // Only the not-executable row expects a log line saying that git starts again.
        if (change == QLatin1String("not executable"))
            QVERIFY2(
                QTest::qWaitFor([&] { return p.readErrors().contains(QStringLiteral("git starts again")); }, 10000),
                qPrintable(p.errors));
        QCOMPARE(p.terminate(), 0);
    }

    // A data folder that refused a save of the configuration (a read-only mount) takes it once it
    // takes writes again: at the next save of anything, or at quit.
    void aFailedSaveOfTheSettingsIsMadeOnceTheFolderTakesIt_data()
    {
        // true: a later tool call triggers the save. false: only quitting does.
        QTest::addColumn<bool>("furtherCall");
        QTest::newRow("at the next save") << true;
        QTest::newRow("at quit") << false;
    }

    void aFailedSaveOfTheSettingsIsMadeOnceTheFolderTakesIt()
    {
        QFETCH(bool, furtherCall);
        if (!isRoot())
            QSKIP("a private mount namespace needs root here");
        Program p;
        p.git.init(QStringLiteral("code/alpha")).commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"));
        p.configure(AgentPermissionLevel::readOnly);
        p.start();
        if (QTest::currentTestFailed())
            return;
        // Waits for the program's own save of config.json, which lists alpha, the one repository
        // in its scan folder.
        QVERIFY(QTest::qWaitFor(
            [&] { return ConfigService(p.dataFile(QStringLiteral("config.json"))).load().repositories.size() == 1; },
            120000));

        p.makeDataFolderReadOnly();
        if (QTest::currentTestFailed())
            return;
        // A repository made after the mount gives the rescan something to add to the configuration
        // that it cannot save.
        const GitRepo late = p.git.init(QStringLiteral("code/late"));
        late.commitFile(QStringLiteral("l.txt"), "l\n", QStringLiteral("L"));
        const nlohmann::json rescan = p.call(QStringLiteral("rescan_now"));
        // The rescan has to answer not ok, because the configuration it changed could not be
        // written.
        QVERIFY2(!rescan.value("ok", true), rescan.dump().c_str());
        const QString lateID = QFileInfo(late.path()).canonicalFilePath();
        // The refused save leaves lateID out of config.json, and the failure is logged with the
        // file's name.
        QVERIFY(!fileContent(p.dataFile(QStringLiteral("config.json"))).contains(lateID.toUtf8()));
        QVERIFY2(p.readErrors().contains(QStringLiteral("config.json")), qPrintable(p.errors));

        p.makeDataFolderWritable();
        if (furtherCall) {
            // Any call is audited, and that save brings the settings' along.
            const nlohmann::json settings = p.call(QStringLiteral("get_settings"));
            QVERIFY2(settings.value("ok", false), settings.dump().c_str());
            // Waits up to 30 seconds for the save that the audited get_settings call brings about.
            QVERIFY2(
                QTest::qWaitFor(
                    [&] { return fileContent(p.dataFile(QStringLiteral("config.json"))).contains(lateID.toUtf8()); },
                    30000),
                qPrintable(p.readErrors()));
        }
        const int exitCode = p.terminate();
        // Holds for both rows: the quit path must not report a failed last save. Only the last 600
        // characters of stderr are shown on failure.
        QVERIFY2(exitCode == 0 && !p.errors.contains(QStringLiteral("the last save failed")),
                 qPrintable(p.errors.right(600)));
        // Read after the program has exited, so in the at-quit row this is the save made while
        // quitting.
        const AppConfig saved = ConfigService(p.dataFile(QStringLiteral("config.json"))).load();
        QVERIFY(std::any_of(saved.repositories.cbegin(), saved.repositories.cend(),
                            [&](const RepoConfig& r) { return r.id == lateID; }));
    }

    // A rejection is answered as done only when it is: an id that names no proposal, or a rejection
    // the folder refused, is an error, and the proposal stays as the next start finds it.
    void aRejectionThatDidNotHappenIsAnError()
    {
        if (!isRoot())
            QSKIP("a private mount namespace needs root here");
        Program p;
        // applySettings, unlike readOnly in the other tests, lets the agent file a settings
        // proposal.
        p.configure(AgentPermissionLevel::applySettings);
        p.start();
        if (QTest::currentTestFailed())
            return;
        // Files one change, dailyReviewTime set to 18:30, to get a real proposal id.
        const nlohmann::json filed = p.call(QStringLiteral("propose_settings_change"),
                                            {{"changes", {{{"field", "dailyReviewTime"}, {"value", "18:30"}}}}});
        QVERIFY2(filed.value("ok", false), filed.dump().c_str());
        const std::string id = filed["result"].value("proposalId", "");
        QVERIFY(!id.empty());

        // An id that names no proposal must come back as not_found, with a hint that names the id.
        const nlohmann::json unknown =
            p.call(QStringLiteral("reject_repository_mapping"), {{"proposalId", "no-such-proposal"}});
        QVERIFY2(!unknown.value("ok", true), unknown.dump().c_str());
        QCOMPARE(unknown["error"].value("code", ""), std::string("not_found"));
        QCOMPARE(unknown["error"].value("hint", ""), std::string("no proposal with id no-such-proposal"));

        p.makeDataFolderReadOnly();
        if (QTest::currentTestFailed())
            return;
        // The same rejection for a real id while the folder refuses writes must fail with the
        // generic error code.
        const nlohmann::json refused = p.call(QStringLiteral("reject_repository_mapping"), {{"proposalId", id}});
        QVERIFY2(!refused.value("ok", true), refused.dump().c_str());
        QCOMPARE(refused["error"].value("code", ""), std::string("error"));
        QVERIFY2(QString::fromStdString(refused["error"].value("hint", ""))
                     .contains(QStringLiteral("could not be saved to disk")),
                 refused.dump().c_str());
        const nlohmann::json status = p.call(QStringLiteral("get_proposal_status"), {{"proposalId", id}});
        // Looks for the quoted word anywhere in the dumped reply, not in one named field.
        QVERIFY2(status.dump().find("\"pending\"") != std::string::npos, status.dump().c_str());
        // The folder takes writes again before quitting, so the quit path can save. This exit code
        // is not checked.
        p.makeDataFolderWritable();
        p.terminate();

        // The next start finds it pending, and a rejection now is one.
        p.start();
        if (QTest::currentTestFailed())
            return;
        const nlohmann::json reread = p.call(QStringLiteral("get_proposal_status"), {{"proposalId", id}});
        QVERIFY2(reread.dump().find("\"pending\"") != std::string::npos, reread.dump().c_str());
        const nlohmann::json rejected = p.call(QStringLiteral("reject_repository_mapping"), {{"proposalId", id}});
        // With the folder writable, the same rejection now succeeds.
        QVERIFY2(rejected.value("ok", false), rejected.dump().c_str());
        QCOMPARE(p.terminate(), 0);
    }
};

TARNWICK_TEST(ProgramRecoveryTest)
#include "ProgramRecoveryTest.moc"
