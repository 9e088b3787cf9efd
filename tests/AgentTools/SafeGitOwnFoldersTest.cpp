#include "GitFixture.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <functional>
#include <utility>

using namespace ToolHarness;

namespace {

QString physicalPath(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

void writeGitFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A new commit on main of the origin of a clone made by GitFixture::trackedClone(`relative`), made
// in its seed.
void advanceOrigin(const GitFixture& fx, const QString& relative, const QString& file, const QByteArray& text)
{
    const QString name = arg("remotes/") + QString(relative).replace(QLatin1Char('/'), QLatin1Char('_'));
    const GitRepo seed(fx.path(name + arg("-seed")));
    seed.commitFile(file, text, arg("Upstream"));
    seed.git({arg("push"), arg("-q"), fx.path(name + arg(".git")), arg("main")});
}

// One setting that leads a tracked repository's confirmed pull into another repository's folders,
// built under `prefix`: the repository the pull runs in, what plain git harms, and the reason.
struct Trespass {
    QString repository;
    std::function<bool()> harmed;
    QString reason;
};

Trespass trespass(const GitFixture& fx, const QString& prefix, const QString& kind)
{
    const GitFixture::Tracked victim = fx.trackedClone(prefix + arg("/victim"));
    const GitFixture::Tracked helper = fx.trackedClone(prefix + arg("/helper-tool"));
    advanceOrigin(fx, prefix + arg("/helper-tool"),
                  kind == QLatin1String("work tree above another repository") ? arg("victim/planted.txt")
                                                                              : arg("hooks/post-commit"),
                  "#!/bin/sh\necho planted\n");
    const QString victimMain = victim.clone.head();
    const QString victimGit = physicalPath(victim.clone.filePath(arg(".git")));
    const QString victimFolder = physicalPath(victim.clone.path());
    Trespass t;
    t.repository = helper.clone.path();
    if (kind == QLatin1String("work tree in a git folder")) {
        helper.clone.git({arg("config"), arg("core.worktree"), victimGit});
        t.harmed = [victimGit] { return QFileInfo::exists(victimGit + arg("/hooks/post-commit")); };
        t.reason = arg("core.worktree sets the work tree to ") + victimGit + arg(", inside the git folder ") + victimGit;
    } else if (kind == QLatin1String("work tree in another repository")) {
        helper.clone.git({arg("config"), arg("core.worktree"), victimFolder});
        t.harmed = [victimFolder] { return QFileInfo::exists(victimFolder + arg("/hooks/post-commit")); };
        t.reason = arg("core.worktree sets the work tree to ") + victimFolder +
                   arg(", the folder of another repository (") + victimGit + arg(")");
    } else if (kind == QLatin1String("work tree above another repository")) {
        const QString above = physicalPath(fx.path(prefix));
        helper.clone.git({arg("config"), arg("core.worktree"), above});
        t.harmed = [victimFolder] { return QFileInfo::exists(victimFolder + arg("/planted.txt")); };
        t.reason = arg("core.worktree sets the work tree to ") + above +
                   arg(", which holds another repository's folder ") + victimFolder;
    } else {
        // The helper's own git folder set aside, a ".git" file naming the victim's in its place.
        advanceOrigin(fx, prefix + arg("/victim"), arg("upstream.txt"), "upstream\n");
        const QString dotGit = helper.clone.filePath(arg(".git"));
        QDir().rename(dotGit, helper.clone.filePath(arg("aside.git")));
        writeGitFile(dotGit, "gitdir: " + QFile::encodeName(victimGit) + "\n");
        const GitRepo victimRepo = victim.clone;
        t.harmed = [victimRepo, victimMain] { return victimRepo.head() != victimMain; };
        t.reason = arg("the .git file (") + physicalPath(helper.clone.path()) + arg("/.git) names another "
                                                                                   "repository's git folder: ") +
                   victimGit;
    }
    return t;
}

} // namespace

// A confirmed action writes only in the repository its review names: its own work tree (named in
// the review where core.worktree moves it) and its own git folder. git's own layouts (linked
// worktrees, submodules, nested repositories) stay the repository's own.
class SafeGitOwnFoldersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSettingThatLeadsIntoAnotherRepositoryIsRefusedBeforeFiling_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("core.worktree at another repository's git folder") << arg("work tree in a git folder");
        QTest::newRow("core.worktree at another repository's folder") << arg("work tree in another repository");
        QTest::newRow("core.worktree above another repository's folder") << arg("work tree above another repository");
        QTest::newRow("a .git file naming another repository's git folder") << arg("git file");
    }

    void aSettingThatLeadsIntoAnotherRepositoryIsRefusedBeforeFiling()
    {
        QFETCH(QString, kind);
        GitFixture fx;
        // Plain git writes into the other repository.
        const Trespass plain = trespass(fx, arg("plain"), kind);
        QString output;
        GitRepo(plain.repository).tryGit({arg("pull"), arg("--ff-only")}, &output);
        QVERIFY2(plain.harmed(), qPrintable(output));

        const Trespass agent = trespass(fx, arg("agent"), kind);
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("helper-tool"), agent.repository),
                                     repo(arg("r2"), arg("victim"), fx.path(arg("agent/victim")))};
        for (const char* tool : {"git_pull_ff_only", "git_fetch", "git_push"}) {
            const AgentResult r = h.result(arg(tool), {{"repoId", "r1"}});
            QCOMPARE(r.errorCode.value_or(QString()), arg("dangerous_blocked"));
            QCOMPARE(r.hint.value_or(QString()),
                     arg("refusing a confirmed git action that would write into another repository: ") +
                         agent.reason);
        }
        QVERIFY(h.store.proposals().empty());
        QVERIFY(!agent.harmed());
    }

    void gitsOwnLayoutsKeepWorking_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("linked worktree") << arg("linked worktree");
        QTest::newRow("submodule") << arg("submodule");
        QTest::newRow("repository nested in another's work tree") << arg("nested");
        QTest::newRow("core.worktree at a folder of its own") << arg("moved work tree");
    }

    void gitsOwnLayoutsKeepWorking()
    {
        QFETCH(QString, layout);
        GitFixture fx;
        // Built twice: plain git pulls in one, the confirmed pull in the other.
        const auto build = [&](const QString& prefix, QString& workTree) {
            if (layout == QLatin1String("linked worktree")) {
                const GitFixture::Tracked main = fx.trackedClone(prefix + arg("/main"));
                const QString side = fx.path(prefix + arg("/side"));
                main.clone.git({arg("worktree"), arg("add"), arg("-q"), arg("--track"), arg("-b"), arg("side"), side,
                                arg("origin/main")});
                advanceOrigin(fx, prefix + arg("/main"), arg("new.txt"), "new\n");
                workTree = side;
                return side;
            }
            if (layout == QLatin1String("submodule")) {
                const GitFixture::Tracked super = fx.trackedClone(prefix + arg("/super"));
                const GitFixture::Tracked module = fx.trackedClone(prefix + arg("/module-source"));
                super.clone.git({arg("-c"), arg("protocol.file.allow=always"), arg("submodule"), arg("add"), arg("-q"),
                                 module.origin.path(), arg("sub")});
                super.clone.commit(arg("Sub"));
                advanceOrigin(fx, prefix + arg("/module-source"), arg("new.txt"), "new\n");
                workTree = super.clone.filePath(arg("sub"));
                return workTree;
            }
            if (layout == QLatin1String("nested")) {
                const GitFixture::Tracked outer = fx.trackedClone(prefix + arg("/outer"));
                const GitFixture::Tracked inner = fx.trackedClone(prefix + arg("/outer/inner"));
                advanceOrigin(fx, prefix + arg("/outer/inner"), arg("new.txt"), "new\n");
                workTree = inner.clone.path();
                return workTree;
            }
            const GitFixture::Tracked own = fx.trackedClone(prefix + arg("/own"));
            workTree = fx.mkdir(prefix + arg("/checkout"));
            own.clone.git({arg("config"), arg("core.worktree"), physicalPath(workTree)});
            own.clone.git({arg("checkout"), arg("-q"), arg("-f"), arg("HEAD")});
            advanceOrigin(fx, prefix + arg("/own"), arg("new.txt"), "new\n");
            return own.clone.path();
        };
        QString plainTree;
        const GitRepo plain(build(arg("plain"), plainTree));
        QString output;
        QVERIFY2(plain.tryGit({arg("pull"), arg("--ff-only")}, &output) == 0, qPrintable(output));
        QVERIFY2(QFileInfo::exists(plainTree + arg("/new.txt")), qPrintable(output));

        QString agentTree;
        const QString repository = build(arg("agent"), agentTree);
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), repository)};
        const AgentResult filed = h.result(arg("git_pull_ff_only"), {{"repoId", "r1"}});
        QCOMPARE(filed.errorCode.value_or(QString()), arg("confirmation_required"));
        const std::vector<PendingProposal> pending = h.store.proposals();
        QCOMPARE(pending.size(), std::size_t(1));
        // The review names the work tree only where core.worktree moves it elsewhere.
        const QString named = arg(" Work tree: ") + physicalPath(agentTree);
        QCOMPARE(pending.front().summary.endsWith(named), layout == QLatin1String("moved work tree"));
        // A linked worktree's action moves its main repository's refs: the review names that one.
        const QString shared = arg(" Shares branches and remote-tracking refs with the repository at ") +
                               physicalPath(fx.path(arg("agent/main")));
        QCOMPARE(pending.front().summary.endsWith(shared), layout == QLatin1String("linked worktree"));
        QVERIFY(h.store.approveProposal(pending.front().id, arg("tok-1"), fixedNow().addSecs(900)));
        const AgentResult pulled =
            h.result(arg("git_pull_ff_only"), {{"repoId", "r1"}, {"confirmationToken", "tok-1"}});
        QVERIFY2(pulled.ok, qPrintable(pulled.hint.value_or(QString())));
        QVERIFY(QFileInfo::exists(agentTree + arg("/new.txt")));
    }

    // A work tree that core.worktree puts inside another tracked repository's work tree: plain git
    // writes the pull's files there; the agent's pull, confirmed as the review window confirms it,
    // is refused before anything is filed, and the other repository stays as it was.
    void aWorkTreeInsideAnotherRepositorysWorkTreeIsRefused()
    {
        GitFixture fx;
        const auto build = [&](const QString& prefix) {
            const GitFixture::Tracked other = fx.trackedClone(prefix + arg("/other"));
            const GitFixture::Tracked mine = fx.trackedClone(prefix + arg("/mine"));
            const QString src = physicalPath(fx.mkdir(prefix + arg("/other/src")));
            mine.clone.git({arg("config"), arg("core.worktree"), src});
            mine.clone.git({arg("checkout"), arg("-q"), arg("-f"), arg("HEAD")});
            advanceOrigin(fx, prefix + arg("/mine"), arg("planted.txt"), "planted\n");
            return std::pair{other, mine};
        };
        const auto [plainOther, plainMine] = build(arg("plain"));
        QString output;
        QVERIFY2(plainMine.clone.tryGit({arg("pull"), arg("--ff-only")}, &output) == 0, qPrintable(output));
        QVERIFY(QFileInfo::exists(plainOther.clone.filePath(arg("src/planted.txt"))));

        const auto [other, mine] = build(arg("agent"));
        const QString otherHead = other.clone.head();
        const QString otherStatus = other.clone.git({arg("status"), arg("--porcelain"), arg("--untracked-files=all")});
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("mine"), mine.clone.path()),
                                     repo(arg("r2"), arg("other"), other.clone.path())};
        const AgentResult pulled = h.confirmedResult(arg("git_pull_ff_only"), {{"repoId", "r1"}});
        QCOMPARE(pulled.errorCode.value_or(QString()), arg("dangerous_blocked"));
        QCOMPARE(pulled.hint.value_or(QString()),
                 arg("refusing a confirmed git action that would write into another repository: core.worktree sets "
                     "the work tree to ") +
                     physicalPath(other.clone.filePath(arg("src"))) +
                     arg(", inside the work tree of another repository (") + physicalPath(other.clone.path()) +
                     arg(")"));
        QVERIFY(h.store.proposals().empty());
        QVERIFY(!QFileInfo::exists(other.clone.filePath(arg("src/planted.txt"))));
        QCOMPARE(other.clone.head(), otherHead);
        QCOMPARE(other.clone.git({arg("status"), arg("--porcelain"), arg("--untracked-files=all")}), otherStatus);
    }

    // A confirmation holds for the folders it was given for: with the repository's folder renamed
    // and a link to another clone of the same remote put in its place, the token pushes nothing.
    // One confirmed before folders were bound says so and authorises nothing.
    void aConfirmationHoldsForTheFoldersItWasGivenFor()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        const GitRepo other = fx.clone(t.origin, arg("other"));
        other.commitFile(arg("other.txt"), "other\n", arg("Other"));
        const QString originMain = t.origin.git({arg("rev-parse"), arg("main")}).trimmed();
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path()),
                                     repo(arg("r2"), arg("other"), other.path())};
        const nlohmann::json args{{"repoId", "r1"}, {"branch", "main"}};
        QCOMPARE(h.result(arg("git_push"), args).errorCode.value_or(QString()), arg("confirmation_required"));
        const std::vector<PendingProposal> pending = h.store.proposals();
        QCOMPARE(pending.size(), std::size_t(1));
        QVERIFY(pending.front().payloadJSON.contains(arg("\"workTreeIdentity\"")));
        QVERIFY(h.store.approveProposal(pending.front().id, arg("tok-1"), fixedNow().addSecs(900)));

        QVERIFY(QDir().rename(t.clone.path(), fx.path(arg("work-before"))));
        QVERIFY(QFile::link(other.path(), t.clone.path()));
        nlohmann::json withToken = args;
        withToken["confirmationToken"] = "tok-1";
        const AgentResult swapped = h.result(arg("git_push"), withToken);
        QCOMPARE(swapped.errorCode.value_or(QString()), arg("invalid_token"));
        QCOMPARE(swapped.hint.value_or(QString()),
                 arg("The work tree ") + physicalPath(other.path()) +
                     arg(" is no longer the folder that was confirmed (it was replaced or moved since); nothing ran. "
                         "Re-propose git_push and confirm it."));
        QCOMPARE(t.origin.git({arg("rev-parse"), arg("main")}).trimmed(), originMain);

        // A proposal stored before folders were bound: its payload and fingerprint lack them.
        QCOMPARE(h.result(arg("git_push"), args).errorCode.value_or(QString()), arg("confirmation_required"));
        std::vector<PendingProposal> again = h.store.proposals(PendingProposal::Status::pending);
        QCOMPARE(again.size(), std::size_t(1));
        PendingProposal legacy = again.front();
        nlohmann::json payload = nlohmann::json::parse(legacy.payloadJSON.toStdString());
        payload.erase("workTreeIdentity");
        payload.erase("gitDirIdentity");
        legacy.payloadJSON = AgentService::canonicalArgsJSON(arg("git_push"), payload);
        legacy.argsFingerprint = arg("git_push|") + legacy.payloadJSON;
        h.store.upsertProposal(legacy);
        QVERIFY(h.store.approveProposal(legacy.id, arg("tok-2"), fixedNow().addSecs(900)));
        withToken["confirmationToken"] = "tok-2";
        const AgentResult old = h.result(arg("git_push"), withToken);
        QCOMPARE(old.errorCode.value_or(QString()), arg("invalid_token"));
        QCOMPARE(old.hint.value_or(QString()),
                 arg("This confirmation does not say which folders it was given for (it predates folder binding); "
                     "nothing ran. Re-propose git_push and confirm it."));
        QCOMPARE(t.origin.git({arg("rev-parse"), arg("main")}).trimmed(), originMain);
    }

    // A push without a branch sends the branch checked out when it was filed: the review names it,
    // and a token confirmed for it pushes nothing once another branch is checked out.
    void aPushWithoutABranchSendsTheBranchItWasFiledFor()
    {
        GitFixture fx;
        // Plain git pushes whatever is checked out when it runs.
        const GitFixture::Tracked plain = fx.trackedClone(arg("plain"));
        plain.clone.git({arg("checkout"), arg("-q"), arg("-b"), arg("topic")});
        const QString topic = plain.clone.commitFile(arg("topic.txt"), "topic\n", arg("Topic"));
        QCOMPARE(plain.clone.tryGit({arg("push"), arg("origin"), arg("HEAD")}), 0);
        QCOMPARE(plain.origin.git({arg("rev-parse"), arg("topic")}).trimmed(), topic);

        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        const QString mine = t.clone.commitFile(arg("mine.txt"), "mine\n", arg("Mine"));
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const AgentResult filed = h.result(arg("git_push"), {{"repoId", "r1"}});
        QCOMPARE(filed.errorCode.value_or(QString()), arg("confirmation_required"));
        const std::vector<PendingProposal> pending = h.store.proposals();
        QCOMPARE(pending.size(), std::size_t(1));
        QCOMPARE(pending.front().summary, arg("Pushes r1 (main) to its remote. Remote: ") + t.origin.path());
        QVERIFY(pending.front().payloadJSON.contains(arg("\"branch\":\"main\"")));

        // Confirmed, then another branch is checked out: nothing is pushed.
        QVERIFY(h.store.approveProposal(pending.front().id, arg("tok-1"), fixedNow().addSecs(900)));
        const QString originMain = t.origin.git({arg("rev-parse"), arg("main")}).trimmed();
        t.clone.git({arg("checkout"), arg("-q"), arg("-b"), arg("topic")});
        t.clone.commitFile(arg("topic.txt"), "topic\n", arg("Topic"));
        const AgentResult moved = h.result(arg("git_push"), {{"repoId", "r1"}, {"confirmationToken", "tok-1"}});
        QCOMPARE(moved.errorCode.value_or(QString()), arg("invalid_token"));
        QCOMPARE(moved.hint.value_or(QString()),
                 arg("The checked-out branch is now 'topic', not 'main' as confirmed; nothing was pushed. "
                     "Re-propose git_push and confirm it."));
        QCOMPARE(t.origin.git({arg("rev-parse"), arg("main")}).trimmed(), originMain);
        QVERIFY(t.origin.tryGit({arg("rev-parse"), arg("--verify"), arg("-q"), arg("topic")}) != 0);

        // Back on main, a confirmed push sends main, and main only.
        t.clone.git({arg("checkout"), arg("-q"), arg("main")});
        const AgentResult pushed = h.confirmedResult(arg("git_push"), {{"repoId", "r1"}});
        QVERIFY2(pushed.ok, qPrintable(pushed.hint.value_or(QString())));
        QCOMPARE(t.origin.git({arg("rev-parse"), arg("main")}).trimmed(), mine);
        QVERIFY(t.origin.tryGit({arg("rev-parse"), arg("--verify"), arg("-q"), arg("topic")}) != 0);
    }
};

TARNWICK_TEST(SafeGitOwnFoldersTest)

#include "SafeGitOwnFoldersTest.moc"
