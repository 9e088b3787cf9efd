/*
 * Qt Test cases that drive the repository screens (activity rows and screen, needs-attention
 * groups, the branches screen and its picker, the project detail page) against a ClockedFixture's
 * store and configuration. Each test fills the store or config, builds a view, waits with qWaitFor
 * for the view's model to finish its asynchronous load, then finds widgets by accessible name or
 * label text through helpers that first run pending events. StartingDesktop records desktop
 * actions as strings, so a click can be checked by reading the last entry.
 * InstalledStartingDesktop makes it the current desktop only for the lifetime of one test.
 */
#include "RepoScreensFixture.h"
#include "TestRegistry.h"
#include "Theme/Glyphs.h"
#include "UI/Activity/ActivityRowView.h"
#include "UI/Activity/ActivitySyncView.h"
#include "UI/Branches/BranchesView.h"
#include "UI/Components/CommandChip.h"
#include "UI/Components/CommitTimeline.h"
#include "UI/Components/DesktopServices.h"
#include "UI/Components/ElidedComboBox.h"
#include "UI/NeedsAttention/NeedsAttentionView.h"
#include "UI/ProjectDetail/ProjectDetailView.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace RepoScreensFixture;

namespace {

// A clean scan on main whose last commit was two days before.
RepoSnapshot scanned(const RepoConfig& config, const QDateTime& at)
{
    RepoSnapshot s = RepoScreensFixture::snapshot(config, at);
    s.lastCommitAt = at.addDays(-2);
    return s;
}

// Builds count commits, oldest first, spaced 60 seconds apart so that index count-1 lands exactly
// at newest; with count 3 the times are newest-120s, newest-60s and newest.
std::vector<CommitRecord> commits(const QString& repoID, int count, const QDateTime& newest)
{
    std::vector<CommitRecord> out;
    for (int i = 0; i < count; ++i)
        out.push_back(commit(repoID, i, newest.addSecs(-60 * (count - 1 - i))));
    return out;
}

// The desktop as the tests see it: what would have been started or copied.
struct StartingDesktop : DesktopServices {
    // Every recorded action in call order; the tests read only last().
    QStringList done;
    void copyText(const QString& text) override { done << QStringLiteral("copy ") + text; }
    void revealFolder(const QString& path) override { done << QStringLiteral("reveal ") + path; }
    // The argument list is ignored, so only the path appears in the record.
    void openTerminal(const QString& path, const QStringList&) override { done << QStringLiteral("terminal ") + path; }
    bool startProgram(const QString& program, const QStringList& args) override
    {
        done << program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
        // Reports every program as started, so no failure path is taken in the views.
        return true;
    }
};

// Installs the recorder on construction and resets the current desktop to nullptr on destruction,
// so no later test reaches the destroyed member.
struct InstalledStartingDesktop {
    StartingDesktop desktop;
    InstalledStartingDesktop() { DesktopServices::setCurrent(&desktop); }
    ~InstalledStartingDesktop() { DesktopServices::setCurrent(nullptr); }
};

// Widgets put in place show on the next turn of the event loop; those replaced are hidden at once.
template <class W> W* settledNamed(QWidget* root, const QString& accessibleName)
{
    // Without this, a widget put in place during the last turn would still be hidden and would be
    // skipped; the first visible match wins and nullptr means none.
    QCoreApplication::processEvents();
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == accessibleName && w->isVisibleTo(root))
            return w;
    return nullptr;
}

// Same search by exact text, for labels that carry no accessible name.
QLabel* labelWithText(QWidget* root, const QString& text)
{
    QCoreApplication::processEvents();
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(root))
            return l;
    return nullptr;
}

} // namespace

class RepositoryScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Expanding a row starts exactly one commit load, keeps only the newest commitLimit commits,
    // and reuses them when the row is collapsed and opened again.
    void activityRowLoadsItsCommitsOnce()
    {
        ClockedFixture fx;
        const RepoConfig r = codeRepo(QStringLiteral("alpha"));
        fx.store().upsertCommits(commits(r.id, 15, fx.now));
        ActivityRow row;
        row.repoID = r.id;
        row.name = r.name;
        row.localPath = r.localPath;
        row.hasRemote = true;
        ActivityRowView view(fx.env(), row, std::nullopt);
        view.resize(700, 400);
        view.show();
        // The detail area is not built until the row is first expanded.
        QVERIFY(!view.findChild<QWidget*>(QStringLiteral("detail")));
        QCOMPARE(view.commitLoads(), 0);

        QTest::mouseClick(view.headerButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return view.isExpanded(); }));
        // The load is counted as soon as the row opens, before its answer arrives.
        QCOMPARE(view.commitLoads(), 1);
        QVERIFY(QTest::qWaitFor([&] { return view.loadedDetail(); }, 10000));
        // Fifteen commits are stored, so the list is capped at commitLimit; the newest (index 14)
        // comes first.
        QCOMPARE(view.commits().size(), std::size_t(ActivityRowView::commitLimit));
        QCOMPARE(view.commits().front().message, QStringLiteral("Commit 14"));
        QVERIFY(view.findChild<CommitTimeline*>());
        // The loading placeholder is gone once the commits are in.
        QVERIFY(!view.findChild<QWidget*>(QStringLiteral("commitsLoading")));

        // Closed and opened again: the commits are already there.
        QTest::mouseClick(view.headerButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !view.isExpanded(); }));
        QTest::mouseClick(view.headerButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return view.isExpanded(); }));
        // Still one load: reopening does not ask the store again.
        QCOMPARE(view.commitLoads(), 1);
        QVERIFY(view.findChild<CommitTimeline*>());
    }

    // A row and a screen are destroyed with their loads still pending; waiting for a later ranking
    // answer lets the event loop run while the earlier answers would come in, and the test passes
    // only if those answers reach no deleted object.
    void activityRowAnswerAfterTheRowIsGoneIsDropped()
    {
        ClockedFixture fx;
        const RepoConfig r = codeRepo(QStringLiteral("alpha"));
        fx.store().upsertCommits(commits(r.id, 3, fx.now));
        ActivityRow row;
        row.repoID = r.id;
        row.name = r.name;
        auto* view = new ActivityRowView(fx.env(), row, std::nullopt);
        // Expanding without showing the row already starts the load, as the placeholder proves.
        view->setExpanded(true);
        QVERIFY(view->findChild<QWidget*>(QStringLiteral("commitsLoading")));
        delete view;
        // The screen goes the same way, its load under way.
        delete new ActivitySyncView(fx.env());
        bool ranked = false;
        fx.env().activityRanking([&ranked](std::vector<ActivityRow>) { ranked = true; });
        QVERIFY(QTest::qWaitFor([&] { return ranked; }, 10000));
    }

    // A row built by hand, with no commits stored, checks the file count, the dash for a missing
    // value, and the publish commands for a repository without a remote.
    void activityRowCountsAndPublishCommands()
    {
        ClockedFixture fx;
        ActivityRow row;
        row.repoID = QStringLiteral("/code/my app");
        row.name = QStringLiteral("app");
        row.localPath = row.repoID;
        row.files.untracked = 2;
        row.files.renamed = 1;
        row.statuses = {RepoStatus::needsCommit, RepoStatus::noRemote};
        row.syncStatus = SyncStateStatus::localOnly;
        ActivityRowView view(fx.env(), row, std::nullopt);
        // Two untracked files plus one renamed file give "3 files".
        QVERIFY(settledNamed<QWidget>(&view, QStringLiteral("3 files")));
        QVERIFY(!view.findChild<QWidget*>(QStringLiteral("metric-today")));
        QVERIFY(!view.findChild<QWidget*>(QStringLiteral("todayPill")));
        QVERIFY(labelWithText(&view, QStringLiteral("—")));
        // No command chips exist until publishing is switched on.
        QVERIFY(view.findChildren<CommandChip*>().isEmpty());
        view.setShowPublish(true);
        QStringList shown;
        for (CommandChip* chip : view.findChildren<CommandChip*>())
            if (chip->isVisibleTo(&view))
                shown << chip->text();
        QCOMPARE(shown.size(), 3);
        // The path contains a space, so it is single-quoted; the owner is a placeholder and the
        // repository name comes from row.name.
        QVERIFY(shown[0].startsWith(
            QStringLiteral("gh repo create <your-github-user>/app --private --source='/code/my app'")));
        // The second chip is not checked here.
        QCOMPARE(shown[2], QStringLiteral("git -C '/code/my app' push -u origin main"));
    }

    void activityScreenShowsBannerSectionsAndKeepsOpenRows()
    {
        ClockedFixture fx;
        const RepoConfig today = codeRepo(QStringLiteral("today"));
        const RepoConfig older = codeRepo(QStringLiteral("older"));
        fx.configure({today, older});
        RepoSnapshot t = scanned(today, fx.now);
        t.lastWorkingTreeChangeAt = fx.now.addSecs(-600);
        t.lastCommitAt = fx.now.addSecs(-900);
        t.remoteURL = QStringLiteral("git@example.org:me/today.git");
        fx.store().upsertSnapshot(t);
        fx.store().upsertSnapshot(scanned(older, fx.now));

        ActivitySyncView screen(fx.env());
        screen.resize(900, 700);
        screen.show();
        // The loading placeholder is present right after construction, before the model answers.
        QVERIFY(screen.findChild<QWidget*>(QStringLiteral("loading")));
        QVERIFY(QTest::qWaitFor([&] { return screen.model().didLoad(); }, 10000));
        // No account is configured, so the banner offers to connect; only "older" lacks a remote
        // URL, which gives "1 repository looks local only".
        QVERIFY(settledNamed<QLabel>(&screen, QStringLiteral("GitHub not connected")));
        QVERIFY(settledNamed<QPushButton>(&screen, QStringLiteral("Connect GitHub (gh)")));
        QVERIFY(
            settledNamed<QLabel>(&screen, QStringLiteral("Connect your account to see what is actually pushed to the "
                                                         "server. 1 repository looks local only.")));
        // The accessible name carries the section and its count, while the label text shows the
        // number alone; only "today" changed its working tree ten minutes ago.
        QCOMPARE(settledNamed<QLabel>(&screen, QStringLiteral("Worked today: 1"))->text(), QStringLiteral("1"));
        QCOMPARE(settledNamed<QLabel>(&screen, QStringLiteral("Recent activity: 1"))->text(), QStringLiteral("1"));

        ActivityRowView* row = screen.rowView(today.id);
        QVERIFY(row);
        row->setExpanded(true);
        bool reloaded = false;
        screen.model().load(fx.env(), [&reloaded] { reloaded = true; });
        QVERIFY(QTest::qWaitFor([&] { return reloaded; }, 10000));
        // A reload keeps the same row object for a repository that is still listed, and its
        // expanded state survives.
        QCOMPARE(screen.rowView(today.id), row);
        QVERIFY(row->isExpanded());

        // Any account at all counts as the connection; its login names the owner.
        GitHubAccount account;
        account.displayName = QStringLiteral("Work");
        // Even an account whose token is invalid gives the connected banner with "Sync now".
        account.status = GitHubAccountStatus::tokenInvalid;
        // "today" is dropped from the config, so its row goes and the today count falls to 0 with
        // its empty message.
        fx.configure({older}, {account});
        reloaded = false;
        screen.model().load(fx.env(), [&reloaded] { reloaded = true; });
        QVERIFY(QTest::qWaitFor([&] { return reloaded; }, 10000));
        QVERIFY(settledNamed<QLabel>(&screen, QStringLiteral("GitHub: Work")));
        QVERIFY(settledNamed<QPushButton>(&screen, QStringLiteral("Sync now")));
        QVERIFY(settledNamed<QLabel>(&screen, QStringLiteral("Nothing worked on today yet.")));
        QCOMPARE(settledNamed<QLabel>(&screen, QStringLiteral("Worked today: 0"))->text(), QStringLiteral("0"));
        QVERIFY(!screen.rowView(today.id));
    }

    void activityScreenWithoutRepositories()
    {
        ClockedFixture fx;
        ActivitySyncView screen(fx.env());
        QVERIFY(QTest::qWaitFor([&] { return screen.model().didLoad(); }, 10000));
        // With nothing configured, only the empty message shows and no metric labels.
        QVERIFY(settledNamed<QWidget>(&screen, QStringLiteral("No repositories tracked yet.")));
        QVERIFY(!settledNamed<QLabel>(&screen, QStringLiteral("Worked today")));
    }

    void needsAttentionScreenGroupsAndAllClear()
    {
        ClockedFixture fx;
        NeedsAttentionView empty(fx.env());
        // Never "All clear" before the answer is in (it may already be, on a quick store queue).
        // Looked for without running the event loop, which could deliver the answer meanwhile.
        if (!empty.model().didLoad())
            for (QWidget* w : empty.findChildren<QWidget*>())
                QVERIFY(w->accessibleName() != Glyphs::withFallbacks(QStringLiteral("All clear ✨")));
        QVERIFY(QTest::qWaitFor([&] { return empty.model().didLoad(); }, 10000));
        // An empty store ends in the all-clear state once the model has loaded.
        QVERIFY(settledNamed<QWidget>(&empty, Glyphs::withFallbacks(QStringLiteral("All clear ✨"))));

        std::vector<RepoConfig> repos;
        for (const char* name : {"a", "b", "c"}) {
            repos.push_back(codeRepo(QString::fromLatin1(name)));
            RepoSnapshot s = scanned(repos.back(), fx.now);
            s.files.modified = 1;
            // Each of a, b and c has one modified file, so all three land in Needs Commit; only
            // "a" is ahead (by 2), so Needs Push has one item.
            s.ahead = name[0] == 'a' ? 2 : 0;
            // "c" is left without a branch name; the commit group is then expected to hold a "—"
            // label.
            s.branch = name[0] == 'c' ? QString() : QStringLiteral("main");
            fx.store().upsertSnapshot(s);
        }
        fx.configure(repos);
        NeedsAttentionView screen(fx.env());
        QVERIFY(QTest::qWaitFor([&] { return screen.model().didLoad(); }, 10000));
        QWidget* push = settledNamed<QWidget>(&screen, QStringLiteral("Needs Push"));
        QWidget* commit = settledNamed<QWidget>(&screen, QStringLiteral("Needs Commit"));
        QVERIFY(push && commit);
        // No snapshot is behind its remote, so that section is not built at all.
        QVERIFY(!settledNamed<QWidget>(&screen, QStringLiteral("Behind Remote")));
        QCOMPARE(push->findChildren<QWidget*>(QStringLiteral("item")).size(), 1);
        QCOMPARE(commit->findChildren<QWidget*>(QStringLiteral("item")).size(), 3);
        QVERIFY(settledNamed<QWidget>(push, QStringLiteral("a 2 ahead")));
        QVERIFY(labelWithText(commit, QStringLiteral("—")));
    }

    void branchesScreenFiltersAndOpensACard()
    {
        ClockedFixture fx;
        RepoConfig r = codeRepo(QStringLiteral("app"));
        r.localPath = QStringLiteral("/Users/me/src/app");
        fx.configure({r});
        // Ages are one hour, 31 days and two days; only hotfix/login is over a month old, and a
        // "stale" label is expected.
        fx.store().replaceBranches(r.id, {branch(r.id, "main", fx.now.addSecs(-3600)),
                                          branch(r.id, "hotfix/login", fx.now.addDays(-31)),
                                          branch(r.id, "feature/x", fx.now.addDays(-2))});
        BranchesView screen(fx.env());
        screen.resize(900, 700);
        screen.show();
        // The model may still be loading after didLoad turns true, so both conditions are awaited
        // before the picker is read.
        QVERIFY(QTest::qWaitFor([&] { return screen.model().didLoad() && !screen.model().isLoading(); }, 10000));
        QCOMPARE(screen.picker()->currentText(), QStringLiteral("app"));
        QVERIFY(settledNamed<QLabel>(&screen, QStringLiteral("3 branches")));
        // The clear button stays hidden while the search field is empty.
        QVERIFY(!screen.clearButton()->isVisibleTo(&screen));
        QVERIFY(labelWithText(&screen, QStringLiteral("stale")));

        // "FIX" matches only "hotfix/login", so matching ignores case and the count reads "1
        // branch".
        QTest::keyClicks(screen.searchField(), QStringLiteral("FIX"));
        QVERIFY(settledNamed<QLabel>(&screen, QStringLiteral("1 branch")));
        QVERIFY(screen.clearButton()->isVisibleTo(&screen));
        // keyClicks appends, so the search becomes "FIXzz", which matches nothing; the empty
        // message quotes the whole search.
        QTest::keyClicks(screen.searchField(), QStringLiteral("zz"));
        QVERIFY(settledNamed<QLabel>(&screen, QStringLiteral("0 branches")));
        QVERIFY(settledNamed<QLabel>(&screen, QStringLiteral("No branch matches “FIXzz”.")));
        // Clearing empties the field and brings back all three branches.
        QTest::mouseClick(screen.clearButton(), Qt::LeftButton);
        QCOMPARE(screen.searchField()->text(), QString());
        QVERIFY(settledNamed<QLabel>(&screen, QStringLiteral("3 branches")));

        QAbstractButton* header = settledNamed<QAbstractButton>(&screen, QStringLiteral("feature/x"));
        QVERIFY(header);
        QTest::mouseClick(header, Qt::LeftButton);
        // The header click adds that branch's id to the expanded set; the id is built the same way
        // the view is expected to build it.
        QVERIFY(
            QTest::qWaitFor([&] { return screen.expanded().contains(BranchRecord::makeId(r.id, "feature/x", true)); }));
        // The opened card shows a switch command; here the path is double-quoted, unlike the
        // single quotes in the activity rows.
        QVERIFY(QTest::qWaitFor([&] {
            for (CommandChip* chip : screen.findChildren<CommandChip*>())
                if (chip->isVisibleTo(&screen) &&
                    chip->text() == QStringLiteral("git -C \"/Users/me/src/app\" switch feature/x"))
                    return true;
            return false;
        }));
    }

    // A name longer than the picker ends in "…" where the picker runs out; the whole name is its
    // tooltip, and a short one is shown whole.
    void branchesPickerShortensALongName()
    {
        ClockedFixture fx;
        const QString longName =
            QStringLiteral("a-repository-whose-name-goes-on-and-on-past-any-picker-width-there-is");
        RepoConfig r = codeRepo(longName);
        fx.configure({r});
        fx.store().replaceBranches(r.id, {branch(r.id, "main", fx.now.addSecs(-3600))});
        BranchesView screen(fx.env());
        screen.resize(900, 700);
        screen.show();
        QVERIFY(QTest::qWaitFor([&] { return screen.model().didLoad() && !screen.model().isLoading(); }, 10000));
        auto* picker = qobject_cast<ElidedComboBox*>(screen.picker());
        QVERIFY(picker);
        QCOMPARE(picker->currentText(), longName);
        // The picker stays at most 360 pixels wide however long the name is.
        QVERIFY(picker->width() <= 360);
        const QString shown = picker->shownText();
        QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() < longName.size(), qPrintable(shown));
        // Dropping the ellipsis leaves a prefix of the full name, so text is cut only at the end.
        QVERIFY(longName.startsWith(shown.chopped(1)));
        // The tooltip is set in answer to a ToolTip help event, so one is sent before toolTip() is
        // read.
        QHelpEvent hover(QEvent::ToolTip, picker->rect().center(), picker->mapToGlobal(picker->rect().center()));
        QCoreApplication::sendEvent(picker, &hover);
        QCOMPARE(picker->toolTip(), longName);
        // The accessible name stays the fixed label, not the repository name.
        QCOMPARE(picker->accessibleName(), QStringLiteral("Repository"));

        ElidedComboBox small;
        small.addItem(QStringLiteral("app"));
        small.show();
        QCOMPARE(small.shownText(), QStringLiteral("app"));
        QHelpEvent smallHover(QEvent::ToolTip, small.rect().center(), small.mapToGlobal(small.rect().center()));
        QCoreApplication::sendEvent(&small, &smallHover);
        QVERIFY(small.toolTip().isEmpty()); // shown whole, nothing to add
    }

    void branchesScreenWithoutRepositories()
    {
        ClockedFixture fx;
        BranchesView screen(fx.env());
        QVERIFY(QTest::qWaitFor([&] { return screen.model().didLoad(); }, 10000));
        QVERIFY(settledNamed<QWidget>(&screen, QStringLiteral("No repositories tracked.")));
        // With no repositories the picker is hidden and only the empty message shows.
        QVERIFY(!screen.picker()->isVisibleTo(&screen));
    }

    void projectDetailOpensCopiesAndGoesBack()
    {
        // Installed before the page is built, so every button click below goes to the recorder.
        InstalledStartingDesktop desktop;
        ClockedFixture fx;
        RepoConfig r = codeRepo(QStringLiteral("app"));
        fx.configure({r});
        fx.store().upsertSnapshot(scanned(r, fx.now));
        QStackedWidget stack;
        auto* list = new QLabel(QStringLiteral("the list"));
        stack.addWidget(list);
        stack.resize(900, 800);
        stack.show();

        // push puts the page on top of the stack and makes it current; a QPointer is used so the
        // later deletion can be seen.
        QPointer<ProjectDetailView> detail = ProjectDetailView::push(&stack, fx.env(), r.id);
        QCOMPARE(stack.currentWidget(), detail.data());
        QVERIFY(QTest::qWaitFor([&] { return settledNamed<QLabel>(detail, QStringLiteral("app")) != nullptr; }, 10000));
        // The repository has no remote, so the text says so and there is no Copy Remote button.
        QVERIFY(settledNamed<QLabel>(detail, QStringLiteral("Remote: no remote")));
        QVERIFY(!detail->button(QStringLiteral("Copy Remote")));

        QTest::mouseClick(detail->button(QStringLiteral("Copy Path")), Qt::LeftButton);
        // The path copied is the repository's local path, and the page keeps it as its last copied
        // value.
        QCOMPARE(desktop.desktop.done.last(), QStringLiteral("copy /code/app"));
        QCOMPARE(detail->copied(), std::optional<QString>(QStringLiteral("/code/app")));
        QTest::mouseClick(detail->button(QStringLiteral("Open in Terminal")), Qt::LeftButton);
        QCOMPARE(desktop.desktop.done.last(), QStringLiteral("terminal /code/app"));

        QTest::mouseClick(detail->button(QStringLiteral("Scan now")), Qt::LeftButton);
        // A click starts the scan at once, and the button stays disabled until it ends; the wait
        // allows 30 seconds.
        QVERIFY(detail->model().isScanning());
        QVERIFY(!detail->button(QStringLiteral("Scan now"))->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !detail->model().isScanning(); }, 30000));
        QVERIFY(detail->button(QStringLiteral("Scan now"))->isEnabled());

        QTest::mouseClick(settledNamed<QPushButton>(detail, QStringLiteral("Back")), Qt::LeftButton);
        QCOMPARE(stack.currentWidget(), list);
        // Back shows the list again, but the page is deleted only after the event loop runs, hence
        // the wait on the QPointer.
        QVERIFY(QTest::qWaitFor([&] { return detail.isNull(); }));
    }
};

TARNWICK_TEST(RepositoryScreensTest)
#include "RepositoryScreensTest.moc"
