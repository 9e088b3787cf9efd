#include "RepoScreensFixture.h"
#include "TestRegistry.h"
#include "Theme/Pills.h"
#include "UI/Accounts/AccountsView.h"
#include "UI/Components/CommandChip.h"
#include "UI/Components/FooterBar.h"
#include "UI/NeedsAttention/NeedsAttentionView.h"
#include "UI/ProjectDetail/ProjectDetailView.h"
#include "UI/Projects/ProjectsListView.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace RepoScreensFixture;

namespace {

// Widgets put in place show on the next turn of the event loop.
template <class W> W* figureShown(QWidget* root, const QString& accessibleName)
{
    QCoreApplication::processEvents();
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == accessibleName && w->isVisibleTo(root))
            return w;
    return nullptr;
}

QStringList pillNames(QWidget* root)
{
    QCoreApplication::processEvents();
    QStringList out;
    for (GlassPill* p : root->findChildren<GlassPill*>())
        if (p->isVisibleTo(root))
            out << p->accessibleName();
    return out;
}

WorkSession workedFor(const QString& repoID, const QDateTime& endedAt, qint64 seconds)
{
    WorkSession s;
    s.repoID = repoID;
    s.startedAt = endedAt.addSecs(-seconds);
    s.endedAt = endedAt;
    s.estimatedSeconds = seconds;
    return s;
}

GitHubAccount failedAccount(const QString& problem)
{
    GitHubAccount a;
    a.id = QStringLiteral("A1");
    a.displayName = QStringLiteral("Work");
    a.status = GitHubAccountStatus::error;
    a.lastProblem = problem;
    return a;
}

} // namespace

