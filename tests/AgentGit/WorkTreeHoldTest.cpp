/*
 * Tests WorkTreeHold, built from a work-tree path and an allowed root. When armed, it watches the
 * folders between the two and reports through intact() whether any of them was renamed or
 * replaced. The tests count the process's inotify descriptors through /proc/self/fd to show that
 * holds share one instance and give it back when the last hold goes. They also move folders in a
 * small temporary tree to see which holds break, and force descriptor exhaustion to check the
 * failure text. describeFailure gives that text for an errno value directly.
 */
#include "Agent/WorkTreeHold.h"

#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace {

// The inotify instances the process holds open now.
int inotifyInstances()
{
    // Each entry in /proc/self/fd is a symlink, and an inotify descriptor's link reads
    // "anon_inode:inotify".
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // System is included so QDir lists links that do not point to ordinary files or folders, which
    // is what these descriptor links are.
    for (const QString& name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        // readlink does not add a terminating zero. Reading at most 63 bytes into a zeroed buffer
        // leaves one, so the text can be compared.
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(name));
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 &&
            QByteArray(target) == QByteArrayLiteral("anon_inode:inotify"))
            ++count;
    }
    return count;
}

// A root with the folders a/b/c, a/b/d and e below it; paths physical, as the holds take them.
struct Tree {
    // The temporary folder and everything in it is removed when the Tree is destroyed.
    QTemporaryDir dir;
    QString root;

    Tree()
    {
        // canonicalPath resolves any symlink in the temporary folder's path, so root is physical,
        // as the holds expect.
        root = QDir(dir.path()).canonicalPath();
        for (const char* folder : {"a/b/c", "a/b/d", "e/f"})
            QDir(root).mkpath(QString::fromLatin1(folder));
    }
    // Joins a relative folder to the canonical root, for example "a/b/c" becomes root + "/a/b/c".
    QString path(const char* below) const { return root + QLatin1Char('/') + QString::fromLatin1(below); }
};

} // namespace

