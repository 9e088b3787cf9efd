#include "Agent/AgentGitLocation.h"
#include "Agent/SafeGitRunner.h"
#include "GitFixture.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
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
        t.reason =
            arg("core.worktree sets the work tree to ") + victimGit + arg(", inside the git folder ") + victimGit;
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
        t.reason = arg("the .git file (") + physicalPath(helper.clone.path()) +
                   arg("/.git) names another "
                       "repository's git folder: ") +
                   victimGit;
    }
    return t;
}

// Refs, configuration and files of the repository in `folder`: what a write into it would change.
QString stateOf(const QString& folder)
{
    const GitRepo r(folder);
    QString refs;
    QString status;
    const QStringList trusted{arg("-c"), arg("safe.directory=*")};
    r.tryGit(trusted + QStringList{arg("for-each-ref"), arg("--format=%(refname) %(objectname)")}, &refs);
    r.tryGit(trusted + QStringList{arg("status"), arg("--porcelain"), arg("--untracked-files=all")}, &status);
    QFile config(r.filePath(arg(".git/config")));
    return refs + arg("\n--\n") + status + arg("\n--\n") +
           (config.open(QIODevice::ReadOnly) ? QString::fromUtf8(config.readAll()) : arg("(no config)"));
}

// The uid no test repository belongs to.
constexpr uid_t nobody = 65534;

