/*
 * Opens the Week, Calendar, Activity, Git Alignment and Needs Attention screens on one
 * ClockedFixture environment whose store is filled by hand, and checks that each screen agrees
 * with the others, with the agent service's JSON answers and with the Markdown and CSV reports.
 * Every check is a data-driven Qt Test slot: the `_data` function adds the rows, and the slot
 * fetches one row and builds a new fixture for it. Screens load through the event loop, so each
 * read first waits with qWaitFor for the model to load or for the expected words to appear. The
 * helpers in the anonymous namespace read what is visible, running pending events first.
 */
#include "Agent/AgentService.h"
#include "GitFixture.h"
#include "RepoScreensFixture.h"
#include "Report/Aggregator.h"
#include "Report/MarkdownReport.h"
#include "Report/ReportExport.h"
#include "ScopedTimeZone.h"
#include "ScopedWeekRule.h"
#include "TestRegistry.h"
#include "Theme/Pills.h"
#include "UI/Activity/ActivitySyncView.h"
#include "UI/Calendar/CalendarScreen.h"
#include "UI/Components/FigureNotes.h"
#include "UI/GitAlignment/GitAlignmentView.h"
#include "UI/NeedsAttention/NeedsAttentionView.h"
#include "UI/Weekly/WeeklyScreen.h"
#include "UiHarness.h"
#include "Util/DateHelpers.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace RepoScreensFixture;

namespace {

// Returns the text of each GlassPill that would be visible if root were shown. Pills on a hidden
// page or in a collapsed part are left out.
QStringList visiblePills(QWidget* root)
{
    // Pending events run first, so pills that a queued update has just built or rebuilt are
    // counted and deleted ones are not.
    QCoreApplication::processEvents();
    QStringList out;
    for (GlassPill* p : root->findChildren<GlassPill*>())
        if (p->isVisibleTo(root))
            out << p->text();
    return out;
}

// Same walk as visiblePills, but over widgets with a given objectName, and it returns their
// accessible names. Tests use it to read the section counts and attention groups by what they say
// aloud.
QStringList visibleNames(QWidget* root, const QString& objectName)
{
    QCoreApplication::processEvents();
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>(objectName))
        if (w->isVisibleTo(root))
            out << w->accessibleName();
    return out;
}

// Calls one agent tool by name with an empty JSON object as its arguments and parses the reply. A
// refused call returns a null json, and unparsable text returns the discarded value because
// exceptions are off. Neither is an object, so callers catch both with is_object().
nlohmann::json agentResult(AppEnvironment& env, const char* tool)
{
    const AgentResult result = env.agentService()->handle(QString::fromLatin1(tool), "{}");
    if (!result.ok)
        return {};
    return nlohmann::json::parse(result.json.toStdString(), nullptr, false);
}

// Builds a ten-minute session that ends at endedAt. For example, an end of 17:00 gives a session
// from 16:50 to 17:00 with 600 estimated seconds.
WorkSession sessionEndedAt(const QString& repoID, const QDateTime& endedAt)
{
    WorkSession s;
    s.repoID = repoID;
    s.startedAt = endedAt.addSecs(-600);
    s.endedAt = endedAt;
    s.estimatedSeconds = 600;
    return s;
}

} // namespace

