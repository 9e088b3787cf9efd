/*
 * Runs AuthResolver::token against real child processes in a temporary HOME: fake gh, credential
 * helper and askpass scripts, a private git configuration, and login-shell profiles that put the
 * fakes first on PATH. init builds that home and swaps the environment through EnvGuard objects
 * kept in a vector. cleanup undoes them in reverse and drops the directory, so each data row
 * starts from the same state. The keychain is replaced by a lambda that records every name it is
 * asked for. After each lookup the test checks the token, the keyring access reported, and the
 * call logs the fakes wrote.
 */
#include "GitHub/AuthResolver.h"

#include "EnvGuard.h"
#include "SecretServiceCheck.h"
#include "Security/KeychainStore.h"
#include "TestFiles.h"
#include "TestRegistry.h"
#include "Util/Shell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// A file that cannot be opened reads as empty, so a log the fake never wrote compares equal to an
// empty expected log.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each fake logs its calls under HOME and answers with what the test left there.
const QByteArray fakeGh = R"sh(#!/bin/sh
echo "$*" >> "$HOME/gh-calls"
[ -f "$HOME/gh-output" ] && cat "$HOME/gh-output"
exit "$(cat "$HOME/gh-exit" 2>/dev/null || echo 0)"
)sh";
// Logs only its first argument, drains the request git writes on stdin, and answers only a get,
// with whatever helper-output holds.
const QByteArray fakeCredentialHelper = R"sh(#!/bin/sh
echo "$1" >> "$HOME/helper-calls"
cat > /dev/null
[ "$1" = get ] && [ -f "$HOME/helper-output" ] && cat "$HOME/helper-output"
exit 0
)sh";
// Logs the prompt and always answers; every test expects its log to stay empty, so any prompt that
// reaches it fails the test.
const QByteArray fakeAskpass = R"sh(#!/bin/sh
echo "$1" >> "$HOME/askpass-calls"
echo askpass-secret
)sh";

} // namespace

// Token sources in their order, with real child processes: a fake `gh` found by the user's login
// shell and a git credential helper named by a private git configuration, both in a temporary HOME.
class AuthResolverTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    // Each guard restores one variable when destroyed. setEnv may guard a name a second time, and
    // destroying the guards in reverse brings back the value from before the first.
    std::vector<std::unique_ptr<EnvGuard>> environment;
    QString previousDir;

    // Only valid between init and cleanup, while home is set.
    QString path(const QString& name) const { return home->filePath(name); }

    void setEnv(const char* name, const std::optional<QByteArray>& value)
    {
        environment.push_back(std::make_unique<EnvGuard>(name, value));
    }

    // git reads only this file: no system file, no ~/.gitconfig of the real user.
    void configureGit(bool withHelper)
    {
        // core.askPass always names the fake, so a prompt git starts goes to the logging script
        // and not to a real user.
        QByteArray config = "[core]\n\taskPass = " + path("bin/askpass").toUtf8() + "\n";
        // Without a helper no credential section is written, so git has no helper to run at all.
        if (withHelper)
            config += "[credential]\n\thelper = " + path("bin/cred-helper").toUtf8() + "\n";
        // Rewriting the whole file drops a helper set by an earlier call in the same test.
        TestFiles::writeFile(path("gitconfig"), config);
    }

