/*
 * Runs the scanner against real git repositories built in temporary folders and checks what it
 * reports. It covers snapshots (branch, upstream counts, file counts, last commit, newest
 * working-tree change), commit lists since a time, local branch listings, and the errors for
 * folders that are missing, unreadable, too long or not repositories. Each test builds its own
 * GitFixture for its repositories and files, while one GitScanner member serves every test. Times
 * come from minutes(), so commit dates, file times and the "now" handed to a scan line up exactly.
 * Further tests bound how much git output is read and check that repository settings start no
 * program.
 */
#include "Git/GitScanner.h"

#include "Git/GitDirectory.h"
#include "Git/RepoPath.h"
#include "GitFixture.h"
#include "HostileRepos.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

const QDateTime base = GitRepo::defaultDate();

// Returns base shifted by m minutes, with negative m meaning earlier: minutes(-5) is five minutes
// before base.
QDateTime minutes(int m)
{
    return base.addSecs(m * 60);
}

// Writes script to path and makes it readable, writable and runnable by its owner only. A failing
// QVERIFY returns from this helper, not from the calling test, which still goes on after marking
// the failure.
void makeExecutable(const QString& path, const QByteArray& script)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(script);
    f.close();
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

} // namespace

class GitScannerTest : public QObject {
    Q_OBJECT

    GitScanner scanner;

private Q_SLOTS:
    // A plain folder yields a snapshot that holds only an error of at most 200 characters in git's
    // words, its id and its capture time. Every other figure is empty, false or zero.
    void folderOutsideGitGivesErrorSnapshot()
    {
        GitFixture fx;
        const QString plain = fx.mkdir(QStringLiteral("plain"));
        const RepoSnapshot s = scanner.scan(plain, false, base);
        QVERIFY(s.error.has_value());
        QVERIFY(s.error->contains(QLatin1String("not a git repository")));
        QVERIFY(s.error->size() <= 200);
        QCOMPARE(s.repoID, plain);
        QCOMPARE(s.capturedAt, base);
        QCOMPARE(s.branch, QString());
        QCOMPARE(s.isDetachedHead, false);
        QCOMPARE(s.files, GitFileCounts{});
        QCOMPARE(s.commitsToday, 0);
        QVERIFY(!s.remoteURL && !s.lastCommitSha && !s.lastWorkingTreeChangeAt);

        // A folder that is gone still has a stable id: its resolved parent and its own name.
        const RepoSnapshot gone = scanner.scan(plain + QStringLiteral("/../plain/missing/"), false, base);
        // The path climbs through .. and ends in a slash. The id drops both and gives
        // plain/missing, although the folder does not exist.
        QVERIFY(gone.error.has_value() && !gone.error->isEmpty());
        QCOMPARE(gone.repoID, plain + QStringLiteral("/missing"));
    }

