#include "GitFixture.h"
#include "TestRegistry.h"
#include "ToolHarness.h"
#include "TestText.h"

#include <QTest>

using namespace ToolHarness;

// A safe git call that could never run is refused at once: nothing is filed for the user to
// confirm, and the refusal is audited as blocked.
class SafeGitFilingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unrunnableCallsAreRefusedBeforeFiling_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("hint");
        QTest::newRow("option-like branch") << arg("git_push") << arg("-x") << arg("unsafe branch name: -x");
        QTest::newRow("refspec") << arg("git_push") << arg("main:other") << arg("unsafe branch name: main:other");
        QTest::newRow("upstream push of a revision expression")
            << arg("git_set_upstream_push") << arg("main~1") << arg("unsafe branch name: main~1");
        QTest::newRow("danger word") << arg("git_push") << arg("merge")
                                     << arg("refusing unsafe git invocation: push origin merge");
    }

    void unrunnableCallsAreRefusedBeforeFiling()
    {
        QFETCH(QString, tool);
        QFETCH(QString, branch);
        QFETCH(QString, hint);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};

        const AgentResult r = h.result(tool, {{"repoId", "r1"}, {"branch", branch.toStdString()}});
        QVERIFY(!r.ok);
        QCOMPARE(r.errorCode.value_or(QString()), arg("dangerous_blocked"));
        QCOMPARE(r.hint.value_or(QString()), hint);
        QVERIFY(h.store.proposals().empty());
        const std::vector<AuditLogEntry> audit = h.store.auditEntries();
        QCOMPARE(audit.size(), std::size_t(1));
        QCOMPARE(audit.front().status, arg("blocked"));
        QCOMPARE(audit.front().detail.value_or(QString()), arg("dangerous_blocked"));
    }

    void aRunnableCallIsStillFiled()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()}; // the clone's origin is a folder beside it
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const AgentResult r = h.result(arg("git_push"), {{"repoId", "r1"}, {"branch", "main"}});
        QCOMPARE(r.errorCode.value_or(QString()), arg("confirmation_required"));
        QCOMPARE(h.store.proposals().size(), std::size_t(1));
    }
};

TARNWICK_TEST(SafeGitFilingTest)

#include "SafeGitFilingTest.moc"
