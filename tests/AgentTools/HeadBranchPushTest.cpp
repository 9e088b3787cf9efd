/*
 * Checks the branch that git_push takes from HEAD when no branch is given, by writing HEAD by hand
 * and calling the tool through the harness. The data rows pair each HEAD name with the exact
 * refusal hint, or with nothing when the push should be filed for confirmation. A refused name
 * must leave no proposal and a blocked audit entry. The second test confirms pushes and compares
 * the bare origin's branch list before and after, so it can see any branch published beyond the
 * one HEAD names.
 */
#include "GitFixture.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QFile>
#include <QTest>

using namespace ToolHarness;

namespace {

// HEAD pointed at refs/heads/<name>, as anyone who can write the repository can point it.
bool pointHead(const GitRepo& repo, const QString& name)
{
    // Writing the file directly skips git's own name checks, so names such as "*" or ones holding
    // invisible characters can reach HEAD; the result is false if the open fails or nothing is
    // written.
    QFile head(repo.filePath(arg(".git/HEAD")));
    return head.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           head.write("ref: refs/heads/" + name.toUtf8() + "\n") > 0;
}

// The branches of a bare repository, by name.
QStringList branchesOf(const GitRepo& bare)
{
    // SkipEmptyParts drops the empty piece after the final newline, and the sort makes two
    // listings comparable whatever order git prints them in.
    QStringList names = bare.git({arg("for-each-ref"), arg("--format=%(refname:short)"), arg("refs/heads")})
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

} // namespace

// A push without a branch sends the branch HEAD names. HEAD is the repository's to write, so that
// name meets the rule an agent's own branch meets, and the push names it in full: never a pattern
// that publishes every branch, never a name that reads differently in the review.
class HeadBranchPushTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theBranchHeadNamesMeetsTheBranchRule_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("refusal"); // the reason, or empty when the push is filed
        const QString pattern = arg(" (the branch HEAD names: a push names one branch, by a name git accepts for a "
                                    "branch, never a pattern, an option or a revision)");
        const QString hidden = arg(" (the branch HEAD names holds control, invisible or text-direction characters)");
        // Builds the exact hint the tool must give: the prefix, the name as shown, then the reason
        // text.
        const auto refused = [](const QString& shown, const QString& why) {
            return arg("unsafe branch name: ") + shown + why;
        };
        QTest::newRow("a plain branch") << arg("main") << QString();
        QTest::newRow("a branch in a folder") << arg("feature/x-1") << QString();
        QTest::newRow("every branch") << arg("*") << refused(arg("*"), pattern);
        QTest::newRow("a pattern in a folder") << arg("wip/*") << refused(arg("wip/*"), pattern);
        QTest::newRow("one character of any") << arg("ma?n") << refused(arg("ma?n"), pattern);
        QTest::newRow("a character class") << arg("[ms]ain") << refused(arg("[ms]ain"), pattern);
        QTest::newRow("an option") << arg("-f") << refused(arg("-f"), pattern);
        QTest::newRow("a forced refspec") << arg("+main") << refused(arg("+main"), pattern);
        QTest::newRow("a range") << arg("a..b") << refused(arg("a..b"), pattern);
        QTest::newRow("a lock file") << arg("main.lock") << refused(arg("main.lock"), pattern);
        QTest::newRow("HEAD itself") << arg("HEAD") << refused(arg("HEAD"), pattern);
        // The shown name spells the hidden code point as <U+202E>, so the expected hint holds only
        // visible text.
        QTest::newRow("a right-to-left override")
            << QString(QChar(0x202E)) + arg("niam") << refused(arg("<U+202E>niam"), hidden);
        QTest::newRow("a zero-width space")
            << arg("ma") + QChar(0x200B) + arg("in") << refused(arg("ma<U+200B>in"), hidden);
    }

    void theBranchHeadNamesMeetsTheBranchRule()
    {
        QFETCH(QString, branch);
        QFETCH(QString, refusal);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        QVERIFY(pointHead(t.clone, branch));

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        // A name that should be accepted has to exist as a branch, so it is created at main's
        // commit; this keeps the clone's head and the "0 new commits" in the summary the same for
        // every row, while main already exists.
        if (refusal.isEmpty() && branch != QLatin1String("main"))
            t.clone.git({arg("branch"), branch, arg("main")});
        const AgentResult r = h.result(arg("git_push"), {{"repoId", "r1"}});
        if (refusal.isEmpty()) {
            // An unconfirmed push that passes is filed as a proposal rather than run; its summary
            // names the branch and the first seven characters of the head.
            QCOMPARE(r.errorCode.value_or(QString()), arg("confirmation_required"));
            QCOMPARE(h.store.proposals().front().summary,
                     arg("Pushes r1 (") + branch + arg(" at ") + t.clone.head().left(7) +
                         arg(", 0 new commits) to its remote. Remote: ") + t.origin.path());
            return;
        }
        // A refusal happens before filing: no proposal is stored, and the last audit entry records
        // the block.
        QCOMPARE(r.errorCode.value_or(QString()), arg("dangerous_blocked"));
        QCOMPARE(r.hint.value_or(QString()), refusal);
        QVERIFY(h.store.proposals().empty());
        QCOMPARE(h.store.auditEntries().back().status, arg("blocked"));
    }

    // A confirmed push publishes the branch it names and nothing else; HEAD naming every branch is
    // refused before anything is filed, and publishes nothing.
    void onlyTheNamedBranchIsPublished()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        const GitRepo& clone = t.clone;
        // A commit that exists only on a local side branch, so any push that sends more than the
        // named branch would show up in the origin.
        clone.git({arg("checkout"), arg("-q"), arg("-b"), arg("secret-wip")});
        clone.commitFile(arg("secret.txt"), "not for anyone\n", arg("Secret"));
        clone.git({arg("checkout"), arg("-q"), arg("main")});
        // This commit is on main but not yet in the origin, which is why the summary further down
        // counts one new commit.
        const QString mine = clone.commitFile(arg("mine.txt"), "mine\n", arg("Mine"));
        const QStringList before = branchesOf(t.origin);
        QVERIFY(!before.contains(arg("secret-wip")));

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), clone.path())};

        QVERIFY(pointHead(clone, arg("*")));
        const AgentResult star = h.confirmedResult(arg("git_push"), {{"repoId", "r1"}});
        QCOMPARE(star.errorCode.value_or(QString()), arg("dangerous_blocked"));
        QVERIFY2(star.hint.value_or(QString()).startsWith(arg("unsafe branch name: * ")), qPrintable(*star.hint));
        QVERIFY(h.store.proposals().empty());
        // Even when confirmed, a HEAD of "*" leaves the origin's branch set untouched.
        QCOMPARE(branchesOf(t.origin), before);

        QVERIFY(pointHead(clone, arg("main")));
        const AgentResult pushed = h.confirmedResult(arg("git_push"), {{"repoId", "r1"}});
        QVERIFY2(pushed.ok, qPrintable(pushed.hint.value_or(QString())));
        QCOMPARE(h.store.proposals().front().summary, arg("Pushes r1 (main at ") + mine.left(7) +
                                                          arg(", 1 new commit) to its remote. Remote: ") +
                                                          t.origin.path());
        // The origin's main now points at the pushed commit, and the unchanged branch list shows
        // that secret-wip stayed local.
        QCOMPARE(t.origin.git({arg("rev-parse"), arg("main")}).trimmed(), mine);
        QCOMPARE(branchesOf(t.origin), before);
    }
};

TARNWICK_TEST(HeadBranchPushTest)

#include "HeadBranchPushTest.moc"
