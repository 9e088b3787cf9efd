#include "Git/GitCommand.h"
#include "Git/GitParsing.h"
#include "Git/GitScanner.h"
#include "Git/RepoPath.h"
#include "GitFixture.h"
#include "ScopedTimeZone.h"
#include "Sync/RepoMapper.h"
#include "TestRegistry.h"
#include "TestText.h"

#include <QDir>
#include <QFile>
#include <QTest>

// The scanner asks git few, broad questions. Here every kind of repository state is scanned both
// by it and by the reference below, which asks git one narrow question per command, and the two
// must agree on every field of the snapshot, every commit and every branch.
namespace {

// The reference: one command per answer, the same hardened git.
namespace Reference {

RepoSnapshot scan(const QString& path, bool ignoreUntracked, const QDateTime& now)
{
    RepoSnapshot s;
    s.repoID = RepoPath::canonical(path);
    s.capturedAt = now;
    const ShellResult inside = GitCommand::run(path, {arg("rev-parse"), arg("--is-inside-work-tree")}, 15);
    if (inside.exitCode != 0 || inside.stdoutText.trimmed() != QLatin1String("true")) {
        const QString message = inside.stderrText.trimmed().left(200);
        s.error = message.isEmpty() ? QStringLiteral("Not a git working tree") : message;
        return s;
    }
    const ShellResult branch = GitCommand::run(path, {arg("branch"), arg("--show-current")}, 15);
    if (branch.exitCode == 0)
        s.branch = branch.stdoutText.trimmed();
    const ShellResult remote = GitCommand::run(path, {arg("remote"), arg("get-url"), arg("origin")}, 15);
    if (remote.exitCode == 0 && !remote.stdoutText.trimmed().isEmpty())
        s.remoteURL = RepoMapper::withoutCredentials(remote.stdoutText.trimmed());
    s.hasUpstream =
        GitCommand::run(path, {arg("rev-parse"), arg("--abbrev-ref"), arg("--symbolic-full-name"), arg("@{u}")}, 15)
            .exitCode == 0;
    const GitCommand::StatusGuard guard = GitCommand::statusGuard(path);
    QStringList statusArgs{arg("status"), arg("--porcelain=v1")};
    if (ignoreUntracked)
        statusArgs.append(arg("--untracked-files=no"));
    if (!guard.entersSubmodules)
        statusArgs.append(arg("--ignore-submodules=dirty"));
    const ShellResult status = GitCommand::run(path, guard.options, statusArgs, 30);
    if (status.exitCode == 0) {
        s.files = GitParsing::fileCounts(status.stdoutText, ignoreUntracked);
        s.lastWorkingTreeChangeAt = GitScanner::newestChangeMtime(status.stdoutText, path, now);
    }
    if (s.hasUpstream) {
        const ShellResult counts =
            GitCommand::run(path, {arg("rev-list"), arg("--left-right"), arg("--count"), arg("@{u}...HEAD")}, 20);
        if (counts.exitCode == 0) {
            const auto ab = GitParsing::aheadBehind(counts.stdoutText);
            s.ahead = ab.ahead;
            s.behind = ab.behind;
        }
    }
    const QDateTime midnight = now.toLocalTime().date().startOfDay();
    const ShellResult today = GitCommand::run(
        path, {arg("log"), QStringLiteral("--since=") + GitScanner::sinceText(midnight), arg("--pretty=%H")}, 20);
    if (today.exitCode == 0)
        s.commitsToday = GitParsing::nonEmptyLines(today.stdoutText).size();
    const ShellResult last = GitCommand::run(path, {arg("log"), arg("-1"), arg("--pretty=%H|%aI|%s")}, 15);
    if (last.exitCode == 0) {
        const QString text = last.stdoutText.trimmed();
        const QStringList parts = text.isEmpty() ? QStringList{} : GitParsing::splitFirst(text, u'|', 3);
        if (parts.size() == 3 && !parts[0].isEmpty()) {
            s.lastCommitSha = parts[0];
            s.lastCommitAt = GitParsing::parseISODate(parts[1]);
            s.lastCommitMessage = parts[2];
        }
    }
    s.isDetachedHead = s.branch.isEmpty();
    return s;
}

QList<CommitRecord> commitsSince(const QString& path, const QDateTime& since)
{
    const ShellResult log = GitCommand::run(
        path,
        {arg("log"), QStringLiteral("--since=") + GitScanner::sinceText(since), arg(GitParsing::commitListFormat)}, 30);
    if (log.exitCode != 0)
        return {};
    QList<CommitRecord> commits = GitParsing::commits(log.stdoutText, RepoPath::canonical(path), QString());
    if (commits.isEmpty() || commits.size() > 50)
        return commits;
    for (CommitRecord& c : commits) {
        const ShellResult contains = GitCommand::run(path, {arg("branch"), arg("-r"), arg("--contains"), c.sha}, 10);
        if (contains.exitCode == 0)
            c.isLocalOnly = contains.stdoutText.trimmed().isEmpty();
    }
    return commits;
}

QList<LocalBranchInfo> localBranches(const QString& path)
{
    const ShellResult refs = GitCommand::run(
        path,
        {arg("for-each-ref"),
         arg("--format=%(refname:short)%00%(upstream:short)%00%(objectname)%00%(committerdate:iso-strict)"),
         arg("refs/heads")},
        20);
    if (refs.exitCode != 0)
        return {};
    QList<LocalBranchInfo> branches;
    for (QStringView line : GitParsing::nonEmptyLines(refs.stdoutText)) {
        const QStringList f = GitParsing::splitFirst(line.toString(), QChar(u'\0'), 4);
        if (f.size() != 4)
            continue;
        LocalBranchInfo b;
        b.name = f[0];
        if (!f[1].isEmpty())
            b.upstream = f[1];
        if (!f[2].isEmpty())
            b.lastSha = f[2];
        b.lastDate = GitParsing::parseISODate(f[3]);
        if (b.upstream) {
            const ShellResult counts = GitCommand::run(
                path,
                {arg("rev-list"), arg("--left-right"), arg("--count"), *b.upstream + QStringLiteral("...") + b.name},
                15);
            if (counts.exitCode == 0) {
                const auto ab = GitParsing::aheadBehind(counts.stdoutText);
                b.ahead = ab.ahead;
                b.behind = ab.behind;
            }
        }
        branches.append(b);
    }
    return branches;
}

} // namespace Reference

QString text(const std::optional<QString>& v)
{
    return v ? QLatin1Char('"') + *v + QLatin1Char('"') : QStringLiteral("none");
}

QString text(const std::optional<QDateTime>& v)
{
    return v ? v->toString(Qt::ISODateWithMs) : QStringLiteral("none");
}

QString describeScan(const RepoSnapshot& s)
{
    return QStringLiteral("repo=%1 branch=%2 remote=%3 upstream=%4 ahead=%5 behind=%6 files=[m%7 s%8 u%9 d%10 r%11] "
                          "today=%12 last=%13 message=%14 at=%15 change=%16 detached=%17 error=%18")
        .arg(s.repoID, s.branch, text(s.remoteURL))
        .arg(s.hasUpstream)
        .arg(s.ahead)
        .arg(s.behind)
        .arg(s.files.modified)
        .arg(s.files.staged)
        .arg(s.files.untracked)
        .arg(s.files.deleted)
        .arg(s.files.renamed)
        .arg(s.commitsToday)
        .arg(text(s.lastCommitSha), text(s.lastCommitMessage), text(s.lastCommitAt), text(s.lastWorkingTreeChangeAt))
        .arg(s.isDetachedHead)
        .arg(text(s.error));
}

QStringList describeScan(const QList<CommitRecord>& commits)
{
    QStringList out;
    for (const CommitRecord& c : commits)
        out.append(QStringLiteral("%1 %2 %3 <%4> %5 [%6] %7 local=%8 %9")
                       .arg(c.sha, c.shortSha, c.authorName, c.authorEmail, c.committedAt.toString(Qt::ISODate),
                            c.branch, c.message)
                       .arg(c.isLocalOnly)
                       .arg(c.repoID));
    return out;
}

QStringList describeScan(const QList<LocalBranchInfo>& branches)
{
    QStringList out;
    for (const LocalBranchInfo& b : branches)
        out.append(QStringLiteral("%1 up=%2 +%3 -%4 %5 %6")
                       .arg(b.name, text(b.upstream))
                       .arg(b.ahead)
                       .arg(b.behind)
                       .arg(text(b.lastSha), text(b.lastDate)));
    return out;
}

QDateTime atMinute(int minutes)
{
    return GitRepo::defaultDate().addSecs(minutes * 60);
}

// Builds the repository a row names and gives the path to scan.
QString build(const GitFixture& fx, const QString& kind)
{
    const auto tracked = [&] { return fx.trackedClone(QStringLiteral("work")); };
    if (kind == QLatin1String("clean")) {
        return tracked().clone.path();
    }
    if (kind == QLatin1String("dirty")) {
        const GitRepo repo = tracked().clone;
        repo.commitFile(QStringLiteral("m.txt"), "m\n", QStringLiteral("M"), atMinute(1));
        repo.commitFile(QStringLiteral("d.txt"), "d\n", QStringLiteral("D"), atMinute(2));
        repo.commitFile(QStringLiteral("sd.txt"), "sd\n", QStringLiteral("SD"), atMinute(3));
        repo.commitFile(QStringLiteral("t.txt"), "t\n", QStringLiteral("T"), atMinute(4));
        repo.commitFile(QStringLiteral("both.txt"), "b\n", QStringLiteral("B"), atMinute(5));
        repo.write(QStringLiteral("m.txt"), "changed\n", atMinute(6));
        QFile::remove(repo.filePath(QStringLiteral("d.txt")));
        repo.git({arg("rm"), arg("-q"), arg("sd.txt")});
        QFile::remove(repo.filePath(QStringLiteral("t.txt")));
        QFile::link(QStringLiteral("m.txt"), repo.filePath(QStringLiteral("t.txt")));
        repo.write(QStringLiteral("both.txt"), "staged\n", atMinute(7));
        repo.git({arg("add"), arg("both.txt")});
        repo.write(QStringLiteral("both.txt"), "and more\n", atMinute(8));
        repo.write(QStringLiteral("added.txt"), "new\n", atMinute(9));
        repo.git({arg("add"), arg("added.txt")});
        return repo.path();
    }
    if (kind == QLatin1String("untracked and ignored")) {
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral(".gitignore"), "*.log\nbuild/\n", QStringLiteral("Ignore"), atMinute(1));
        repo.write(QStringLiteral("debug.log"), "x\n", atMinute(2));
        repo.write(QStringLiteral("build/out.o"), "x\n", atMinute(3));
        repo.write(QStringLiteral("notes.txt"), "x\n", atMinute(4));
        repo.write(QStringLiteral("newdir/a.txt"), "x\n", atMinute(5));
        repo.write(QStringLiteral("future.txt"), "x\n", atMinute(600));
        return repo.path();
    }
    if (kind == QLatin1String("conflicts")) {
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral("c.txt"), "base\n", QStringLiteral("Base"), atMinute(1));
        repo.commitFile(QStringLiteral("gone.txt"), "g\n", QStringLiteral("Gone"), atMinute(2));
        repo.git({arg("checkout"), arg("-q"), arg("-b"), arg("other")});
        repo.write(QStringLiteral("c.txt"), "other\n");
        repo.write(QStringLiteral("gone.txt"), "changed\n");
        repo.write(QStringLiteral("both.txt"), "other\n");
        repo.commit(QStringLiteral("Other"), atMinute(3));
        repo.git({arg("checkout"), arg("-q"), arg("main")});
        repo.write(QStringLiteral("c.txt"), "main\n");
        QFile::remove(repo.filePath(QStringLiteral("gone.txt")));
        repo.write(QStringLiteral("both.txt"), "main\n");
        repo.commit(QStringLiteral("Main"), atMinute(4));
        repo.tryGit({arg("merge"), arg("-q"), arg("other")});
        return repo.path();
    }
    if (kind == QLatin1String("renames and odd names")) {
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.write(QStringLiteral("my file.txt"), "content one\n");
        repo.write(QStringLiteral("plain.txt"), "content two\n");
        repo.write(QStringLiteral("naïve.txt"), "content three\n");
        repo.commit(QStringLiteral("Names | with bar"), atMinute(1));
        repo.git({arg("mv"), arg("my file.txt"), arg("new | name.txt")});
        repo.git({arg("mv"), arg("plain.txt"), arg("a -> b.txt")});
        repo.git({arg("mv"), arg("naïve.txt"), arg("grüße.txt")});
        repo.write(QStringLiteral("quote\"and\\back.txt"), "x\n", atMinute(2));
        repo.write(QStringLiteral("tab\tname.txt"), "x\n", atMinute(3));
        repo.write(QStringLiteral("  spaced  .txt"), "x\n", atMinute(4));
        repo.write(QStringLiteral("ünïcode dir/fïle.txt"), "x\n", atMinute(5));
        return repo.path();
    }
    if (kind == QLatin1String("detached")) {
        const GitRepo repo = tracked().clone;
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"), atMinute(1));
        repo.git({arg("checkout"), arg("-q"), arg("--detach"), arg("HEAD~1")});
        return repo.path();
    }
    if (kind == QLatin1String("unborn")) {
        const GitRepo repo = fx.init(QStringLiteral("work"), QStringLiteral("trunk"));
        repo.write(QStringLiteral("staged.txt"), "s\n", atMinute(1));
        repo.git({arg("add"), arg("staged.txt")});
        repo.write(QStringLiteral("loose.txt"), "l\n", atMinute(2));
        return repo.path();
    }
    if (kind == QLatin1String("unborn with upstream")) {
        const GitRepo origin = fx.init(QStringLiteral("origin"));
        origin.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"), atMinute(1));
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.git({arg("remote"), arg("add"), arg("origin"), origin.path()});
        repo.git({arg("fetch"), arg("-q"), arg("origin")});
        repo.git({arg("config"), arg("branch.main.remote"), arg("origin")});
        repo.git({arg("config"), arg("branch.main.merge"), arg("refs/heads/main")});
        return repo.path();
    }
    if (kind == QLatin1String("no remote")) {
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"), atMinute(1));
        repo.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("B"), atMinute(2));
        return repo.path();
    }
    if (kind == QLatin1String("upstream gone")) {
        const auto [origin, clone] = tracked();
        clone.git({arg("checkout"), arg("-q"), arg("-b"), arg("feature")});
        clone.commitFile(QStringLiteral("f.txt"), "f\n", QStringLiteral("Feature"), atMinute(1));
        clone.git({arg("push"), arg("-q"), arg("-u"), arg("origin"), arg("feature")});
        clone.git({arg("push"), arg("-q"), arg("origin"), arg("--delete"), arg("feature")});
        clone.git({arg("fetch"), arg("-q"), arg("--prune")});
        return clone.path();
    }
    if (kind == QLatin1String("ahead and behind")) {
        const auto [origin, clone] = tracked();
        const GitRepo other = fx.clone(origin, QStringLiteral("other"));
        other.commitFile(QStringLiteral("o.txt"), "o\n", QStringLiteral("Upstream"), atMinute(1));
        other.git({arg("push"), arg("-q")});
        clone.git({arg("fetch"), arg("-q")});
        clone.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("Local one"), atMinute(2));
        clone.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("Local two"), atMinute(3));
        clone.git({arg("branch"), arg("-q"), arg("side"), arg("HEAD~1")});
        clone.git({arg("branch"), arg("-q"), arg("--set-upstream-to=origin/main"), arg("side")});
        clone.git({arg("branch"), arg("-q"), arg("local-upstream"), arg("main")});
        clone.git({arg("branch"), arg("-q"), arg("--set-upstream-to=side"), arg("local-upstream")});
        return clone.path();
    }
    if (kind == QLatin1String("more commits today than the limit")) {
        const GitRepo repo = fx.init(QStringLiteral("work"));
        for (int i = 0; i < 51; ++i)
            repo.commit(QStringLiteral("Commit %1").arg(i), atMinute(i));
        return repo.path();
    }
    if (kind == QLatin1String("exactly the limit")) {
        const auto [origin, clone] = tracked();
        for (int i = 0; i < 49; ++i)
            clone.commit(QStringLiteral("Commit %1").arg(i), atMinute(i));
        return clone.path();
    }
    if (kind == QLatin1String("merge commits")) {
        const auto [origin, clone] = tracked();
        clone.git({arg("checkout"), arg("-q"), arg("-b"), arg("topic")});
        clone.commitFile(QStringLiteral("t.txt"), "t\n", QStringLiteral("Topic"), atMinute(1));
        clone.git({arg("push"), arg("-q"), arg("origin"), arg("topic")});
        clone.git({arg("checkout"), arg("-q"), arg("main")});
        clone.commitFile(QStringLiteral("m.txt"), "m\n", QStringLiteral("Mainline"), atMinute(2));
        clone.git({arg("merge"), arg("-q"), arg("--no-ff"), arg("-m"), arg("Merge topic"), arg("topic")}, atMinute(3));
        return clone.path();
    }
    if (kind == QLatin1String("last commit not made today")) {
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("Today"), atMinute(1));
        repo.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("Skewed clock"), atMinute(-60 * 24 * 3));
        return repo.path();
    }
    if (kind == QLatin1String("nothing today")) {
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("Older"), atMinute(-60 * 24 * 3));
        repo.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("Yesterday"), atMinute(-60 * 24));
        return repo.path();
    }
    if (kind == QLatin1String("moved before today onto a commit of today")) {
        // HEAD's last move is older than its commit: the guess from the reflog is wrong.
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("Older"), atMinute(-60 * 24 * 3));
        repo.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("Today"), atMinute(1));
        repo.git({arg("reset"), arg("-q"), arg("--hard"), arg("HEAD")}, atMinute(-60 * 24 * 2));
        return repo.path();
    }
    if (kind == QLatin1String("moved today onto an older commit")) {
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("Older"), atMinute(-60 * 24 * 3));
        repo.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("Today"), atMinute(1));
        repo.git({arg("reset"), arg("-q"), arg("--hard"), arg("HEAD~1")}, atMinute(2));
        return repo.path();
    }
    if (kind == QLatin1String("linked worktree, nothing today")) {
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("Older"), atMinute(-60 * 24 * 3));
        repo.git({arg("remote"), arg("add"), arg("origin"), arg("https://example.org/team/app.git")});
        repo.git({arg("worktree"), arg("add"), arg("-q"), arg("-b"), arg("topic"), arg("../linked")}, atMinute(-60 * 24 * 2));
        return fx.path(QStringLiteral("linked"));
    }
    if (kind == QLatin1String("submodule")) {
        const GitRepo library = fx.init(QStringLiteral("library"));
        library.commitFile(QStringLiteral("lib.txt"), "lib\n", QStringLiteral("Library"), atMinute(1));
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral("main.txt"), "main\n", QStringLiteral("Main"), atMinute(2));
        repo.git({arg("submodule"), arg("add"), arg("-q"), library.path(), arg("lib")});
        repo.commit(QStringLiteral("Add the library"), atMinute(3));
        GitRepo(repo.filePath(QStringLiteral("lib"))).write(QStringLiteral("lib.txt"), "changed\n", atMinute(4));
        return repo.path();
    }
    if (kind == QLatin1String("rewritten remote with credentials")) {
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"), atMinute(1));
        repo.git({arg("remote"), arg("add"), arg("origin"), arg("gh:o/r.git")});
        repo.git({arg("config"), arg("url.https://tess:tok@example.org/.insteadOf"), arg("gh:")});
        repo.git({arg("config"), arg("--add"), arg("url.https://other.example/.insteadOf"), arg("g")});
        return repo.path();
    }
    if (kind == QLatin1String("remote without URL")) {
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"), atMinute(1));
        repo.git({arg("config"), arg("remote.origin.fetch"), arg("+refs/heads/*:refs/remotes/origin/*")});
        repo.git({arg("remote"), arg("add"), arg("upstream"), arg("https://example.org/u.git")});
        return repo.path();
    }
    if (kind == QLatin1String("not a working tree")) {
        return fx.mkdir(QStringLiteral("plain"));
    }
    if (kind == QLatin1String("inside the git folder")) {
        const GitRepo repo = fx.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"), atMinute(1));
        return repo.filePath(QStringLiteral(".git"));
    }
    return {};
}

} // namespace

class ScannerDifferentialTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scannerAgreesWithOneCommandPerAnswer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ignoreUntracked");
        for (const char* kind : {"clean",
                                 "dirty",
                                 "untracked and ignored",
                                 "conflicts",
                                 "renames and odd names",
                                 "detached",
                                 "unborn",
                                 "unborn with upstream",
                                 "no remote",
                                 "upstream gone",
                                 "ahead and behind",
                                 "more commits today than the limit",
                                 "exactly the limit",
                                 "merge commits",
                                 "last commit not made today",
                                 "nothing today",
                                 "moved before today onto a commit of today",
                                 "moved today onto an older commit",
                                 "linked worktree, nothing today",
                                 "submodule",
                                 "rewritten remote with credentials",
                                 "remote without URL",
                                 "not a working tree",
                                 "inside the git folder"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind) << false;
        }
        QTest::newRow("untracked and ignored, untracked left out") << "untracked and ignored" << true;
    }
    void scannerAgreesWithOneCommandPerAnswer()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ignoreUntracked);
        ScopedTimeZone zone("Europe/Berlin");
        GitFixture fx;
        const QString path = build(fx, kind);
        QVERIFY(!path.isEmpty());
        const QDateTime now = atMinute(120);
        const QDateTime midnight = now.toLocalTime().date().startOfDay();

        GitProcessCounter counter;
        const GitScanner::RepoScan scanned = GitScanner().scanWithCommits(path, ignoreUntracked, now, midnight);
        const int processes = counter.started();
        const QList<LocalBranchInfo> branches = GitScanner().localBranches(path);

        const RepoSnapshot expected = Reference::scan(path, ignoreUntracked, now);
        QCOMPARE(describeScan(scanned.snapshot), describeScan(expected));
        QCOMPARE(describeScan(scanned.commits), describeScan(Reference::commitsSince(path, midnight)));
        QCOMPARE(describeScan(branches), describeScan(Reference::localBranches(path)));
        if (kind == QLatin1String("clean") || kind == QLatin1String("dirty") || kind == QLatin1String("no remote") ||
            kind == QLatin1String("merge commits") || kind == QLatin1String("ahead and behind"))
            QVERIFY2(processes <= 5, qPrintable(counter.commandLines().join(QLatin1Char('\n'))));
        // Settings, status and "log -1" when HEAD has been where it is since before today.
        if (kind == QLatin1String("nothing today") || kind == QLatin1String("linked worktree, nothing today"))
            QVERIFY2(processes <= 3, qPrintable(counter.commandLines().join(QLatin1Char('\n'))));
    }
};

TARNWICK_TEST(ScannerDifferentialTest)
#include "ScannerDifferentialTest.moc"
