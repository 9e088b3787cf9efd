#include "EnvGuard.h"
#include "GitFixture.h"
#include "HostileRepos.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace ToolHarness;

namespace {

QString originHead(const GitRepo& origin)
{
    QString out;
    origin.tryGit({arg("rev-parse"), arg("--verify"), arg("-q"), arg("main")}, &out);
    return out.trimmed();
}

} // namespace

// The remote a confirmed git call talks to is part of what the user confirms, and it never is a
// program the repository names nor a repository outside the allowed roots.
class SafeGitRemoteTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // remote.<name>.vcs (a program on the PATH, a path from the work tree, set through an included
    // file) and "<helper>::" URLs each make plain git start git-remote-<helper>; the agent's git
    // never does.
    void noRemoteHelperOfTheRepositoryStarts_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("tool");
        for (const char* form : {"vcs on the PATH", "vcs as a path", "vcs from an include", "helper URL"})
            for (const char* tool : {"git_fetch", "git_pull_ff_only", "git_push"})
                QTest::addRow("%s, %s", form, tool) << arg(form) << arg(tool);
    }

    void noRemoteHelperOfTheRepositoryStarts()
    {
        QFETCH(QString, form);
        QFETCH(QString, tool);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        const QString marker = fx.path(arg("MARKER"));
        const QString program = HostileRepos::markerProgram(fx, marker);
        const QString helpers = fx.mkdir(arg("helpers"));
        QVERIFY(QFile::copy(program, helpers + arg("/git-remote-x")));
        EnvGuard path("PATH", QFile::encodeName(helpers) + ':' + qgetenv("PATH"));
        const GitRepo& clone = t.clone;
        if (form == QLatin1String("vcs on the PATH")) {
            clone.git({arg("config"), arg("remote.origin.vcs"), arg("x")});
        } else if (form == QLatin1String("vcs as a path")) {
            // "git-remote-" + "d/x": a program in a folder of the work tree.
            QDir().mkpath(clone.filePath(arg("git-remote-d")));
            QVERIFY(QFile::copy(program, clone.filePath(arg("git-remote-d/x"))));
            clone.git({arg("config"), arg("remote.origin.vcs"), arg("d/x")});
        } else if (form == QLatin1String("vcs from an include")) {
            const QString included = clone.filePath(arg(".git/more.cfg"));
            clone.git({arg("config"), arg("--file"), included, arg("remote.origin.vcs"), arg("x")});
            clone.git({arg("config"), arg("include.path"), included});
        } else {
            clone.git({arg("config"), arg("remote.origin.url"), arg("x::") + t.origin.path()});
        }
        // The repository's word that the helper may run, too.
        clone.git({arg("config"), arg("protocol.x.allow"), arg("always")});
        clone.git({arg("config"), arg("protocol.d/x.allow"), arg("always")});
        // Plain git does start it: the setup is live.
        clone.tryGit({arg("-c"), arg("core.hooksPath=/dev/null"), arg("fetch")});
        QVERIFY2(QFile::exists(marker), "plain git did not start the helper");
        QVERIFY(QFile::remove(marker));
        clone.commitFile(arg("mine.txt"), "mine\n", arg("Mine"));
        const QString before = originHead(t.origin);

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), clone.path())};
        const AgentResult r = h.confirmedResult(tool, {{"repoId", "r1"}});
        QVERIFY(!r.ok);
        // Refused before anything is filed: a setting no confirmed action honours, or a URL that
        // names the helper.
        QCOMPARE(r.errorCode.value_or(QString()), arg("dangerous_blocked"));
        QVERIFY(h.store.proposals().empty());
        if (form.startsWith(QLatin1String("vcs")))
            QVERIFY2(r.hint.value_or(QString()).endsWith(QLatin1String(": remote.origin.vcs")), qPrintable(*r.hint));
        else
            QVERIFY2(r.hint.value_or(QString()).contains(QLatin1String("the remote helper git-remote-x,")),
                     qPrintable(*r.hint));
        QVERIFY2(!QFile::exists(marker), "the repository's remote helper ran");
        QCOMPARE(originHead(t.origin), before);
    }

    // A remote that is a folder on this machine outside the roots, however git comes to it: the
    // call is refused at once, before anything is filed, and nothing is written there.
    void aLocalRemoteOutsideTheRootsIsRefusedBeforeFiling_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("tool");
        for (const char* form : {"path", "file URL", "push URL only", "rewritten URL", "branch remote"})
            for (const char* tool : {"git_fetch", "git_pull_ff_only", "git_push", "git_set_upstream_push"})
                QTest::addRow("%s, %s", form, tool) << arg(form) << arg(tool);
    }

    void aLocalRemoteOutsideTheRootsIsRefusedBeforeFiling()
    {
        QFETCH(QString, form);
        QFETCH(QString, tool);
        GitFixture fx;
        // The clone and its origin inside the root; another repository outside it.
        const GitFixture::Tracked t = fx.trackedClone(arg("inside/work"));
        const GitRepo outside = fx.initBare(arg("outside/vault.git"));
        const GitRepo& clone = t.clone;
        if (form == QLatin1String("path")) {
            clone.git({arg("remote"), arg("set-url"), arg("origin"), outside.path()});
        } else if (form == QLatin1String("file URL")) {
            clone.git({arg("remote"), arg("set-url"), arg("origin"), arg("file://") + outside.path()});
        } else if (form == QLatin1String("push URL only")) {
            clone.git({arg("remote"), arg("set-url"), arg("--push"), arg("origin"), outside.path()});
        } else if (form == QLatin1String("rewritten URL")) {
            clone.git({arg("config"), arg("url.") + outside.path() + arg(".insteadOf"), arg("mirror:")});
            clone.git({arg("remote"), arg("set-url"), arg("origin"), arg("mirror:")});
        } else {
            clone.git({arg("remote"), arg("add"), arg("vault"), outside.path()});
            clone.git({arg("config"), arg("branch.main.remote"), arg("vault")});
        }
        // A push URL or a branch remote leads outside for some of the four only.
        const bool pushes = tool == QLatin1String("git_push") || tool == QLatin1String("git_set_upstream_push");
        const bool leadsOutside =
            (form != QLatin1String("push URL only") || pushes) && (form != QLatin1String("branch remote") || !pushes);
        clone.commitFile(arg("mine.txt"), "mine\n", arg("Mine"));

        Harness h(AgentPermissionLevel::safeGit);
        // The origin lies under "remotes" at the top: the roots hold it and the clone, not "outside".
        h.env.config.agent.allowedRoots = {fx.path(arg("inside")), t.origin.path()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), clone.path())};
        nlohmann::json args{{"repoId", "r1"}};
        if (tool == QLatin1String("git_set_upstream_push"))
            args["branch"] = "main";
        const AgentResult r = h.result(tool, args);
        if (!leadsOutside) {
            QCOMPARE(r.errorCode.value_or(QString()), arg("confirmation_required"));
            return;
        }
        QCOMPARE(r.errorCode.value_or(QString()), arg("not_in_allowed_root"));
        QVERIFY2(r.hint.value_or(QString()).contains(outside.path()), qPrintable(*r.hint));
        QVERIFY(h.store.proposals().empty());
        const std::vector<AuditLogEntry> audit = h.store.auditEntries();
        QCOMPARE(audit.size(), std::size_t(1));
        QCOMPARE(audit.front().status, arg("denied"));
        QCOMPARE(originHead(outside), QString());
    }

    // A repository whose git folder lies outside the roots is refused before the user is asked,
    // so no token is spent on a call that could never run.
    void aRepositoryLeadingOutsideIsRefusedBeforeFiling()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("outside/work"));
        const QString shell = fx.mkdir(arg("inside/shell"));
        QFile gitFile(shell + arg("/.git"));
        QVERIFY(gitFile.open(QIODevice::WriteOnly));
        gitFile.write("gitdir: " + QFile::encodeName(t.clone.filePath(arg(".git"))) + "\n");
        gitFile.close();

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.path(arg("inside"))};
        h.env.config.repositories = {repo(arg("r1"), arg("shell"), shell)};
        for (const char* tool : {"git_fetch", "git_pull_ff_only", "git_push"}) {
            const AgentResult r = h.result(arg(tool), {{"repoId", "r1"}});
            QCOMPARE(r.errorCode.value_or(QString()), arg("not_in_allowed_root"));
            QCOMPARE(r.hint.value_or(QString()), arg("Add this folder to Allowed Roots in Tarnwick → MCP"));
        }
        QVERIFY(h.store.proposals().empty());
    }

    // The URL the review shows is read as the place git goes to: one that holds characters that
    // draw nothing or turn the text around, or whose host mixes writing systems, is refused before
    // anything is filed, the same rule an agent's own arguments meet; any other host outside ASCII
    // is shown in its ASCII form. Each row first shows that plain git prints the URL as it stands.
    void theReviewedURLReadsAsThePlaceGitGoesTo_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("hint");   // the refusal, or empty when the call is filed
        QTest::addColumn<QString>("review"); // the review's text when it is filed
        const QString refusing = arg("refusing a confirmed git action: ");
        QTest::newRow("right-to-left override")
            << arg("https://example.invalid/me/") + QChar(0x202E) + arg("tig.krow")
            << refusing + arg("the remote's URL holds control, invisible or text-direction characters: "
                              "https://example.invalid/me/<U+202E>tig.krow")
            << QString();
        QTest::newRow("zero-width space in the host")
            << arg("https://git") + QChar(0x200B) + arg("hub.com/me/work.git")
            << refusing + arg("the remote's URL holds control, invisible or text-direction characters: "
                              "https://git<U+200B>hub.com/me/work.git")
            << QString();
        QTest::newRow("a Cyrillic letter in a Latin host")
            << QString::fromUtf8("https://g\u0456thub.com/me/work.git")
            << refusing + arg("the remote's host mixes writing systems, so it may read as another host: "
                              "g<U+0456>thub.com, in ASCII xn--gthub-n2e.com (URL "
                              "https://g<U+0456>thub.com/me/work.git)")
            << QString();
        QTest::newRow("a Cyrillic letter in an ssh host")
            << QString::fromUtf8("git@g\u0456thub.com:me/work.git")
            << refusing + arg("the remote's host mixes writing systems, so it may read as another host: "
                              "g<U+0456>thub.com, in ASCII xn--gthub-n2e.com (URL git@g<U+0456>thub.com:me/work.git)")
            << QString();
        QTest::newRow("a host in one writing system outside ASCII")
            << QString::fromUtf8("https://\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/me/work.git") << QString()
            << QString::fromUtf8("Fetches r1 from its remote. Remote: https://xn--e1afmkfd.xn--p1ai/me/work.git "
                                 "(\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444)");
        QTest::newRow("an ASCII host")
            << arg("https://example.invalid/me/work.git") << QString()
            << arg("Fetches r1 from its remote. Remote: https://example.invalid/me/work.git");
    }

    void theReviewedURLReadsAsThePlaceGitGoesTo()
    {
        QFETCH(QString, url);
        QFETCH(QString, hint);
        QFETCH(QString, review);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        t.clone.git({arg("remote"), arg("set-url"), arg("origin"), url});
        QCOMPARE(t.clone.git({arg("remote"), arg("get-url"), arg("origin")}), url + QLatin1Char('\n'));

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const AgentResult r = h.result(arg("git_fetch"), {{"repoId", "r1"}});
        if (!hint.isEmpty()) {
            QCOMPARE(r.errorCode.value_or(QString()), arg("dangerous_blocked"));
            QCOMPARE(r.hint.value_or(QString()), hint);
            QVERIFY(h.store.proposals().empty());
            QCOMPARE(h.store.auditEntries().back().status, arg("blocked"));
            return;
        }
        QCOMPARE(r.errorCode.value_or(QString()), arg("confirmation_required"));
        const std::vector<PendingProposal> pending = h.store.proposals();
        QCOMPARE(pending.size(), std::size_t(1));
        QCOMPARE(pending.front().summary, review);
    }

    // The review shows where git will go; a token confirmed for one remote does nothing once the
    // repository names another.
    void theConfirmedRemoteIsTheOneGitTalksTo()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        const GitRepo other = fx.initBare(arg("remotes/other.git"));
        t.clone.git({arg("remote"), arg("set-url"), arg("--add"), arg("--push"), arg("origin"),
                     arg("https://user:secret@example.invalid/me/work.git")});
        t.clone.git({arg("remote"), arg("set-url"), arg("--add"), arg("--push"), arg("origin"), t.origin.path()});
        const QString sha = t.clone.commitFile(arg("mine.txt"), "mine\n", arg("Mine"));

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const AgentResult filed = h.result(arg("git_push"), {{"repoId", "r1"}, {"branch", "main"}});
        QCOMPARE(filed.errorCode.value_or(QString()), arg("confirmation_required"));
        const std::vector<PendingProposal> pending = h.store.proposals();
        QCOMPARE(pending.size(), std::size_t(1));
        QCOMPARE(pending.front().summary,
                 arg("Pushes r1 (main at ") + sha.left(7) +
                     arg(", 1 new commit) to its remote. Remote: https://example.invalid/me/work.git, ") +
                     t.origin.path());
        QVERIFY(!pending.front().payloadJSON.contains(QLatin1String("secret")));

        // Confirmed, then the repository is pointed elsewhere: the token no longer fits.
        QVERIFY(h.store.approveProposal(pending.front().id, arg("tok-1"), fixedNow().addSecs(900)));
        t.clone.git({arg("config"), arg("--unset-all"), arg("remote.origin.pushurl")});
        t.clone.git({arg("remote"), arg("set-url"), arg("origin"), other.path()});
        const AgentResult moved =
            h.result(arg("git_push"), {{"repoId", "r1"}, {"branch", "main"}, {"confirmationToken", "tok-1"}});
        QCOMPARE(moved.errorCode.value_or(QString()), arg("invalid_token"));
        QCOMPARE(originHead(other), QString());

        // Confirmed for the remote it now names: it runs.
        const AgentResult pushed = h.confirmedResult(arg("git_push"), {{"repoId", "r1"}, {"branch", "main"}});
        QVERIFY2(pushed.ok, qPrintable(pushed.hint.value_or(QString())));
        QCOMPARE(originHead(other), sha);
    }

    // The user's own rewriting rule is applied once, as plain git applies it, also where its
    // replacement starts with the prefix it rewrites (applied twice it would lead elsewhere).
    void aRewritingRuleOfTheUserIsAppliedOnce_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("configured");
        QTest::newRow("replacement starting with its own prefix") << arg("<root>/") << arg("<root>/up.git");
        QTest::newRow("replacement of a short name") << arg("up:") << arg("up:up.git");
    }

    void aRewritingRuleOfTheUserIsAppliedOnce()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, configured);
        GitFixture fx;
        const QString root = fx.mkdir(arg("inside"));
        const GitRepo mirror = fx.initBare(arg("inside/mirror/up.git"));
        const GitRepo seed = fx.init(arg("seed"));
        const QString published = seed.commitFile(arg("seed.txt"), "seed\n", arg("Seed"));
        seed.git({arg("push"), arg("-q"), mirror.path(), arg("HEAD:main")});
        prefix.replace(arg("<root>"), root);
        configured.replace(arg("<root>"), root);
        seed.git({arg("config"), arg("--global"), arg("url.") + root + arg("/mirror/.insteadOf"), prefix});
        const GitRepo plain = fx.init(arg("inside/plain"));
        plain.git({arg("remote"), arg("add"), arg("origin"), configured});
        QString output;
        QCOMPARE(plain.tryGit({arg("fetch"), arg("origin")}, &output), 0);
        QCOMPARE(plain.git({arg("rev-parse"), arg("origin/main")}).trimmed(), published);

        const GitRepo work = fx.init(arg("inside/work"));
        work.git({arg("remote"), arg("add"), arg("origin"), configured});
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {root};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), work.path())};
        const AgentResult fetched = h.confirmedResult(arg("git_fetch"), {{"repoId", "r1"}});
        QVERIFY2(fetched.ok, qPrintable(fetched.hint.value_or(QString())));
        QCOMPARE(h.store.proposals().front().summary,
                 arg("Fetches r1 from its remote. Remote: ") + root + arg("/mirror/up.git"));
        QCOMPARE(work.git({arg("rev-parse"), arg("origin/main")}).trimmed(), published);
    }
};

TARNWICK_TEST(SafeGitRemoteTest)

#include "SafeGitRemoteTest.moc"