private Q_SLOTS:
    void init()
    {
        // init runs before every data row, so logs such as gh-calls start absent for each row.
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        QDir(home->path()).mkpath(QStringLiteral("bin"));
        // The scripts must be executable: gh is found through PATH, and git runs the helper and
        // askpass by their full paths.
        TestFiles::writeFile(path("bin/gh"), fakeGh, TestFiles::Write::executable);
        TestFiles::writeFile(path("bin/cred-helper"), fakeCredentialHelper, TestFiles::Write::executable);
        TestFiles::writeFile(path("bin/askpass"), fakeAskpass, TestFiles::Write::executable);
        // A login shell starts from the system profile, which on Debian sets PATH afresh: a PATH
        // given in our environment does not survive it. The user's own profile runs after it, so
        // that is where the fake's folder is put first, for sh, dash and bash (.profile) and zsh.
        const QByteArray profile = "PATH=\"$HOME/bin:$PATH\"\nexport PATH\n";
        TestFiles::writeFile(path(".profile"), profile);
        TestFiles::writeFile(path(".zprofile"), profile);

        // The fakes find their output files and write their logs under HOME, and the login shell
        // reads the profiles written above from here.
        setEnv("HOME", home->path().toUtf8());
        // Keeps programs from reading configuration in the real user's config folder.
        setEnv("XDG_CONFIG_HOME", path("config").toUtf8());
        setEnv("GIT_CONFIG_GLOBAL", path("gitconfig").toUtf8());
        setEnv("GIT_CONFIG_NOSYSTEM", QByteArray("1"));
        // Unset here; a test that needs a value pushes a further guard over this one.
        setEnv("GITHUB_TOKEN", std::nullopt);
        setEnv("GH_TOKEN", std::nullopt);
        setEnv("GIT_TERMINAL_PROMPT", std::nullopt);
        // Whatever askpass program the application was started with must not be asked either.
        setEnv("GIT_ASKPASS", path("bin/askpass").toUtf8());
        setEnv("SSH_ASKPASS", path("bin/askpass").toUtf8());
        configureGit(false);
        // git also reads the configuration of a repository it is started in.
        previousDir = QDir::currentPath();
        QDir::setCurrent(home->path());
    }

    void cleanup()
    {
        // The working directory goes back before the home is deleted, so the process never sits in
        // a removed folder.
        QDir::setCurrent(previousDir);
        while (!environment.empty())
            environment.pop_back(); // restored in reverse order
        home.reset();
    }

    // Checks the profile setup itself, so a PATH problem shows up here and not as a wrong result
    // in the gh rows.
    void fakeGhIsFoundThroughTheLoginShell()
    {
        const ShellResult result = Shell::loginShell(QStringLiteral("command -v gh"));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.stdoutText.trimmed(), path("bin/gh"));
    }

    // Rows show the order for a gh account: stored item, GITHUB_TOKEN, GH_TOKEN, `gh auth token`,
    // then the credential helper. A pat account uses the stored item only. For example, in "gh
    // failing is ignored" there is no reference, so there are no reads; both variables are unset;
    // gh exits 1, so its text is dropped; the helper answers password=helper-token, which is
    // returned.
    void sourcesAreTriedInOrder_data()
    {
        QTest::addColumn<GitHubAuthType>("authType");
        QTest::addColumn<QString>("keychainRef");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QByteArray>>("githubToken");
        QTest::addColumn<std::optional<QByteArray>>("ghToken");
        QTest::addColumn<QByteArray>("ghOutput");
        QTest::addColumn<int>("ghExit");
        QTest::addColumn<QByteArray>("helperOutput"); // empty: no helper configured
        QTest::addColumn<std::optional<QString>>("expected");
        // How often the keychain lambda must be called; 0 wherever keychainRef is empty.
        QTest::addColumn<int>("storeReads");
        QTest::addColumn<bool>("ghAsked");
        QTest::addColumn<bool>("helperAsked");

        using A = GitHubAuthType;
        using S = std::optional<QString>;
        using E = std::optional<QByteArray>;
        // Every read is also checked to ask for exactly this name.
        const QString ref = QStringLiteral("com.orvel.tarnwick.account.A1");
        const QByteArray helper = "username=me\npassword=helper-token\n";

        // The variables and gh all offer tokens, yet a pat account with nothing stored gets none
        // and asks no other source.
        QTest::newRow("pat without stored token stops at the store")
            << A::pat << ref << S() << E("env-token") << E("gh-env") << QByteArray("gh-token") << 0 << helper << S()
            << 1 << false << false;
        // The blank and line feed survive: a stored pat value is returned untrimmed.
        QTest::newRow("pat token returned as stored") << A::pat << ref << S(" kc-token\n") << E() << E() << QByteArray()
                                                      << 0 << QByteArray() << S(" kc-token\n") << 1 << false << false;
        QTest::newRow("ghCLI without reference never reads the store")
            << A::ghCLI << QString() << S("unused") << E("env-token") << E() << QByteArray() << 0 << QByteArray()
            << S("env-token") << 0 << false << false;
        // An empty stored string counts as absent, but only after the one read.
        QTest::newRow("ghCLI with empty stored item falls through")
            << A::ghCLI << ref << S("") << E("env-token") << E() << QByteArray() << 0 << QByteArray() << S("env-token")
            << 1 << false << false;
        QTest::newRow("ghCLI stored token first")
            << A::ghCLI << ref << S("kc-token") << E("env-token") << E() << QByteArray() << 0 << QByteArray()
            << S("kc-token") << 1 << false << false;
        QTest::newRow("GITHUB_TOKEN before GH_TOKEN")
            << A::ghCLI << QString() << S() << E("env-token") << E("gh-env") << QByteArray() << 0 << QByteArray()
            << S("env-token") << 0 << false << false;
        // An empty GITHUB_TOKEN is passed over, and GH_TOKEN answers before gh is run.
        QTest::newRow("empty GITHUB_TOKEN skipped")
            << A::ghCLI << QString() << S() << E("") << E("gh-env") << QByteArray("gh-token") << 0 << QByteArray()
            << S("gh-env") << 0 << false << false;
        // The trailing line feed is cut from gh's output; the helper is configured but never asked
        // because gh answered.
        QTest::newRow("gh token without its line feed")
            << A::ghCLI << QString() << S() << E("") << E("") << QByteArray("gh-token\n") << 0 << helper
            << S("gh-token") << 0 << true << false;
        QTest::newRow("gh failing is ignored")
            << A::ghCLI << QString() << S() << E() << E() << QByteArray("not logged in\n") << 1 << helper
            << S("helper-token") << 0 << true << true;
        QTest::newRow("gh printing only blanks") << A::ghCLI << QString() << S() << E() << E() << QByteArray(" \n\n")
                                                 << 0 << helper << S("helper-token") << 0 << true << true;
        // Exit status 127 with the shell's error text is treated as no token, like any other
        // failure.
        QTest::newRow("gh not installed")
            << A::ghCLI << QString() << S() << E() << E() << QByteArray("sh: gh: not found\n") << 127 << helper
            << S("helper-token") << 0 << true << true;
        // The helper gives no password; the empty askpass log shows git did not fall back to
        // prompting.
        QTest::newRow("helper without password, and no prompt")
            << A::ghCLI << QString() << S() << E() << E() << QByteArray() << 1 << QByteArray("username=me\n") << S()
            << 0 << true << true;
        // No helper is configured, so helper-calls is never created even though gh failed.
        QTest::newRow("no source at all") << A::ghCLI << QString() << S() << E() << E() << QByteArray() << 1
                                          << QByteArray() << S() << 0 << true << false;
    }

    void sourcesAreTriedInOrder()
    {
        QFETCH(GitHubAuthType, authType);
        QFETCH(QString, keychainRef);
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QByteArray>, githubToken);
        QFETCH(std::optional<QByteArray>, ghToken);
        QFETCH(QByteArray, ghOutput);
        QFETCH(int, ghExit);
        QFETCH(QByteArray, helperOutput);
        QFETCH(std::optional<QString>, expected);
        QFETCH(int, storeReads);
        QFETCH(bool, ghAsked);
        QFETCH(bool, helperAsked);

        setEnv("GITHUB_TOKEN", githubToken);
        setEnv("GH_TOKEN", ghToken);
        TestFiles::writeFile(path("gh-output"), ghOutput);
        // fakeGh exits with this file's content, 0 when it is missing.
        TestFiles::writeFile(path("gh-exit"), QByteArray::number(ghExit));
        // An empty helperOutput means the row wants no helper configured.
        configureGit(!helperOutput.isEmpty());
        TestFiles::writeFile(path("helper-output"), helperOutput);
        GitHubAccount account;
        account.id = QStringLiteral("A1");
        account.authType = authType;
        account.keychainRef = keychainRef;
        QStringList reads;

        // The lambda always reports a reachable keyring, which is why every row expects reachable
        // below.
        const auto token = AuthResolver::token(account, [&](const QString& name) {
            reads.append(name);
            return KeychainStore::Read{KeychainStore::Access::reachable, stored};
        });

        QCOMPARE(token.token, expected);
        QCOMPARE(token.keyring, KeychainStore::Access::reachable);
        QCOMPARE(reads.size(), storeReads);
        for (const QString& name : reads)
            QCOMPARE(name, keychainRef);
        // gh must be run either exactly once with `auth token` or not at all.
        QCOMPARE(readFile(path("gh-calls")), ghAsked ? QByteArray("auth token\n") : QByteArray());
        // Only the first logged helper call is checked, so later calls git may make do not matter.
        QCOMPARE(readFile(path("helper-calls")).startsWith("get\n"), helperAsked);
        QCOMPARE(readFile(path("askpass-calls")), QByteArray());
    }

    // A keyring that could not be asked is told, not taken for an absent token. A `gh` account
    // still tries its other sources, and a token found there is all that counts.
    void keyringTroubleIsPassedOn_data()
    {
        using A = GitHubAuthType;
        using S = std::optional<QString>;
        using E = std::optional<QByteArray>;
        QTest::addColumn<GitHubAuthType>("authType");
        QTest::addColumn<int>("access");
        QTest::addColumn<std::optional<QByteArray>>("githubToken");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::addColumn<int>("reported");
        // Access values travel through the table as int and are cast back in the test.
        const int missing = int(KeychainStore::Access::missing);
        const int locked = int(KeychainStore::Access::locked);
        const int reachable = int(KeychainStore::Access::reachable);
        // A locked keyring is reported as locked, not reachable, and no token is returned.
        QTest::newRow("token account, locked keyring") << A::pat << locked << E() << S() << locked;
        QTest::newRow("token account, no keyring") << A::pat << missing << E() << S() << missing;
        // Once another source gives a token, the keyring trouble is no longer reported.
        QTest::newRow("gh account finds its token elsewhere")
            << A::ghCLI << missing << E("env-token") << S("env-token") << reachable;
    }

    void keyringTroubleIsPassedOn()
    {
        QFETCH(GitHubAuthType, authType);
        QFETCH(int, access);
        QFETCH(std::optional<QByteArray>, githubToken);
        QFETCH(std::optional<QString>, expected);
        QFETCH(int, reported);
        setEnv("GITHUB_TOKEN", githubToken);
        setEnv("GH_TOKEN", std::nullopt);
        GitHubAccount account;
        account.authType = authType;
        account.keychainRef = QStringLiteral("com.orvel.tarnwick.account.A1");

        // Every read reports the row's access with no token, whatever name is asked for.
        const AuthResolver::Lookup found = AuthResolver::token(
            account, [&](const QString&) { return KeychainStore::Read{KeychainStore::Access(access), std::nullopt}; });

        QCOMPARE(found.token, expected);
        QCOMPARE(int(found.keyring), reported);
        // keyringProblem yields an empty text exactly when the access is reachable.
        QCOMPARE(AuthResolver::keyringProblem(found.keyring).isEmpty(), reported == int(KeychainStore::Access::reachable));
    }

    void credentialRequestNamesGitHub()
    {
        // A helper that echoes the request back as its answer shows what git was asked.
        TestFiles::writeFile(path("bin/cred-helper"), R"sh(#!/bin/sh
[ "$1" = get ] || exit 0
cat > "$HOME/helper-request"
echo username=me
echo password=echoed
)sh",
                             TestFiles::Write::executable);
        configureGit(true);
        // gh-output is never written, so gh prints nothing and fails. With no reference and no
        // token variables, the helper is the first source that can answer.
        TestFiles::writeFile(path("gh-exit"), "1");
        GitHubAccount account;
        account.authType = GitHubAuthType::ghCLI;

        QCOMPARE(AuthResolver::token(account, [](const QString&) { return KeychainStore::Read{}; }).token,
                 std::optional<QString>("echoed"));
        // The request carries only protocol and host, with no path or username.
        QCOMPARE(readFile(path("helper-request")), QByteArray("protocol=https\nhost=github.com\n"));
    }

    void credentialOutputIsRead_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<std::optional<QString>>("expected");
        using S = std::optional<QString>;
        QTest::newRow("usual") << "protocol=https\nhost=github.com\nusername=me\npassword=tok\n" << S("tok");
        // An empty password line is skipped and a later one is used.
        QTest::newRow("empty first password") << "password=\npassword=later\n" << S("later");
        // Blanks and a carriage return are trimmed; a password that is all blanks is skipped.
        QTest::newRow("blank password") << "password=  \npassword= tok \r\n" << S("tok");
        QTest::newRow("username only") << "username=me\n" << S();
        // The key counts only at the start of a line.
        QTest::newRow("not at line start") << "xpassword=tok\n" << S();
        QTest::newRow("nothing") << "" << S();
    }

    void credentialOutputIsRead()
    {
        QFETCH(QString, output);
        QFETCH(std::optional<QString>, expected);

        QCOMPARE(AuthResolver::passwordFromCredentialOutput(output), expected);
    }

    // Against the real Secret Service when the test runs inside scripts/test-session.
    void patTokenComesFromTheSecretService()
    {
        // Skips the test when no Secret Service is reachable.
        TARNWICK_NEEDS_SECRET_SERVICE();
        KeychainStore keychain(QStringLiteral("com.orvel.tarnwick.test.github"));
        const QString name = QStringLiteral("com.orvel.tarnwick.account.AUTH-TEST");
        QVERIFY(keychain.set(QStringLiteral("ghp_stored"), name));
        GitHubAccount account;
        account.authType = GitHubAuthType::pat;
        account.keychainRef = name;

        // The item is deleted before any comparison, so a failing QCOMPARE, which returns early,
        // does not leave it behind.
        const auto token = AuthResolver::token(account, keychain).token;
        keychain.deleteItem(name);

        QCOMPARE(token, std::optional<QString>("ghp_stored"));
        // After deletion the token is absent while the keyring is still reachable, telling an
        // absent item apart from an unreachable store.
        const AuthResolver::Lookup gone = AuthResolver::token(account, keychain);
        QCOMPARE(gone.token, std::nullopt);
        QCOMPARE(gone.keyring, KeychainStore::Access::reachable);
    }
};

TARNWICK_TEST(AuthResolverTest)
#include "AuthResolverTest.moc"
