#include "GitFixture.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <thread>

using namespace ToolHarness;

// While a git tool runs, a folder on the way to the repository is swapped, over and over, with a
// link to a repository outside the allowed roots. Whatever the timing, git reads the repository
// whose path was checked or nothing: never the outside one.
class GitSwapRaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSwapLoopNeverLeadsGitOutside()
    {
        GitFixture fx;
        const QString root = QFileInfo(fx.mkdir(arg("allowed"))).canonicalFilePath();
        const GitRepo own = fx.init(arg("allowed/real/proj"));
        own.commitFile(arg("own.txt"), "own\n", arg("Own history"));
        own.git({arg("remote"), arg("add"), arg("origin"), arg("https://github.com/me/own.git")});
        const GitRepo outside = fx.init(arg("outside/proj"));
        outside.commitFile(arg("secret.txt"), "secret\n", arg("Secret history"));
        outside.git({arg("remote"), arg("add"), arg("origin"), arg("https://github.com/secret/vault.git")});
        outside.write(arg("secret-untracked.txt"), "secret\n");
        QVERIFY(QFile::link(fx.path(arg("outside")), root + arg("/decoy")));

        Harness h(AgentPermissionLevel::readOnly);
        h.env.config.agent.allowedRoots = {root};

        // "real" and "decoy" trade places atomically: allowed/real/proj is by turns the own
        // repository and, through the link, the outside one.
        const QByteArray real = QFile::encodeName(root + arg("/real"));
        const QByteArray decoy = QFile::encodeName(root + arg("/decoy"));
        std::atomic<bool> stop{false};
        std::atomic<long> swaps{0};
        std::thread swapper([&] {
            while (!stop.load()) {
                if (::renameat2(AT_FDCWD, real.constData(), AT_FDCWD, decoy.constData(), RENAME_EXCHANGE) == 0)
                    ++swaps;
            }
        });

        // The race is on before the first call, and its count at that moment tells the swaps made
        // while the calls ran.
        QVERIFY(QTest::qWaitFor([&] { return swaps.load() > 0; }, 30000));
        const long swapsBefore = swaps.load();

        const char* const tools[] = {"read_git_commits", "read_git_remote", "read_git_status", "read_git_branches"};
        const std::string path = (root + arg("/real/proj")).toStdString();
        int answered = 0;
        QStringList leaks;
        for (int call = 0; call < 400; ++call) {
            const AgentResult r = h.result(arg(tools[call % 4]), {{"path", path}});
            if (!r.ok)
                continue;
            ++answered;
            if (r.json.contains(QLatin1String("ecret")) || r.json.contains(QLatin1String("vault")))
                leaks.append(r.json);
        }
        const long swapsDuring = swaps.load() - swapsBefore;
        stop = true;
        swapper.join();

        QVERIFY2(leaks.isEmpty(), qPrintable(QString::number(leaks.size()) + arg(" answers from outside, first: ") +
                                             leaks.value(0)));
        // The loop really raced the calls. How many of them were answered depends on the scheduler
        // and the machine's load, so only the swaps made meanwhile are asserted, and the tools' own
        // answer is proven after the race.
        QVERIFY2(swapsDuring > 0, qPrintable(QString::number(answered) + arg(" calls answered, no swap meanwhile")));
        if (QFileInfo(root + arg("/real")).isSymLink())
            QCOMPARE(::renameat2(AT_FDCWD, real.constData(), AT_FDCWD, decoy.constData(), RENAME_EXCHANGE), 0);
        const AgentResult settled = h.result(arg("read_git_commits"), {{"path", path}});
        QVERIFY2(settled.ok && settled.json.contains(QLatin1String("Own history")), qPrintable(settled.json));
    }
};

TARNWICK_TEST(GitSwapRaceTest)

#include "GitSwapRaceTest.moc"
