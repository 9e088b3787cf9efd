/*
 * Tests that AgentGit::prepare, for a network reach, captures the repository's configuration once.
 * Gits started afterwards through AgentGit::run read that capture rather than the live config,
 * include or worktree files. Refs, objects, pruned packed refs and reflogs written by such a git
 * still land in the repository, or in the main repository for a linked worktree. Settings that are
 * not UTF-8 make preparation fail. The capture folder is named after the process, readable by the
 * user alone, and removeLeftovers deletes only ended processes' folders of this user. readByTheRun
 * filters entries by repository scope, so they compare with the entries that prepare listed.
 */
#include "Agent/ConfigSnapshot.h"

#include "Agent/AgentGit.h"
#include "EnvGuard.h"
#include "GitFixture.h"
#include "TestFiles.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString snapArg(const char* text)
{
    return QString::fromUtf8(text);
}

// Truncates before writing. A QVERIFY2 failure returns only from this helper, so the calling test
// keeps running and its later checks fail too.
void writeSnapshotFixture(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(content);
}

// The repository's own entries as git lists them: key and value, in order.
QList<std::pair<QString, std::optional<QString>>> repositoryEntries(const QList<AgentGit::ConfigEntry>& entries)
{
    // Keeps the order and repeats of git's listing, since the comparison is of ordered lists.
    QList<std::pair<QString, std::optional<QString>>> own;
    for (const AgentGit::ConfigEntry& entry : entries)
        if (AgentGit::isRepositoryScope(entry.scope))
            own.append({entry.key, entry.value});
    return own;
}

// What a git of the prepared repository reads as the repository's own configuration.
QList<std::pair<QString, std::optional<QString>>> readByTheRun(const AgentGit::Prepared& prepared)
{
    // --show-scope lets entries be filtered to the repository's own, and -z keeps values with line
    // feeds intact.
    const ShellResult listing =
        AgentGit::run(prepared, {snapArg("config"), snapArg("--list"), snapArg("--show-scope"), snapArg("-z")}, 30);
    // A failed listing is only warned about. The empty list it yields then fails the caller's
    // comparison.
    if (listing.exitCode != 0)
        qWarning("git config --list failed: %s", qPrintable(listing.stderrText));
    return repositoryEntries(AgentGit::parseConfigList(listing.stdoutText.toUtf8()));
}

} // namespace

