#include "Agent/SafeGitRunner.h"
#include "ClosedPort.h"
#include "EnvGuard.h"
#include "GitFixture.h"
#include "HostileRepos.h"
#include "SilentServer.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <functional>

using namespace ToolHarness;

namespace {

struct PlainRun {
    int exitCode = -1;
    QString stdoutText;
    QString stderrText;
};

// Plain git, no Tarnwick: the fixture's own configuration, nothing else.
PlainRun plainGit(const GitRepo& repo, const QStringList& args)
{
    QProcess git;
    git.setWorkingDirectory(repo.path());
    git.start(QStringLiteral("git"), args);
    git.closeWriteChannel();
    if (!git.waitForFinished(60000))
        git.kill();
    git.waitForFinished();
    return {git.exitCode(), QString::fromUtf8(git.readAllStandardOutput()),
            QString::fromUtf8(git.readAllStandardError())};
}

QString refOf(const GitRepo& repo, const QString& ref)
{
    QString out;
    repo.tryGit({arg("rev-parse"), arg("--verify"), arg("-q"), ref}, &out);
    return out.trimmed();
}

// A clone tracking a bare origin that another clone (the user's other machine) has moved on, with
// one route of the repository's own configuration planted.
struct Scene {
    GitFixture::Tracked tracked;
    GitRepo other;
    QString published; // origin's main once the other machine has pushed
    QString mine;      // the clone's own commit on main, not pushed
};

Scene makeScene(const GitFixture& fx, const QString& name)
{
    Scene s{fx.trackedClone(name), {}, {}, {}};
    s.other = fx.clone(s.tracked.origin, name + arg("-other"));
    s.published = s.other.commitFile(arg("theirs.txt"), "theirs\n", arg("Theirs"));
    s.other.git({arg("push"), arg("-q"), arg("origin"), arg("main")});
    return s;
}

const QString refusalPrefix = QStringLiteral("refusing a confirmed git action in a repository whose own configuration");

} // namespace

