#include "Agent/AgentService.h"
#include "AgentLine.h"
#include "GitFixture.h"
#include "HostileRepos.h"
#include "Models/AppConfig.h"
#include "OwnThreads.h"
#include "Services/ConfigService.h"
#include "Services/Store.h"
#include "ShutdownBound.h"
#include "TestRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

// The real `tarnwick` program stopped while an agent's confirmed push hangs in ssh.

class AgentShutdownProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void termDuringAHangingPushExitsInTimeAndLeavesNoChild()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("code/app"));
        repo.commitFile(QStringLiteral("a.txt"), "1\n", QStringLiteral("First"));
        repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                  QStringLiteral("ssh://tarnwick.invalid/app.git")});

        // The user's own git configuration names an ssh that never answers.
        QTemporaryDir home;
        QTemporaryDir xdg;
        const HostileRepos::HangingSsh ssh = HostileRepos::hangingSsh(fx, repo);
        {
            QFile gitconfig(home.filePath(QStringLiteral(".gitconfig")));
            QVERIFY(gitconfig.open(QIODevice::WriteOnly));
            gitconfig.write("[core]\n\tsshCommand = " + QFile::encodeName(ssh.program) + "\n");
        }

        const QString dataDir = xdg.filePath(QStringLiteral("Tarnwick"));
        const QString socket = dataDir + QStringLiteral("/tarnwick-agent.sock");
        QDir().mkpath(dataDir);
        AppConfig config;
        config.agent.enabled = true;
        config.agent.permissionLevel = AgentPermissionLevel::safeGit;
        config.agent.allowedRoots = {fx.root()};
        config.sync.syncOnStart = false;
        RepoConfig entry;
        entry.id = QStringLiteral("app");
        entry.name = QStringLiteral("app");
        entry.localPath = repo.path();
        entry.addedAt = QDateTime::currentDateTimeUtc();
        config.repositories.push_back(entry);
        QVERIFY(ConfigService(dataDir + QStringLiteral("/config.json")).save(config));

        // The push, confirmed by the user beforehand.
        const nlohmann::json args = {{"repoId", "app"}, {"branch", "main"}};
        const QString tool = QStringLiteral("git_push");
        const QString token = QStringLiteral("7D1C0F9E-2B7A-4E55-9A0B-1D2E3F405162");
        {
            Store store(dataDir);
            store.load();
            PendingProposal proposal;
            proposal.id = QStringLiteral("P-PUSH");
            proposal.kind = PendingProposal::Kind::safeGit;
            proposal.title = QStringLiteral("git push — app");
            // The token is bound to the remote git will talk to, as the tool files it.
            nlohmann::json bound = args;
            bound["remoteURL"] = "ssh://tarnwick.invalid/app.git";
            // And to the folders themselves, by device and inode, and to the commit it sends.
            bound["tip"] = repo.head().toStdString();
            for (const auto& [key, folder] : {std::pair{"workTreeIdentity", repo.path()},
                                              std::pair{"gitDirIdentity", repo.filePath(QStringLiteral(".git"))},
                                              std::pair{"commonDirIdentity", repo.filePath(QStringLiteral(".git"))}}) {
                struct stat st {};
                QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
                bound[key] = (QString::number(static_cast<quint64>(st.st_dev)) + QLatin1Char(':') +
                              QString::number(static_cast<quint64>(st.st_ino)))
                                 .toStdString();
            }
            proposal.payloadJSON = AgentService::canonicalArgsJSON(tool, bound);
            proposal.intendedTool = tool;
            proposal.argsFingerprint = tool + QLatin1Char('|') + proposal.payloadJSON;
            proposal.createdAt = QDateTime::currentDateTimeUtc();
            store.upsertProposal(proposal);
            QVERIFY(store.approvePendingProposal(proposal.id, token, QDateTime::currentDateTimeUtc().addSecs(900)));
            store.flush();
        }

        QProcess tarnwick;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), xdg.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("GIT_SSH"));
        env.remove(QStringLiteral("GIT_SSH_COMMAND"));
        tarnwick.setProcessEnvironment(env);
        tarnwick.start(QStringLiteral(TARNWICK_BINARY), QStringList{});
        QVERIFY(tarnwick.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [&] {
                const int fd = AgentLine::connectTo(socket);
                if (fd >= 0)
                    ::close(fd);
                return fd >= 0;
            },
            60000));

        nlohmann::json request = {{"tool", tool.toStdString()}, {"args", args}};
        request["args"]["confirmationToken"] = token.toStdString();
        QFuture<QByteArray> reply = OwnThreads::run(
            [socket, line = QByteArray::fromStdString(request.dump() + "\n")] { return AgentLine::ask(socket, line); });
        const pid_t sshPid = HostileRepos::startedPid(ssh);
        QVERIFY2(sshPid > 0 && AgentLine::running(sshPid), "ssh never started");

        QElapsedTimer clock;
        clock.start();
        tarnwick.terminate();
        QVERIFY(tarnwick.waitForFinished(60000));
        const qint64 took = clock.elapsed();
        QCOMPARE(tarnwick.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tarnwick.exitCode(), 0);
        QVERIFY2(took < shutdownBoundMs, QByteArray::number(took).constData());

        // The caller was told, the ssh is gone, and the audit kept the outcome.
        QVERIFY(QTest::qWaitFor([&] { return reply.isFinished(); }, 60000));
        const nlohmann::json answer = nlohmann::json::parse(reply.result().toStdString(), nullptr, false);
        QCOMPARE(answer.value("ok", true), false);
        QCOMPARE(QString::fromStdString(answer["error"].value("message", "")),
                 QStringLiteral("Tarnwick is shutting down"));
        QVERIFY(QTest::qWaitFor([&] { return !AgentLine::running(sshPid); }, 10000));

        Store after(dataDir);
        after.load();
        bool audited = false;
        for (const AuditLogEntry& e : after.auditEntries())
            if (e.tool == tool && e.status != QLatin1String("ok") &&
                e.detail.value_or(QString()).startsWith(QStringLiteral("Tarnwick is shutting down")))
                audited = true;
        QVERIFY(audited);
        if (AgentLine::running(sshPid))
            ::kill(sshPid, SIGKILL);
    }
};

TARNWICK_TEST(AgentShutdownProcessTest)
#include "AgentShutdownProcessTest.moc"