// Each figure with one meaning, and each failure with its reason, where the user looks for it.
class FiguresScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A tracked folder that is gone: Projects, the detail and Needs Attention say it is missing, the
    // detail offers no command that must fail, and the repository stays configured.
    void missingFolderIsSaidOnEveryRepositoryScreen()
    {
        ClockedFixture fx;
        const RepoConfig r = codeRepo(QStringLiteral("gone"));
        fx.configure({r});
        RepoSnapshot s = RepoScreensFixture::snapshot(r, fx.now);
        s.branch.clear();
        s.error = RepoSnapshot::missingFolderError(r.localPath);
        fx.store().upsertSnapshot(s);
        const QString pill = QStringLiteral("Error: ") + *s.error;

        ProjectsListView list(fx.env());
        list.resize(900, 700);
        list.show();
        QVERIFY(QTest::qWaitFor([&] { return pillNames(&list).contains(pill); }, 10000));
        for (GlassPill* p : list.findChildren<GlassPill*>())
            if (p->accessibleName() == pill)
                QCOMPARE(p->toolTip(), *s.error);

        QStackedWidget stack;
        stack.resize(900, 800);
        stack.show();
        QPointer<ProjectDetailView> detail = ProjectDetailView::push(&stack, fx.env(), r.id);
        QVERIFY(QTest::qWaitFor(
            [&] { return figureShown<QLabel>(detail, QStringLiteral("Error: ") + *s.error) != nullptr; },
            10000));
        QVERIFY(pillNames(detail).contains(pill));
        for (CommandChip* chip : detail->findChildren<CommandChip*>())
            QVERIFY2(!chip->isVisibleTo(detail) || !chip->text().contains(QLatin1String("git status")),
                     qPrintable(chip->text()));
        for (const char* title : {"Open in Terminal", "Show in File Manager", "Open in VS Code"})
            QVERIFY(!detail->button(QString::fromLatin1(title))->isEnabled());
        QVERIFY(detail->button(QStringLiteral("Copy Path"))->isEnabled());

        NeedsAttentionView attention(fx.env());
        QVERIFY(QTest::qWaitFor([&] { return attention.model().didLoad(); }, 10000));
        QVERIFY(!attention.model().isAllClear());
        QWidget* group = figureShown<QWidget>(&attention, QStringLiteral("Cannot Scan"));
        QVERIFY(group);
        QVERIFY(figureShown<QWidget>(group, QStringLiteral("gone folder missing: ") + *s.error));
        QCOMPARE(fx.env().config().repositories.size(), std::size_t(1));
    }

    // Another scan failure is listed too, without calling the folder missing.
    void otherScanErrorsAreListedAsScanFailed()
    {
        AppConfig config;
        RepoConfig r = codeRepo(QStringLiteral("broken"));
        config.repositories = {r};
        RepoSnapshot s = RepoScreensFixture::snapshot(r, EnvHarness::fixedNow());
        s.error = QStringLiteral("fatal: not a git repository");
        const auto groups = NeedsAttentionViewModel::classify(config, {{r.id, s}}, EnvHarness::fixedNow());
        QCOMPARE(groups.cannotScan.size(), std::size_t(1));
        QCOMPARE(groups.cannotScan.front().detail, QStringLiteral("scan failed"));
        QCOMPARE(groups.cannotScan.front().reason, *s.error);
    }

    void pillsLeaveOutStatesThatCannotHoldTogether_data()
    {
        QTest::addColumn<RepoStatusList>("statuses");
        QTest::addColumn<RepoStatusList>("shown");
        using S = RepoStatus;
        QTest::newRow("no remote: not synced") << RepoStatusList{S::synced, S::activeToday, S::noRemote}
                                               << RepoStatusList{S::activeToday, S::noRemote};
        QTest::newRow("a remote: synced stays") << RepoStatusList{S::synced, S::inactive}
                                                << RepoStatusList{S::synced, S::inactive};
        QTest::newRow("error alone") << RepoStatusList{S::error} << RepoStatusList{S::error};
    }
    void pillsLeaveOutStatesThatCannotHoldTogether()
    {
        QFETCH(RepoStatusList, statuses);
        QFETCH(RepoStatusList, shown);
        QCOMPARE(StatusPill::shown(statuses), shown);
    }

    // Projects judges today's activity by the last commit: its pills say so, and a repository
    // worked on for 14 minutes without a commit is not called inactive there.
    void projectsSaysItJudgesByTheLastCommit()
    {
        ClockedFixture fx;
        const RepoConfig r = codeRepo(QStringLiteral("worked"));
        fx.configure({r});
        RepoSnapshot s = RepoScreensFixture::snapshot(r, fx.now);
        s.remoteURL = QStringLiteral("git@example.org:me/worked.git");
        s.hasUpstream = true;
        s.lastCommitAt = fx.now.addDays(-2);
        fx.store().upsertSnapshot(s);
        fx.store().upsertSessions({workedFor(r.id, fx.now.addSecs(-60), 14 * 60)});

        ProjectsListView list(fx.env());
        list.resize(900, 700);
        list.show();
        QVERIFY(QTest::qWaitFor([&] { return pillNames(&list).contains(QStringLiteral("No commit today")); }, 10000));
        QVERIFY(!pillNames(&list).contains(QStringLiteral("Inactive")));
    }

    // The reason of the last failed sync is on the account's pill and in the footer, with no sync
    // asked for.
    void syncFailureReasonOnThePillAndInTheFooter()
    {
        ClockedFixture fx;
        const QString why = QStringLiteral("network error: Could not resolve host: api.github.com");
        const GitHubAccount account = failedAccount(why);
        fx.configure({}, {account});
        fx.store().upsertAccount(account);

        AccountsView view(fx.env());
        QVERIFY(QTest::qWaitFor([&] { return view.model().didLoad(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return pillNames(&view).contains(QStringLiteral("Error: ") + why); }, 10000));

        FooterBar footer(fx.env());
        footer.show();
        QCOMPARE(footer.syncProblem(), QStringLiteral("GitHub sync failed for Work: ") + why);

        // A sync that succeeds takes the reason away, and the footer follows the configuration.
        fx.env().setConfig([&] {
            AppConfig c = fx.env().config();
            c.accounts.front().status = GitHubAccountStatus::connected;
            c.accounts.front().lastProblem.reset();
            return c;
        }());
        QCOMPARE(footer.syncProblem(), QString());
    }

    void syncProblemNamesOnlyAccountsThatSyncAndFailed_data()
    {
        QTest::addColumn<bool>("syncEnabled");
        QTest::addColumn<GitHubAccountStatus>("status");
        QTest::addColumn<bool>("shown");
        QTest::newRow("failed") << true << GitHubAccountStatus::error << true;
        QTest::newRow("token refused") << true << GitHubAccountStatus::tokenInvalid << true;
        QTest::newRow("sync off") << false << GitHubAccountStatus::error << false;
        QTest::newRow("connected again") << true << GitHubAccountStatus::connected << false;
    }
    void syncProblemNamesOnlyAccountsThatSyncAndFailed()
    {
        QFETCH(bool, syncEnabled);
        QFETCH(GitHubAccountStatus, status);
        QFETCH(bool, shown);
        GitHubAccount a = failedAccount(QStringLiteral("why"));
        a.syncEnabled = syncEnabled;
        a.status = status;
        QCOMPARE(FooterBar::syncProblemText({a}).has_value(), shown);
    }
};

TARNWICK_TEST(FiguresScreensTest)
#include "FiguresScreensTest.moc"
