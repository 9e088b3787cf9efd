/*
 * Tests, on a fixed-clock environment filled by hand, that each screen showing a figure or failure
 * gives it one meaning and says why. It covers a missing folder, unpushed branches, a stopped
 * rebase, failed account syncs and agents on the MCP server. Most slots configure a
 * ClockedFixture, store snapshots, commits or sessions, open the screens, wait through the event
 * loop for the words, and read pills and labels by visibility and accessible name. A few slots
 * call pure functions directly (classify, StatusPill::shown, agentsConnected, syncProblemText)
 * with tabled inputs. Two slots build real git repositories with GitFixture, and one drives the
 * agent socket with QLocalSocket.
 */
#include "Agent/MCPSocketServer.h"
#include "Env/EnvQueries.h"
#include "GitFixture.h"
#include "Report/Aggregator.h"
#include "RepoScreensFixture.h"
#include "Shell/MenuBarView.h"
#include "TestRegistry.h"
#include "Theme/Pills.h"
#include "UI/Accounts/AccountsView.h"
#include "UI/Components/AgentServerWatch.h"
#include "UI/Components/CommandChip.h"
#include "UI/Components/FigureNotes.h"
#include "UI/Components/FooterBar.h"
#include "UI/Components/GlassCard.h"
#include "UI/GitAlignment/GitAlignmentView.h"
#include "UI/MCP/MCPScreen.h"
#include "UI/NeedsAttention/NeedsAttentionView.h"
#include "UI/ProjectDetail/ProjectDetailView.h"
#include "UI/Projects/ProjectsListView.h"
#include "UI/Today/TodayScreen.h"
#include "UiHarness.h"
#include "Util/DateHelpers.h"

#include <QLabel>
#include <QLocalSocket>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace RepoScreensFixture;

namespace {

// Widgets put in place show on the next turn of the event loop.
template <class W> W* figureShown(QWidget* root, const QString& accessibleName)
{
    // Returns the first widget of type W, visible relative to root, whose accessible name matches
    // exactly, or null. Many figures are found by what they say aloud, not by objectName.
    QCoreApplication::processEvents();
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == accessibleName && w->isVisibleTo(root))
            return w;
    return nullptr;
}

// Collects the accessible names of visible pills, not their texts. Error pills are named "Error: "
// followed by the full message.
QStringList pillNames(QWidget* root)
{
    QCoreApplication::processEvents();
    QStringList out;
    for (GlassPill* p : root->findChildren<GlassPill*>())
        if (p->isVisibleTo(root))
            out << p->accessibleName();
    return out;
}

// A session of `seconds` ending at endedAt. In the Projects test, 14 minutes ending a minute
// before now runs from 15 to 1 minute ago.
WorkSession workedFor(const QString& repoID, const QDateTime& endedAt, qint64 seconds)
{
    WorkSession s;
    s.repoID = repoID;
    s.startedAt = endedAt.addSecs(-seconds);
    s.endedAt = endedAt;
    s.estimatedSeconds = seconds;
    return s;
}

// An account A1 named Work in the error state, whose lastProblem holds the reason the tests expect
// to see.
GitHubAccount failedAccount(const QString& problem)
{
    GitHubAccount a;
    a.id = QStringLiteral("A1");
    a.displayName = QStringLiteral("Work");
    a.status = GitHubAccountStatus::error;
    a.lastProblem = problem;
    return a;
}

