#include "Agent/SafeGitRunner.h"
#include "GitFixture.h"
#include "HostileRepos.h"
#include "OwnThreads.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <unistd.h>

#include <csignal>
#include <memory>

using namespace ToolHarness;

namespace {

// Files the call's proposal and confirms it as the user would; answers the proposal's id.
QString confirmedProposal(Harness& h, const QString& tool, const nlohmann::json& args)
{
    const AgentResult filed = h.result(tool, args);
    if (filed.errorCode.value_or(QString()) != QLatin1String("confirmation_required"))
        return {};
    const QString id = h.store.proposals(PendingProposal::Status::pending).front().id;
    if (!h.store.approveProposal(id, QStringLiteral("tok-") + id, fixedNow().addSecs(900)))
        return {};
    return id;
}

nlohmann::json withToken(nlohmann::json args, const QString& id)
{
    args["confirmationToken"] = (QStringLiteral("tok-") + id).toStdString();
    return args;
}

// The git entries of one proposal as "status:detail", sorted (the fixed clock gives them one time).
QStringList trailOf(const Store& store, const QString& id)
{
    QStringList out;
    for (const AuditLogEntry& entry : store.auditEntries())
        if (entry.proposalId == id && entry.tool.startsWith(QLatin1String("git_")))
            out << entry.status + QLatin1Char(':') + entry.detail.value_or(QString());
    out.sort();
    return out;
}

// A lock file left in place, as a git that did not finish leaves one.
void writeLock(const QString& path)
{
    QFile lock(path);
    QVERIFY(lock.open(QIODevice::WriteOnly));
}

// The store as the next start of the process reads it.
std::unique_ptr<Store> reopened(const Store& store)
{
    auto next = std::make_unique<Store>(store.dir(), [] { return fixedNow(); });
    next->load();
    return next;
}

} // namespace