bool giveAway(const QString& folder)
{
    std::error_code error;
    const std::filesystem::path top(QFile::encodeName(folder).toStdString());
    if (::lchown(top.c_str(), nobody, nobody) != 0)
        return false;
    for (auto it = std::filesystem::recursive_directory_iterator(top, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (::lchown(it->path().c_str(), nobody, nobody) != 0)
            return false;
    return !error;
}

// A folder git touches for a confirmed action, other than the acting repository's own, that the
// one rule refuses: the acting repository, the tool, the other repository it would write into,
// and the refusal.
struct Touched {
    QString repository;
    QString tool;
    QString other;
    QString code = arg("dangerous_blocked");
    QString hint;
};

Touched touched(const GitFixture& fx, const QString& kind)
{
    const QString into = arg("refusing a confirmed git action that would write into another repository: ");
    Touched t;
    if (kind.startsWith(QLatin1String("fetch"))) {
        // A repository nested in the work tree, reached from a link inside the git folder.
        const GitFixture::Tracked outer = fx.trackedClone(arg("code/outer"));
        const GitFixture::Tracked inner = fx.trackedClone(arg("code/outer/sub/inner"));
        advanceOrigin(fx, arg("code/outer"), arg("new.txt"), "new\n");
        const bool refs = kind.contains(QLatin1String("refs"));
        const QString link =
            physicalPath(outer.clone.path()) + (refs ? arg("/.git/refs/remotes/origin") : arg("/.git/FETCH_HEAD"));
        QDir(link).removeRecursively();
        [&] {
            QCOMPARE(::symlink(refs ? "../../../sub/inner/.git/refs/heads" : "../sub/inner/.git/config",
                               QFile::encodeName(link).constData()),
                     0);
        }();
        t.repository = outer.clone.path();
        t.tool = arg("git_fetch");
        t.other = inner.clone.path();
        t.hint = into + arg("its git folder holds a link, ") + link + arg(", to ") +
                 physicalPath(inner.clone.filePath(arg(".git"))) + (refs ? arg("/refs/heads") : arg("/config")) +
                 arg(", and git writes through links there");
        return t;
    }
    if (kind.startsWith(QLatin1String("pull"))) {
        // core.worktree moves the work tree into another repository, below a ".git" file that names
        // this repository.
        const GitFixture::Tracked b = fx.trackedClone(arg("code/b"));
        const GitFixture::Tracked mine = fx.trackedClone(arg("code/mine"));
        const QString d = physicalPath(fx.mkdir(arg("code/b/c/d")));
        mine.clone.git({arg("config"), arg("core.worktree"), d});
        mine.clone.git({arg("checkout"), arg("-q"), arg("-f"), arg("HEAD")});
        writeGitFile(b.clone.filePath(arg("c/.git")),
                     "gitdir: " + QFile::encodeName(physicalPath(mine.clone.filePath(arg(".git")))) + "\n");
        advanceOrigin(fx, arg("code/mine"), arg("planted.txt"), "planted\n");
        t.repository = mine.clone.path();
        t.tool = arg("git_pull_ff_only");
        t.other = b.clone.path();
        t.hint = into + arg("core.worktree sets the work tree to ") + d +
                 arg(", inside the work tree of another repository (") + physicalPath(b.clone.path()) + arg(")");
        return t;
    }
    // A push to a local remote.
    const GitFixture::Tracked other = fx.trackedClone(arg("code/other"));
    const QString otherFolder = physicalPath(other.clone.path());
    const GitFixture::Tracked work = fx.trackedClone(arg("code/work"));
    work.clone.git({arg("checkout"), arg("-q"), arg("-b"), arg("feature")});
    work.clone.commitFile(arg("feature.txt"), "feature\n", arg("Feature"));
    const QString rem = physicalPath(fx.mkdir(arg("code/rem")));
    t.repository = work.clone.path();
    t.tool = arg("git_push");
    t.other = other.clone.path();
    const QString named = arg("the local remote ") + rem + arg(": ");
    if (kind.contains(QLatin1String(".git file"))) {
        writeGitFile(rem + arg("/.git"), "gitdir: " + QFile::encodeName(otherFolder) + "/.git\n");
        t.hint = into + named + arg("the .git file (") + rem + arg("/.git) names another repository's git folder: ") +
                 otherFolder + arg("/.git");
    } else {
        QDir(rem).removeRecursively();
        const GitRepo remote = fx.init(arg("code/rem"));
        remote.commitFile(arg("seed.txt"), "seed\n", arg("Seed"));
        if (kind.contains(QLatin1String("core.worktree"))) {
            remote.git({arg("config"), arg("core.worktree"), otherFolder});
            t.hint = into + named + arg("core.worktree sets the work tree to ") + otherFolder +
                     arg(", the folder of another repository (") + otherFolder + arg("/.git)");
        } else if (kind.contains(QLatin1String("size"))) {
            QFile config(remote.filePath(arg(".git/config")));
            [&] { QVERIFY(config.open(QIODevice::Append)); }();
            config.write("# " + QByteArray(AgentGitLocation::configSizeLimit - config.size() - 2, 'x') + "\n");
            config.close();
            t.code = arg("error");
            t.hint = arg("fatal: ") + named + arg("the repository's configuration file ") + rem +
                     arg("/.git/config is 1.0 MB, more than the 1 MB Tarnwick reads of one; nothing was run");
            t.other = remote.path();
        } else {
            [&] { QVERIFY(giveAway(rem)); }();
            t.code = arg("error");
            t.hint = arg("fatal: ") + named + arg("detected dubious ownership in repository at '");
            t.other = remote.path();
        }
    }
    work.clone.git({arg("remote"), arg("set-url"), arg("origin"), rem});
    return t;
}

// A push proposal filed anew and stored as a confirmation from before `unbound` were part of
// it (those keys gone from its payload and fingerprint), then confirmed with "tok-2": what the
// run under that confirmation answers.
AgentResult pushUnderAnOlderConfirmation(Harness& h, const nlohmann::json& args, nlohmann::json withToken,
                                         std::initializer_list<const char*> unbound)
{
    [&] { QCOMPARE(h.result(arg("git_push"), args).errorCode.value_or(QString()), arg("confirmation_required")); }();
    std::vector<PendingProposal> again = h.store.proposals(PendingProposal::Status::pending);
    [&] { QCOMPARE(again.size(), std::size_t(1)); }();
    PendingProposal legacy = again.front();
    nlohmann::json payload = nlohmann::json::parse(legacy.payloadJSON.toStdString());
    for (const char* key : unbound)
        payload.erase(key);
    legacy.payloadJSON = AgentService::canonicalArgsJSON(arg("git_push"), payload);
    legacy.argsFingerprint = arg("git_push|") + legacy.payloadJSON;
    h.store.upsertProposal(legacy);
    [&] { QVERIFY(h.store.approveProposal(legacy.id, arg("tok-2"), fixedNow().addSecs(900))); }();
    withToken["confirmationToken"] = "tok-2";
    return h.result(arg("git_push"), withToken);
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
                     arg("refusing a confirmed git action that would write into another repository: ") + agent.reason);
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

    // Every folder git touches for a confirmed action passes the one rule before anything is filed:
    // the written parts of the git folder hold no link, a moved work tree lies in no other
    // repository up to the root, and a local remote meets the rule and the bounds the acting
    // repository meets. The other repository stays as it was.
    void everyFolderGitTouchesPassesTheOneRule_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind :
             {"fetch: refs link into a nested repository", "fetch: FETCH_HEAD link to a nested repository's config",
              "pull: work tree below a .git naming this repository, in another repository",
              "push: local remote whose .git file names another repository's git folder",
              "push: local remote whose core.worktree is another repository's folder",
              "push: local remote past the size bound", "push: local remote of another user"})
            QTest::newRow(kind) << arg(kind);
    }

    void everyFolderGitTouchesPassesTheOneRule()
    {
        QFETCH(QString, kind);
        if (kind.endsWith(QLatin1String("another user")) && ::geteuid() != 0)
            QSKIP("only root can give a test repository to another user");
        GitFixture fx;
        const Touched t = touched(fx, kind);
        if (QTest::currentTestFailed())
            return;
        const QString before = stateOf(t.other);
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.repository)};
        nlohmann::json args{{"repoId", "r1"}};
        if (t.tool == QLatin1String("git_push"))
            args["branch"] = "feature";
        const AgentResult r = h.confirmedResult(t.tool, args);
        QCOMPARE(r.errorCode.value_or(QString()), t.code);
        if (kind.endsWith(QLatin1String("another user")))
            QVERIFY2(r.hint.value_or(QString()).startsWith(t.hint), qPrintable(r.hint.value_or(QString())));
        else
            QCOMPARE(r.hint.value_or(QString()), t.hint);
        QVERIFY(h.store.proposals().empty());
        QCOMPARE(stateOf(t.other), before);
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
        const AgentResult old =
            pushUnderAnOlderConfirmation(h, args, withToken, {"workTreeIdentity", "gitDirIdentity"});
        QCOMPARE(old.errorCode.value_or(QString()), arg("invalid_token"));
        QCOMPARE(old.hint.value_or(QString()),
                 arg("This confirmation does not say which folders it was given for (it predates folder binding); "
                     "nothing ran. Re-propose git_push and confirm it."));
        QCOMPARE(t.origin.git({arg("rev-parse"), arg("main")}).trimmed(), originMain);
    }

    // A push sends the commit its review names: the review gives its short id and how many commits
    // the remote lacks, a commit made between review and confirmation pushes nothing, and a run
    // sends the reviewed commit, not the branch's newer one. A confirmation stored before commits
    // were bound authorises nothing.
    void aPushSendsTheCommitItsReviewNames()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        t.clone.commitFile(arg("one.txt"), "one\n", arg("One"));
        const QString reviewed = t.clone.commitFile(arg("two.txt"), "two\n", arg("Two"));
        const QString originMain = t.origin.git({arg("rev-parse"), arg("main")}).trimmed();
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        // A branch that is not there has no commit to bind: nothing is filed.
        const AgentResult nowhere = h.result(arg("git_push"), {{"repoId", "r1"}, {"branch", "nowhere"}});
        QCOMPARE(nowhere.errorCode.value_or(QString()), arg("error"));
        QCOMPARE(nowhere.hint.value_or(QString()), arg("fatal: there is no branch 'nowhere' here to push"));
        QVERIFY(h.store.proposals().empty());

        const nlohmann::json args{{"repoId", "r1"}, {"branch", "main"}};
        QCOMPARE(h.result(arg("git_push"), args).errorCode.value_or(QString()), arg("confirmation_required"));
        const std::vector<PendingProposal> pending = h.store.proposals();
        QCOMPARE(pending.size(), std::size_t(1));
        QCOMPARE(pending.front().summary, arg("Pushes r1 (main at ") + reviewed.left(7) +
                                              arg(", 2 new commits) to its remote. Remote: ") + t.origin.path());
        QVERIFY(h.store.approveProposal(pending.front().id, arg("tok-1"), fixedNow().addSecs(900)));

        // A commit between review and confirmation.
        const QString later = t.clone.commitFile(arg("three.txt"), "three\n", arg("Three"));
        nlohmann::json withToken = args;
        withToken["confirmationToken"] = "tok-1";
        const AgentResult moved = h.result(arg("git_push"), withToken);
        QCOMPARE(moved.errorCode.value_or(QString()), arg("invalid_token"));
        QCOMPARE(moved.hint.value_or(QString()),
                 arg("The branch 'main' moved since it was reviewed (") + reviewed.left(7) + arg(" then, ") +
                     later.left(7) + arg(" now); nothing was pushed. Re-propose git_push and confirm it."));
        QCOMPARE(t.origin.git({arg("rev-parse"), arg("main")}).trimmed(), originMain);

        // Checked, then the branch moves before git starts: the checked commit is what goes out.
        const SafeGitRunner::SafeGitPlan plan =
            SafeGitRunner::plan(SafeGitAction::push(arg("main")), t.clone.path(), {fx.root()});
        QVERIFY2(!plan.refusal, qPrintable(plan.refusal ? plan.refusal->hint : QString()));
        QCOMPARE(plan.tip, later);
        QCOMPARE(plan.commitsToPush, qint64(3));
        t.clone.commitFile(arg("four.txt"), "four\n", arg("Four"));
        const SafeGitOutcome sent = SafeGitRunner::run(plan);
        QVERIFY2(sent.ok, qPrintable(sent.hint));
        QCOMPARE(t.origin.git({arg("rev-parse"), arg("main")}).trimmed(), later);

        // A proposal stored before commits were bound: its payload and fingerprint lack the tip.
        const AgentResult old = pushUnderAnOlderConfirmation(h, args, withToken, {"tip"});
        QCOMPARE(old.errorCode.value_or(QString()), arg("invalid_token"));
        QCOMPARE(old.hint.value_or(QString()),
                 arg("This confirmation does not say which commit it pushes (it predates commit binding); nothing "
                     "was pushed. Re-propose git_push and confirm it."));
        QCOMPARE(t.origin.git({arg("rev-parse"), arg("main")}).trimmed(), later);
    }

    // A linked worktree's confirmation holds for its common folder too: the main repository's .git
    // swapped for another at the same path (the worktree's own folder moved across with it) pushes
    // nothing.
    void aConfirmationHoldsForTheCommonFolderItWasGivenFor()
    {
        GitFixture fx;
        const GitFixture::Tracked main = fx.trackedClone(arg("main"));
        const QString side = fx.path(arg("side"));
        main.clone.git(
            {arg("worktree"), arg("add"), arg("-q"), arg("--track"), arg("-b"), arg("side"), side, arg("origin/main")});
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("side"), side)};
        const nlohmann::json args{{"repoId", "r1"}, {"branch", "side"}};
        QCOMPARE(h.result(arg("git_push"), args).errorCode.value_or(QString()), arg("confirmation_required"));
        const std::vector<PendingProposal> pending = h.store.proposals();
        QCOMPARE(pending.size(), std::size_t(1));
        QVERIFY(pending.front().payloadJSON.contains(arg("\"commonDirIdentity\"")));
        QVERIFY(h.store.approveProposal(pending.front().id, arg("tok-1"), fixedNow().addSecs(900)));

        // Another clone's .git, with the same branch at the same commit, put in place of the main one.
        const GitRepo other = fx.clone(main.origin, arg("other"));
        other.git({arg("branch"), arg("side"), main.clone.head()});
        const QString mainGit = main.clone.filePath(arg(".git"));
        QVERIFY(QDir().mkpath(other.filePath(arg(".git/worktrees"))));
        QVERIFY(QDir().rename(mainGit + arg("/worktrees/side"), other.filePath(arg(".git/worktrees/side"))));
        QVERIFY(QDir().rename(mainGit, main.clone.filePath(arg("git-aside"))));
        QVERIFY(QDir().rename(other.filePath(arg(".git")), mainGit));
        nlohmann::json withToken = args;
        withToken["confirmationToken"] = "tok-1";
        const AgentResult swapped = h.result(arg("git_push"), withToken);
        QCOMPARE(swapped.errorCode.value_or(QString()), arg("invalid_token"));
        QCOMPARE(swapped.hint.value_or(QString()),
                 arg("The common git folder ") + physicalPath(mainGit) +
                     arg(" is no longer the folder that was confirmed (it was replaced or moved since); nothing ran. "
                         "Re-propose git_push and confirm it."));
        QVERIFY(main.origin.tryGit({arg("rev-parse"), arg("--verify"), arg("-q"), arg("side")}) != 0);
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
        QCOMPARE(pending.front().summary, arg("Pushes r1 (main at ") + mine.left(7) +
                                              arg(", 1 new commit) to its remote. Remote: ") + t.origin.path());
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
