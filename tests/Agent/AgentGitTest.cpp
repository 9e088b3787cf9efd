#include "AgentSocketKit.h"
#include "GitFixture.h"
#include "TestRegistry.h"
#include "AgentReplies.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace AgentSocketKit;

// The safe git tools on a real clone of a bare origin, each call confirmed in between as the user
// would.
class AgentGitTest : public QObject {
    Q_OBJECT

    // Files the proposal, approves it through the environment and repeats the call with the token.
    nlohmann::json confirmed(Served& served, const QString& tool, nlohmann::json args)
    {
        const nlohmann::json first = call(served.socketPath(), tool, args);
        if (errorCode(first) != QLatin1String("confirmation_required"))
            return first;
        const QRegularExpressionMatch id =
            QRegularExpression(QStringLiteral("\\(proposal ([0-9A-F-]{36})\\)")).match(errorMessage(first));
        const std::optional<QString> token = served.approve(id.captured(1));
        if (!token)
            return nullptr;
        args["confirmationToken"] = token->toStdString();
        return call(served.socketPath(), tool, args);
    }

private Q_SLOTS:
    void safeOperationsOnARealRepository()
    {
        GitFixture git;
        const GitFixture::Tracked tracked = git.trackedClone(QStringLiteral("work/app"));
        const GitRepo other = git.clone(tracked.origin, QStringLiteral("other"));

        Served served;
        // The origin is a folder of the fixture beside the clone: inside the roots.
        AppConfig config = Served::agentConfig(AgentPermissionLevel::safeGit, {git.root()});
        RepoConfig repo;
        repo.id = QStringLiteral("app");
        repo.name = QStringLiteral("app");
        repo.localPath = tracked.clone.path();
        repo.addedAt = QDateTime::currentDateTimeUtc();
        config.repositories.push_back(repo);
        QVERIFY(served.start(config));

        // Fetch, then a fast-forward pull of what another clone pushed.
        const QString upstream = other.commitFile(QStringLiteral("up.txt"), "up", QStringLiteral("Upstream"));
        other.git({QStringLiteral("push"), QStringLiteral("origin"), QStringLiteral("main")});
        const nlohmann::json fetched = confirmed(served, QStringLiteral("git_fetch"), {{"repoId", "app"}});
        QCOMPARE(fetched["ok"], true);
        QCOMPARE(fetched["result"]["action"], "fetch");
        QVERIFY(fetched["result"].contains("stdout") && fetched["result"].contains("stderr"));
        const nlohmann::json pulled = confirmed(served, QStringLiteral("git_pull_ff_only"), {{"repoId", "app"}});
        QCOMPARE(pulled["ok"], true);
        QCOMPARE(pulled["result"]["action"], "pull --ff-only");
        QCOMPARE(tracked.clone.head(), upstream);

        // A push of a new commit reaches the bare origin; the repositories are read again once it
        // has ended (as after the fetch and the pull), so the screens no longer count it ahead.
        const QString local = tracked.clone.commitFile(QStringLiteral("mine.txt"), "mine", QStringLiteral("Mine"));
        QTRY_VERIFY_WITH_TIMEOUT(!served.env->isScanning(), 60000);
        QSignalSpy scans(served.env.get(), &AppEnvironment::scanFinished);
        const nlohmann::json pushed =
            confirmed(served, QStringLiteral("git_push"), {{"repoId", "app"}, {"branch", "main"}});
        QCOMPARE(pushed["ok"], true);
        QCOMPARE(pushed["result"]["action"], "push");
        QCOMPARE(tracked.origin.git({QStringLiteral("rev-parse"), QStringLiteral("main")}).trimmed(), local);
        QTRY_VERIFY_WITH_TIMEOUT(scans.count() >= 1, 60000);

        // A branch named like an option never reaches git, nor the user's review: nothing is filed.
        const std::size_t proposals = served.env->store().proposals().size();
        const nlohmann::json blocked =
            confirmed(served, QStringLiteral("git_push"), {{"repoId", "app"}, {"branch", "-x"}});
        QCOMPARE(errorCode(blocked), QStringLiteral("dangerous_blocked"));
        QCOMPARE(errorMessage(blocked), QStringLiteral("unsafe branch name: -x"));
        const AuditLogEntry entry = served.env->store().auditEntries(1).front();
        QCOMPARE(entry.status, QStringLiteral("blocked"));
        QCOMPARE(entry.detail.value_or(QString()), QStringLiteral("dangerous_blocked"));
        QVERIFY(!entry.proposalId);
        QCOMPARE(served.env->store().proposals().size(), proposals);

        const nlohmann::json merge =
            confirmed(served, QStringLiteral("git_push"), {{"repoId", "app"}, {"branch", "MERGE"}});
        QCOMPARE(errorMessage(merge), QStringLiteral("refusing unsafe git invocation: push origin MERGE"));

        // A new branch pushed with its upstream set.
        tracked.clone.git({QStringLiteral("switch"), QStringLiteral("-c"), QStringLiteral("feature/reset")});
        const nlohmann::json upstreamPush =
            confirmed(served, QStringLiteral("git_set_upstream_push"), {{"repoId", "app"}, {"branch", "feature/reset"}});
        QCOMPARE(upstreamPush["ok"], true);
        QCOMPARE(upstreamPush["result"]["action"], "push -u");
        QCOMPARE(tracked.clone.git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("@{u}")})
                     .trimmed(),
                 QStringLiteral("origin/feature/reset"));

        // A branch that is not there is an error that names it, before anything is filed.
        const nlohmann::json failed =
            confirmed(served, QStringLiteral("git_push"), {{"repoId", "app"}, {"branch", "no-such-branch"}});
        QCOMPARE(errorCode(failed), QStringLiteral("error"));
        QVERIFY(errorMessage(failed).contains(QStringLiteral("no-such-branch")));
    }
};

TARNWICK_TEST(AgentGitTest)
#include "AgentGitTest.moc"