// While git runs for the agent, the way from the allowed root down to the work tree is held: a rename
// or replacement of a folder on it is seen, a change beside it is not. Every hold shares one inotify
// instance, the per-user budget the user's own programs need too.
class WorkTreeHoldTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // 64 holds over three paths, taken in turn by i % 3, add exactly one inotify instance. When
    // they are all destroyed the count returns to what it was before.
    void holdsShareOneInstanceAndGiveItBack()
    {
        Tree tree;
        const int before = inotifyInstances();
        std::vector<std::unique_ptr<WorkTreeHold>> holds;
        for (int i = 0; i < 64; ++i) {
            const char* below = i % 3 == 0 ? "a/b/c" : i % 3 == 1 ? "a/b/d" : "e/f";
            holds.push_back(std::make_unique<WorkTreeHold>(tree.path(below), tree.root));
            // failure() gives the reason when a hold could not arm.
            QVERIFY2(holds.back()->armed(), qPrintable(holds.back()->failure()));
        }
        QCOMPARE(inotifyInstances(), before + 1);
        for (const auto& hold : holds)
            QVERIFY(hold->intact());
        holds.clear();
        QCOMPARE(inotifyInstances(), before);
    }

    // An empty "from" means "to" is created: a file if it ends in ".txt", otherwise a folder. Only
    // renames of a folder on a hold's way break that hold; a rename of "a" breaks both holds under
    // a/b, and a new sibling breaks none.
    void aChangeOnTheWayBreaksTheHoldsThroughIt_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("throughCIntact");
        QTest::addColumn<bool>("throughDIntact");
        QTest::addColumn<bool>("throughFIntact");

        QTest::newRow("the work tree renamed") << "a/b/c"
                                               << "a/b/c2" << false << true << true;
        QTest::newRow("a folder above both renamed") << "a"
                                                     << "a2" << false << false << true;
        QTest::newRow("a sibling of the way created") << QString() << "a/b/x" << true << true << true;
        QTest::newRow("a file beside the root's child") << QString() << "a.txt" << true << true << true;
        QTest::newRow("the other branch renamed") << "e"
                                                  << "e2" << true << true << false;
    }
    void aChangeOnTheWayBreaksTheHoldsThroughIt()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, throughCIntact);
        QFETCH(bool, throughDIntact);
        QFETCH(bool, throughFIntact);
        Tree tree;
        // All three holds share the root, but their ways go apart below it, at a/b for c and d and
        // at the root for e/f.
        WorkTreeHold throughC(tree.path("a/b/c"), tree.root);
        WorkTreeHold throughD(tree.path("a/b/d"), tree.root);
        WorkTreeHold throughF(tree.path("e/f"), tree.root);
        QVERIFY(throughC.armed() && throughD.armed() && throughF.armed());

        const QString target = tree.root + QLatin1Char('/') + to;
        if (from.isEmpty())
            QVERIFY(to.endsWith(QLatin1String(".txt")) ? QFile(target).open(QIODevice::WriteOnly)
                                                       : QDir().mkdir(target));
        else
            QVERIFY(QDir().rename(tree.root + QLatin1Char('/') + from, target));

        QCOMPARE(throughC.intact(), throughCIntact);
        QCOMPARE(throughD.intact(), throughDIntact);
        QCOMPARE(throughF.intact(), throughFIntact);
    }

    // A rename undone at once still leaves its events; a hold begun after a change is not
    // answerable for it.
    void aRenameUndoneIsSeenAndAnEarlierOneIsNot()
    {
        // The early hold is armed before a/b is renamed and renamed back, and it still reports the
        // break. The late hold is armed after both renames and stays intact.
        Tree tree;
        WorkTreeHold early(tree.path("a/b/c"), tree.root);
        QVERIFY(QDir().rename(tree.path("a/b"), tree.path("a/b2")));
        QVERIFY(QDir().rename(tree.path("a/b2"), tree.path("a/b")));
        WorkTreeHold late(tree.path("a/b/c"), tree.root);
        QVERIFY(late.armed());
        QVERIFY(!early.intact());
        QVERIFY(late.intact());
    }

    // A hold on the root itself is armed and intact. A path outside the root is not armed, and its
    // failure is empty because nothing failed. "root2/repo" starts with the root's text but is not
    // below it, so the hold compares path parts rather than a string prefix.
    void theRootItselfAndPathsOutsideIt()
    {
        Tree tree;
        const WorkTreeHold atRoot(tree.root, tree.root);
        QVERIFY(atRoot.armed());
        QVERIFY(atRoot.intact());
        const WorkTreeHold outside(QStringLiteral("/elsewhere/repo"), tree.root);
        QVERIFY(!outside.armed());
        QVERIFY(!outside.intact());
        QVERIFY(outside.failure().isEmpty());
        const WorkTreeHold sibling(tree.root + QStringLiteral("2/repo"), tree.root);
        QVERIFY(!sibling.armed());
    }

    // With no descriptor left the hold says so, not merely that it failed.
    void theCauseIsNamedWhenNoDescriptorIsLeft()
    {
        // The soft limit on open files is set to the lowest free descriptor, so the next attempt
        // to open one fails with EMFILE.
        Tree tree;
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        // The lowest free descriptor becomes the limit: no descriptor can be opened below it.
        const int lowestFree = ::dup(0);
        QVERIFY(lowestFree >= 0);
        ::close(lowestFree);
        rlimit lowered = saved;
        lowered.rlim_cur = rlim_t(lowestFree);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &lowered) == 0);
        QString failure;
        bool armed = true;
        {
            const WorkTreeHold hold(tree.path("a/b/c"), tree.root);
            armed = hold.armed();
            failure = hold.failure();
        }
        // The limit is restored before any assertion, so a failing check does not leave the
        // process unable to open files.
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
        QVERIFY(!armed);
        QCOMPARE(failure, QStringLiteral("the process has no file descriptor left"));
        // And with descriptors back, the way is held again.
        const WorkTreeHold hold(tree.path("a/b/c"), tree.root);
        QVERIFY(hold.armed());
    }

    // The same EMFILE names the per-user inotify instance limit while the process still has
    // descriptors, and the process's own limit when it has none. An errno that is not handled
    // specially falls back to the system's message, as ENOENT shows.
    void failuresNameTheLimitThatWasHit_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("descriptorsLeft");
        QTest::addColumn<QString>("failure");

        QTest::newRow("instances used up")
            << EMFILE << true
            << QStringLiteral("the user's inotify instances are used up (fs.inotify.max_user_instances)");
        QTest::newRow("descriptors used up")
            << EMFILE << false << QStringLiteral("the process has no file descriptor left");
        QTest::newRow("system out of descriptors")
            << ENFILE << true << QStringLiteral("the system has no file descriptor left");
        QTest::newRow("watches used up") << ENOSPC << true
                                         << QStringLiteral(
                                                "the user's inotify watches are used up (fs.inotify.max_user_watches)");
        QTest::newRow("a folder went") << ENOENT << true << QStringLiteral("No such file or directory");
    }
    void failuresNameTheLimitThatWasHit()
    {
        QFETCH(int, error);
        QFETCH(bool, descriptorsLeft);
        QFETCH(QString, failure);
        QCOMPARE(WorkTreeHold::describeFailure(error, descriptorsLeft), failure);
    }
};

TARNWICK_TEST(WorkTreeHoldTest)

#include "WorkTreeHoldTest.moc"