// Figures and words that more than one screen (or a screen and a report or the agent) shows of the
// same repositories say the same thing.
class FiguresAcrossScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One week, one key: the Week screen, the weekly report and the agent name the week alike on
    // each of its days, under the user's rule. glibc's C locale starts weeks on Sunday with four
    // days in the first week: Monday 14 to Sunday 20 December 2026 is then 2026-W50 (its Monday's
    // week), where ISO's rule says W51.
    void weekKeyIsOneOnScreenReportAndAgent_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("firstWeekday");
        QTest::addColumn<int>("minimalDays");
        QTest::addColumn<QString>("key");
        QTest::newRow("C locale, Wednesday") << QDate(2026, 12, 16) << int(Qt::Sunday) << 4 << "2026-W50";
        QTest::newRow("C locale, its Monday") << QDate(2026, 12, 14) << int(Qt::Sunday) << 4 << "2026-W50";
        QTest::newRow("C locale, its Sunday") << QDate(2026, 12, 20) << int(Qt::Sunday) << 4 << "2026-W50";
        QTest::newRow("ISO, Wednesday") << QDate(2026, 12, 16) << int(Qt::Monday) << 4 << "2026-W51";
        // 1 January 2027 is a Friday, so the Monday-started week from 28 December to 3 January has
        // only three days in 2027. With a four-day minimum it belongs to 2026, which starts on a
        // Thursday and so has a week 53.
        QTest::newRow("ISO, across the new year") << QDate(2027, 1, 1) << int(Qt::Monday) << 4 << "2026-W53";
        // The week holding Sunday 4 January begins on Monday 29 December. That Monday lies in the
        // Sunday-started week of 28 December to 3 January, which holds 1 January, so a one-day
        // minimum makes it 2026-W01.
        QTest::newRow("US, Sunday of the first week") << QDate(2026, 1, 4) << int(Qt::Sunday) << 1 << "2026-W01";
    }
    void weekKeyIsOneOnScreenReportAndAgent()
    {
        QFETCH(QDate, day);
        QFETCH(int, firstWeekday);
        QFETCH(int, minimalDays);
        QFETCH(QString, key);
        // Local time is UTC and the clock is noon of the row's day, so now's date is the row's day
        // and nothing can slip across midnight.
        const ScopedTimeZone zone("UTC");
        const ScopedWeekRule rule(WeekRule{Qt::DayOfWeek(firstWeekday), minimalDays});
        ClockedFixture fx(QDateTime(day, QTime(12, 0), Qt::UTC));
        fx.configure({codeRepo(QStringLiteral("alpha"))});

        WeeklyScreen screen(fx.env());
        screen.resize(900, 900);
        screen.show();
        // Both conditions are needed: a summary can already exist while a reload is still running,
        // and then weekLabel could be the old week's.
        QVERIFY2(QTest::qWaitFor([&] { return screen.model().summary() && !screen.model().isLoading(); }, 10000),
                 "the week never loaded");
        const nlohmann::json summary = agentResult(fx.env(), "get_weekly_summary");
        const nlohmann::json report = agentResult(fx.env(), "generate_weekly_report");
        QVERIFY2(summary.is_object() && report.is_object(), "the agent refused a weekly read");
        // value() with a default gives an empty string when "markdown" is missing, so the heading
        // comparison below fails instead of throwing.
        const QString reportText = QString::fromStdString(report.value("markdown", ""));
        // The four readings are compared as one list, so a failure prints every source side by
        // side. The report's first line is its heading: "# Weekly Report — " followed by the key.
        QCOMPARE(QStringList({screen.model().weekLabel(), screen.model().summary()->weekKey,
                              QString::fromStdString(summary.value("weekKey", "")),
                              reportText.section(QLatin1Char('\n'), 0, 0)}),
                 QStringList({key, key, key, QStringLiteral("# Weekly Report — ") + key}));
        // The date helper, asked directly for the week of now, must give the same key, so all four
        // sources share its rule.
        QCOMPARE(DateHelpers::weekKeyOfWeek(fx.now), key);
    }

    // "Synced" only of a branch pushed to its upstream, on every screen that shows a status chip:
    // Calendar's list of the day and Activity's rows say "No upstream" of a never-pushed branch and
    // leave "Synced" out beside "No Remote". The stored statuses keep synced.
    void chipsSaySyncedOnlyOfPushedWork_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("upstream");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("notShown");
        // Each row names the chip that must show and the chips that must be absent beside it.
        QTest::newRow("remote and upstream") << true << true << "Synced" << QStringList{"No upstream", "No Remote"};
        QTest::newRow("remote, never pushed") << true << false << "No upstream" << QStringList{"Synced"};
        QTest::newRow("no remote") << false << false << "No Remote" << QStringList{"Synced", "No upstream"};
    }
    void chipsSaySyncedOnlyOfPushedWork()
    {
        QFETCH(bool, remote);
        QFETCH(bool, upstream);
        QFETCH(QString, shown);
        QFETCH(QStringList, notShown);
        const ScopedTimeZone zone("UTC");
        ClockedFixture fx;
        const RepoConfig r = codeRepo(QStringLiteral("unpushed"));
        fx.configure({r});
        // The snapshot is changed per row: a remote URL only when `remote` is set, and an upstream
        // as the row says. A commit ten minutes ago with commitsToday 1 makes it today's work.
        RepoSnapshot s = RepoScreensFixture::snapshot(r, fx.now);
        if (remote)
            s.remoteURL = QStringLiteral("git@example.org:me/unpushed.git");
        s.hasUpstream = upstream;
        s.lastCommitAt = fx.now.addSecs(-600);
        s.commitsToday = 1;
        fx.store().upsertSnapshot(s);
        fx.store().upsertCommits({commit(r.id, 1, fx.now.addSecs(-600))});
        // Every row requires synced among the computed statuses, even with no remote or no
        // upstream. This is what the screens must soften when they show it.
        const RepoStatusList statuses = Aggregator::statuses(s, true, 3, s.lastCommitAt, fx.now);
        QVERIFY(std::find(statuses.begin(), statuses.end(), RepoStatus::synced) != statuses.end());
        DayActivity day;
        day.repoID = r.id;
        day.dateKey = DateHelpers::dateKey(fx.now);
        day.commitCount = 1;
        // The computed statuses are stored on today's DayActivity as raw strings, so Calendar's
        // list of the day has stored chips to draw.
        for (RepoStatus status : statuses)
            day.statuses << rawValue(status);
        fx.store().upsertDayActivity(day);

        CalendarScreen calendar(fx.env());
        calendar.resize(1000, 1400);
        calendar.show();
        ActivitySyncView activity(fx.env());
        activity.resize(1000, 900);
        activity.show();
        // The same checks run on both screens. The failure message gives the screen's objectName
        // and every visible pill text.
        for (QWidget* screen : {static_cast<QWidget*>(&calendar), static_cast<QWidget*>(&activity)}) {
            QVERIFY2(QTest::qWaitFor([&] { return visiblePills(screen).contains(shown); }, 10000),
                     qPrintable(screen->objectName() + QLatin1Char(' ') + visiblePills(screen).join(QLatin1Char('|'))));
            // The absent words are checked only after `shown` has appeared, so a screen that has
            // not loaded yet cannot pass this by showing nothing.
            for (const QString& word : notShown)
                QVERIFY2(!visiblePills(screen).contains(word),
                         qPrintable(screen->objectName() + QStringLiteral(" shows ") + word));
        }
        // The chip's words have one source.
        QCOMPARE(StatusPill::chipText(RepoStatus::synced, remote && !upstream),
                 remote && !upstream ? QStringLiteral("No upstream") : QStringLiteral("Synced"));
        // The stored record still holds "synced", so the change is only in what is shown.
        QVERIFY(fx.store().dayActivities(day.dateKey, day.dateKey).front().statuses.contains(QStringLiteral("synced")));
    }

    // After a sync with no connected account every stored state says "local only". Git Alignment
    // then shows git's view: its "Local only" counter and its Local Only list count the same
    // repositories (those without a remote), and no chip says GitHub lacks a repository no account
    // was asked about; Activity shows no such chip either. With a connected account the stored
    // states stand.
    void alignmentWithoutAnAccountIsGits_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("localOnlyListed");
        // The counter "Local only" is 1 in both rows. The Local Only list holds 1 repository
        // without an account but all 3 stored local-only states with one.
        QTest::newRow("no account") << false << 1;
        QTest::newRow("connected account") << true << 3;
    }
    void alignmentWithoutAnAccountIsGits()
    {
        QFETCH(bool, connected);
        QFETCH(int, localOnlyListed);
        ClockedFixture fx;
        const RepoConfig onGitHub = codeRepo(QStringLiteral("api"));
        const RepoConfig ahead = codeRepo(QStringLiteral("web"));
        const RepoConfig local = codeRepo(QStringLiteral("notes"));
        std::vector<GitHubAccount> accounts;
        if (connected) {
            GitHubAccount a;
            a.id = QStringLiteral("A1");
            a.displayName = QStringLiteral("Work");
            a.status = GitHubAccountStatus::connected;
            accounts.push_back(a);
        }
        // The fixture is configured with either no account or one connected account, A1 named
        // Work.
        fx.configure({onGitHub, ahead, local}, accounts);
        RepoSnapshot a = RepoScreensFixture::snapshot(onGitHub, fx.now);
        a.remoteURL = QStringLiteral("git@github.com:me/api.git");
        a.hasUpstream = true;
        RepoSnapshot b = RepoScreensFixture::snapshot(ahead, fx.now);
        b.remoteURL = QStringLiteral("https://github.com/me/web.git");
        b.hasUpstream = true;
        b.ahead = 2;
        // api has a GitHub remote and an upstream, web is two commits ahead of its upstream, and
        // notes keeps the fixture's default snapshot, the one counted here as having no remote.
        for (const RepoSnapshot& s : {a, b, RepoScreensFixture::snapshot(local, fx.now)})
            fx.store().upsertSnapshot(s);
        // All three repositories are given the stored state localOnly at now.
        std::vector<SyncState> states;
        for (const RepoConfig& r : {onGitHub, ahead, local}) {
            SyncState state;
            state.id = r.id;
            state.repoID = r.id;
            state.status = SyncStateStatus::localOnly;
            state.calculatedAt = fx.now;
            states.push_back(state);
        }
        fx.store().replaceSyncStates(states);

        GitAlignmentView alignment(fx.env());
        alignment.resize(1000, 1200);
        alignment.show();
        QVERIFY2(QTest::qWaitFor([&] { return alignment.model().didLoad(); }, 10000), "Git Alignment never loaded");
        // The counter counts only repositories without a remote, whichever row runs.
        QVERIFY(UiHarness::shownStartingWith(&alignment, QStringLiteral("Local only: 1")));
        QVERIFY2(UiHarness::shownStartingWith(&alignment, QStringLiteral("Local Only: %1").arg(localOnlyListed)),
                 qPrintable(visibleNames(&alignment, QStringLiteral("sectionCount")).join(QLatin1Char('|'))));
        // The tooltip text that says GitHub lacks a repository, in its connected-account wording.
        const QString claim = FigureNotes::notOnGitHub(true);
        QStringList tips;
        for (GlassPill* p : alignment.findChildren<GlassPill*>())
            if (p->isVisibleTo(&alignment))
                tips << p->toolTip();
        // The "not on GitHub" tooltip appears only when an account was asked.
        QCOMPARE(tips.contains(claim), connected);
        if (!connected)
            QVERIFY(UiHarness::shownStartingWith(&alignment, QStringLiteral("Needs Push: 1")));

        ActivitySyncView activity(fx.env());
        activity.resize(1000, 900);
        activity.show();
        QVERIFY2(QTest::qWaitFor([&] { return activity.model().didLoad(); }, 10000), "Activity never loaded");
        // Activity shows a Local Only pill for each stored state only when an account exists: 3 or
        // none.
        QCOMPARE(visiblePills(&activity).count(QStringLiteral("Local Only")), connected ? 3 : 0);
    }

    // Week's "Needs attention" card and the Needs Attention screen judge by one rule: what the
    // screen lists, the card names, group by group; with nothing to list both say so.
    void weekNeedsAttentionIsTheScreens_data()
    {
        QTest::addColumn<qint64>("ahead");
        QTest::addColumn<qint64>("modified");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("nothing waits") << qint64(0) << qint64(0) << QStringList{};
        // Each row's expected card line is "<group title> (<count>): <repository names>".
        QTest::newRow("to push") << qint64(2) << qint64(0) << QStringList{"Needs Push (1): web"};
        QTest::newRow("to push and to commit")
            << qint64(1) << qint64(3) << QStringList{"Needs Push (1): web", "Needs Commit (1): web"};
    }
    void weekNeedsAttentionIsTheScreens()
    {
        QFETCH(qint64, ahead);
        QFETCH(qint64, modified);
        QFETCH(QStringList, groups);
        ClockedFixture fx;
        const RepoConfig r = codeRepo(QStringLiteral("web"));
        fx.configure({r});
        RepoSnapshot s = RepoScreensFixture::snapshot(r, fx.now);
        s.remoteURL = QStringLiteral("git@example.org:me/web.git");
        s.hasUpstream = true;
        s.ahead = ahead;
        s.files.modified = modified;
        // A commit an hour ago keeps the repository from being judged stale. Only `ahead` and
        // `modified` change between rows.
        s.lastCommitAt = fx.now.addSecs(-3600);
        fx.store().upsertSnapshot(s);

        NeedsAttentionView attention(fx.env());
        // The screen is shown so that its model loads. Its groups are then read from the model,
        // not from its widgets.
        attention.show();
        QVERIFY2(QTest::qWaitFor([&] { return attention.model().didLoad(); }, 10000), "Needs Attention never loaded");
        WeeklyScreen week(fx.env());
        week.resize(900, 1200);
        week.show();
        // The card draws from the week's own attention model, so the wait covers it as well as the
        // summary.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return week.model().summary() && !week.model().isLoading() &&
                                week.model().attention().didLoad();
                     },
                     10000),
                 "the week never loaded");
        QCoreApplication::processEvents();
        QCOMPARE(visibleNames(&week, QStringLiteral("attentionGroup")), groups);
        QStringList listed;
        // Only non-empty groups count, because the card names only groups that have items.
        for (const NeedsAttentionViewModel::TitledGroup& g : attention.model().titledGroups())
            if (!g.items.empty())
                listed << g.title;
        QCOMPARE(listed.size(), groups.size());
        for (qsizetype i = 0; i < listed.size(); ++i)
            QVERIFY(groups[i].startsWith(listed[i] + QStringLiteral(" (")));
        // shownStartingWith returns a widget pointer. Non-null means the empty-state sentence is
        // shown.
        const bool saysNothing =
            UiHarness::shownStartingWith(&week, QStringLiteral("Nothing needs attention this week.")) != nullptr;
        QCOMPARE(saysNothing, groups.isEmpty());
        QCOMPARE(attention.model().isAllClear(), groups.isEmpty());
    }

    // Activity says it orders by real work (last commit or session): a repository whose files
    // changed minutes ago (a conflict, a checkout) but last committed hours ago is ordered and
    // dated by that commit, and a work session counts as work.
    void activityOrdersByRealWork_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("conflictedLabel");
        // The clock is 18:00. fresh's work ended at 17:00 (its session) and conflicted's at 13:00
        // (its commit), so fresh comes first. If conflicted's file change at 17:56 counted,
        // conflicted would lead.
        QTest::newRow("files changed, committed hours ago") << QStringList{"fresh", "conflicted"} << "5 hours ago";
    }
    void activityOrdersByRealWork()
    {
        QFETCH(QStringList, order);
        QFETCH(QString, conflictedLabel);
        const ScopedTimeZone zone("UTC");
        ClockedFixture fx(QDateTime(QDate(2026, 12, 16), QTime(18, 0), Qt::UTC));
        const RepoConfig conflicted = codeRepo(QStringLiteral("conflicted"));
        const RepoConfig fresh = codeRepo(QStringLiteral("fresh"));
        const RepoConfig idle = codeRepo(QStringLiteral("idle"));
        fx.configure({conflicted, fresh, idle});
        RepoSnapshot c = RepoScreensFixture::snapshot(conflicted, fx.now);
        c.lastCommitAt = fx.now.addSecs(-5 * 3600);
        // The working tree changed four minutes ago, and two staged files stand for a stopped
        // merge or a checkout. Neither may count as work.
        c.lastWorkingTreeChangeAt = fx.now.addSecs(-4 * 60);
        c.files.staged = 2;
        RepoSnapshot f = RepoScreensFixture::snapshot(fresh, fx.now);
        f.lastCommitAt = fx.now.addSecs(-6 * 3600);
        RepoSnapshot i = RepoScreensFixture::snapshot(idle, fx.now);
        i.lastCommitAt = fx.now.addDays(-3);
        for (const RepoSnapshot& s : {c, f, i})
            fx.store().upsertSnapshot(s);
        // Worked on an hour ago, without a commit since.
        fx.store().upsertSessions({sessionEndedAt(fresh.id, fx.now.addSecs(-3600))});

        ActivitySyncView view(fx.env());
        view.resize(1000, 900);
        view.show();
        QVERIFY2(QTest::qWaitFor([&] { return view.model().didLoad(); }, 10000), "Activity never loaded");
        QStringList shown;
        for (const ActivityRow& row : view.model().rows())
            shown << row.name;
        // idle, whose last commit was three days ago, comes last in every ordering.
        QCOMPARE(shown, order + QStringList{"idle"});
        QStringList labels;
        // The labels are collected again on each try until exactly one per row is visible, because
        // rows can be built after the model loads.
        QVERIFY(QTest::qWaitFor(
            [&] {
                labels.clear();
                QCoreApplication::processEvents();
                for (QLabel* l : view.findChildren<QLabel*>(QStringLiteral("lastActivity")))
                    if (l->isVisibleTo(&view))
                        labels << l->text();
                return labels.size() == 3;
            },
            10000));
        // conflicted is dated by its commit five hours ago, never by its file change four minutes
        // ago.
        QVERIFY2(labels.contains(conflictedLabel), qPrintable(labels.join(QLatin1Char('|'))));
        QVERIFY(!labels.contains(QStringLiteral("4 minutes ago")));
    }

    // The reports name a repository stopped in a rebase or a merge as the screens do, and say that
    // git's staged count holds the conflicted files. The CSV's branch column holds the branch
    // alone (the rebased one while HEAD is detached): its columns have no place for git's state.
    void reportsNameARebaseAndAMergeAsTheScreens_data()
    {
        QTest::addColumn<bool>("rebase");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("csvBranch");
        // During a rebase, HEAD is detached and the scanned branch is empty. The reports must
        // still name the rebased branch, feature.
        QTest::newRow("rebase") << true << ""
                                << "feature · rebase in progress"
                                << "feature";
        QTest::newRow("merge") << false << "main"
                               << "main · merge in progress"
                               << "main";
    }
    void reportsNameARebaseAndAMergeAsTheScreens()
    {
        QFETCH(bool, rebase);
        QFETCH(QString, branch);
        QFETCH(QString, state);
        QFETCH(QString, csvBranch);
        // A real repository: main and feature each change a.txt differently, so both a rebase of
        // feature onto main and a merge of feature into main stop on a conflict. tryGit returns
        // git's exit code, which is non-zero when git stops.
        GitFixture git;
        const GitRepo repo = git.init(QStringLiteral("stopped"));
        repo.commitFile(QStringLiteral("a.txt"), "base\n", QStringLiteral("base"));
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
        repo.commitFile(QStringLiteral("a.txt"), "feature\n", QStringLiteral("feature"));
        repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        repo.commitFile(QStringLiteral("a.txt"), "main\n", QStringLiteral("main"));
        if (rebase) {
            repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("feature")});
            QVERIFY(repo.tryGit({QStringLiteral("rebase"), QStringLiteral("main")}) != 0);
        } else {
            QVERIFY(repo.tryGit({QStringLiteral("merge"), QStringLiteral("feature")}) != 0);
        }

        // The configuration points at the stopped repository on disk. The report line carries only
        // a branch and counts, so the state named in the heading must come from that folder.
        RepoConfig config = codeRepo(QStringLiteral("stopped"));
        config.id = repo.path();
        config.localPath = repo.path();
        RepoTodayLine line;
        line.repoID = config.id;
        line.name = QStringLiteral("stopped");
        line.branch = branch; // a rebase's detached HEAD scans as no branch
        // One staged file stands for the conflicted a.txt, which the report must say is counted
        // there.
        line.files.staged = 1;
        DailyReport report;
        report.dateKey = QStringLiteral("2026-12-16");
        report.summary.dateKey = report.dateKey;
        report.summary.stagedFiles = 1;
        report.summary.lines = {line};

        const QString markdown = MarkdownReport::daily(report, {config}, {});
        QVERIFY2(markdown.contains(QStringLiteral("### stopped (`") + state + QStringLiteral("`)")),
                 qPrintable(markdown));
        // A detached HEAD is never printed as the word "detached" in backticks.
        QVERIFY(!markdown.contains(QStringLiteral("`detached`")));
        QVERIFY(markdown.contains(QStringLiteral("1 staged (conflicted files included)")));

        // The CSV is written into a temporary folder. saveDailyCSV returns the file's path, which
        // is opened and read whole.
        QTemporaryDir dir;
        QFile csv(ReportExport::saveDailyCSV(report.summary, dir.path(), {config}));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QString table = QString::fromUtf8(csv.readAll());
        // A row starts with the repository name, then the branch alone, then a comma. State words
        // like "rebase in progress" must not appear anywhere in it.
        QVERIFY2(table.contains(QStringLiteral("\nstopped,") + csvBranch + QLatin1Char(',')), qPrintable(table));
        QVERIFY(!table.contains(state));
    }
};

// Registers the class with the project's test registry. The moc include follows because the
// Q_OBJECT class is declared in this .cpp.
TARNWICK_TEST(FiguresAcrossScreensTest)
#include "FiguresAcrossScreensTest.moc"