// What a confirmed git call came to is kept beside its spent token: a start on disk before git
// runs, and an end that says whether git succeeded and, when not, why in git's words.
class SafeGitOutcomeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRejectedPushIsAFailureWithGitsReason()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        // Someone else pushed first: the clone's own commit is no fast-forward of the origin.
        const GitRepo other = fx.clone(t.origin, arg("other"));
        other.commitFile(arg("theirs.txt"), "theirs\n", arg("Theirs"));
        other.git({arg("push"), arg("origin"), arg("main")});
        t.clone.commitFile(arg("mine.txt"), "mine\n", arg("Mine"));

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const nlohmann::json args = {{"repoId", "r1"}, {"branch", "main"}};
        const QString id = confirmedProposal(h, arg("git_push"), args);
        QVERIFY(!id.isEmpty());

        const AgentResult pushed = h.result(arg("git_push"), withToken(args, id));
        QVERIFY(!pushed.ok);
        QCOMPARE(pushed.errorCode.value_or(QString()), arg("error"));
        const QString reason = pushed.hint.value_or(QString());
        QVERIFY2(reason.contains(QLatin1String("rejected")), qPrintable(reason));

        // The token is spent whatever git did; the trail says how it ended.
        QCOMPARE(h.store.proposal(id)->status, PendingProposal::Status::applied);
        QCOMPARE(trailOf(h.store, id), (QStringList{arg("error:error"), arg("started:apply started")}));
        for (const AuditLogEntry& entry : h.store.auditEntries())
            if (entry.status == QLatin1String("error"))
                QCOMPARE(entry.reason, std::optional(reason));
        const ApplyOutcome outcome = h.store.applyOutcomes().value(id);
        QCOMPARE(outcome.state, ApplyOutcome::State::failed);
        QCOMPARE(outcome.reason, reason);

        // As the next start reads it back.
        h.store.flush();
        const std::unique_ptr<Store> next = reopened(h.store);
        QCOMPARE(next->applyOutcomes().value(id).state, ApplyOutcome::State::failed);
        QCOMPARE(next->applyOutcomes().value(id).reason, reason);
    }

    void aPushThatSucceedsSaysSo()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        t.clone.commitFile(arg("mine.txt"), "mine\n", arg("Mine"));
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const nlohmann::json args = {{"repoId", "r1"}, {"branch", "main"}};
        const QString id = confirmedProposal(h, arg("git_push"), args);
        QVERIFY(!id.isEmpty());
        const AgentResult pushed = h.result(arg("git_push"), withToken(args, id));
        QVERIFY2(pushed.ok, qPrintable(pushed.hint.value_or(QString())));
        QCOMPARE(trailOf(h.store, id), (QStringList{arg("ok:git_push"), arg("started:apply started")}));
        QCOMPARE(h.store.applyOutcomes().value(id).state, ApplyOutcome::State::succeeded);
    }

    // A push -u whose push lands but whose upstream cannot be written says both, naming the
    // repository's own configuration file.
    void aPushWhoseUpstreamCannotBeRecordedSaysSo()
    {
        GitFixture fx;
        // Plain git pushes, then cannot write the upstream (and still exits 0).
        const GitFixture::Tracked plain = fx.trackedClone(arg("plain"));
        plain.clone.git({arg("checkout"), arg("-q"), arg("-b"), arg("topic")});
        writeLock(plain.clone.filePath(arg(".git/config.lock")));
        QString plainOutput;
        QCOMPARE(plain.clone.tryGit({arg("push"), arg("-u"), arg("origin"), arg("topic")}, &plainOutput), 0);
        QCOMPARE(plain.origin.tryGit({arg("rev-parse"), arg("--verify"), arg("-q"), arg("topic")}), 0);
        QVERIFY(plain.clone.tryGit({arg("config"), arg("branch.topic.remote")}) != 0);

        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        t.clone.git({arg("checkout"), arg("-q"), arg("-b"), arg("topic")});
        const QString topic = t.clone.commitFile(arg("topic.txt"), "topic\n", arg("Topic"));
        writeLock(t.clone.filePath(arg(".git/config.lock")));
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const AgentResult r = h.confirmedResult(arg("git_set_upstream_push"), {{"repoId", "r1"}, {"branch", "topic"}});
        QVERIFY(!r.ok);
        const QString config = QFileInfo(t.clone.filePath(arg(".git"))).canonicalFilePath() + arg("/config");
        QCOMPARE(r.errorCode.value_or(QString()), arg("error"));
        QCOMPARE(r.hint.value_or(QString()), arg("The push went through, but the upstream of 'topic' was not recorded in ") +
                                                 config + arg(": error: could not lock config file ") + config +
                                                 arg(": File exists"));
        QCOMPARE(t.origin.git({arg("rev-parse"), arg("topic")}).trimmed(), topic);
    }

    // While git runs, the start is already on disk: a process that died at that moment would leave
    // exactly this, which its next start reads as interrupted. The live store knows it still runs.
    void theStartIsOnDiskBeforeGitRuns()
    {
        GitFixture fx;
        const GitRepo clone = fx.init(arg("work"));
        clone.commitFile(arg("a.txt"), "1\n", arg("First"));
        clone.git({arg("remote"), arg("add"), arg("origin"), arg("ssh://tarnwick.invalid/app.git")});
        // The user's own git configuration names an ssh that never answers.
        const HostileRepos::HangingSsh ssh = HostileRepos::hangingSsh(fx, clone);
        {
            QFile gitconfig(fx.home() + arg("/.gitconfig"));
            QVERIFY(gitconfig.open(QIODevice::Append));
            gitconfig.write("[core]\n\tsshCommand = " + QFile::encodeName(ssh.program) + "\n");
        }

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), clone.path())};
        const nlohmann::json args = {{"repoId", "r1"}, {"branch", "main"}};
        const QString id = confirmedProposal(h, arg("git_push"), args);
        QVERIFY(!id.isEmpty());

        QFuture<AgentResult> call =
            OwnThreads::run([&h, args = withToken(args, id)] { return h.result(arg("git_push"), args); });
        const pid_t sshPid = HostileRepos::startedPid(ssh);
        QVERIFY2(sshPid > 0, "ssh never started");
        const pid_t gitGroup = ::getpgid(sshPid);
        QVERIFY(gitGroup > 1 && gitGroup != ::getpgrp());

        // Whatever is checked here, git is stopped before the call's harness goes away.
        const auto stopGit = qScopeGuard([&] {
            if (call.isFinished())
                return;
            ::kill(-gitGroup, SIGKILL);
            call.waitForFinished();
        });
        QCOMPARE(h.store.applyOutcomes().value(id).state, ApplyOutcome::State::running);
        const std::unique_ptr<Store> afterACrash = reopened(h.store);
        QCOMPARE(afterACrash->proposal(id)->status, PendingProposal::Status::applied);
        QVERIFY(afterACrash->applyOutcomes().contains(id));
        QCOMPARE(afterACrash->applyOutcomes().value(id).state, ApplyOutcome::State::interrupted);

        // git and its ssh are stopped as a time-out stops them, by their process group: the call
        // then ends as a failure.
        ::kill(-gitGroup, SIGKILL);
        QVERIFY2(QTest::qWaitFor([&] { return call.isFinished(); }, 60000), "git never returned");
        QVERIFY(!call.result().ok);
        QCOMPARE(h.store.applyOutcomes().value(id).state, ApplyOutcome::State::failed);
    }
};

TARNWICK_TEST(SafeGitOutcomeTest)

#include "SafeGitOutcomeTest.moc"