// A confirmed network action's git reads the repository's configuration as the check read it.
class ConfigSnapshotTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whatever the file holds, git reads from the snapshot exactly the entries the check listed.
    void gitReadsWhatTheCheckListed_data()
    {
        // Text appended to the clone's .git/config, beyond what the clone already holds.
        QTest::addColumn<QByteArray>("extra");
        QTest::newRow("quotes, escapes and blanks")
            << QByteArray("[user]\n\tname = \"  two  spaces \\\"quoted\\\" back\\\\slash ; not # a comment\"\n"
                          "[branch \"we\\\"ird\\\\name\"]\n\tremote = origin\n\tmerge = refs/heads/main\n");
        QTest::newRow("line feed, tab and carriage return")
            << QByteArray("[user]\n\tname = \"one\\ntwo\\tthree\rfour\"\n");
        // A key with no '=' has no value, which is distinct from an empty value. The optional in
        // each pair keeps the two apart.
        QTest::newRow("a key without a value and an empty one") << QByteArray("[pull]\n\trebase\n[user]\n\temail =\n");
        QTest::newRow("non-ASCII subsection and value") << QByteArray(
            "[branch \"\xc3\xa9t\xc3\xa9\"]\n\tremote = origin\n[user]\n\tname = \xe6\x97\xa5\xe6\x9c\xac\n");
        QTest::newRow("old-style subsection and repeated keys") << QByteArray(
            "[Branch.Main]\n\tremote = origin\n[remote \"origin\"]\n\tfetch = +refs/tags/*:refs/tags/*\n");
    }

    void gitReadsWhatTheCheckListed()
    {
        QFETCH(QByteArray, extra);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(snapArg("work"));
        // Appending keeps the clone's own remote and branch entries, so the listing holds more
        // than this row alone.
        QVERIFY(TestFiles::writeFile(t.clone.filePath(snapArg(".git/config")), extra, TestFiles::Write::append));

        const AgentGit::Preparation preparation =
            AgentGit::prepare(t.clone.path(), {fx.root()}, AgentGit::Reach::network, 30);
        QCOMPARE(preparation.verdict, AgentGit::Verdict::ready);
        // A network reach produces a snapshot that the run's git is pointed at.
        QVERIFY(preparation.prepared.snapshot);
        const auto checked = repositoryEntries(preparation.entries);
        // Guards against both lists being empty and comparing equal.
        QVERIFY2(checked.size() > 6, "the fixture's entries were not listed");
        QCOMPARE(readByTheRun(preparation.prepared), checked);
    }

    // An include and a worktree file are read once, at the check: rewriting them, or the
    // repository's file, afterwards reaches no git of the run.
    void filesRewrittenAfterTheCheckAreNotRead()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(snapArg("work"));
        const GitRepo& clone = t.clone;
        writeSnapshotFixture(clone.filePath(snapArg(".git/included")), "[user]\n\tname = From the include\n");
        // A relative include path is resolved against the .git folder, where the file was just
        // written.
        clone.git({snapArg("config"), snapArg("include.path"), snapArg("included")});
        clone.git({snapArg("config"), snapArg("extensions.worktreeConfig"), snapArg("true")});
        // Git accepts extensions such as worktreeConfig only with repository format version 1.
        clone.git({snapArg("config"), snapArg("core.repositoryformatversion"), snapArg("1")});
        // --worktree writes to the worktree's own config file rather than .git/config.
        clone.git({snapArg("config"), snapArg("--worktree"), snapArg("user.email"), snapArg("tree@example.test")});

        const AgentGit::Preparation preparation =
            AgentGit::prepare(clone.path(), {fx.root()}, AgentGit::Reach::network, 30);
        QCOMPARE(preparation.verdict, AgentGit::Verdict::ready);
        const auto before = readByTheRun(preparation.prepared);
        QVERIFY(before.contains(
            std::pair<QString, std::optional<QString>>(snapArg("user.name"), snapArg("From the include"))));
        QVERIFY(before.contains(
            std::pair<QString, std::optional<QString>>(snapArg("user.email"), snapArg("tree@example.test"))));

        // Rewrites the include, the worktree file and the repository file. None of these may
        // change what the run's git reads.
        writeSnapshotFixture(clone.filePath(snapArg(".git/included")), "[user]\n\tname = Rewritten\n");
        clone.git({snapArg("config"), snapArg("--worktree"), snapArg("user.email"), snapArg("late@example.test")});
        clone.git({snapArg("config"), snapArg("remote.origin.url"), fx.path(snapArg("elsewhere"))});
        QCOMPARE(readByTheRun(preparation.prepared), before);

        // Plain git reads the files as they now are.
        QCOMPARE(clone.git({snapArg("config"), snapArg("user.name")}).trimmed(), snapArg("Rewritten"));
    }

    // Everything else git keeps in the common folder is the repository's own: refs and objects a
    // fetch writes land there, a pruned packed ref is gone there, and reflogs are kept there.
    void refsAndObjectsLandInTheRepository()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(snapArg("work"));
        const GitRepo other = fx.clone(t.origin, snapArg("other"));
        // Publishes a branch "gone", which the next fetch brings in as a tracking ref.
        other.git({snapArg("push"), snapArg("-q"), snapArg("origin"), snapArg("main:gone")});
        t.clone.git({snapArg("fetch"), snapArg("-q")});
        // Packs the tracking refs, so pruning "gone" must rewrite the packed-refs file rather than
        // delete a loose ref.
        t.clone.git({snapArg("pack-refs"), snapArg("--all")});
        // With the old reflogs removed, a reflog found afterwards can only be the run's fetch's.
        QVERIFY(QDir(t.clone.filePath(snapArg(".git/logs"))).removeRecursively());
        // Deletes "gone" on origin and then publishes a new commit, giving the run's fetch both a
        // ref to prune and objects to bring in.
        other.git({snapArg("push"), snapArg("-q"), snapArg("origin"), snapArg("--delete"), snapArg("gone")});
        const QString published = other.commitFile(snapArg("theirs.txt"), "theirs\n", snapArg("Theirs"));
        other.git({snapArg("push"), snapArg("-q"), snapArg("origin"), snapArg("main")});

        const AgentGit::Preparation preparation =
            AgentGit::prepare(t.clone.path(), {fx.root()}, AgentGit::Reach::network, 30);
        QCOMPARE(preparation.verdict, AgentGit::Verdict::ready);
        const ShellResult fetch =
            AgentGit::run(preparation.prepared, {snapArg("fetch"), snapArg("--prune"), snapArg("origin")}, 60);
        QVERIFY2(fetch.exitCode == 0, qPrintable(fetch.stderrText));

        QString out;
        // These checks use plain git in the clone, so they see only what reached the repository
        // itself.
        QCOMPARE(t.clone.tryGit({snapArg("rev-parse"), snapArg("refs/remotes/origin/main")}, &out), 0);
        QCOMPARE(out.trimmed(), published);
        QVERIFY2(t.clone.tryGit({snapArg("rev-parse"), snapArg("--verify"), snapArg("-q"),
                                 snapArg("refs/remotes/origin/gone")}) != 0,
                 "the pruned ref is still in the repository");
        QCOMPARE(t.clone.tryGit({snapArg("cat-file"), snapArg("-e"), published}), 0);
        // fsck confirms that the fetched objects and rewritten refs leave the repository
        // consistent.
        QCOMPARE(t.clone.tryGit({snapArg("fsck"), snapArg("--no-progress")}), 0);
        QVERIFY2(QFile::exists(t.clone.filePath(snapArg(".git/logs/refs/remotes/origin/main"))),
                 "the fetch's reflog was not kept in the repository");
    }

    // In a linked worktree the refs are the main repository's, found through the worktree's
    // "commondir" file: a fetch there updates the tracking refs every worktree shares.
    void aLinkedWorktreeFetchesIntoTheMainRepository()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(snapArg("main"));
        const QString side = fx.path(snapArg("side"));
        t.clone.git({snapArg("worktree"), snapArg("add"), snapArg("-q"), snapArg("-b"), snapArg("side"), side});
        const GitRepo other = fx.clone(t.origin, snapArg("other"));
        const QString published = other.commitFile(snapArg("theirs.txt"), "theirs\n", snapArg("Theirs"));
        other.git({snapArg("push"), snapArg("-q"), snapArg("origin"), snapArg("main")});

        const AgentGit::Preparation preparation = AgentGit::prepare(side, {fx.root()}, AgentGit::Reach::network, 30);
        QCOMPARE(preparation.verdict, AgentGit::Verdict::ready);
        // Confirms that the preparation saw a linked worktree, whose git folder differs from the
        // shared common folder.
        QVERIFY(preparation.prepared.location.gitDir != preparation.prepared.location.commonDir);
        const ShellResult fetch = AgentGit::run(preparation.prepared, {snapArg("fetch"), snapArg("origin")}, 60);
        QVERIFY2(fetch.exitCode == 0, qPrintable(fetch.stderrText));
        QCOMPARE(t.clone.git({snapArg("rev-parse"), snapArg("refs/remotes/origin/main")}).trimmed(), published);
        // The tracking ref seen from the worktree is the main repository's.
        QCOMPARE(GitRepo(side).git({snapArg("rev-parse"), snapArg("refs/remotes/origin/main")}).trimmed(), published);
        // In a linked worktree, .git is a file, so no refs folder may appear there.
        QVERIFY(!QFile::exists(side + snapArg("/.git/refs")));
    }

    // A setting git reads byte for byte but that is not UTF-8 cannot be written back as it was
    // read here: the run is refused rather than given another value.
    void aSettingThatIsNotUtf8IsRefused_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QByteArray>("listed");
        QTest::addColumn<QString>("refusedKey");
        // A single byte that is not valid UTF-8, in the value.
        QTest::newRow("value") << QByteArray("[user]\n\tname = caf\xe9\n") << QByteArray("user.name\ncaf\xe9")
                               << snapArg("user.name");
        // The invalid byte is in the subsection. The refusal names the key as decoded text, so the
        // expected key differs from the raw bytes.
        QTest::newRow("subsection") << QByteArray("[branch \"\xff\"]\n\tdescription = x\n")
                                    << QByteArray("branch.\xff.description\nx")
                                    << snapArg("branch.\xef\xbf\xbd.description");
        // The same word in valid UTF-8: preparation must succeed, as the empty refusedKey marks.
        QTest::newRow("UTF-8 stays") << QByteArray("[user]\n\tname = caf\xc3\xa9\n")
                                     << QByteArray("user.name\ncaf\xc3\xa9") << QString();
    }

    void aSettingThatIsNotUtf8IsRefused()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QByteArray, listed);
        QFETCH(QString, refusedKey);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(snapArg("work"));
        QVERIFY(TestFiles::writeFile(t.clone.filePath(snapArg(".git/config")), extra, TestFiles::Write::append));
        // Plain git reads the bytes as they are written.
        QProcess plain;
        plain.setWorkingDirectory(t.clone.path());
        plain.start(snapArg("git"), {snapArg("config"), snapArg("--local"), snapArg("--list"), snapArg("-z")});
        QVERIFY(plain.waitForFinished(30000));
        // -z lists each entry as key, line feed, value and then a NUL. The surrounding NULs make
        // the match cover the whole entry.
        QVERIFY2(plain.readAllStandardOutput().contains('\0' + listed + '\0'), "plain git read another value");

        const AgentGit::Preparation preparation =
            AgentGit::prepare(t.clone.path(), {fx.root()}, AgentGit::Reach::network, 30);
        if (refusedKey.isEmpty()) {
            QCOMPARE(preparation.verdict, AgentGit::Verdict::ready);
            return;
        }
        QCOMPARE(preparation.verdict, AgentGit::Verdict::failed);
        QCOMPARE(preparation.failure.stderrText.trimmed(),
                 snapArg("fatal: the repository's configuration holds a setting that is not UTF-8, which cannot be "
                         "held for this run as it was checked: ") +
                     refusedKey);
    }

    // The snapshot is the user's alone; one left by a process that ended is removed at the next
    // start, and nobody else's, nor a live process's, nor what a link of that name leads to.
    void theSnapshotIsTheUsersAloneAndLeftoversGo()
    {
        GitFixture fx;
        // Points TMPDIR at a fixture folder, so the snapshot folder lands where it can be listed
        // alone.
        const QString temp = fx.mkdir(snapArg("tmp"));
        EnvGuard tmpdir("TMPDIR", QFile::encodeName(temp));
        const GitFixture::Tracked t = fx.trackedClone(snapArg("work"));
        const AgentGit::Preparation preparation =
            AgentGit::prepare(t.clone.path(), {fx.root()}, AgentGit::Reach::network, 30);
        QCOMPARE(preparation.verdict, AgentGit::Verdict::ready);
        const QStringList made = QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(made.size(), 1);
        // The folder name starts with the creating process's id, which is what removeLeftovers
        // uses to tell live owners from ended ones.
        QVERIFY(made.front().startsWith(snapArg("tarnwick-git-config-%1-").arg(::getpid())));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(temp + u'/' + made.front() + snapArg("/config")).constData(), &st), 0);
        // Only the permission bits are compared: the file is owner read-write, and the folder
        // below is owner-only.
        QCOMPARE(st.st_mode & 07777, 0600u);
        QCOMPARE(::stat(QFile::encodeName(temp + u'/' + made.front()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0700u);

        // A process that has ended, one that runs (our parent), a name of another kind, a link.
        const pid_t child = ::fork();
        // The child leaves at once through _exit, running no handlers of the test process. waitpid
        // then reaps it, so its id names an ended process.
        if (child == 0)
            ::_exit(0);
        QVERIFY(child > 0);
        QCOMPARE(::waitpid(child, nullptr, 0), child);
        const QString ended = temp + snapArg("/tarnwick-git-config-%1-AbCdEf").arg(child);
        const QString running = temp + snapArg("/tarnwick-git-config-%1-AbCdEf").arg(::getppid());
        const QString unrelated = temp + snapArg("/tarnwick-other-%1-AbCdEf").arg(child);
        const QString target = fx.mkdir(snapArg("target"));
        for (const QString& folder : {ended, running, unrelated}) {
            QVERIFY(QDir().mkpath(folder));
            // Each folder holds a link to target, so removing a folder must not follow the link
            // into target.
            QVERIFY(QFile::link(target, folder + snapArg("/refs")));
        }
        // A link itself named like an ended process's snapshot, which must be left as a link.
        const QString link = temp + snapArg("/tarnwick-git-config-%1-Link00").arg(child);
        QVERIFY(QFile::link(target, link));
        // Another user's, where this user may hand one over.
        const QString others = temp + snapArg("/tarnwick-git-config-%1-Other0").arg(child);
        QVERIFY(QDir().mkpath(others));
        // Ownership can be handed to another user only when running as root. Otherwise the folder
        // stays this user's, belongs to an ended id and is expected to go.
        const bool handedOver = ::geteuid() == 0 && ::chown(QFile::encodeName(others).constData(), 65534, 65534) == 0;
        // A file in target that must survive, showing that no link was followed.
        writeSnapshotFixture(target + snapArg("/kept"), "kept\n");

        AgentGit::ConfigSnapshot::removeLeftovers();
        QVERIFY(!QFileInfo::exists(ended));
        QVERIFY(QFileInfo::exists(running));
        QVERIFY(QFileInfo::exists(unrelated));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo::exists(others), handedOver);
        QVERIFY(QFileInfo::exists(target + snapArg("/kept")));
        // The snapshot of the current, live process stays.
        QVERIFY(QFileInfo::exists(temp + u'/' + made.front() + snapArg("/config")));
    }
};

TARNWICK_TEST(ConfigSnapshotTest)

#include "ConfigSnapshotTest.moc"
