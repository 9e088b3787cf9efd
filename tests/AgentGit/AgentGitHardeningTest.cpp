/*
 * Tests how AgentGit turns a repository's configuration into overrides, how it parses git's
 * configuration listing, and how it shapes the environment and discovery limits of the git
 * processes it starts. neutralize takes entries of scope, key and value and returns either config
 * pairs for git or a refused key. The rows show local and worktree program keys overridden, with
 * the user's global or system value of the same key restored where one exists. The process tests
 * build real repositories with GitFixture and set hostile variables through EnvGuard. They then
 * read what git's children see through a shell alias of the user's configuration.
 */
#include "Agent/AgentGit.h"
#include "EnvGuard.h"
#include "GitFixture.h"
#include "TestRegistry.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

using Pairs = QList<std::pair<QString, QString>>;

// The fourth member is always given an empty QString.
AgentGit::ConfigEntry entry(const char* scope, const char* key, const char* value)
{
    return {QString::fromUtf8(scope), QString::fromUtf8(key), QString::fromUtf8(value), QString()};
}

// Empty pieces are dropped, so a trailing newline adds no blank line.
QStringList lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class AgentGitHardeningTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The refused column is empty when no key should be refused.
    void repositoryProgramsAreReplaced_data()
    {
        QTest::addColumn<QList<AgentGit::ConfigEntry>>("entries");
        QTest::addColumn<Pairs>("config");
        QTest::addColumn<QString>("refused");

        using E = QList<AgentGit::ConfigEntry>;
        // Global settings and local keys that name no program produce no overrides at all.
        QTest::newRow("nothing of the repository's names a program")
            << E{entry("global", "core.sshcommand", "ssh -i key"), entry("local", "remote.origin.url", "/x"),
                 entry("local", "user.name", "me")}
            << Pairs{} << QString();
        QTest::newRow("the user's own ssh command takes the repository's place")
            << E{entry("global", "core.sshcommand", "ssh -i key"), entry("local", "core.sshcommand", "evil")}
            << Pairs{{"core.sshcommand", "ssh -i key"}} << QString();
        // With no user value to restore, plain ssh is given rather than an empty value.
        QTest::newRow("without one, plain ssh")
            << E{entry("local", "core.sshcommand", "evil")} << Pairs{{"core.sshcommand", "ssh"}} << QString();
        // Filter and diff program keys are overridden with empty values, the worktree-scope one
        // included.
        QTest::newRow("filters and diff drivers run nothing")
            << E{entry("local", "filter.x.smudge", "evil"), entry("worktree", "filter.x.process", "evil"),
                 entry("local", "diff.x.textconv", "evil"), entry("local", "diff.external", "evil")}
            << Pairs{{"filter.x.smudge", ""}, {"filter.x.process", ""}, {"diff.x.textconv", ""}, {"diff.external", ""}}
            << QString();
        QTest::newRow("the user's filter of the same name stays")
            << E{entry("global", "filter.lfs.process", "git-lfs filter-process"),
                 entry("local", "filter.lfs.process", "evil")}
            << Pairs{{"filter.lfs.process", "git-lfs filter-process"}} << QString();
        // The expected pairs first empty credential.helper, then restore cache from system scope
        // and the URL-scoped store helper from global scope. Neither local helper survives.
        QTest::newRow("credential helpers: the list is emptied and the user's given again")
            << E{entry("system", "credential.helper", "cache"), entry("global", "credential.https://h.helper", "store"),
                 entry("local", "credential.helper", "!evil"), entry("local", "credential.https://h.helper", "evil")}
            << Pairs{{"credential.helper", ""},
                     {"credential.helper", "cache"},
                     {"credential.https://h.helper", "store"}}
            << QString();
        QTest::newRow("gpg programs") << E{entry("local", "gpg.program", "evil"),
                                           entry("local", "gpg.ssh.program", "evil")}
                                      << Pairs{{"gpg.program", ""}, {"gpg.ssh.program", ""}} << QString();
        // The equals sign inside the subsection stays part of the key in the pair.
        QTest::newRow("a subsection holding an equals sign")
            << E{entry("local", "filter.a=b.smudge", "evil")} << Pairs{{"filter.a=b.smudge", ""}} << QString();
        // A repository's uploadpack cannot be overridden, so it becomes the refused key. Config is
        // compared only when nothing is refused, so the empty Pairs here goes unchecked.
        QTest::newRow("upload-pack cannot be replaced")
            << E{entry("local", "core.sshcommand", "evil"), entry("local", "remote.up.uploadpack", "evil")} << Pairs{}
            << QStringLiteral("remote.up.uploadpack");
        QTest::newRow("the user's own upload-pack is the user's")
            << E{entry("global", "remote.origin.uploadpack", "/opt/git/bin/git-upload-pack")} << Pairs{} << QString();
        // Entries of command scope produce no overrides.
        QTest::newRow("command scope is ours") << E{entry("command", "core.sshcommand", "ssh")} << Pairs{} << QString();
        // The key contains the replacement character, so the row expects it to be refused rather
        // than overridden.
        QTest::newRow("a key git could not be told back exactly")
            << E{entry("local", "filter.\xef\xbf\xbd.smudge", "evil")} << Pairs{}
            << QStringLiteral("filter.\uFFFD.smudge");
    }

    void repositoryProgramsAreReplaced()
    {
        QFETCH(QList<AgentGit::ConfigEntry>, entries);
        QFETCH(Pairs, config);
        QFETCH(QString, refused);
        const AgentGit::Neutralization n = AgentGit::neutralize(entries);
        // value_or turns no refusal into an empty string, matching the row's empty refused column.
        QCOMPARE(n.refusedKey.value_or(QString()), refused);
        if (refused.isEmpty())
            QCOMPARE(n.config, config);
    }

    // The listing uses git's NUL-separated form. A scope field is followed by a key and value
    // joined by a newline, and each field ends in NUL. A key with no newline after it has no
    // value.
    void configListingIsParsedWithValuelessKeys()
    {
        static const char raw[] = "global\0user.name\nTess\0local\0filter.x.required\0local\0a.b\nline one\nline two\0";
        // Subtracting one drops the literal's terminating NUL but keeps the embedded ones, which a
        // constructor taking only a char pointer would stop at.
        const QByteArray output(raw, sizeof raw - 1);
        const QList<AgentGit::ConfigEntry> parsed = AgentGit::parseConfigList(output);
        QCOMPARE(parsed.size(), 3);
        QCOMPARE(parsed[0].scope, QStringLiteral("global"));
        QCOMPARE(parsed[0].value, std::optional<QString>(QStringLiteral("Tess")));
        QCOMPARE(parsed[1].key, QStringLiteral("filter.x.required"));
        QVERIFY(!parsed[1].value);
        // Only the first newline separates key from value; later ones stay inside the value.
        QCOMPARE(parsed[2].value, std::optional<QString>(QStringLiteral("line one\nline two")));
    }

    void childSeesNoTokensNoForeignRepositoryAndNoPrompt()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("repo"));
        repo.commitFile(QStringLiteral("a"), "a\n", QStringLiteral("A"));
        const GitRepo elsewhere = fx.init(QStringLiteral("elsewhere"));
        // A shell alias of the user's own configuration prints what git's children get.
        repo.git({QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("alias.envdump"),
                  QStringLiteral("!env")});

        // Tokens, a foreign GIT_DIR, work tree and index, and an enabled prompt are set in this
        // process so the test can check that none reach git's children.
        EnvGuard token("GITHUB_TOKEN", QByteArray("ghp_secret1"));
        EnvGuard ghToken("GH_TOKEN", QByteArray("ghp_secret2"));
        EnvGuard dir("GIT_DIR", elsewhere.filePath(QStringLiteral(".git")).toUtf8());
        EnvGuard workTree("GIT_WORK_TREE", elsewhere.path().toUtf8());
        EnvGuard index("GIT_INDEX_FILE", QByteArray("/tmp/other-index"));
        EnvGuard prompt("GIT_TERMINAL_PROMPT", QByteArray("1"));

        // A git that only reads starts no program but git's own under the kernel's boundary: the
        // probe is refused there, and shows the environment without it.
        const QStringList probe{QStringLiteral("-C"), repo.path(), QStringLiteral("envdump")};
        // Where the kernel boundary is available, exec of env is refused there, so the probe fails
        // with Permission denied. Elsewhere this part is skipped.
        if (AgentGit::kernelBoundary().available) {
            const ShellResult held = AgentGit::run(repo.path(), probe, AgentGit::Reach::local, repo.path(), 15).result;
            QVERIFY(held.exitCode != 0);
            QVERIFY2(held.stderrText.contains(QLatin1String("cannot exec 'env': Permission denied")),
                     qPrintable(held.stderrText));
        }
        // With this variable set, the same probe is expected to run env and exit 0.
        EnvGuard noBoundary("TARNWICK_NO_LANDLOCK", QByteArray("1"));
        const AgentGit::Run run = AgentGit::run(repo.path(), probe, AgentGit::Reach::local, repo.path(), 15);
        QCOMPARE(run.result.exitCode, 0);
        const QString env = run.result.stdoutText;
        QVERIFY(!env.contains(QLatin1String("ghp_secret")));
        QVERIFY(!env.contains(elsewhere.path()));
        QVERIFY(!env.contains(QLatin1String("other-index")));
        const QStringList vars = lines(env);
        QVERIFY(vars.contains(QStringLiteral("GIT_TERMINAL_PROMPT=0")));
        // The ceiling is the parent of the allowed root, so upward discovery cannot go past the
        // root.
        QVERIFY(vars.contains(QStringLiteral("GIT_CEILING_DIRECTORIES=") + QFileInfo(repo.path()).path()));
        // An empty value permits no transport for a local-reach run.
        QVERIFY(vars.contains(QStringLiteral("GIT_ALLOW_PROTOCOL=")));
        // -c settings reach children in git's GIT_CONFIG_PARAMETERS form of quoted key and value
        // pairs.
        QVERIFY(env.contains(QLatin1String("'core.hooksPath'='/dev/null'")));
        QVERIFY(env.contains(QLatin1String("'core.fsmonitor'='false'")));

        // A command that goes out to a remote gets the transports by name; with no local remote
        // not even the file transport.
        const AgentGit::Run network =
            AgentGit::run(repo.path(), {QStringLiteral("-C"), repo.path(), QStringLiteral("envdump")},
                          AgentGit::Reach::network, repo.path(), 15);
        // Exactly one line must match, listing https, ssh and git. The file transport is absent
        // because the repository has no local remote.
        QCOMPARE(lines(network.result.stdoutText).filter(QRegularExpression(QStringLiteral("^GIT_ALLOW_PROTOCOL="))),
                 QStringList{QStringLiteral("GIT_ALLOW_PROTOCOL=https:ssh:git")});
    }

    void gitLooksNoHigherThanTheAllowedRoot_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("found");
        QTest::newRow("root is the repository") << QStringLiteral("repo") << true;
        QTest::newRow("root is the folder inside it") << QStringLiteral("repo/inner") << false;
    }

    void gitLooksNoHigherThanTheAllowedRoot()
    {
        QFETCH(QString, root);
        QFETCH(bool, found);
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("repo"));
        const QString inner = fx.mkdir(QStringLiteral("repo/inner"));
        const AgentGit::Run run = AgentGit::run(
            inner, {QStringLiteral("-C"), inner, QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")},
            AgentGit::Reach::local, fx.path(root), 15);
        // For the root repo/inner, the ceiling is repo, so git never examines repo/.git and
        // reports that no repository was found.
        QCOMPARE(run.result.exitCode == 0, found);
        if (found)
            QCOMPARE(run.result.stdoutText.trimmed(), repo.path());
        else
            QCOMPARE(run.result.stderrText.trimmed(), QStringLiteral("fatal: not a git repository"));
    }
};

TARNWICK_TEST(AgentGitHardeningTest)

#include "AgentGitHardeningTest.moc"
