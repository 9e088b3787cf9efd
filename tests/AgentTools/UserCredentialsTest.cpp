#include "Agent/AgentGit.h"
#include "Agent/SafeGitRunner.h"
#include "EnvGuard.h"
#include "Git/GitBoundary.h"
#include "Util/Landlock.h"
#include "GitFixture.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "TlsGitServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <optional>

// The user's own credential helpers keep working for a confirmed fetch under the kernel's
// boundary: git's store and a helper program that reads its own configuration folder. The server
// is a real HTTPS server on 127.0.0.1 that the user's own configuration trusts.
class UserCredentialsTest : public QObject {
    Q_OBJECT

    // A bare repository with one commit on main, laid out for git's plain HTTP transport, and
    // the clone it was pushed from.
    struct Served {
        GitRepo served;
        GitRepo seed;
    };
    static Served servedRepo(const GitFixture& fx)
    {
        const GitRepo served = fx.initBare(arg("served/repo.git"));
        const GitRepo seed = fx.init(arg("seed"));
        seed.commitFile(arg("seed.txt"), "seed\n", arg("Seed"));
        seed.git({arg("push"), served.path(), arg("HEAD:main")});
        served.git({arg("update-server-info")});
        return {served, seed};
    }

private Q_SLOTS:
    void aConfirmedFetchAuthenticatesAsTheUserHasSetUp_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::addColumn<bool>("works");
        QTest::newRow("git's store") << arg("store") << true;
        QTest::newRow("git's store with a file of its own") << arg("store file") << true;
        QTest::newRow("git's store named in a file included for the repository's folder")
            << arg("store file, conditional") << true;
        QTest::newRow("a helper program with its own folder") << arg("program") << true;
        QTest::newRow("a helper program by path") << arg("program by path") << true;
        // Reads a file nothing tells the boundary about: denied, and the reply says what works.
        QTest::newRow("a shell function that reads a token file") << arg("shell function") << false;
    }

    void aConfirmedFetchAuthenticatesAsTheUserHasSetUp()
    {
        QFETCH(QString, helper);
        QFETCH(bool, works);
        if (!works && !AgentGit::kernelBoundary().available)
            QSKIP("the kernel has no file-system boundary to deny the helper its file");
        GitFixture fx;
        // The user's configuration names the certificate; a variable of the machine's would win over it.
        EnvGuard caInfo("GIT_SSL_CAINFO", std::nullopt);
        const QString root = fx.mkdir(arg("inside"));
        const auto [served, seed] = servedRepo(fx);
        TlsGitServer server(fx.mkdir(arg("tls")), served.path(), "agent", "s3cret");
        if (!server.failure().isEmpty())
            QSKIP(qPrintable(server.failure()));

        // The user's own configuration: the certificate trusted, the credential helper named.
        const QString home = fx.home();
        const QString configHome = home + arg("/.config");
        QString helperSetting;
        const QString address = server.url().section(QLatin1Char('/'), 0, 2);
        const auto writeFile = [](const QString& path, const QByteArray& text, bool executable = false) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
            file.close();
            if (executable)
                QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        };
        const QByteArray stored = address.toUtf8().replace("https://", "https://agent:s3cret@") + "\n";
        if (helper == QLatin1String("store")) {
            writeFile(home + arg("/.git-credentials"), stored);
            helperSetting = arg("store");
        } else if (helper.startsWith(QLatin1String("store file"))) {
            writeFile(home + arg("/secrets/creds"), stored);
            helperSetting = arg("store --file ") + home + arg("/secrets/creds");
        } else if (helper == QLatin1String("shell function")) {
            writeFile(home + arg("/tokens/work"), "s3cret\n");
            helperSetting = arg("!f() { test $1 = get || exit 0; echo username=agent; echo password=$(cat ") + home +
                            arg("/tokens/work); }; f");
        } else {
            // It runs only the shell's built-ins, and reads its token where such a program keeps it.
            const QString program = home + arg("/tools/token-helper");
            writeFile(program,
                      "#!/bin/sh\n[ \"$1\" = get ] || exit 0\n"
                      "read -r token < \"${XDG_CONFIG_HOME:-$HOME/.config}/token-helper/token\" || exit 1\n"
                      "echo username=agent\necho \"password=$token\"\n",
                      true);
            writeFile(configHome + arg("/token-helper/token"), "s3cret\n");
            helperSetting = helper == QLatin1String("program") ? arg("!") + program + arg(" ") : program;
        }
        QFile global(home + arg("/.gitconfig"));
        QVERIFY(global.open(QIODevice::Append));
        global.write("[http]\n\tsslCAInfo = " + QFile::encodeName(server.certificate()) + "\n");
        // Quoted, as git writes a value holding ";".
        const QByteArray helperSection = "[credential]\n\thelper = \"" + helperSetting.toUtf8() + "\"\n";
        if (helper.endsWith(QLatin1String("conditional"))) {
            // Work credentials for the repositories in one folder only, as git matches it: by the
            // git folder's physical path.
            writeFile(home + arg("/work.gitconfig"), helperSection);
            global.write("[includeIf \"gitdir:" + QFile::encodeName(QFileInfo(root).canonicalFilePath()) +
                         "/\"]\n\tpath = " + QFile::encodeName(home) + "/work.gitconfig\n");
        } else {
            global.write(helperSection);
        }
        global.close();

        // Plain git authenticates that way.
        const GitRepo work = fx.clone(served, arg("inside/work"));
        work.git({arg("remote"), arg("set-url"), arg("origin"), server.url()});
        QString plainOutput;
        QVERIFY2(work.tryGit({arg("fetch"), arg("origin")}, &plainOutput) == 0, qPrintable(plainOutput));
        const int servedBefore = server.served();
        QVERIFY(servedBefore > 0);

        // The served repository moves on; the confirmed fetch brings it in with the same credential.
        const QString next = seed.commitFile(arg("next.txt"), "next\n", arg("Next"));
        seed.git({arg("push"), served.path(), arg("HEAD:main")});
        served.git({arg("update-server-info")});
        const SafeGitOutcome fetched = SafeGitRunner::execute(SafeGitAction::fetch(), work.path(), {root});
        if (!works) {
            QVERIFY(!fetched.ok);
            QVERIFY2(fetched.hint.contains(arg("Permission denied")), qPrintable(fetched.hint));
            QVERIFY2(fetched.hint.contains(arg("Credential helpers run inside Tarnwick's file boundary: git's store "
                                               "helper reads ~/.git-credentials, or the file it names with `store "
                                               "--file <path>`")),
                     qPrintable(fetched.hint));
            QCOMPARE(work.git({arg("rev-parse"), arg("origin/main")}).trimmed(), seed.git({arg("rev-parse"), arg("HEAD~1")}).trimmed());
            return;
        }
        QVERIFY2(fetched.ok, qPrintable(fetched.hint + arg("\n") + fetched.stderrText));
        QCOMPARE(work.git({arg("rev-parse"), arg("origin/main")}).trimmed(), next);
        QVERIFY(server.served() > servedBefore);
    }

    // git's own programs (git-remote-https for an https remote) are allowed where git keeps them, as
    // git tells it; a boundary that cannot be built so is said, and is tried again on the next call.
    void gitsOwnProgramsAreAllowedWhereGitKeepsThem_data()
    {
        QTest::addColumn<QString>("execPath");
        QTest::newRow("git's own exec path") << QString();
        QTest::newRow("an exec path of its own") << arg("copy");
        QTest::newRow("an exec path that is no folder") << arg("missing");
    }

    void gitsOwnProgramsAreAllowedWhereGitKeepsThem()
    {
        QFETCH(QString, execPath);
        GitFixture fx;
        EnvGuard caInfo("GIT_SSL_CAINFO", std::nullopt);
        EnvGuard noExecPath("GIT_EXEC_PATH", std::nullopt);
        QProcess asked;
        asked.start(arg("git"), {arg("--exec-path")});
        QVERIFY(asked.waitForFinished(30000));
        const QString gitsOwn = QString::fromLocal8Bit(asked.readAllStandardOutput()).trimmed();
        QCOMPARE(GitBoundary::gitExecPath(), gitsOwn);

        const QString root = fx.mkdir(arg("inside"));
        const GitRepo served = servedRepo(fx).served;
        TlsGitServer server(fx.mkdir(arg("tls")), served.path(), "agent", "s3cret");
        if (!server.failure().isEmpty())
            QSKIP(qPrintable(server.failure()));
        QFile credentials(fx.home() + arg("/.git-credentials"));
        QVERIFY(credentials.open(QIODevice::WriteOnly));
        credentials.write(server.url().section(QLatin1Char('/'), 0, 2).toUtf8().replace("https://", "https://agent:s3cret@") +
                          "\n");
        credentials.close();
        QFile global(fx.home() + arg("/.gitconfig"));
        QVERIFY(global.open(QIODevice::Append));
        global.write("[http]\n\tsslCAInfo = " + QFile::encodeName(server.certificate()) +
                     "\n[credential]\n\thelper = store\n");
        global.close();
        const GitRepo work = fx.clone(served, arg("inside/work"));
        work.git({arg("remote"), arg("set-url"), arg("origin"), server.url()});

        QString folder;
        if (execPath == QLatin1String("copy")) {
            // git's programs copied to a folder of their own, as a git installed elsewhere keeps them.
            folder = fx.mkdir(arg("libexec/git-core"));
            QVERIFY(QFile::copy(gitsOwn + arg("/git-remote-http"), folder + arg("/git-remote-http")));
            QVERIFY(QFile::link(arg("git-remote-http"), folder + arg("/git-remote-https")));
        } else if (execPath == QLatin1String("missing")) {
            folder = fx.path(arg("libexec/missing"));
        }
        std::optional<EnvGuard> variable;
        if (!folder.isEmpty())
            variable.emplace("GIT_EXEC_PATH", QFile::encodeName(folder));

        // Plain git.
        QString plainOutput;
        const int plainStatus = work.tryGit({arg("fetch"), arg("origin")}, nullptr, GitRepo::defaultDate(), &plainOutput);
        QCOMPARE(plainStatus == 0, execPath != QLatin1String("missing"));

        const SafeGitOutcome fetched = SafeGitRunner::execute(SafeGitAction::fetch(), work.path(), {root});
        if (execPath != QLatin1String("missing")) {
            QVERIFY2(fetched.ok, qPrintable(fetched.hint + arg("\n") + fetched.stderrText));
            return;
        }
        QVERIFY(plainOutput.contains(arg("'remote-https' is not a git command")));
        if (Landlock::abi() == 0)
            QSKIP("the kernel offers no Landlock: there is no boundary to build");
        QVERIFY(!fetched.ok);
        QCOMPARE(fetched.hint, arg("fatal: the file-system boundary for git cannot be built: git's exec path ") + folder +
                                   arg(" is no folder"));
        // Once git's folder is there again, the next call builds the boundary.
        variable.reset();
        const SafeGitOutcome again = SafeGitRunner::execute(SafeGitAction::fetch(), work.path(), {root});
        QVERIFY2(again.ok, qPrintable(again.hint + arg("\n") + again.stderrText));
    }
};

TARNWICK_TEST(UserCredentialsTest)

#include "UserCredentialsTest.moc"