// Texts of every visible label under root, after pending events have run. It is used to read the
// tray panel's status line.
QStringList shownLabelTexts(QWidget* root)
{
    QCoreApplication::processEvents();
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root))
            out << l->text();
    return out;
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
        // A scan that finds no folder has no branch. The error text comes from the snapshot's own
        // missingFolderError, so the screens are checked against one wording.
        s.branch.clear();
        s.error = RepoSnapshot::missingFolderError(r.localPath);
        s.lastCommitAt = fx.now.addSecs(-3600); // kept from the scan before the folder went
        fx.store().upsertSnapshot(s);
        // The pill's accessible name is "Error: " followed by the message. Its tooltip, checked
        // below, holds the message alone.
        const QString pill = QStringLiteral("Error: ") + *s.error;

        ProjectsListView list(fx.env());
        list.resize(900, 700);
        list.show();
        QVERIFY(QTest::qWaitFor([&] { return pillNames(&list).contains(pill); }, 10000));
        for (GlassPill* p : list.findChildren<GlassPill*>())
            if (p->accessibleName() == pill)
                QCOMPARE(p->toolTip(), *s.error);
        // The card says it in words, path and all, and keeps the repository's history.
        auto* problem = list.findChild<QLabel*>(QStringLiteral("scanProblem"));
        QVERIFY(problem && problem->isVisibleTo(&list));
        QCOMPARE(problem->text(), *s.error);
        QVERIFY(problem->text().contains(r.localPath));
        QStringList texts;
        for (QLabel* label : list.findChildren<QLabel*>())
            if (label->isVisibleTo(&list))
                texts << label->text();
        // The kept commit time means the card shows a last-activity time, not the "no activity
        // yet" text of a never-scanned repository.
        QVERIFY(!texts.contains(QStringLiteral("no activity yet")));
        QVERIFY2(texts.contains(ProjectsListView::lastActivityText(s.lastCommitAt, fx.now)),
                 qPrintable(texts.join(QLatin1Char('|'))));

        QStackedWidget stack;
        stack.resize(900, 800);
        stack.show();
        // push puts the detail on the stack and returns a guarded pointer. The wait then finds the
        // error label by its accessible name.
        QPointer<ProjectDetailView> detail = ProjectDetailView::push(&stack, fx.env(), r.id);
        QVERIFY(QTest::qWaitFor(
            [&] { return figureShown<QLabel>(detail, QStringLiteral("Error: ") + *s.error) != nullptr; }, 10000));
        QVERIFY(pillNames(detail).contains(pill));
        // A hidden chip may still exist, so only visible chips may not offer "git status", which
        // would fail on a missing folder.
        for (CommandChip* chip : detail->findChildren<CommandChip*>())
            QVERIFY2(!chip->isVisibleTo(detail) || !chip->text().contains(QLatin1String("git status")),
                     qPrintable(chip->text()));
        // Commands that need the folder are disabled. Copy Path only copies text, so it stays
        // enabled.
        for (const char* title : {"Open in Terminal", "Show in File Manager", "Open in VS Code"})
            QVERIFY(!detail->button(QString::fromLatin1(title))->isEnabled());
        QVERIFY(detail->button(QStringLiteral("Copy Path"))->isEnabled());

        // The view is never shown. isVisibleTo against the view itself still finds children that
        // are not hidden, and the model loads anyway.
        NeedsAttentionView attention(fx.env());
        QVERIFY(QTest::qWaitFor([&] { return attention.model().didLoad(); }, 10000));
        QVERIFY(!attention.model().isAllClear());
        QWidget* group = figureShown<QWidget>(&attention, QStringLiteral("Cannot Scan"));
        QVERIFY(group);
        // Inside the Cannot Scan group, the item's accessible name joins the repository name,
        // "folder missing" and the full error.
        QVERIFY(figureShown<QWidget>(group, QStringLiteral("gone folder missing: ") + *s.error));
        // Showing the failure must not remove the repository from the configuration.
        QCOMPARE(fx.env().config().repositories.size(), std::size_t(1));

        // Today's card (worked on today, then the folder went) says it in the same words, not only
        // "Error".
        fx.store().upsertCommits({commit(r.id, 1, fx.now.addSecs(-600))});
        TodayScreen today(fx.env());
        today.resize(900, 800);
        today.show();
        QVERIFY(QTest::qWaitFor([&] { return pillNames(&today).contains(pill); }, 10000));
        QLabel* said = nullptr;
        // The last visible scanProblem label is kept. The test needs one to be visible and to hold
        // the same text as the Projects card.
        for (QLabel* label : today.findChildren<QLabel*>(QStringLiteral("scanProblem")))
            if (label->isVisibleTo(&today))
                said = label;
        QVERIFY(said);
        QCOMPARE(said->text(), *s.error);
    }

    // A branch with a remote and nothing waiting, but no upstream, was never pushed: the cards of
    // Today and Projects do not call it synced but say "No upstream", as Git Alignment files it.
    // The statuses, as stored and as agents read them, keep synced.
    void syncedIsSaidOnlyOfPushedWork_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("upstream");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("notShown");
        QTest::newRow("remote, no upstream") << true << false << "No upstream" << "Synced";
        QTest::newRow("remote and upstream") << true << true << "Synced" << "No upstream";
        // Without a remote the chip is "No Remote", and "No upstream" must not join it, even
        // though there is no upstream either.
        QTest::newRow("no remote") << false << false << "No Remote" << "No upstream";
    }

    void syncedIsSaidOnlyOfPushedWork()
    {
        QFETCH(bool, remote);
        QFETCH(bool, upstream);
        QFETCH(QString, shown);
        QFETCH(QString, notShown);
        ClockedFixture fx;
        const RepoConfig r = codeRepo(QStringLiteral("unpushed"));
        fx.configure({r});
        RepoSnapshot s = RepoScreensFixture::snapshot(r, fx.now);
        if (remote)
            s.remoteURL = QStringLiteral("git@example.org:me/unpushed.git");
        s.hasUpstream = upstream;
        s.lastCommitAt = fx.now.addSecs(-600);
        fx.store().upsertSnapshot(s);
        fx.store().upsertCommits({commit(r.id, 1, fx.now.addSecs(-600))});
        // As in the other suite, the computed statuses include synced in every row. Only what the
        // cards show differs.
        const RepoStatusList statuses = Aggregator::statuses(s, true, 3, s.lastCommitAt, fx.now);
        QVERIFY(std::find(statuses.begin(), statuses.end(), RepoStatus::synced) != statuses.end());

        TodayScreen today(fx.env());
        today.resize(900, 800);
        today.show();
        ProjectsListView projects(fx.env());
        projects.resize(900, 700);
        projects.show();
        for (QWidget* screen : {static_cast<QWidget*>(&today), static_cast<QWidget*>(&projects)}) {
            QVERIFY2(QTest::qWaitFor([&] { return pillNames(screen).contains(shown); }, 10000),
                     qPrintable(screen->objectName() + QLatin1Char(' ') + pillNames(screen).join(QLatin1Char('|'))));
            // Checked once `shown` is visible, so absence means the screen has loaded.
            QVERIFY(!pillNames(screen).contains(notShown));
        }
    }

    // A repository stopped in a rebase is named the same on every list: Needs Attention says what
    // Today says, not a bare dash for its detached HEAD.
    void branchOfARebaseIsNamedAlike()
    {
        GitFixture git;
        const GitRepo repo = git.init(QStringLiteral("rebasing"));
        repo.commitFile(QStringLiteral("a.txt"), "base\n", QStringLiteral("base"));
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
        repo.commitFile(QStringLiteral("a.txt"), "feature\n", QStringLiteral("feature"));
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        repo.commitFile(QStringLiteral("a.txt"), "main\n", QStringLiteral("main"));
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("feature")});
        // Rebasing feature onto main stops on the a.txt conflict and leaves HEAD detached.
        QVERIFY(repo.tryGit({QStringLiteral("rebase"), QStringLiteral("main")}) != 0);

        ClockedFixture fx;
        RepoConfig r = codeRepo(QStringLiteral("rebasing"));
        r.id = repo.path();
        r.localPath = repo.path();
        fx.configure({r});
        RepoSnapshot s = RepoScreensFixture::snapshot(r, fx.now);
        // The snapshot is built by hand to look like a scan taken during the stopped rebase. Its
        // id and path point at the real repository, where the rebased branch can be read.
        s.branch.clear(); // what a scan of the detached HEAD reads
        s.isDetachedHead = true;
        // One modified file gives Needs Attention something to list for this repository.
        s.files.modified = 1;
        fx.store().upsertSnapshot(s);
        const QString named = QStringLiteral("feature · rebase in progress");

        NeedsAttentionView attention(fx.env());
        QVERIFY(QTest::qWaitFor([&] { return attention.model().didLoad(); }, 10000));
        QVERIFY(figureShown<QWidget>(&attention, named));
        TodayScreen today(fx.env());
        today.resize(900, 800);
        today.show();
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The branch label may carry the name as its text or only as its accessible name.
                // Either one counts.
                for (QLabel* label : today.findChildren<QLabel*>(QStringLiteral("branch")))
                    if (label->isVisibleTo(&today) && (label->text() == named || label->accessibleName() == named))
                        return true;
                return false;
            },
            10000));
    }

    // Another scan failure is listed too, without calling the folder missing.
    void otherScanErrorsAreListedAsScanFailed()
    {
        // classify is a pure function of the configuration, a map from repository id to snapshot,
        // and now. No screen or store is involved.
        AppConfig config;
        RepoConfig r = codeRepo(QStringLiteral("broken"));
        config.repositories = {r};
        RepoSnapshot s = RepoScreensFixture::snapshot(r, EnvHarness::fixedNow());
        s.error = QStringLiteral("fatal: not a git repository");
        const auto groups = NeedsAttentionViewModel::classify(config, {{r.id, s}}, EnvHarness::fixedNow());
        QCOMPARE(groups.cannotScan.size(), std::size_t(1));
        // Any error other than a missing folder is labelled "scan failed", and git's own message
        // is kept as the reason.
        QCOMPARE(groups.cannotScan.front().detail, QStringLiteral("scan failed"));
        QCOMPARE(groups.cannotScan.front().reason, *s.error);
    }

    void pillsLeaveOutStatesThatCannotHoldTogether_data()
    {
        QTest::addColumn<RepoStatusList>("statuses");
        QTest::addColumn<RepoStatusList>("shown");
        using S = RepoStatus;
        // Without a remote, synced is dropped. Other statuses keep their order, and a lone status
        // passes through unchanged.
        QTest::newRow("no remote: not synced")
            << RepoStatusList{S::synced, S::activeToday, S::noRemote} << RepoStatusList{S::activeToday, S::noRemote};
        QTest::newRow("a remote: synced stays")
            << RepoStatusList{S::synced, S::inactive} << RepoStatusList{S::synced, S::inactive};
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
        // The last commit was two days ago, but a 14-minute session ended a minute ago. Projects
        // must say "No commit today", by its commit rule, without calling the repository inactive.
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
        // The account is both configured and stored, so the view and the footer can each read it.
        // No sync is started.
        fx.store().upsertAccount(account);

        AccountsView view(fx.env());
        QVERIFY(QTest::qWaitFor([&] { return view.model().didLoad(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return pillNames(&view).contains(QStringLiteral("Error: ") + why); }, 10000));

        FooterBar footer(fx.env());
        footer.show();
        // The footer names the account by display name and adds the stored reason after a colon.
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

    // A commit made today on a branch left since: Today, the week and the heat map count it alike,
    // through the scan pipeline as the application runs it.
    void weekCountsTheCommitsTodayCounts()
    {
        // A commit on main, then one on a new feature branch, each scanned. The second scan runs
        // after switching back to main, so today's feature commit is on a branch no longer checked
        // out.
        GitFixture git;
        ClockedFixture fx;
        const GitRepo repo = git.init(QStringLiteral("work"));
        repo.commitFile(QStringLiteral("a.txt"), "1", QStringLiteral("on main"));
        repo.git({QStringLiteral("checkout"), QStringLiteral("-b"), QStringLiteral("feature")});
        repo.commitFile(QStringLiteral("b.txt"), "2", QStringLiteral("on the feature"));
        fx.configure({EnvHarness::configured(repo.path())});
        QVERIFY(EnvHarness::scan(fx.env()));
        repo.git({QStringLiteral("checkout"), QStringLiteral("main")});
        QVERIFY(EnvHarness::scan(fx.env()));

        const TodaySummary today = EnvQueries::todaySummary(fx.store(), fx.env().config(), fx.now);
        const WeeklySummary week = EnvQueries::weeklySummary(fx.store(), fx.env().config(), fx.now);
        // A heat map of one day, so index 0 is today.
        const std::vector<DayBreakdown> heat = EnvQueries::heatmap(fx.store(), fx.env().config(), 1, fx.now);
        QCOMPARE(today.totalCommits, qint64(2));
        const QString key = DateHelpers::dateKey(fx.now);
        const auto day = std::find_if(week.perDay.begin(), week.perDay.end(),
                                      [&](const DayBreakdown& d) { return d.dateKey == key; });
        QVERIFY(day != week.perDay.end());
        // The day's entry in the week, the week's total and the heat map cell must all equal
        // Today's two commits.
        QCOMPARE(QList<qint64>({day->commitCount, week.totalCommits, heat.at(0).commitCount}),
                 QList<qint64>({today.totalCommits, today.totalCommits, today.totalCommits}));
    }

    // The same words, two rules: where Today and Git Alignment both say "Needs push" or "Local only",
    // each figure says what it counts, and the two notes differ.
    void sameWordsSayTheirRule_data()
    {
        QTest::addColumn<QString>("todayFigure");
        QTest::addColumn<QString>("todayNote");
        QTest::addColumn<QString>("alignmentFigure");
        QTest::addColumn<QString>("alignmentNote");
        // Columns: the start of Today's figure, Today's note, the start of Git Alignment's figure
        // and its note. Only the "No upstream" row uses one note on both screens.
        QTest::newRow("needs push") << "Needs Push" << FigureNotes::needsPushRepositories()
                                    << "Needs push: " << FigureNotes::aheadOnlyRepositories();
        QTest::newRow("behind and needs pull")
            << "Behind" << FigureNotes::behindRepositories() << "Needs pull: " << FigureNotes::behindOnlyRepositories();
        QTest::newRow("local only") << "Local only: " << FigureNotes::workedLocalOnly()
                                    << "Local only: " << FigureNotes::withNoRemote();
        QTest::newRow("commits local only") << "Local only (today): " << FigureNotes::localOnlyCommitsToday()
                                            << "Local only: " << FigureNotes::withNoRemote();
        QTest::newRow("no upstream") << "No upstream: " << FigureNotes::noUpstreamRepositories()
                                     << "No upstream: " << FigureNotes::noUpstreamRepositories();
    }
    void sameWordsSayTheirRule()
    {
        QFETCH(QString, todayFigure);
        QFETCH(QString, todayNote);
        QFETCH(QString, alignmentFigure);
        QFETCH(QString, alignmentNote);
        ClockedFixture fx;
        const RepoConfig r = codeRepo(QStringLiteral("ahead"));
        fx.configure({r});
        // One repository with a remote and an upstream, two commits ahead and three behind, so
        // every figure in the table has something to count.
        RepoSnapshot s = RepoScreensFixture::snapshot(r, fx.now);
        s.remoteURL = QStringLiteral("git@example.org:me/ahead.git");
        s.hasUpstream = true;
        s.ahead = 2;
        s.behind = 3;
        fx.store().upsertSnapshot(s);

        TodayScreen today(fx.env());
        today.resize(1000, 900);
        today.show();
        GitAlignmentView alignment(fx.env());
        alignment.resize(1000, 900);
        alignment.show();
        QWidget* mine = nullptr;
        // The wait assigns the found widget, so after it passes `mine` points at Today's figure.
        QVERIFY2(QTest::qWaitFor([&] { return (mine = UiHarness::shownStartingWith(&today, todayFigure)) != nullptr; }, 10000),
                 qPrintable(todayFigure));
        // Today's tooltip and accessible description end with the note, after their own opening
        // words. Git Alignment's hold the note exactly.
        QVERIFY2(mine->toolTip().endsWith(todayNote), qPrintable(mine->toolTip()));
        QVERIFY(mine->accessibleDescription().endsWith(todayNote));
        QWidget* theirs = nullptr;
        QVERIFY2(QTest::qWaitFor([&] { return (theirs = UiHarness::shownStartingWith(&alignment, alignmentFigure)) != nullptr; }, 10000),
                 qPrintable(alignmentFigure));
        QCOMPARE(theirs->toolTip(), alignmentNote);
        QCOMPARE(theirs->accessibleDescription(), alignmentNote);
        // Where the rules differ, so do the notes.
        QCOMPARE(todayNote == alignmentNote, todayFigure.startsWith(QLatin1String("No upstream")));
    }

    // Before GitHub's state is known, Git Alignment's sections list what its counters count: a
    // clone of another host sits with the diverged ones, the Local Only list holds only the
    // repository without a remote, and its header and tag say so.
    void localOnlyListSaysWhatItHolds()
    {
        ClockedFixture fx;
        const RepoConfig withRemote = codeRepo(QStringLiteral("api-gateway"));
        const RepoConfig without = codeRepo(QStringLiteral("notes"));
        fx.configure({withRemote, without});
        // api-gateway's remote is not on GitHub and is both ahead and behind, so it is filed with
        // the diverged repositories, not the local-only ones.
        RepoSnapshot a = RepoScreensFixture::snapshot(withRemote, fx.now);
        a.remoteURL = QStringLiteral("git@example.org:me/api-gateway.git");
        a.hasUpstream = true;
        a.ahead = 2;
        a.behind = 3;
        fx.store().upsertSnapshot(a);
        fx.store().upsertSnapshot(RepoScreensFixture::snapshot(without, fx.now));

        GitAlignmentView view(fx.env());
        view.resize(1000, 900);
        view.show();
        QVERIFY(QTest::qWaitFor([&] { return view.model().didLoad(); }, 10000));
        QWidget* list = figureShown<GlassCard>(&view, QStringLiteral("Local Only"));
        QVERIFY(list);
        // The list card's description comes from notOnGitHubList with counts 0 and 1. What the two
        // arguments mean is left to FigureNotes.
        QCOMPARE(list->accessibleDescription(), FigureNotes::notOnGitHubList(0, 1));
        QVERIFY(UiHarness::shownStartingWith(&view, QStringLiteral("Diverged: 1")));
        QVERIFY(UiHarness::shownStartingWith(&view, QStringLiteral("Local only: 1")));
        // Each section's count, read out alone, is its counter's.
        QVERIFY(UiHarness::shownStartingWith(&view, QStringLiteral("Local Only: 1")));
        QVERIFY(figureShown<GlassCard>(&view, QStringLiteral("Diverged")));
        QStringList tags;
        // Pills can be rebuilt after loading, so the tags are gathered again until exactly one
        // "Local Only" tag is visible.
        QVERIFY(QTest::qWaitFor(
            [&] {
                tags.clear();
                for (GlassPill* p : view.findChildren<GlassPill*>())
                    if (p->isVisibleTo(&view) && p->text() == QLatin1String("Local Only"))
                        tags << p->toolTip();
                return tags.size() == 1;
            },
            10000));
        // With no account, the tag uses notOnGitHub(false), unlike the connected wording that the
        // other suite checks for.
        QCOMPARE(tags, QStringList{FigureNotes::notOnGitHub(false)});
    }

    // Listening is not connected: the MCP screen and the tray panel say whether an agent is there.
    void agentServerSaysWhetherAnAgentIsConnected()
    {
        UiHarness::Env e;
        // A temporary folder under /tmp, created from the XXXXXX template, holds the agent socket.
        // Its path is returned by agentSocketIn.
        QTemporaryDir run(QStringLiteral("/tmp/tw-fig-XXXXXX"));
        const QString socket = UiHarness::agentSocketIn(e, run, true);
        MCPScreen screen(e.env());
        screen.show();
        MenuBarView tray(e.env());
        tray.show();
        // Looks the status pill up again on each call, so no pointer is held across a rebuild.
        const auto pill = [&]() -> GlassPill* {
            QCoreApplication::processEvents();
            for (GlassPill* p : screen.findChildren<GlassPill*>(QStringLiteral("serverStatus")))
                if (p->isVisibleTo(&screen))
                    return p;
            return nullptr;
        };
        // One look at a time: the pill may be rebuilt between two looks.
        const auto pillSays = [&](const char* text) {
            GlassPill* p = pill();
            return p && p->text() == QLatin1String(text);
        };
        const auto pillText = [&] {
            GlassPill* p = pill();
            return p ? p->text() : QString();
        };
        // Before the server starts, the tray says it is stopped.
        QVERIFY(QTest::qWaitFor([&] { return shownLabelTexts(&tray).contains(QStringLiteral("MCP stopped")); }, 10000));

        bool started = false;
        // The callback runs when the server has started. The wait allows 20 seconds for it.
        e.env().startAgentServer([&] { started = true; });
        QVERIFY(QTest::qWaitFor([&] { return started; }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return pillSays("Listening"); }, 10000));
        QVERIFY(
            QTest::qWaitFor([&] { return shownLabelTexts(&tray).contains(QStringLiteral("MCP listening")); }, 10000));
        // Listening alone must never be shown as connected.
        QVERIFY(!shownLabelTexts(&tray).contains(QStringLiteral("MCP connected")));

        QLocalSocket agent;
        agent.connectToServer(socket);
        QVERIFY(agent.waitForConnected(10000));
        QVERIFY2(QTest::qWaitFor([&] { return pillSays("1 agent connected"); }, 10000), qPrintable(pillText()));
        QVERIFY(QTest::qWaitFor(
            [&] { return shownLabelTexts(&tray).contains(QStringLiteral("MCP: 1 agent connected")); }, 10000));

        // After the only agent hangs up without ever calling, the pill goes back to Listening and
        // no last-call label exists.
        agent.disconnectFromServer();
        QVERIFY(QTest::qWaitFor([&] { return pillSays("Listening"); }, 10000));
        QVERIFY(!screen.findChild<QLabel*>(QStringLiteral("lastCall")));

        // A bridge connects for one call and hangs up: while its calls keep coming, it is there.
        QLocalSocket call;
        call.connectToServer(socket);
        QVERIFY(call.waitForConnected(10000));
        // One request is a single line of JSON naming a tool and its arguments, ended by a
        // newline. The wait ends when a whole reply line can be read.
        call.write("{\"tool\":\"list_local_repositories\",\"args\":{}}\n");
        QVERIFY(QTest::qWaitFor([&] { return call.canReadLine(); }, 20000));
        call.disconnectFromServer();
        // Once no connection is open, the count can come only from the recent call. This is the
        // case the pill must still report as one agent.
        QVERIFY(QTest::qWaitFor([&] { return e.env().mcpServer()->openConnections() == 0; }, 10000));
        QVERIFY2(QTest::qWaitFor([&] { return pillSays("1 agent connected"); }, 10000), qPrintable(pillText()));
        GlassPill* shown = pill();
        QVERIFY(shown);
        QVERIFY2(shown->accessibleDescription().contains(QLatin1String("1 agent connected now. Last call at ")),
                 qPrintable(shown->accessibleDescription()));
        QLabel* lastCall = screen.findChild<QLabel*>(QStringLiteral("lastCall"));
        QVERIFY(lastCall && lastCall->isVisibleTo(&screen));
        QVERIFY(lastCall->text().startsWith(QLatin1String("Last call at ")));
        QVERIFY(QTest::qWaitFor(
            [&] { return shownLabelTexts(&tray).contains(QStringLiteral("MCP: 1 agent connected")); }, 10000));
    }

    // An agent counts while it holds a connection, or while its calls keep coming.
    void agentsCountedByConnectionsAndRecentCalls_data()
    {
        QTest::addColumn<int>("connections");
        // secondsSinceCall of -1 becomes an empty optional, meaning no call was ever made.
        QTest::addColumn<int>("secondsSinceCall"); // -1: never called
        QTest::addColumn<int>("agents");
        QTest::newRow("nobody") << 0 << -1 << 0;
        QTest::newRow("holding a connection") << 1 << -1 << 1;
        QTest::newRow("called just now") << 0 << 2 << 1;
        QTest::newRow("called within the minute") << 0 << 59 << 1;
        // A call counts for 59 seconds but not at 60. With two connections and a recent call, the
        // count stays at two, not three.
        QTest::newRow("called a minute ago") << 0 << 60 << 0;
        QTest::newRow("two connections, calling") << 2 << 1 << 2;
    }

    void agentsCountedByConnectionsAndRecentCalls()
    {
        QFETCH(int, connections);
        QFETCH(int, secondsSinceCall);
        QFETCH(int, agents);
        const std::optional<std::chrono::steady_clock::duration> since =
            secondsSinceCall < 0
                ? std::nullopt
                : std::optional<std::chrono::steady_clock::duration>(std::chrono::seconds(secondsSinceCall));
        QCOMPARE(AgentServerWatch::agentsConnected(connections, since), agents);
    }

    // An account that could not be checked says why on its card, as a refused token does by its
    // pill.
    void accountCardSaysWhyItFailed()
    {
        ClockedFixture fx;
        const QString why = QStringLiteral("network error: Could not resolve host: api.github.com");
        GitHubAccount account = failedAccount(why);
        // With the username cleared, the card can only show the stored problem, as a label whose
        // text is the reason and whose accessible name adds "Error: ".
        account.username.clear();
        fx.configure({}, {account});
        fx.store().upsertAccount(account);

        AccountsView view(fx.env());
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitFor([&] { return view.model().didLoad(); }, 10000));
        QLabel* problem = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                problem = view.findChild<QLabel*>(QStringLiteral("problem"));
                return problem && problem->isVisibleTo(&view);
            },
            10000));
        QCOMPARE(problem->text(), why);
        QCOMPARE(problem->accessibleName(), QStringLiteral("Error: ") + why);
    }

    void syncProblemNamesOnlyAccountsThatSyncAndFailed_data()
    {
        QTest::addColumn<bool>("syncEnabled");
        QTest::addColumn<GitHubAccountStatus>("status");
        QTest::addColumn<bool>("problemKept");
        QTest::addColumn<bool>("shown");
        QTest::newRow("failed") << true << GitHubAccountStatus::error << true << true;
        QTest::newRow("token refused") << true << GitHubAccountStatus::tokenInvalid << true << true;
        // The problem is shown only for an account with sync on that still holds a lastProblem. A
        // connected status with a kept problem is still shown.
        QTest::newRow("sync off") << false << GitHubAccountStatus::error << true << false;
        // A sync that succeeds clears the problem.
        QTest::newRow("connected again") << true << GitHubAccountStatus::connected << false << false;
        // A keyring that could not be read leaves the token's status alone, and says so.
        QTest::newRow("connected, keyring locked") << true << GitHubAccountStatus::connected << true << true;
    }
    void syncProblemNamesOnlyAccountsThatSyncAndFailed()
    {
        QFETCH(bool, syncEnabled);
        QFETCH(GitHubAccountStatus, status);
        QFETCH(bool, problemKept);
        QFETCH(bool, shown);
        GitHubAccount a = failedAccount(QStringLiteral("why"));
        a.syncEnabled = syncEnabled;
        a.status = status;
        if (!problemKept)
            a.lastProblem.reset();
        // syncProblemText takes the accounts and returns text only when one of them should be
        // named.
        QCOMPARE(FooterBar::syncProblemText({a}).has_value(), shown);
    }
};

// Registers this class with the test registry. The moc include supplies the meta-object code for
// the Q_OBJECT class declared in this .cpp.
TARNWICK_TEST(FiguresScreensTest)
#include "FiguresScreensTest.moc"
