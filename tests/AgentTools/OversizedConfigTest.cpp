#include "Agent/AgentGit.h"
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

    void anIncludedConfigurationOverTheBoundIsRefused_data()
    {
        QTest::addColumn<QByteArray>("include"); // appended to the repository's config
        QTest::newRow("include.path") << QByteArray("[include]\n\tpath = big\n");
        QTest::newRow("includeIf") << QByteArray("[includeIf \"onbranch:main\"]\n\tpath = big\n");
        QTest::newRow("an include inside an include") << QByteArray("[include]\n\tpath = middle\n");
    }

    // However git comes to read a large file for the repository, the listing of its configuration
    // stops at its bound: the repository is refused with the file git was reading, and nothing is filed.
    void anIncludedConfigurationOverTheBoundIsRefused()
    {
        QFETCH(QByteArray, include);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        const GitRepo& clone = t.clone;
        const QString gitDir = QFileInfo(clone.filePath(arg(".git"))).canonicalFilePath();
        // The repository's own files stay small: only what they include is large.
        const QString big = gitDir + arg("/big");
        grow(big, AgentGit::configListingLimit);
        QFile middle(gitDir + arg("/middle"));
        QVERIFY(middle.open(QIODevice::WriteOnly) && middle.write("[include]\n\tpath = big\n") > 0);
        middle.close();
        QFile config(gitDir + arg("/config"));
        QVERIFY(config.open(QIODevice::Append) && config.write(include) == include.size());
        config.close();
        QVERIFY(QFileInfo(gitDir + arg("/config")).size() < AgentGitLocation::configSizeLimit);

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), clone.path())};
        const QString why = arg("fatal: the repository's configuration, with the files it includes, is more than the 4 "
                                "MB Tarnwick reads of it (git was reading ") +
                            big + arg(" when it passed that); nothing was run");
        const AgentResult read = h.result(arg("read_git_status"), {{"path", clone.path().toStdString()}});
        QVERIFY(!read.ok);
        QCOMPARE(read.errorCode.value_or(QString()), arg("error"));
        QCOMPARE(read.hint.value_or(QString()), why);

        const AgentResult fetch = h.result(arg("git_fetch"), {{"repoId", "r1"}});
        QCOMPARE(fetch.errorCode.value_or(QString()), arg("error"));
        QCOMPARE(fetch.hint.value_or(QString()), why);
        QVERIFY(h.store.proposals().empty());
    }
};

TARNWICK_TEST(OversizedConfigTest)

#include "OversizedConfigTest.moc"