    // A tracked folder that was moved away: the error says so in words, not in the runner's terms,
    // and the same folder scans normally once it is back.
    void movedFolderIsSaidToBeMissingUntilItComesBack()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("moved"));
        repo.commitFile(QStringLiteral("a.txt"), "a", QStringLiteral("one"), minutes(1));
        const QString away = fx.path(QStringLiteral("elsewhere"));
        // Renaming the working folder away leaves repo.path() naming nothing.
        QVERIFY(QDir().rename(repo.path(), away));

        const RepoSnapshot gone = scanner.scan(repo.path(), false, base);
        QVERIFY(gone.isFolderMissing());
        QCOMPARE(*gone.error, RepoSnapshot::missingFolderError(repo.path()));
        // The message must start with "Folder missing: " and name the path, but never mention git.
        QVERIFY2(gone.error->startsWith(QLatin1String("Folder missing: ")) && gone.error->contains(repo.path()) &&
                     !gone.error->contains(QLatin1String("git")),
                 qPrintable(*gone.error));
        QCOMPARE(gone.repoID, repo.path());

        // Another failure is not called a missing folder.
        const RepoSnapshot plain = scanner.scan(fx.mkdir(QStringLiteral("plain")), false, base);
        QVERIFY(plain.error && !plain.isFolderMissing());

        // Moving the folder back needs nothing else: the next scan reads it normally and finds its
        // branch again.
        QVERIFY(QDir().rename(away, repo.path()));
        const RepoSnapshot back = scanner.scan(repo.path(), false, base);
        QVERIFY2(!back.error, qPrintable(back.error.value_or(QString())));
        QCOMPARE(back.branch, QStringLiteral("main"));
    }

    // What git cannot read at all is no repository that turned empty: the scan says so, with git's
    // reason, and a path past the system's bounds is said to be too long rather than missing.
    void unreadableRepositoriesAreToldApart_data()
    {
        // gitCouldNotRead is true only where git ran and failed to read, and errorStart is the
        // expected opening of the error text.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("gitCouldNotRead");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow(".git removed") << "no .git" << true << "fatal: not a git repository";
        // 4200 bytes exceeds the 4095-byte limit on a path that can be opened, so the error
        // reports the length, and unread stays false.
        QTest::newRow("path past PATH_MAX")
            << "too long" << false
            << "Path too long: the path is 4200 bytes long, and Linux opens paths of at most 4095";
        // Each name here is 300 bytes, past the 255-byte limit on a single name.
        QTest::newRow("a name past NAME_MAX")
            << "long name" << false << "Path too long: a name in the path is 300 bytes long";
    }

    void unreadableRepositoriesAreToldApart()
    {
        QFETCH(QString, kind);
        QFETCH(bool, gitCouldNotRead);
        QFETCH(QString, errorStart);
        GitFixture fx;
        QString path;
        if (kind == QLatin1String("no .git")) {
            const GitRepo repo = fx.init(QStringLiteral("gone"));
            repo.commitFile(QStringLiteral("a.txt"), "a", QStringLiteral("one"), minutes(1));
            // Deleting .git leaves the working files in place with nothing git can read.
            QVERIFY(QDir(repo.path() + QStringLiteral("/.git")).removeRecursively());
            path = repo.path();
        } else if (kind == QLatin1String("too long")) {
            // Builds a 4200-character path under the fixture root. d's fill it to length, and a
            // slash every 200 characters keeps each name short, so only the total length is at
            // fault.
            path = fx.root() + QLatin1Char('/');
            path += QString(4200 - path.size(), QLatin1Char('d'));
            for (qsizetype i = 200; i < path.size(); i += 200)
                path[i] = QLatin1Char('/');
        } else {
            // One name of 300 characters directly under the root. The whole path stays short, so
            // only that name's length is at fault.
            path = fx.root() + QLatin1Char('/') + QString(300, QLatin1Char('n'));
        }
        // Commits are listed from an hour before base, and none may come back from any of these
        // folders.
        const GitScanner::RepoScan scan = scanner.scanWithCommits(path, false, base, base.addSecs(-3600));
        QCOMPARE(scan.unread, gitCouldNotRead);
        QVERIFY2(scan.snapshot.error && scan.snapshot.error->startsWith(errorStart),
                 qPrintable(scan.snapshot.error.value_or(QString())));
        QVERIFY(!scan.snapshot.isFolderMissing());
        // As the environment records it, either way: not read, so the last figures stand.
        RepoSnapshot recorded = scan.snapshot;
        // Only a scan git could not read gets its error wrapped by notReadError. The length errors
        // must already count as unread without the wrapping.
        if (scan.unread)
            recorded.error = RepoSnapshot::notReadError(*recorded.error);
        QVERIFY(recorded.isUnread());
        QVERIFY(scan.commits.isEmpty());
    }

    // A rebase stopped at a conflict detaches HEAD; the git folder still names the branch.
    void operationInProgressNamesTheRebasedBranch()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("rebasing"));
        repo.commitFile(QStringLiteral("a.txt"), "base\n", QStringLiteral("base"), minutes(1));
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("topic")});
        repo.commitFile(QStringLiteral("a.txt"), "topic\n", QStringLiteral("topic"), minutes(2));
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        repo.commitFile(QStringLiteral("a.txt"), "main\n", QStringLiteral("main"), minutes(3));
        // A clean repository first reports no operation in progress.
        QVERIFY(!GitDirectory::operationInProgress(repo.path()));

        // Both branches changed a.txt differently, so the merge stops at a conflict with a nonzero
        // exit and leaves a merge in progress.
        QVERIFY(repo.tryGit({QStringLiteral("merge"), QStringLiteral("topic")}) != 0);
        std::optional<GitDirectory::Operation> op = GitDirectory::operationInProgress(repo.path());
        QVERIFY(op && op->kind == GitDirectory::Operation::Kind::merge);
        // Aborting restores a clean state before the rebase is tried.
        repo.git({QStringLiteral("merge"), QStringLiteral("--abort")});

        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("topic")});
        // Rebasing topic onto main conflicts on the same file and stops.
        QVERIFY(repo.tryGit({QStringLiteral("rebase"), QStringLiteral("main")}) != 0);
        const RepoSnapshot s = scanner.scan(repo.path(), false, base);
        QVERIFY(s.isDetachedHead);
        op = GitDirectory::operationInProgress(repo.path());
        QVERIFY(op && op->kind == GitDirectory::Operation::Kind::rebase);
        // Though HEAD is detached, the git folder still yields the name of the branch being
        // rebased.
        QCOMPARE(op->branch, QStringLiteral("topic"));
        repo.git({QStringLiteral("rebase"), QStringLiteral("--abort")});
        QVERIFY(!GitDirectory::operationInProgress(repo.path()));
    }

    void trackedCloneReportsUpstreamAheadAndBehind()
    {
        GitFixture fx;
        const auto [origin, clone] = fx.trackedClone(QStringLiteral("work"));
        // The upstream moves on by one commit, the clone by two of its own.
        const GitRepo other = fx.clone(origin, QStringLiteral("other"));
        other.commitFile(QStringLiteral("o.txt"), "o\n", QStringLiteral("Upstream work"), minutes(1));
        other.git({QStringLiteral("push"), QStringLiteral("-q")});
        // The fetch makes the pushed commit visible as origin/main, which is why behind counts it.
        clone.git({QStringLiteral("fetch"), QStringLiteral("-q")});
        clone.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"), minutes(2));
        const QString tip = clone.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("Second"), minutes(3));

        // Now is ten minutes after base, the same day as every commit made here.
        const RepoSnapshot s = scanner.scan(clone.path(), false, minutes(10));
        QVERIFY2(!s.error, qPrintable(s.error.value_or(QString())));
        QCOMPARE(s.branch, QStringLiteral("main"));
        // The remote URL is the origin's folder path, because the clone was made from that folder.
        QCOMPARE(s.remoteURL, std::optional(origin.path()));
        QVERIFY(s.hasUpstream);
        QCOMPARE(s.ahead, 2);
        QCOMPARE(s.behind, 1);
        QCOMPARE(s.commitsToday, 3); // the seed and the two local commits, all made this day
        QCOMPARE(s.lastCommitSha, std::optional(tip));
        QCOMPARE(s.lastCommitMessage, std::optional(QStringLiteral("Second")));
        QCOMPARE(s.lastCommitAt, std::optional(minutes(3)));
        QCOMPARE(s.isDetachedHead, false);
        QCOMPARE(s.files, GitFileCounts{});
    }

    // Detaching at the clone's tip drops the branch name, and with it the upstream and its counts,
    // even though one commit is ahead. The last commit is still read.
    void detachedHeadHasNoBranchAndNoUpstream()
    {
        GitFixture fx;
        const auto [origin, clone] = fx.trackedClone(QStringLiteral("work"));
        clone.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("Ahead"));
        clone.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
        const RepoSnapshot s = scanner.scan(clone.path(), false, base);
        QVERIFY(!s.error);
        QCOMPARE(s.branch, QString());
        QVERIFY(s.isDetachedHead);
        QVERIFY(!s.hasUpstream);
        QCOMPARE(s.ahead, 0);
        QCOMPARE(s.behind, 0);
        QVERIFY(s.lastCommitSha.has_value());
    }

    // The second argument of init names the first branch. With no commit, that branch is unborn,
    // yet it is reported by name and not as a detached HEAD. The untracked file, dated five
    // minutes before base, is the newest working-tree change.
    void repositoryWithoutCommitsIsOnItsUnbornBranch()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("fresh"), QStringLiteral("trunk"));
        repo.write(QStringLiteral("new.txt"), "n\n", minutes(-5));
        const RepoSnapshot s = scanner.scan(repo.path(), false, base);
        QVERIFY(!s.error);
        QCOMPARE(s.branch, QStringLiteral("trunk"));
        QCOMPARE(s.isDetachedHead, false);
        QCOMPARE(s.commitsToday, 0);
        QVERIFY(!s.lastCommitSha && !s.lastCommitAt && !s.lastCommitMessage);
        QVERIFY(!s.hasUpstream);
        QVERIFY(!s.remoteURL);
        QCOMPARE(s.files.untracked, 1);
        QCOMPARE(s.lastWorkingTreeChangeAt, std::optional(minutes(-5)));
    }

    // change picks the setup: a name to write as an untracked file, or "rename", or "mixed". In
    // the mixed row the newest is keep.txt at minutes(2). The deleted old.txt has no time, and
    // future.txt, dated a day past now, counts as untracked but is not taken as newest.
    void statusCountsAndNewestChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<GitFileCounts>("counts");
        QTest::addColumn<QDateTime>("newest");
        // modified, staged, untracked, deleted, renamed
        QTest::newRow("untracked name with blanks") << "my file.txt" << GitFileCounts{0, 0, 1, 0, 0} << minutes(5);
        QTest::newRow("untracked non-ASCII name") << "ünïcødé.txt" << GitFileCounts{0, 0, 1, 0, 0} << minutes(7);
        QTest::newRow("rename dates the new path") << "rename" << GitFileCounts{0, 1, 0, 0, 1} << minutes(3);
        QTest::newRow("modified, deleted and future files") << "mixed" << GitFileCounts{1, 0, 1, 1, 0} << minutes(2);
    }
    void statusCountsAndNewestChange()
    {
        QFETCH(QString, change);
        QFETCH(GitFileCounts, counts);
        QFETCH(QDateTime, newest);
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        repo.write(QStringLiteral("keep.txt"), "k\n");
        repo.write(QStringLiteral("old.txt"), "o\n");
        repo.commit(QStringLiteral("Base"));
        // The committed files are dated 100 minutes back, so they never count as the newest
        // change.
        repo.setModified(QStringLiteral("keep.txt"), minutes(-100));
        repo.setModified(QStringLiteral("old.txt"), minutes(-100));

        // Scans run an hour after base, and the future file is dated a day past that.
        const QDateTime now = minutes(60);
        if (change == QLatin1String("rename")) {
            // git mv stages the rename. The new path's time, minutes(3), is the one the scan must
            // take.
            repo.git({QStringLiteral("mv"), QStringLiteral("old.txt"), QStringLiteral("new name.txt")});
            repo.setModified(QStringLiteral("new name.txt"), minutes(3));
        } else if (change == QLatin1String("mixed")) {
            repo.write(QStringLiteral("keep.txt"), "changed\n", minutes(2));
            QVERIFY(QFile::remove(repo.filePath(QStringLiteral("old.txt"))));
            repo.write(QStringLiteral("future.txt"), "f\n", now.addDays(1));
        } else {
            // The file is given the row's expected date, so the scan must report the untracked
            // file's own time.
            repo.write(change, "u\n", newest);
        }

        const RepoSnapshot s = scanner.scan(repo.path(), false, now);
        QCOMPARE(s.files, counts);
        QCOMPARE(s.lastWorkingTreeChangeAt, std::optional(newest));
    }

    // Setting ignoreUntracked removes the only untracked file from the counts and from the newest
    // change, which then has no value.
    void ignoringUntrackedHidesUntrackedFiles()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("Base"));
        repo.write(QStringLiteral("loose.txt"), "l\n", minutes(1));
        QCOMPARE(scanner.scan(repo.path(), false, minutes(5)).files.untracked, 1);
        const RepoSnapshot s = scanner.scan(repo.path(), true, minutes(5));
        QCOMPARE(s.files, GitFileCounts{});
        QVERIFY(!s.lastWorkingTreeChangeAt);
    }

    void commitsTodayStartAtLocalMidnight()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        const QDateTime midnight = QDate(2024, 5, 2).startOfDay(); // local time, whatever the zone
        // The two commits are ten minutes either side of local midnight, and a scan half an hour
        // after midnight counts only the later one.
        repo.commitFile(QStringLiteral("a"), "a", QStringLiteral("Late yesterday"), midnight.addSecs(-600));
        repo.commitFile(QStringLiteral("b"), "b", QStringLiteral("Early today"), midnight.addSecs(600));
        QCOMPARE(scanner.scan(repo.path(), false, midnight.addSecs(1800)).commitsToday, 1);

        const auto commits = scanner.commitsSince(repo.path(), midnight);
        QCOMPARE(commits.size(), 1);
        QCOMPARE(commits[0].message, QStringLiteral("Early today"));
        // committedAt comes back in UTC, so the expected local time is converted.
        QCOMPARE(commits[0].committedAt, midnight.addSecs(600).toUTC());
    }

    // A commit belongs to the day it was written (its author date), as every screen and report
    // dates it: one written a week ago and cherry-picked (or rebased) today is no commit of
    // today, though git's --since lists it by its committer date. One written today counts.
    void commitsTodayAreThoseWrittenToday_data()
    {
        QTest::addColumn<int>("writtenDaysAgo");
        QTest::addColumn<int>("today");
        QTest::newRow("cherry-picked from a week ago") << 7 << 0;
        QTest::newRow("cherry-picked from yesterday") << 1 << 0;
        QTest::newRow("written today") << 0 << 1;
    }
    // The Fix commit is written some days back on a side branch and cherry-picked onto main. The
    // copy's committer date falls today, but only the row written today counts it.
    void commitsTodayAreThoseWrittenToday()
    {
        QFETCH(int, writtenDaysAgo);
        QFETCH(int, today);
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        const QDateTime midnight = QDate(2024, 5, 2).startOfDay();
        repo.commitFile(QStringLiteral("a"), "a", QStringLiteral("Base"), midnight.addDays(-30));
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side")});
        repo.commitFile(QStringLiteral("b"), "b", QStringLiteral("Fix"),
                        midnight.addDays(-writtenDaysAgo).addSecs(600));
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        // The cherry-pick is given a time fifteen minutes past midnight, later than the written
        // time in every row.
        repo.git({QStringLiteral("cherry-pick"), QStringLiteral("side")}, midnight.addSecs(900));
        const QDateTime now = midnight.addSecs(1800);
        // Commits are listed from midnight. Base is thirty days old, so the cherry-picked commit
        // is the only one listed.
        const GitScanner::RepoScan scanned = scanner.scanWithCommits(repo.path(), false, now, midnight);
        QCOMPARE(scanned.snapshot.commitsToday, today);
        // The commit is kept, under the day it was written.
        QCOMPARE(scanned.commits.size(), 1);
        QCOMPARE(scanned.commits.first().committedAt, midnight.addDays(-writtenDaysAgo).addSecs(600).toUTC());
        // A plain scan must give the same count as scanWithCommits.
        QCOMPARE(scanner.scan(repo.path(), false, now).commitsToday, today);
    }

    // git stops at an object it cannot read after printing the newest commits: those are kept, and
    // the snapshot says the repository could not be fully read, in git's words.
    void partlyReadableHistoryKeepsWhatWasReadAndSaysSo()
    {
        GitFixture fx;
        // Builds three commits whose newest are readable while an older object is missing.
        const GitRepo repo = HostileRepos::withMissingAncestor(fx, QStringLiteral("r"), minutes(1));

        const GitScanner::RepoScan scanned = scanner.scanWithCommits(repo.path(), false, minutes(10), minutes(0));
        const RepoSnapshot& s = scanned.snapshot;
        QVERIFY2(s.error && s.error->contains(QLatin1String("Could not read")),
                 qPrintable(s.error.value_or(QString())));
        QVERIFY(s.error->size() <= 200);
        // The failure must come from git's error, not from a timeout.
        QVERIFY(!scanned.timedOut);
        QVERIFY(s.commitsToday >= 1);
        QCOMPARE(s.lastCommitSha, std::optional(repo.head()));
        QCOMPARE(s.lastCommitMessage, std::optional(QStringLiteral("Third")));
        QCOMPARE(s.branch, QStringLiteral("main"));
        QVERIFY(!scanned.commits.isEmpty());
        QCOMPARE(scanned.commits.first().message, QStringLiteral("Third"));
        // The count of today's commits must match the list's length even though git stopped early.
        QCOMPARE(qsizetype(s.commitsToday), scanned.commits.size());

        // commitsSince also returns what was read, headed by HEAD.
        const auto listed = scanner.commitsSince(repo.path(), minutes(0));
        QVERIFY(!listed.isEmpty());
        QCOMPARE(listed.first().sha, repo.head());
    }

    void barsInSubjectsAndAuthorNamesSurvive()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        // The subject and the author name each hold a bar. Both must come back whole, unlike the
        // shifted fields of the bar form in GitParsing.
        const QString sha = repo.commit(QStringLiteral("Fix a|b parsing"), minutes(1), QStringLiteral("Ann | Lee"),
                                        QStringLiteral("ann@example.org"));
        const RepoSnapshot s = scanner.scan(repo.path(), false, minutes(2));
        QCOMPARE(s.lastCommitMessage, std::optional(QStringLiteral("Fix a|b parsing")));
        QCOMPARE(s.lastCommitAt, std::optional(minutes(1)));

        const auto commits = scanner.commitsSince(repo.path(), minutes(0));
        QCOMPARE(commits.size(), 1);
        const CommitRecord& c = commits[0];
        QCOMPARE(c.repoID, repo.path());
        QCOMPARE(c.sha, sha);
        // shortSha must be a prefix of sha with at least seven characters. Its exact length is not
        // fixed here.
        QCOMPARE(c.shortSha, sha.left(c.shortSha.size()));
        QVERIFY(c.shortSha.size() >= 7);
        QCOMPARE(c.authorName, QStringLiteral("Ann | Lee"));
        QCOMPARE(c.authorEmail, QStringLiteral("ann@example.org"));
        QCOMPARE(c.committedAt, minutes(1));
        QCOMPARE(c.message, QStringLiteral("Fix a|b parsing"));
        // commitsSince leaves branch empty, while logCommits stamps the branch it is given.
        QCOMPARE(c.branch, QString());
        QVERIFY(c.isLocalOnly); // no remote holds it
    }

    // logCommits lists newest first. The unpushed commit is local only, and the seed that origin
    // holds is not.
    void pushedCommitsAreNotLocalOnly()
    {
        GitFixture fx;
        const auto [origin, clone] = fx.trackedClone(QStringLiteral("work"));
        clone.commitFile(QStringLiteral("a"), "a", QStringLiteral("Unpushed"), minutes(5));
        const auto commits =
            scanner.logCommits(clone.path(), GitScanner::sinceText(minutes(-60)), QStringLiteral("main"));
        QCOMPARE(commits.size(), 2);
        QCOMPARE(commits[0].message, QStringLiteral("Unpushed"));
        QVERIFY(commits[0].isLocalOnly);
        QCOMPARE(commits[1].message, QStringLiteral("Seed"));
        QVERIFY(!commits[1].isLocalOnly);
        QCOMPARE(commits[0].branch, QStringLiteral("main"));
    }

    // 51 commits are made at minutes(0) to minutes(50). Listing from minutes(0) gives all 51, none
    // marked local only, from one git process. Listing from minutes(1) gives 50, all marked local
    // only, from two processes. So the local-only test runs only for lists of at most fifty, and
    // then once for the whole list.
    void localOnlyTestStopsAboveFiftyCommits()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        for (int i = 0; i < 51; ++i)
            repo.commit(QStringLiteral("c%1").arg(i), minutes(i));

        {
            // The counter counts git processes started while it lives. The inner block ends this
            // count before the second one begins.
            GitProcessCounter counter;
            const auto all = scanner.commitsSince(repo.path(), minutes(0));
            QCOMPARE(all.size(), 51);
            QVERIFY(std::none_of(all.begin(), all.end(), [](const CommitRecord& c) { return c.isLocalOnly; }));
            QCOMPARE(counter.started(), 1);
        }
        GitProcessCounter counter;
        const auto fifty = scanner.commitsSince(repo.path(), minutes(1));
        QCOMPARE(fifty.size(), 50);
        QVERIFY(std::all_of(fifty.begin(), fifty.end(), [](const CommitRecord& c) { return c.isLocalOnly; }));
        // One log, and one rev-list for the whole list.
        QCOMPARE(counter.started(), 2);
    }

    void localBranchesReportUpstreamsAndCounts()
    {
        GitFixture fx;
        const auto [origin, clone] = fx.trackedClone(QStringLiteral("work"));
        const QDateTime later = minutes(30);
        clone.commitFile(QStringLiteral("a"), "a", QStringLiteral("Ahead"), later);
        // A branch without upstream, one whose upstream was deleted on the remote, and a local
        // upstream whose name begins with a dash.
        clone.git({QStringLiteral("branch"), QStringLiteral("solo")});
        // main is pushed as gone with -u, stale is made to track origin/gone, and gone is then
        // deleted on the remote. That leaves stale with an upstream that no longer resolves.
        clone.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
                   QStringLiteral("main:gone")});
        clone.git({QStringLiteral("branch"), QStringLiteral("-q"), QStringLiteral("--track"), QStringLiteral("stale"),
                   QStringLiteral("origin/gone")});
        clone.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral(":gone")});
        // A ref named -dash one commit behind HEAD, and onDash set to track it through the local
        // remote ".".
        clone.git({QStringLiteral("update-ref"), QStringLiteral("refs/heads/-dash"), QStringLiteral("HEAD~1")});
        clone.git({QStringLiteral("branch"), QStringLiteral("onDash")});
        clone.git({QStringLiteral("config"), QStringLiteral("branch.onDash.remote"), QStringLiteral(".")});
        clone.git(
            {QStringLiteral("config"), QStringLiteral("branch.onDash.merge"), QStringLiteral("refs/heads/-dash")});
        // Sets main's upstream back to origin/main, since the push with -u had pointed it at gone.
        clone.git({QStringLiteral("branch"), QStringLiteral("--set-upstream-to=origin/main"), QStringLiteral("main")});

        const auto branches = scanner.localBranches(clone.path());
        QStringList names;
        for (const auto& b : branches)
            names.append(b.name);
        // Branches come back sorted by name, and -dash sorts before the letters.
        QCOMPARE(names, (QStringList{"-dash", "main", "onDash", "solo", "stale"}));
        // The find_if result is dereferenced unchecked, so only names present in the list may be
        // looked up.
        const auto byName = [&](const QString& n) {
            return *std::find_if(branches.begin(), branches.end(), [&](const auto& b) { return b.name == n; });
        };
        const LocalBranchInfo main = byName(QStringLiteral("main"));
        QCOMPARE(main.upstream, std::optional(QStringLiteral("origin/main")));
        // main holds the Ahead commit that origin lacks: ahead 1, behind 0, dated later.
        QCOMPARE(main.ahead, 1);
        QCOMPARE(main.behind, 0);
        QCOMPARE(main.lastSha, std::optional(clone.head()));
        QCOMPARE(main.lastDate, std::optional(later));
        const LocalBranchInfo solo = byName(QStringLiteral("solo"));
        QVERIFY(!solo.upstream);
        QCOMPARE(solo.ahead, 0);
        const LocalBranchInfo stale = byName(QStringLiteral("stale"));
        // The upstream's name is reported although its ref is gone, with both counts zero.
        QCOMPARE(stale.upstream, std::optional(QStringLiteral("origin/gone")));
        QCOMPARE(stale.ahead, 0);
        QCOMPARE(stale.behind, 0);
        const LocalBranchInfo onDash = byName(QStringLiteral("onDash"));
        // A local upstream is shown by its bare branch name. onDash sits at HEAD, one commit past
        // -dash.
        QCOMPARE(onDash.upstream, std::optional(QStringLiteral("-dash")));
        QCOMPARE(onDash.ahead, 1);

        // A branch name that begins with a dash is listed as a branch, never read as an option.
        const auto dashCommits =
            scanner.logCommits(clone.path(), GitScanner::sinceText(minutes(-60)), QStringLiteral("-dash"));
        QCOMPARE(dashCommits.size(), 1);
        QCOMPARE(dashCommits[0].branch, QStringLiteral("-dash"));
    }

    // A remote's URL is read up to a bound, however it reaches the scan: from the settings, or asked
    // of git when the settings cannot say (a remote described by a file of the git folder). One past
    // the bound is not kept, the snapshot says why, and the repository's other figures stand.
    void aRemoteURLPastTheBoundIsRefusedWithAReason_data()
    {
        // inRemotesFile writes the URL to .git/remotes/origin instead of .git/config, and kept
        // says whether the snapshot holds the URL.
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<bool>("inRemotesFile");
        QTest::addColumn<bool>("kept");
        // "a::" repeated 20000 times, then x: 60001 bytes, far past the bound.
        const QByteArray helpers = QByteArray("a::").repeated(20000) + "x";
        const QByteArray base = "https://example.invalid/";
        // Exactly 4096 bytes: the base followed by enough x's.
        const QByteArray atTheBound = base + QByteArray(4096 - base.size(), 'x');
        QTest::newRow("helpers without end, in the settings") << helpers << false << false;
        QTest::newRow("helpers without end, asked of git") << helpers << true << false;
        QTest::newRow("900 KB, in the settings") << base + QByteArray(900 * 1024, 'x') << false << false;
        QTest::newRow("900 KB, asked of git") << base + QByteArray(900 * 1024, 'x') << true << false;
        // 4097 bytes, one past the bound.
        QTest::newRow("a byte past the bound") << atTheBound + 'x' << false << false;
        QTest::newRow("at the bound") << atTheBound << false << true;
        QTest::newRow("at the bound, asked of git") << atTheBound << true << true;
    }

    void aRemoteURLPastTheBoundIsRefusedWithAReason()
    {
        QFETCH(QByteArray, url);
        QFETCH(bool, inRemotesFile);
        QFETCH(bool, kept);
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"), minutes(5));
        // An untracked file, so file counts must still be read when the URL is refused.
        repo.write(QStringLiteral("dirty.txt"), "d\n");
        QFile file(
            repo.filePath(inRemotesFile ? QStringLiteral(".git/remotes/origin") : QStringLiteral(".git/config")));
        // .git/remotes may not exist yet, so its folder is made first. The config case appends to
        // the existing file.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QVERIFY(file.open(QIODevice::Append));
        file.write(inRemotesFile ? "URL: " + url + "\n" : "[remote \"origin\"]\n\turl = " + url + "\n");
        file.close();

        const RepoSnapshot s = scanner.scan(repo.path(), false, minutes(10));
        QCOMPARE(s.branch, QStringLiteral("main"));
        QCOMPARE(s.lastCommitSha, std::optional(repo.head()));
        QCOMPARE(s.commitsToday, 1);
        QCOMPARE(s.files.untracked, 1);
        if (kept) {
            QCOMPARE(s.remoteURL, std::optional(QString::fromLatin1(url)));
            QCOMPARE(s.error, std::optional<QString>());
        } else {
            QCOMPARE(s.remoteURL, std::optional<QString>());
            // The error names the settings key and the bound in bytes.
            QCOMPARE(s.error,
                     std::optional(QStringLiteral("remote.origin.url not read: it is longer than 4096 bytes")));
        }
    }

    // Branches are read to a bound: git lists one more than the limit, each field cut as it is read,
    // so a repository of ever more long names costs no more than the first ones.
    void branchesAreReadToABound()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"));
        const QByteArray sha = repo.head().toLatin1();
        // Written as git packs them: more names of 200 characters than are read, and one past the
        // field limit.
        QByteArray packed = "# pack-refs with: peeled fully-peeled sorted \n";
        // A name of 2001 characters after refs/heads/, which sorts before every b name.
        const QByteArray longName = "refs/heads/a" + QByteArray(2000, 'l');
        packed += sha + ' ' + longName + '\n';
        // 6000 names, each a b, a six-digit number and 193 n's: 200 characters apiece.
        for (int i = 0; i < 6000; ++i)
            packed += sha + " refs/heads/b" + QByteArray::number(100000 + i) + QByteArray(193, 'n') + '\n';
        repo.write(QStringLiteral(".git/packed-refs"), packed);

        const QList<LocalBranchInfo> branches = scanner.localBranches(repo.path());
        // Only branchLimit branches come back.
        QCOMPARE(branches.size(), GitScanner::branchLimit);
        // The long name loses refs/heads/ (11 characters) and is cut to branchFieldLimit - 3
        // characters plus an ellipsis.
        const QString cutName = QString::fromLatin1(longName.mid(11, GitScanner::branchFieldLimit - 3)) + u'\u2026';
        QCOMPARE(branches.front().name, cutName);
        QCOMPARE(branches.front().lastSha, std::optional(repo.head()));
        // The a name takes the first of the branchLimit places, so the b names run from index 0 to
        // branchLimit - 2.
        QCOMPARE(branches.back().name,
                 QStringLiteral("b%1").arg(100000 + GitScanner::branchLimit - 2) + QString(193, u'n'));
    }

    void branchSharingAFileNameIsListed()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        // A file and a branch both named docs. The name must be taken as the branch, whose one
        // commit is listed.
        repo.commitFile(QStringLiteral("docs"), "d", QStringLiteral("Docs file"));
        repo.git({QStringLiteral("branch"), QStringLiteral("docs")});
        QCOMPARE(scanner.logCommits(repo.path(), GitScanner::sinceText(minutes(-60)), QStringLiteral("docs")).size(),
                 1);
    }

    // The fixture's home stands for ~, and a link from ~/code/app to the repository is resolved.
    // The id is therefore the real path, whether the given path ends in a slash or not.
    void tildePathThroughLinkGivesResolvedId()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("real/app"));
        repo.commitFile(QStringLiteral("a"), "a", QStringLiteral("A"));
        QDir().mkpath(fx.home() + QStringLiteral("/code"));
        QVERIFY(QFile::link(repo.path(), fx.home() + QStringLiteral("/code/app")));
        const RepoSnapshot s = scanner.scan(QStringLiteral("~/code/app"), false, base);
        QVERIFY2(!s.error, qPrintable(s.error.value_or(QString())));
        QCOMPARE(s.repoID, repo.path());
        QCOMPARE(s.lastCommitMessage, std::optional(QStringLiteral("A")));
        const auto commits = scanner.commitsSince(QStringLiteral("~/code/app/"), minutes(-60));
        QCOMPARE(commits.size(), 1);
        QCOMPARE(commits[0].repoID, repo.path());
    }

    // Each row names a setting through which git runs a program: a file-system monitor or a
    // signature verifier.
    void repositoryConfigurationRunsNoProgram_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("fsmonitor hook") << "core.fsmonitor";
        QTest::newRow("signature verifier") << "gpg.program";
    }
    void repositoryConfigurationRunsNoProgram()
    {
        QFETCH(QString, key);
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        repo.commitFile(QStringLiteral("a"), "a", QStringLiteral("A"));
        // A commit carrying a signature, so that a log showing signatures has one to verify.
        const QString plain = repo.git({QStringLiteral("cat-file"), QStringLiteral("commit"), QStringLiteral("HEAD")});
        // Splices a signature header after the committer line, writes the result as a new commit
        // object, and points main at it.
        QString signedText = plain;
        signedText.replace(QRegularExpression(QStringLiteral("(committer [^\n]*\n)")),
                           QStringLiteral("\\1gpgsig -----BEGIN PGP SIGNATURE-----\n \n abc\n "
                                          "-----END PGP SIGNATURE-----\n"));
        const QString objectFile = fx.path(QStringLiteral("commit.txt"));
        QFile f(objectFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(signedText.toUtf8());
        f.close();
        const QString signedSha = repo.git({QStringLiteral("hash-object"), QStringLiteral("-t"),
                                            QStringLiteral("commit"), QStringLiteral("-w"), objectFile})
                                      .trimmed();
        repo.git({QStringLiteral("update-ref"), QStringLiteral("refs/heads/main"), signedSha});
        // A modified file gives the status read a change to count, which is checked below.
        repo.write(QStringLiteral("a"), "dirty");

        const QString marker = fx.path(QStringLiteral("ran"));
        const QString program = fx.path(QStringLiteral("program.sh"));
        // The program only touches the marker and fails, so if it ever runs, the marker is left
        // behind.
        makeExecutable(program, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\nexit 1\n");
        repo.git({QStringLiteral("config"), key, program});
        // Signatures are shown in log, so a plain log would call gpg.program on the signed commit.
        repo.git({QStringLiteral("config"), QStringLiteral("log.showSignature"), QStringLiteral("true")});

        const RepoSnapshot s = scanner.scan(repo.path(), false, base);
        // The commit listing runs too, so both the status read and the log read meet these
        // settings.
        scanner.commitsSince(repo.path(), minutes(-60));
        QVERIFY(!s.error);
        QCOMPARE(s.files.modified, 1);
        QVERIFY2(!QFile::exists(marker), "a program named by the repository's configuration ran");

        // The configuration does run it for git without our options, so the test means something.
        repo.tryGit(key == QLatin1String("core.fsmonitor") ? QStringList{QStringLiteral("status")}
                                                           : QStringList{QStringLiteral("log"), QStringLiteral("-1")});
        QVERIFY(QFile::exists(marker));
    }

    void scanLeavesTheIndexAlone()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        repo.commitFile(QStringLiteral("a"), "a", QStringLiteral("A"));
        // Same content, new time: git would refresh the stat data in the index if it could lock it.
        repo.setModified(QStringLiteral("a"), minutes(-30));
        // A missing or unreadable index reads as empty bytes.
        const auto index = [&] {
            QFile f(repo.filePath(QStringLiteral(".git/index")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = index();
        const RepoSnapshot s = scanner.scan(repo.path(), false, base);
        QCOMPARE(s.files, GitFileCounts{});
        // The scan must leave the index byte for byte unchanged. A plain status afterwards changes
        // it, which proves the index was stale and could be rewritten.
        QCOMPARE(index(), before);
        repo.git({QStringLiteral("status"), QStringLiteral("--porcelain")});
        QVERIFY(index() != before);
    }
};

TARNWICK_TEST(GitScannerTest)
#include "GitScannerTest.moc"