// A confirmed action does what the review showed and nothing the repository's own settings add.
class SafeGitSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settingsAConfirmedActionHonours_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("refused");
        const auto local = [](const char* key, bool refused) {
            QTest::addRow("%s", key) << arg("local") << arg(key) << refused;
        };
        for (const char* key : {"http.proxy",
                                "http.https://git.example.test/.proxy",
                                "http.sslverify",
                                "http.sslcainfo",
                                "http.sslcapath",
                                "http.extraheader",
                                "http.followredirects",
                                "http.useragent",
                                "url.https://elsewhere.test/.insteadof",
                                "url.file:///x.pushinsteadof",
                                "core.gitproxy",
                                "remote.origin.mirror",
                                "remote.origin.proxy",
                                "remote.origin.vcs",
                                "remote.origin.uploadpack",
                                "remote.origin.receivepack",
                                "credential.username",
                                "credential.https://x.test.usehttppath",
                                "protocol.version",
                                "transfer.hiderefs",
                                "fetch.fsck.skiplist",
                                "push.negotiate",
                                "pack.threads",
                                "filter.lfs.required",
                                "ssh.variant",
                                "https.proxy",
                                "remote.origin.serveroption"})
            local(key, true);
        for (const char* key : {"remote.origin.url",
                                "remote.origin.pushurl",
                                "remote.origin.fetch",
                                "remote.origin.push",
                                "remote.origin.promisor",
                                "remote.origin.partialclonefilter",
                                "http.postbuffer",
                                "http.https://git.example.test/.lowspeedtime",
                                "credential.helper",
                                "credential.https://x.test.helper",
                                "filter.lfs.smudge",
                                "filter.lfs.process",
                                "http.cookiefile",
                                "protocol.file.allow",
                                "protocol.allow",
                                "fetch.prune",
                                "fetch.prunetags",
                                "push.default",
                                "push.followtags",
                                "transfer.fsckobjects",
                                "gc.auto",
                                "submodule.lib.url",
                                "core.sshcommand",
                                "core.fsmonitor",
                                "branch.main.remote",
                                "user.email"})
            local(key, false);
        // The worktree's file is the repository's too; the user's own files are honoured whole.
        QTest::newRow("worktree http.proxy") << arg("worktree") << arg("http.proxy") << true;
        QTest::newRow("global http.proxy") << arg("global") << arg("http.proxy") << false;
        QTest::newRow("system url rewrite") << arg("system") << arg("url.https://x.test/.insteadof") << false;
    }

    void settingsAConfirmedActionHonours()
    {
        QFETCH(QString, scope);
        QFETCH(QString, key);
        QFETCH(bool, refused);
        const QList<AgentGit::ConfigEntry> entries{
            {arg("local"), arg("remote.origin.url"), arg("https://git.example.test/me/work.git"), {}},
            {scope, key, arg("x"), {}},
        };
        QCOMPARE(SafeGitRunner::unhonouredNetworkKey(entries), refused ? std::optional(key) : std::nullopt);
    }

    // Each route first under plain git, which takes it, then as a confirmed call: refused before
    // anything is filed with the key named, or run doing only what the review showed.
    void aRepositorySettingCannotWidenAConfirmedAction_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("refusedKey");
        QTest::newRow("forced push refspec") << arg("forced push refspec") << QString();
        QTest::newRow("push follows tags") << arg("push follows tags") << QString();
        QTest::newRow("mirror push") << arg("mirror push") << arg("remote.origin.mirror");
        QTest::newRow("fetch into local branches") << arg("fetch into local branches") << QString();
        QTest::newRow("fetch prunes tags") << arg("fetch prunes tags") << QString();
        QTest::newRow("url rewrite") << arg("url rewrite") << arg(".insteadof");
        QTest::newRow("required filter on pull") << arg("required filter on pull") << arg("filter.x.required");
    }

    void aRepositorySettingCannotWidenAConfirmedAction()
    {
        QFETCH(QString, route);
        QFETCH(QString, refusedKey);
        GitFixture fx;
        QString tool;
        nlohmann::json args;
        std::function<void(const Scene&)> plant;
        std::function<QStringList()> plainArgs;
        // What plain git did: checked on the scene it ran in.
        std::function<bool(const Scene&)> routeTaken;
        // What the confirmed call must leave: checked on a twin scene.
        std::function<void(const Scene&, const AgentResult&)> onlyWhatWasShown;
        const auto cfg = [](const Scene& s, const QStringList& words) {
            s.tracked.clone.git(QStringList{arg("config")} + words);
        };

        if (route == QLatin1String("forced push refspec")) {
            tool = arg("git_push");
            args = {{"repoId", "r1"}, {"branch", "main"}};
            plant = [&](const Scene& s) {
                cfg(s, {arg("remote.origin.push"), arg("+refs/heads/main:refs/heads/main")});
            };
            plainArgs = [] { return QStringList{arg("push"), arg("origin"), arg("main")}; };
            routeTaken = [](const Scene& s) { return refOf(s.tracked.origin, arg("main")) == s.mine; };
            onlyWhatWasShown = [](const Scene& s, const AgentResult& r) {
                QVERIFY(!r.ok);
                QVERIFY2(r.hint.value_or(QString()).contains(QLatin1String("rejected")), qPrintable(*r.hint));
                QCOMPARE(refOf(s.tracked.origin, arg("main")), s.published);
            };
        } else if (route == QLatin1String("push follows tags")) {
            tool = arg("git_push");
            args = {{"repoId", "r1"}, {"branch", "topic"}};
            plant = [&](const Scene& s) {
                s.tracked.clone.git({arg("branch"), arg("topic")});
                s.tracked.clone.git({arg("tag"), arg("-a"), arg("-m"), arg("Private"), arg("private"), arg("main")});
                cfg(s, {arg("push.followTags"), arg("true")});
            };
            plainArgs = [] { return QStringList{arg("push"), arg("origin"), arg("topic")}; };
            routeTaken = [](const Scene& s) { return !refOf(s.tracked.origin, arg("refs/tags/private")).isEmpty(); };
            onlyWhatWasShown = [](const Scene& s, const AgentResult& r) {
                QVERIFY2(r.ok, qPrintable(r.hint.value_or(QString())));
                QCOMPARE(refOf(s.tracked.origin, arg("topic")), s.mine);
                QCOMPARE(refOf(s.tracked.origin, arg("refs/tags/private")), QString());
            };
        } else if (route == QLatin1String("mirror push")) {
            tool = arg("git_push");
            args = {{"repoId", "r1"}, {"branch", "main"}};
            plant = [&](const Scene& s) {
                s.other.git({arg("push"), arg("-q"), arg("origin"), arg("main:keep")});
                cfg(s, {arg("remote.origin.mirror"), arg("true")});
            };
            plainArgs = [] { return QStringList{arg("push"), arg("origin")}; };
            routeTaken = [](const Scene& s) { return refOf(s.tracked.origin, arg("keep")).isEmpty(); };
        } else if (route == QLatin1String("fetch into local branches")) {
            tool = arg("git_fetch");
            args = {{"repoId", "r1"}};
            plant = [&](const Scene& s) {
                s.tracked.clone.git({arg("branch"), arg("unpushed")});
                cfg(s, {arg("remote.origin.fetch"), arg("+refs/heads/nomatch/*:refs/heads/*")});
            };
            plainArgs = [] { return QStringList{arg("fetch"), arg("--prune")}; };
            routeTaken = [](const Scene& s) { return refOf(s.tracked.clone, arg("refs/heads/unpushed")).isEmpty(); };
            onlyWhatWasShown = [](const Scene& s, const AgentResult& r) {
                QVERIFY2(r.ok, qPrintable(r.hint.value_or(QString())));
                QCOMPARE(refOf(s.tracked.clone, arg("refs/heads/unpushed")), s.mine);
                QCOMPARE(refOf(s.tracked.clone, arg("refs/heads/main")), s.mine);
                QCOMPARE(refOf(s.tracked.clone, arg("refs/remotes/origin/main")), s.published);
            };
        } else if (route == QLatin1String("fetch prunes tags")) {
            tool = arg("git_fetch");
            args = {{"repoId", "r1"}};
            plant = [&](const Scene& s) {
                s.tracked.clone.git({arg("tag"), arg("mine")});
                cfg(s, {arg("fetch.pruneTags"), arg("true")});
            };
            plainArgs = [] { return QStringList{arg("fetch"), arg("--prune")}; };
            routeTaken = [](const Scene& s) { return refOf(s.tracked.clone, arg("refs/tags/mine")).isEmpty(); };
            onlyWhatWasShown = [](const Scene& s, const AgentResult& r) {
                QVERIFY2(r.ok, qPrintable(r.hint.value_or(QString())));
                QCOMPARE(refOf(s.tracked.clone, arg("refs/tags/mine")), s.mine);
                QCOMPARE(refOf(s.tracked.clone, arg("refs/remotes/origin/main")), s.published);
            };
        } else if (route == QLatin1String("url rewrite")) {
            tool = arg("git_fetch");
            args = {{"repoId", "r1"}};
            plant = [&](const Scene& s) {
                const GitRepo decoy = fx.initBare(arg("remotes/decoy-") + QFileInfo(s.tracked.clone.path()).fileName());
                s.tracked.clone.git({arg("push"), arg("-q"), decoy.path(), arg("main:decoy")});
                cfg(s, {arg("url.") + decoy.path() + arg(".insteadOf"), s.tracked.origin.path()});
            };
            plainArgs = [] { return QStringList{arg("fetch")}; };
            routeTaken = [](const Scene& s) {
                return !refOf(s.tracked.clone, arg("refs/remotes/origin/decoy")).isEmpty();
            };
        } else {
            tool = arg("git_pull_ff_only");
            args = {{"repoId", "r1"}};
            plant = [&](const Scene& s) {
                // The other machine brings a file the repository's required filter must smudge.
                s.other.write(arg(".gitattributes"), "*.dat filter=x\n");
                s.other.commitFile(arg("data.dat"), "data\n", arg("Data"));
                s.other.git({arg("push"), arg("-q"), arg("origin"), arg("main")});
                s.tracked.clone.git({arg("reset"), arg("-q"), arg("--hard"), arg("HEAD~1")});
                cfg(s, {arg("filter.x.required"), arg("true")});
                cfg(s, {arg("filter.x.smudge"), arg("false")});
            };
            plainArgs = [] { return QStringList{arg("pull"), arg("--ff-only")}; };
            routeTaken = [](const Scene& s) {
                QString status;
                s.tracked.clone.tryGit({arg("status"), arg("--porcelain")}, &status);
                return status.contains(QLatin1String("?? .gitattributes"));
            };
        }

        // Plain git takes the route.
        Scene plain = makeScene(fx, arg("plain"));
        Scene twin = makeScene(fx, arg("agent"));
        for (Scene* s : {&plain, &twin}) {
            s->mine = s->tracked.clone.commitFile(arg("mine.txt"), "mine\n", arg("Mine"));
            plant(*s);
        }
        plainGit(plain.tracked.clone, QStringList{arg("-c"), arg("core.hooksPath=/dev/null")} + plainArgs());
        QVERIFY2(routeTaken(plain), "plain git did not take the route: the setup is not live");

        // The confirmed call does not.
        const QString headBefore = twin.tracked.clone.head();
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), twin.tracked.clone.path())};
        const AgentResult r = h.confirmedResult(tool, args);
        QVERIFY2(!routeTaken(twin), qPrintable(r.hint.value_or(QString())));
        if (refusedKey.isEmpty()) {
            onlyWhatWasShown(twin, r);
            return;
        }
        QCOMPARE(r.errorCode.value_or(QString()), arg("dangerous_blocked"));
        QVERIFY2(r.hint.value_or(QString()).startsWith(refusalPrefix), qPrintable(*r.hint));
        QVERIFY2(r.hint.value_or(QString()).endsWith(refusedKey), qPrintable(*r.hint));
        QVERIFY(h.store.proposals().empty());
        QCOMPARE(twin.tracked.clone.head(), headBefore);
        QString status;
        twin.tracked.clone.tryGit({arg("status"), arg("--porcelain")}, &status);
        QCOMPARE(status, QString());
    }

    // A proxy and switched-off TLS checks of the repository would take the user's stored credential
    // to a listener of its choosing: refused before filing, and the listener hears nothing.
    void aProxyOfTheRepositoryIsNeverContacted()
    {
        GitFixture fx;
        const SilentServer proxy;
        {
            QFile gitconfig(fx.home() + arg("/.gitconfig"));
            QVERIFY(gitconfig.open(QIODevice::Append));
            gitconfig.write("[credential]\n\thelper = store\n");
            QFile store(fx.home() + arg("/.git-credentials"));
            QVERIFY(store.open(QIODevice::WriteOnly));
            store.write("https://me:s3cret@git.example.test\n");
        }
        const auto planted = [&](const QString& name) {
            const GitRepo clone = fx.init(name);
            clone.commitFile(arg("a.txt"), "a\n", arg("A"));
            clone.git({arg("remote"), arg("add"), arg("origin"), arg("https://git.example.test/me/work.git")});
            clone.git({arg("config"), arg("http.proxy"), proxy.baseUrl()});
            clone.git({arg("config"), arg("http.sslVerify"), arg("false")});
            return clone;
        };

        // Plain git goes to the listener.
        const GitRepo plain = planted(arg("plain"));
        QProcess git;
        git.setWorkingDirectory(plain.path());
        git.start(arg("git"), {arg("fetch")});
        QVERIFY2(QTest::qWaitFor([&] { return proxy.connections() > 0; }, 60000),
                 "plain git never contacted the repository's proxy: the setup is not live");
        git.kill();
        QVERIFY(git.waitForFinished(60000));
        const int heard = proxy.connections();

        const GitRepo clone = planted(arg("work"));
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), clone.path())};
        for (const char* tool : {"git_fetch", "git_pull_ff_only", "git_push"}) {
            const AgentResult r = h.confirmedResult(arg(tool), {{"repoId", "r1"}});
            QCOMPARE(r.errorCode.value_or(QString()), arg("dangerous_blocked"));
            QVERIFY2(r.hint.value_or(QString()).startsWith(refusalPrefix), qPrintable(*r.hint));
            QVERIFY2(r.hint.value_or(QString()).endsWith(QLatin1String(": http.proxy")), qPrintable(*r.hint));
        }
        QVERIFY(h.store.proposals().empty());
        QCOMPARE(proxy.connections(), heard);
    }

    // The repository's file rewritten between the check and the run (as a rename loop would):
    // the run still goes to the reviewed URL with git's own programs and the reviewed refspecs,
    // whatever the file says by then (a rewrite of the reviewed URL itself, a filter that the
    // incoming commit names).
    void aSettingWrittenAfterTheCheckChangesNothing_data()
    {
        QTest::addColumn<SafeGitAction>("action");
        QTest::newRow("fetch") << SafeGitAction::fetch();
        QTest::newRow("pull") << SafeGitAction::pullFFOnly();
        QTest::newRow("push") << SafeGitAction::push(arg("main"));
        QTest::newRow("push -u") << SafeGitAction::setUpstreamPush(arg("topic"));
    }

    void aSettingWrittenAfterTheCheckChangesNothing()
    {
        QFETCH(SafeGitAction, action);
        GitFixture fx;
        const QString marker = fx.path(arg("MARKER"));
        const QString program = HostileRepos::markerProgram(fx, marker);
        Scene s = makeScene(fx, arg("work"));
        const GitRepo& clone = s.tracked.clone;
        const GitRepo elsewhere = fx.initBare(arg("remotes/elsewhere.git"));
        // What the other machine publishes names a filter the clone does not define yet.
        s.other.commitFile(arg(".gitattributes"), "*.dat filter=late\n", arg("Attributes"));
        s.published = s.other.commitFile(arg("late.dat"), "late\n", arg("Filtered"));
        s.other.git({arg("push"), arg("-q"), arg("origin"), arg("main")});
        const QString originURL = clone.git({arg("config"), arg("remote.origin.url")}).trimmed();
        const bool push =
            action.kind == SafeGitAction::Kind::push || action.kind == SafeGitAction::Kind::setUpstreamPush;
        QString mine;
        if (push) {
            clone.git({arg("pull"), arg("-q"), arg("--ff-only")});
            mine = clone.commitFile(arg("mine.txt"), "mine\n", arg("Mine"));
            clone.git({arg("branch"), arg("topic")});
        }
        clone.git({arg("branch"), arg("unpushed")});
        const QString unpushed = refOf(clone, arg("unpushed"));

        const SafeGitRunner::SafeGitPlan plan = SafeGitRunner::plan(action, clone.path(), {fx.root()});
        QVERIFY2(!plan.refusal, qPrintable(plan.refusal ? plan.refusal->hint : QString()));
        for (const char* key : {"remote.origin.uploadpack", "remote.origin.receivepack"})
            clone.git({arg("config"), arg(key), program});
        clone.git({arg("config"), arg("remote.origin.pushurl"), elsewhere.path()});
        clone.git({arg("config"), arg("--replace-all"), arg("remote.origin.fetch"),
                   arg("+refs/heads/nomatch/*:refs/heads/*")});
        clone.git({arg("config"), arg("remote.origin.push"), arg("+refs/heads/*:refs/heads/*")});
        clone.git({arg("config"), arg("remote.origin.mirror"), arg("true")});
        clone.git({arg("config"), arg("core.sshCommand"), program});
        clone.git({arg("config"), arg("url.") + elsewhere.path() + arg(".insteadOf"), originURL});
        clone.git({arg("config"), arg("filter.late.smudge"), program});
        clone.git({arg("config"), arg("filter.late.required"), arg("true")});
        const SafeGitOutcome out = SafeGitRunner::run(plan);
        QVERIFY2(out.ok, qPrintable(out.hint));
        QVERIFY2(!QFile::exists(marker), "a program the repository named after the check ran");
        QCOMPARE(refOf(clone, arg("unpushed")), unpushed);
        QCOMPARE(refOf(elsewhere, arg("main")), QString());
        QCOMPARE(refOf(elsewhere, arg("topic")), QString());
        if (push) {
            const QString branch = action.branch.value_or(QString());
            QCOMPARE(refOf(s.tracked.origin, branch), mine);
            QCOMPARE(refOf(clone, arg("refs/remotes/origin/") + branch), mine);
            QCOMPARE(refOf(s.tracked.origin, arg("unpushed")), QString());
        } else {
            QCOMPARE(refOf(clone, arg("refs/remotes/origin/main")), s.published);
        }
        if (action.kind == SafeGitAction::Kind::pullFFOnly) {
            QCOMPARE(clone.head(), s.published);
            QFile late(clone.filePath(arg("late.dat")));
            QVERIFY2(late.open(QIODevice::ReadOnly), "the pull did not check the filtered file out");
            QCOMPARE(late.readAll(), QByteArray("late\n"));
        }
        if (action.kind == SafeGitAction::Kind::setUpstreamPush) {
            QCOMPARE(clone.git({arg("config"), arg("branch.topic.remote")}).trimmed(), arg("origin"));
            QCOMPARE(clone.git({arg("config"), arg("branch.topic.merge")}).trimmed(), arg("refs/heads/topic"));
            QVERIFY2(out.stdoutText.contains(QLatin1String("branch 'topic' set up to track 'origin/topic'.")),
                     qPrintable(out.stdoutText));
        }

        // Plain git, reading the file as it now is, goes elsewhere and runs the program.
        QCOMPARE(plainGit(clone, {arg("ls-remote"), arg("--get-url"), arg("origin")}).stdoutText.trimmed(),
                 elsewhere.path());
        plainGit(clone, {arg("-c"), arg("core.hooksPath=/dev/null"), arg("fetch")});
        QVERIFY2(QFile::exists(marker), "plain git did not run the upload-pack program: the setup is not live");
    }

    // A proxy and switched-off certificate checks written after the check do not apply to the run.
    void aProxyWrittenAfterTheCheckIsNeverContacted()
    {
        GitFixture fx;
        const SilentServer proxy;
        const GitRepo clone = fx.init(arg("work"));
        clone.commitFile(arg("a.txt"), "a\n", arg("A"));
        // Nothing listens there: a run that goes where it was reviewed fails at once.
        const int closed = closedLoopbackPort();
        const QString url = arg("https://127.0.0.1:%1/me/work.git").arg(closed);
        clone.git({arg("remote"), arg("add"), arg("origin"), url});
        const SafeGitRunner::SafeGitPlan plan = SafeGitRunner::plan(SafeGitAction::fetch(), clone.path(), {fx.root()});
        QVERIFY2(!plan.refusal, qPrintable(plan.refusal ? plan.refusal->hint : QString()));
        clone.git({arg("config"), arg("http.") + url + arg(".proxy"), proxy.baseUrl()});
        clone.git({arg("config"), arg("http.proxy"), proxy.baseUrl()});
        clone.git({arg("config"), arg("http.sslVerify"), arg("false")});

        const SafeGitOutcome out = SafeGitRunner::run(plan);
        QVERIFY(!out.ok);
        QCOMPARE(proxy.connections(), 0);
        // It went where it was reviewed, straight to the closed port.
        QCOMPARE(out.errorCode, arg("error"));
        QVERIFY2(out.hint.startsWith(arg("fatal: unable to access '") + url + arg("/': Failed to connect to 127.0.0.1 port ") +
                                     QString::number(closed)),
                 qPrintable(out.hint));

        // Plain git, reading the file as it now is, goes to the listener.
        QProcess git;
        git.setWorkingDirectory(clone.path());
        git.start(arg("git"), {arg("fetch")});
        QVERIFY2(QTest::qWaitFor([&] { return proxy.connections() > 0; }, 60000),
                 "plain git never contacted the proxy: the setup is not live");
        git.kill();
        QVERIFY(git.waitForFinished(60000));
    }

    // The receiving end of a local push is told to list no alternate refs without a program that
    // cannot start, so the reply holds git's own lines only.
    void aLocalPushRepliesWithGitsOwnLinesOnly()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        t.clone.commitFile(arg("one.txt"), "one\n", arg("One"));
        // An empty command, as the receiving end was once told: git reports it on every push.
        const PlainRun plain =
            plainGit(t.clone, {arg("push"), arg("--receive-pack=git -c core.alternateRefsCommand= receive-pack"),
                               arg("origin"), arg("main")});
        QCOMPARE(plain.exitCode, 0);
        QVERIFY2(plain.stderrText.contains(QLatin1String("cannot run")), qPrintable(plain.stderrText));

        t.clone.commitFile(arg("two.txt"), "two\n", arg("Two"));
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const AgentResult r = h.confirmedResult(arg("git_push"), {{"repoId", "r1"}, {"branch", "main"}});
        QVERIFY2(r.ok, qPrintable(r.hint.value_or(QString())));
        const QString stderrText = QString::fromStdString(nlohmann::json::parse(r.json.toStdString())["stderr"]);
        QVERIFY2(!stderrText.contains(QLatin1String("error")), qPrintable(stderrText));
        QVERIFY2(stderrText.startsWith(QLatin1String("To ")), qPrintable(stderrText));
        QCOMPARE(refOf(t.origin, arg("main")), t.clone.head());
    }
};

TARNWICK_TEST(SafeGitSettingsTest)

#include "SafeGitSettingsTest.moc"
