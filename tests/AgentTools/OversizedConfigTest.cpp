#include "Agent/AgentGitLocation.h"
#include "GitFixture.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace ToolHarness;

// A repository's own configuration file over the size agent git reads is refused by its size,
// before git or a check reads it: a read tool answers an error naming the file, a git tool refuses
// before anything is filed, and no git process starts for either.
class OversizedConfigTest : public QObject {
    Q_OBJECT

    // Grows the file with entries of one section until it holds `size` bytes or more.
    static void grow(const QString& file, qint64 size)
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::Append));
        f.write("[filler]\n");
        QByteArray block;
        for (int i = 0; i < 1000; ++i)
            block += "\tkey" + QByteArray::number(i) + " = a value of some length, as a real setting has\n";
        while (f.size() < size)
            f.write(block);
    }

private Q_SLOTS:
    void aConfigurationOverTheLimitIsRefusedUnread_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("refused");
        QTest::newRow("config over the limit") << arg("config") << AgentGitLocation::configSizeLimit + 1 << true;
        QTest::newRow("config.worktree over the limit")
            << arg("config.worktree") << AgentGitLocation::configSizeLimit + 1 << true;
        QTest::newRow("config just under the limit")
            << arg("config") << AgentGitLocation::configSizeLimit - 64 * 1024 << false;
    }

    void aConfigurationOverTheLimitIsRefusedUnread()
    {
        QFETCH(QString, file);
        QFETCH(qint64, size);
        QFETCH(bool, refused);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        const GitRepo& clone = t.clone;
        if (file == QLatin1String("config.worktree"))
            clone.git({arg("config"), arg("extensions.worktreeConfig"), arg("true")});
        const QString gitDir = QFileInfo(clone.filePath(arg(".git"))).canonicalFilePath();
        const QString path = gitDir + QLatin1Char('/') + file;
        grow(path, size);
        const qint64 bytes = QFileInfo(path).size();

        // Plain git reads it whole, however large.
        QString status;
        QCOMPARE(clone.tryGit({arg("status"), arg("--porcelain")}, &status), 0);

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), clone.path())};
        const QString why = arg("fatal: the repository's configuration file ") + path + arg(" is ") +
                            QString::number(double(bytes) / (1024 * 1024), 'f', 1) +
                            arg(" MB, more than the 1 MB Tarnwick reads of one; nothing was run");
        GitProcessCounter counter;
        const AgentResult read = h.result(arg("read_git_status"), {{"path", clone.path().toStdString()}});
        if (!refused) {
            QVERIFY2(read.ok, qPrintable(read.hint.value_or(QString())));
            return;
        }
        QVERIFY(!read.ok);
        QCOMPARE(read.errorCode.value_or(QString()), arg("error"));
        QCOMPARE(read.hint.value_or(QString()), why);

        const AgentResult fetch = h.result(arg("git_fetch"), {{"repoId", "r1"}});
        QCOMPARE(fetch.errorCode.value_or(QString()), arg("error"));
        QCOMPARE(fetch.hint.value_or(QString()), why);
        QVERIFY(h.store.proposals().empty());
        QCOMPARE(counter.started(), 0);
    }
};

TARNWICK_TEST(OversizedConfigTest)

#include "OversizedConfigTest.moc"
