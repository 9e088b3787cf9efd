/*
 * Checks that InstanceLock::acquire gives a folder one holder at a time. A second attempt, from a
 * child process or from the same process, is refused with a message and leaves the folder's file
 * names and the lock file's bytes as they were. Release, and dropping a moved lock, decide when
 * acquire succeeds again. Further cases check that a process started while the lock is held does
 * not keep it after release, and that a link placed where the lock file goes leaves its target's
 * content unchanged.
 */
#include "Services/InstanceLock.h"

#include "StoreFixtures.h"
#include "TestRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace StoreFixtures;

namespace {

// Runs the child's lock attempt on `dir`; answers its exit code and first output line.
std::pair<int, QString> lockFromAnotherProcess(const QString& dir)
{
    QProcess child;
    child.start(QStringLiteral(STORE_CHILD), {QStringLiteral("lock"), dir});
    // Waits up to 30 seconds; a child that hangs yields -1 and a fixed text, so the comparisons
    // fail instead of the test blocking.
    if (!child.waitForFinished(30000))
        return {-1, QStringLiteral("did not finish")};
    return {child.exitCode(), QString::fromUtf8(child.readAllStandardOutput()).trimmed()};
}

} // namespace

// One Tarnwick per application folder.
class InstanceLockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSecondInstanceIsToldAndTouchesNothing()
    {
        QTemporaryDir tmp;
        QVERIFY(putFile(tmp.filePath(QStringLiteral("commits.json")), "[]"));
        // Truthy on success; otherwise error() carries the refusal text, which QVERIFY2 prints.
        auto first = InstanceLock::acquire(tmp.path());
        QVERIFY2(first, qPrintable(first.error()));
        // Kept so that the refused attempts below can be shown to have written nothing into the
        // lock file.
        const QByteArray lockContent = contentOf(tmp.filePath(QLatin1String(InstanceLock::fileName)));

        const auto [code, line] = lockFromAnotherProcess(tmp.path());
        // A refused child exits with 1 and prints the refusal; after release the same helper gives
        // 0 and "locked".
        QCOMPARE(code, 1);
        QCOMPARE(line, QStringLiteral("Tarnwick is already running"));
        // Within one process a second open of the file is refused the same way.
        const auto second = InstanceLock::acquire(tmp.path());
        QVERIFY(!second);
        QCOMPARE(second.error(), QStringLiteral("Tarnwick is already running"));
        // Only the two files exist, so no refused attempt left a file behind.
        QCOMPARE(namesIn(tmp.path()), (QStringList{"commits.json", InstanceLock::fileName}));
        QCOMPARE(contentOf(tmp.filePath(QLatin1String(InstanceLock::fileName))), lockContent);

        first->release();
        QCOMPARE(lockFromAnotherProcess(tmp.path()), std::make_pair(0, QStringLiteral("locked")));
        // The lock acquired here is a temporary, let go at the end of the statement.
        QVERIFY(InstanceLock::acquire(tmp.path()));
    }

    void aChildProcessDoesNotInheritTheLock()
    {
        QTemporaryDir tmp;
        auto lock = InstanceLock::acquire(tmp.path());
        QVERIFY(lock);
        // Started while the lock is held, still running when it is released.
        QProcess sleeper;
        // Started while the lock is held; if it kept the lock, the acquire after release would be
        // refused while it still runs.
        sleeper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(sleeper.waitForStarted());
        lock->release();
        const auto again = InstanceLock::acquire(tmp.path());
        // Killed only after the acquire, so the sleeper is alive while acquire runs.
        sleeper.kill();
        sleeper.waitForFinished();
        QVERIFY2(again, qPrintable(again.error()));
    }

    // Whatever stands in the lock file's place, no other file is written through it.
    void aLinkInTheLockFilesPlaceWritesNothingThroughIt_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("locks");
        // Either kind of symbolic link makes acquire fail; a hard link is the same file under a
        // second name, so acquire succeeds, yet the target's text must still be unchanged.
        QTest::newRow("symbolic link to a file") << "symlink" << false;
        QTest::newRow("dangling symbolic link") << "dangling" << false;
        QTest::newRow("hard link to a file") << "hardlink" << true;
    }

    void aLinkInTheLockFilesPlaceWritesNothingThroughIt()
    {
        QFETCH(QString, kind);
        QFETCH(bool, locks);
        QTemporaryDir tmp;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("notes.txt"));
        const QByteArray lockPath = QFile::encodeName(tmp.filePath(QLatin1String(InstanceLock::fileName)));
        // The dangling case creates no target, so the check below proves acquire did not create
        // one through the link.
        if (kind != QStringLiteral("dangling"))
            QVERIFY(putFile(target, "the user's own notes\n"));
        const QByteArray targetPath = QFile::encodeName(target);
        // link and symlink return 0 on success.
        QCOMPARE(kind == QStringLiteral("hardlink") ? ::link(targetPath.constData(), lockPath.constData())
                                                    : ::symlink(targetPath.constData(), lockPath.constData()),
                 0);

        const auto lock = InstanceLock::acquire(tmp.path());
        QCOMPARE(bool(lock), locks);
        if (kind == QStringLiteral("dangling"))
            QVERIFY(!QFileInfo::exists(target));
        else
            QCOMPARE(contentOf(target), QByteArray("the user's own notes\n"));
    }

    void movingTheLockKeepsItHeld()
    {
        QTemporaryDir tmp;
        auto lock = InstanceLock::acquire(tmp.path());
        QVERIFY(lock);
        // The lock moves into `moved`; the refused acquire below shows the moved-from value did
        // not let it go.
        InstanceLock moved = std::move(lock.value());
        QVERIFY(moved.isHeld());
        QVERIFY(!InstanceLock::acquire(tmp.path()));
        // Replacing the held value with an empty InstanceLock releases it, which the next acquire
        // proves.
        moved = InstanceLock();
        QVERIFY(InstanceLock::acquire(tmp.path()));
    }
};

TARNWICK_TEST(InstanceLockTest)
#include "InstanceLockTest.moc"
