#include "Agent/SafeGitRunner.h"
#include "GitFixture.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "Util/Landlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <stdio.h>

// A confirmed push or fetch whose remote is another repository inside the roots: that repository
// is swapped for a link to one outside after the check, before git starts. The kernel's rules come
// from the folders the check opened, so git gets nothing of the outside one.
class LocalRemoteSwapTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSwapAfterTheCheckReachesNothing_data()
    {
        QTest::addColumn<bool>("push");
        QTest::newRow("push") << true;
        QTest::newRow("fetch") << false;
    }

    void aSwapAfterTheCheckReachesNothing()
    {
        QFETCH(bool, push);
        if (Landlock::abi() == 0)
            QSKIP("the kernel offers no Landlock: a swap between the check and git is held by the kernel alone");
        GitFixture fx;
        const QString root = fx.mkdir(arg("inside"));
        const GitRepo seed = fx.init(arg("seed"));
        seed.commitFile(arg("seed.txt"), "seed\n", arg("Seed"));
        const GitRepo origin = fx.initBare(arg("inside/origin.git"));
        seed.git({arg("push"), origin.path(), arg("HEAD:main")});
        const GitRepo work = fx.clone(origin, arg("inside/work"));
        work.commitFile(arg("mine.txt"), "mine\n", arg("Mine"));
        // The outside repository, with a history of its own.
        const GitRepo vault = fx.initBare(arg("outside/vault.git"));
        const GitRepo vaultSeed = fx.init(arg("vault-seed"));
        const QString secret = vaultSeed.commitFile(arg("secret.txt"), "secret\n", arg("Secret"));
        vaultSeed.git({arg("push"), vault.path(), arg("HEAD:main")});
        const QString vaultMain = vault.git({arg("rev-parse"), arg("main")}).trimmed();

        // Plain git through such a link moves the outside branch, or copies its objects in.
        const QString link = fx.path(arg("inside/link.git"));
        QVERIFY(QFile::link(vault.path(), link));
        if (push) {
            QCOMPARE(work.tryGit({arg("push"), link, arg("HEAD:refs/heads/plain")}), 0);
            QVERIFY2(vault.tryGit({arg("rev-parse"), arg("--verify"), arg("refs/heads/plain")}) == 0,
                     "plain git did not push through the link");
            vault.git({arg("update-ref"), arg("-d"), arg("refs/heads/plain")});
        } else {
            const GitRepo witness = fx.clone(origin, arg("inside/witness"));
            QCOMPARE(witness.tryGit({arg("fetch"), link, arg("main")}), 0);
            QVERIFY2(witness.tryGit({arg("cat-file"), arg("-e"), secret}) == 0,
                     "plain git did not fetch through the link");
        }
        QVERIFY(QFile::remove(link));

        const SafeGitAction action = push ? SafeGitAction::push(arg("main")) : SafeGitAction::fetch();
        const auto swap = [&](bool in) {
            const QByteArray real = QFile::encodeName(origin.path());
            const QByteArray aside = real + ".checked";
            if (in) {
                QVERIFY(::rename(real.constData(), aside.constData()) == 0);
                QVERIFY(QFile::link(vault.path(), origin.path()));
            } else {
                QVERIFY(QFile::remove(origin.path()));
                QVERIFY(::rename(aside.constData(), real.constData()) == 0);
            }
        };

        const SafeGitRunner::SafeGitPlan checked = SafeGitRunner::plan(action, work.path(), {root});
        QVERIFY2(!checked.refusal, qPrintable(checked.refusal ? checked.refusal->hint : QString()));
        swap(true);
        const SafeGitOutcome swapped = SafeGitRunner::run(checked);
        swap(false);
        QCOMPARE(vault.git({arg("rev-parse"), arg("main")}).trimmed(), vaultMain);
        QVERIFY2(work.tryGit({arg("cat-file"), arg("-e"), secret}) != 0, "the outside repository's objects came in");
        // Refused by the kernel: git could not open the outside repository at all, and the reply
        // says that the remote is no longer the one checked.
        QVERIFY2(!swapped.ok, qPrintable(swapped.stdoutText));
        QVERIFY2(swapped.hint.startsWith(arg("fatal: the local remote ") + origin.path() +
                                         arg(" is no longer the repository the check found (") +
                                         QFileInfo(origin.path()).canonicalFilePath() +
                                         arg("): git was given nothing of what it leads to now\n")),
                 qPrintable(swapped.hint));

        // The clean twin: the same plan with nothing swapped does its work.
        const SafeGitRunner::SafeGitPlan twin = SafeGitRunner::plan(action, work.path(), {root});
        QVERIFY(!twin.refusal);
        const SafeGitOutcome done = SafeGitRunner::run(twin);
        QVERIFY2(done.ok, qPrintable(done.stderrText));
        if (push)
            QCOMPARE(origin.git({arg("rev-parse"), arg("main")}).trimmed(), work.head());
    }
};

TARNWICK_TEST(LocalRemoteSwapTest)

#include "LocalRemoteSwapTest.moc"
