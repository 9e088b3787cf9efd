/*
 * Drives the root view, main window, command menu and scan/sync toolbar through a test environment
 * and checks what a user and a screen reader find there. Each test builds its own UiHarness::Env
 * and changes state through AppEnvironment: config, selected tab, store writes, scans, syncs and
 * the agent socket. It then reads back the root view's screen, sidebar, badges and titles. Scans,
 * syncs, saves and reloads finish later on the event loop, so many checks wait with
 * QTest::qWaitFor or QTRY_ macros. The environment's held gate parks a started scan until
 * release(), which lets tests watch the busy state; tests that need finished scans release it
 * first.
 */
#include "Shell/RootView.h"

#include "Environment/LiveReload.h"
#include "EventQueue.h"
#include "Shell/MainWindow.h"
#include "Shell/TarnwickCommands.h"
#include "TestRegistry.h"
#include "UI/Components/DataProblemBanner.h"
#include "UI/Components/FitText.h"
#include "UI/Components/FooterBar.h"
#include "UI/Components/ScanSyncToolbar.h"
#include "UI/ProjectDetail/ProjectDetailView.h"
#include "UI/Today/TodayScreen.h"
#include "UiHarness.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLocalSocket>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

namespace {

// Widgets dropped with deleteLater are destroyed only when their DeferredDelete event is
// delivered. Sending those events now lets a QPointer to a discarded screen turn null before the
// test checks it.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every name a reader finds below `iface` that starts with `prefix`.
QStringList namesBelow(QAccessibleInterface* iface, const QString& prefix)
{
    QStringList names;
    // A null interface yields an empty list, so a child slot without an interface ends that branch
    // of the recursion quietly.
    if (!iface)
        return names;
    // The walk is depth-first and the node's own name comes before its descendants', so the order
    // follows the accessibility tree.
    if (iface->text(QAccessible::Name).startsWith(prefix))
        names.append(iface->text(QAccessible::Name));
    for (int i = 0; i < iface->childCount(); ++i)
        names += namesBelow(iface->child(i), prefix);
    return names;
}

QTreeWidgetItem* sidebarRow(QTreeWidget* sidebar, const QString& title)
{
    // MatchRecursive also finds rows nested under section headings. With several matches the first
    // one is used, and with none the result is null.
    const QList<QTreeWidgetItem*> found = sidebar->findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

LiveReload* liveReloadOf(QWidget* screen)
{
    // A screen that reloads on finished runs carries a LiveReload child, and the tests read null
    // as a screen that does not reload.
    return screen ? screen->findChild<LiveReload*>() : nullptr;
}

bool syncOnce(AppEnvironment& env)
{
    bool done = false;
    env.syncNow(false, [&done](const RemoteSyncSummary&) { done = true; });
    // The completion may run on a later event-loop turn, so the wait spins the loop for up to 60 s
    // until the callback sets done. False means the sync never reported back.
    return QTest::qWaitFor([&done] { return done; }, 60000);
}

} // namespace

// Each private slot is a QtTest case, run in declaration order; a slot ending in _data supplies
// the rows for the case of the same name.
class RootViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onboardingGateFlipsInPlace()
    {
        // With this environment the root view starts on the onboarding wizard. Setting didOnboard
        // through setConfig must swap in the main screens on the same RootView object.
        UiHarness::Env e(false);
        RootView root(e.env());
        root.show();
        QVERIFY(root.showsOnboarding());
        // Nothing of the main screens exists under the wizard, so a screen reader cannot walk
        // into the sidebar it covers.
        QVERIFY(!root.footer());
        QVERIFY(!root.sidebar());
        QVERIFY(!root.currentScreen());
        QStringList reachable;
        // This recursive walk collects every reachable child's name. A covered widget that still
        // exposed an accessible node would therefore show up in the list.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            for (int i = 0; node && i < node->childCount(); ++i) {
                QAccessibleInterface* child = node->child(i);
                if (!child)
                    continue;
                reachable.append(child->text(QAccessible::Name));
                walk(child);
            }
        };
        walk(QAccessible::queryAccessibleInterface(&root));
        QVERIFY(reachable.contains(QStringLiteral("Start")));
        // None of these sidebar and settings titles may be reachable while the wizard is up.
        for (const char* tab : {"Today", "Activity", "Agent Review", "General"})
            QVERIFY2(!reachable.contains(QLatin1String(tab)), tab);

        AppConfig config = e.env().config();
        config.didOnboard = true;
        e.env().setConfig(config);
        QVERIFY(!root.showsOnboarding());
        QVERIFY(root.footer()->isVisible());
        QVERIFY(root.sidebar()->isVisible());
        QVERIFY(root.currentScreen());
        // After onboarding, the first screen built is Today.
        QCOMPARE(root.currentScreen()->objectName(), QStringLiteral("screen-today"));
    }

    // A save that fails is said in the window, with the file and why, for as long as it stands;
    // the line is readable by a screen reader.
    void aFailedSaveIsShownUntilTheFileCanBeWritten()
    {
        UiHarness::Env e;
        RootView root(e.env());
        root.show();
        DataProblemBanner* banner = root.dataProblems();
        QVERIFY(banner);
        QVERIFY(!banner->isVisible());

        // A directory placed where journals.json belongs makes the store's write of that file
        // fail, without touching any permissions.
        const QString blocked = e.h.storeDir() + QStringLiteral("/journals.json");
        QVERIFY(!QFile::exists(blocked) || QFile::remove(blocked));
        QVERIFY(QDir().mkpath(blocked));
        DailyJournal journal;
        journal.dateKey = QStringLiteral("2026-03-04");
        journal.createdAt = journal.updatedAt = EnvHarness::fixedNow();
        // Upserting a journal and flushing makes the store try to write journals.json straight
        // away.
        e.env().store().upsertJournal(journal);
        e.env().store().flush();

        // The banner appears asynchronously, so this check retries for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 10000);
        QCOMPARE(e.env().saveFailures().size(), std::size_t(1));
        QCOMPARE(e.env().saveFailures().front().path, blocked);
        const QString text = banner->text();
        // Only the start of the message is fixed. The reason in parentheses comes from the failing
        // write and can differ between systems.
        QVERIFY2(text.startsWith(QStringLiteral("Tarnwick cannot save its data: writing journals.json in ") +
                                 e.h.storeDir() + QStringLiteral(" failed (")),
                 qPrintable(text));
        auto* line = banner->findChild<QWidget*>(QStringLiteral("saveFailure"));
        QVERIFY(line);
        QCOMPARE(line->accessibleName(), text);

        // Removing the directory lets the next flush write the file, and that must clear both the
        // banner and the recorded failure.
        QVERIFY(QDir().rmdir(blocked));
        e.env().store().flush();
        QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 10000);
        QVERIFY(e.env().saveFailures().empty());
    }

    void tabChangeRebuildsTheScreenAndDiscardsTheOld()
    {
        UiHarness::Env e;
        RootView root(e.env());
        // The spy starts after the first screen already exists, so its count equals the tab
        // changes made from here on.
        QSignalSpy shown(&root, &RootView::screenShown);
        QPointer<QWidget> first = root.currentScreen();
        QVERIFY(first);

        e.env().setSelectedTab(QStringLiteral("calendar"));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(root.currentScreen()->objectName(), QStringLiteral("screen-calendar"));
        QCOMPARE(root.findChild<QLabel*>(QStringLiteral("screenTitle"))->text(), QStringLiteral("Calendar"));
        QCOMPARE(root.sidebar()->currentItem()->text(0), QStringLiteral("Calendar"));
        // The old screen is only scheduled for deletion, so deferred deletes are flushed before
        // its QPointer is checked.
        flushDeletes();
        QVERIFY(!first);

        // Back again: a new screen, not the one from before.
        QPointer<QWidget> calendar = root.currentScreen();
        // Going to today and back to calendar shows that each selection builds a fresh screen,
        // even for a tab that was shown before.
        e.env().setSelectedTab(QStringLiteral("today"));
        e.env().setSelectedTab(QStringLiteral("calendar"));
        flushDeletes();
        QVERIFY(!calendar);
        QCOMPARE(root.currentScreen()->objectName(), QStringLiteral("screen-calendar"));

        // The six settings tabs are six screens.
        e.env().setSelectedTab(QStringLiteral("settingsGeneral"));
        QPointer<QWidget> general = root.currentScreen();
        // Each settings tab has its own screen object name, so switching between two of them also
        // discards the old screen.
        e.env().setSelectedTab(QStringLiteral("settingsSync"));
        flushDeletes();
        QVERIFY(!general);
        QCOMPARE(root.currentScreen()->objectName(), QStringLiteral("screen-settingsSync"));
    }

    void selectingTheSameTabDoesNothing()
    {
        UiHarness::Env e;
        RootView root(e.env());
        QSignalSpy changed(&e.env(), &AppEnvironment::selectedTabChanged);
        QSignalSpy shown(&root, &RootView::screenShown);
        QPointer<QWidget> screen = root.currentScreen();

        // Today is already selected, so neither setting the tab again nor selecting its sidebar
        // row may emit selectedTabChanged or rebuild the screen.
        e.env().setSelectedTab(QStringLiteral("today"));
        root.sidebar()->setCurrentItem(sidebarRow(root.sidebar(), QStringLiteral("Today")));
        flushDeletes();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(shown.count(), 0);
        // The same pointer as before proves the screen object survived the flush of deferred
        // deletes.
        QCOMPARE(root.currentScreen(), screen.data());
    }

    void sidebarSelectionSetsTheTab()
    {
        UiHarness::Env e;
        RootView root(e.env());
        // Sidebar rows map display titles to tab keys; for example, the "Sync & GitHub" row sets
        // settingsSync.
        root.sidebar()->setCurrentItem(sidebarRow(root.sidebar(), QStringLiteral("Sync & GitHub")));
        QCOMPARE(e.env().selectedTab(), QStringLiteral("settingsSync"));
        // Section headings are not tabs.
        root.sidebar()->setCurrentItem(sidebarRow(root.sidebar(), QStringLiteral("Overview")));
        QCOMPARE(e.env().selectedTab(), QStringLiteral("settingsSync"));
        // The sidebar has six top-level rows; other rows are their children and are reached by the
        // recursive search in sidebarRow.
        QCOMPARE(root.sidebar()->topLevelItemCount(), 6);
    }

    void badgesCountRemindersAndProposals()
    {
        UiHarness::Env e;
        RootView root(e.env());
        root.show();
        QCOMPARE(root.badge(AppTab::agentReview), 0);
        QCOMPARE(root.badge(AppTab::needsAttention), 0);

        // The end-of-day review counts like any other reminder.
        ReminderEvent review;
        review.kind = ReminderKind::endDayReview;
        review.message = QStringLiteral("Review your day");
        review.triggeredAt = EnvHarness::fixedNow();
        // The held gate is released so that the scan after this can finish. The badge checks below
        // run only after it has.
        e.env().store().upsertReminders({review});
        e.held.release();
        QVERIFY(EnvHarness::scan(e.env()));

        // The check is at least 1 rather than exactly 1 because the scan may add reminders of its
        // own. The next line pins the exact count to the environment's unresolved reminders.
        QVERIFY(root.badge(AppTab::needsAttention) >= 1);
        QCOMPARE(root.badge(AppTab::needsAttention), qint64(e.env().unresolvedReminders().size()));
        // The sidebar row keeps the same number in its Qt::UserRole + 1 data.
        QCOMPARE(sidebarRow(root.sidebar(), QStringLiteral("Needs Attention"))->data(0, Qt::UserRole + 1).toLongLong(),
                 root.badge(AppTab::needsAttention));
        QCOMPARE(root.badge(AppTab::agentReview), e.env().pendingProposalCount());
        QCOMPARE(root.badge(AppTab::today), 0);
        // A reader hears the badge with the title; a row without one says its title alone.
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(root.sidebar());
        // namesBelow gathers every name starting with the title, so a single entry shows the count
        // is folded into one accessible name as "title, count".
        QCOMPARE(namesBelow(tree, QStringLiteral("Needs Attention")),
                 QStringList{QStringLiteral("Needs Attention, %1").arg(root.badge(AppTab::needsAttention))});
        QCOMPARE(namesBelow(tree, QStringLiteral("Today")), QStringList{QStringLiteral("Today")});
        // The badge counts open reminders, not the repositories the screen lists, and says so.
        const qint64 reminders = root.badge(AppTab::needsAttention);
        QTreeWidgetItem* attention = sidebarRow(root.sidebar(), QStringLiteral("Needs Attention"));
        const QString meaning = attention->data(0, Qt::AccessibleDescriptionRole).toString();
        QCOMPARE(meaning, RootView::badgeMeaning(AppTab::needsAttention, reminders));
        // One reminder takes the singular wording and any other count the plural: 1 gives "1 open
        // reminder." and 3 gives "3 open reminders.".
        QVERIFY2(meaning.startsWith(reminders == 1 ? QStringLiteral("1 open reminder.")
                                                   : QStringLiteral("%1 open reminders.").arg(reminders)),
                 qPrintable(meaning));
        QCOMPARE(attention->toolTip(0), meaning);
        QVERIFY2(meaning.contains(QStringLiteral("rows need not match this count")), qPrintable(meaning));
        // As assistive technology reads it: the row's own description, not only its tooltip.
        QString described;
        // Only the direct children of the tree's accessible interface are searched. If several
        // start with the title, the last match's description is kept.
        for (int i = 0; i < tree->childCount(); ++i)
            if (tree->child(i)->text(QAccessible::Name).startsWith(QStringLiteral("Needs Attention")))
                described = tree->child(i)->text(QAccessible::Description);
        QCOMPARE(described, meaning);
        QVERIFY(sidebarRow(root.sidebar(), QStringLiteral("Today"))
                    ->data(0, Qt::AccessibleDescriptionRole)
                    .toString()
                    .isEmpty());
    }

    void menuShortcutsSetTheTab_data()
    {
        // Each row pairs a shortcut string, parsed with QKeySequence, with the tab key it must
        // select.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("tab");
        QTest::newRow("Ctrl+1") << "Ctrl+1"
                                << "today";
        QTest::newRow("Ctrl+2") << "Ctrl+2"
                                << "activity";
        QTest::newRow("Ctrl+3") << "Ctrl+3"
                                << "needsAttention";
        QTest::newRow("Ctrl+4") << "Ctrl+4"
                                << "projects";
        QTest::newRow("Ctrl+5") << "Ctrl+5"
                                << "agentReview";
        QTest::newRow("Ctrl+,") << "Ctrl+,"
                                << "settingsGeneral";
        QTest::newRow("help") << "Ctrl+?"
                              << "mcp";
    }
    void menuShortcutsSetTheTab()
    {
        QFETCH(QString, keys);
        QFETCH(QString, tab);
        UiHarness::Env e;
        // Starting on week, which no row expects, means every trigger has to change the tab.
        e.env().setSelectedTab(QStringLiteral("week"));
        MainWindow window(e.env());
        TarnwickCommands commands(e.env(), {});
        commands.install(window.menuBar());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction* action = nullptr;
        // The action is found by comparing shortcuts, and the last matching action wins.
        for (QAction* a : commands.actions())
            if (a->shortcut() == QKeySequence(keys))
                action = a;
        QVERIFY(action);
        action->trigger();
        QCOMPARE(e.env().selectedTab(), tab);
        QCOMPARE(window.rootView()->currentScreen()->objectName(), QStringLiteral("screen-") + tab);
        // Nothing else has a shortcut: Scan, Sync and Quit are the remaining three.
        int withShortcut = 0;
        for (QAction* a : commands.actions())
            withShortcut += a->shortcut().isEmpty() ? 0 : 1;
        // The seven tab shortcuts from the data rows plus three more give ten.
        QCOMPARE(withShortcut, 10);
    }

    void windowKeepsItsMinimumSize()
    {
        UiHarness::Env e;
        MainWindow window(e.env());
        // The default size, as far as the (offscreen) screen holds it.
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QCOMPARE(window.size(), MainWindow::fitted(MainWindow::defaultSize, screen));
        // resize clamps each dimension to the minimum size. The result equals minimumContentSize
        // only when that size is at least 600 wide and 400 tall.
        window.resize(600, 400);
        QCOMPARE(window.size(), MainWindow::minimumContentSize);
    }

    void toolbarButtonsFollowOnlyTheirOwnBusyFlag()
    {
        UiHarness::Env e;
        RootView root(e.env());
        // ScanSyncToolbar::of returns the toolbar of a screen, or null for a screen without one,
        // as the journal check at the end relies on.
        auto* toolbar = qobject_cast<ScanSyncToolbar*>(ScanSyncToolbar::of(root.currentScreen()));
        QVERIFY(toolbar);
        QToolButton* scan = toolbar->scanButton();
        QToolButton* sync = toolbar->syncButton();
        QCOMPARE(scan->text(), QStringLiteral("Scan Now"));
        QCOMPARE(scan->toolTip(), QStringLiteral("Scan Now (Ctrl+R)"));
        QCOMPARE(sync->toolTip(), QStringLiteral("Sync Now (Ctrl+Shift+S)"));

        // Started elsewhere: the toolbar shows it all the same.
        e.env().scanNow();
        // Waiting until the scan has entered its held point keeps it running while the busy look
        // is checked.
        QVERIFY(e.held.waitEntered());
        QVERIFY(!scan->isEnabled());
        QCOMPARE(scan->toolTip(), QStringLiteral("Scanning…"));
        // While scanning, the scan button shows no text and puts its state in the tooltip. The
        // sync button has its own flag and stays unchanged.
        QVERIFY(scan->text().isEmpty());
        QVERIFY(sync->isEnabled());
        QCOMPARE(sync->text(), QStringLiteral("Sync Now"));

        e.held.release();
        // Once the scan ends the scan button must return exactly to its idle text and tooltip.
        QVERIFY(QTest::qWaitFor([&] { return !e.env().isScanning(); }, 30000));
        QVERIFY(scan->isEnabled());
        QCOMPARE(scan->text(), QStringLiteral("Scan Now"));
        QCOMPARE(scan->toolTip(), QStringLiteral("Scan Now (Ctrl+R)"));
        // The Calendar's and the other toolbar screens' are the only toolbars.
        e.env().setSelectedTab(QStringLiteral("journal"));
        QVERIFY(!ScanSyncToolbar::of(root.currentScreen()));
    }

    void aSyncDuringAScanIsAcceptedAndReloadsOnce()
    {
        UiHarness::Env e;
        int reloads = 0;
        // The toolbar stands alone here, and its reload callback counts how often it asks its
        // screen to reload.
        ScanSyncToolbar toolbar(e.env(), [&reloads] { ++reloads; });
        e.env().scanNow();
        QVERIFY(e.held.waitEntered());
        // Sync is clicked while the scan is still held. The sync must be accepted and finish on
        // its own, which produces the first reload.
        toolbar.syncButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return reloads == 1; }, 30000));
        // With no account the sync brought nothing from GitHub, and the button says why.
        QVERIFY2(toolbar.syncProblem().contains(QStringLiteral("no GitHub account is set up")),
                 qPrintable(toolbar.syncProblem()));
        QCOMPARE(toolbar.syncButton()->accessibleDescription(), toolbar.syncProblem());
        // The scan is still running, so the finish of the sync neither ended it nor re-enabled the
        // scan button.
        QVERIFY(e.env().isScanning());
        QVERIFY(!toolbar.scanButton()->isEnabled());

        e.held.release();
        QVERIFY(QTest::qWaitFor([&] { return !e.env().isScanning(); }, 30000));
        // A scan started from the button after the first one ends brings the second reload.
        toolbar.scanButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return reloads == 2; }, 30000));
        // The count is checked after the event queue settles, so a late duplicate reload would
        // show up as 3.
        QVERIFY(EventQueue::settle());
        QCOMPARE(reloads, 2);
    }

    // The scan start-up runs (or the timer, or an agent) finishes while Today is open: Today shows
    // its result without a click.
    void aScanStartedElsewhereReachesTheOpenScreen()
    {
        UiHarness::Env e;
        RootView root(e.env());
        root.show();
        auto* today = qobject_cast<TodayScreen*>(root.currentScreen());
        QVERIFY(today);
        // Today loads its model asynchronously. Its first summary, taken before any scan, has zero
        // commits.
        QVERIFY(QTest::qWaitFor([&] { return today->model().summary() && !today->model().isLoading(); }, 20000));
        QCOMPARE(today->model().summary()->totalCommits, 0);

        e.held.release();
        // The scan runs through the environment, not through the screen, and Today must still go
        // from 0 to 1 commit.
        QVERIFY(EnvHarness::scan(e.env()));
        QVERIFY(QTest::qWaitFor([&] { return today->model().summary()->totalCommits == 1; }, 20000));
        // One project with one commit gives the singular wording in both parts of the line.
        QCOMPARE(today->model().summaryLine(), QStringLiteral("You worked on 1 project, 1 commit."));
    }

    // Every screen of scanned or synced data reloads once per finished scan and once per finished
    // sync, however it was started; the others keep what they show.
    void dataScreensReloadOnEveryFinishedRun_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("live");
        // These twelve tabs must carry a LiveReload, and the three in the next loop must not.
        for (const char* tab : {"today", "activity", "needsAttention", "projects", "gitAlignment", "branches",
                                "calendar", "week", "accounts", "githubInventory", "repoBacklog", "reports"})
            QTest::newRow(tab) << QString::fromLatin1(tab) << true;
        for (const char* tab : {"journal", "mcp", "settingsGeneral"})
            QTest::newRow(tab) << QString::fromLatin1(tab) << false;
    }
    void dataScreensReloadOnEveryFinishedRun()
    {
        QFETCH(QString, tab);
        QFETCH(bool, live);
        UiHarness::Env e;
        // The held gate is released at the start so that the scan below can finish.
        e.held.release();
        RootView root(e.env());
        e.env().setSelectedTab(tab);
        LiveReload* reload = liveReloadOf(root.currentScreen());
        // A screen without a LiveReload ends its row here, since there is no count to watch.
        QCOMPARE(reload != nullptr, live);
        if (!live)
            return;
        QVERIFY(EnvHarness::scan(e.env()));
        // Counts are cumulative: 1 after the scan and 2 after the sync, so each kind of finished
        // run reloads exactly once.
        QVERIFY(QTest::qWaitFor([reload] { return reload->reloadCount() == 1; }, 10000));
        QVERIFY(syncOnce(e.env()));
        QVERIFY(QTest::qWaitFor([reload] { return reload->reloadCount() == 2; }, 10000));
    }

    // The toolbar's own reload and the finish of the scan it started make one reload, not two.
    void aToolbarScanReloadsItsScreenOnce()
    {
        UiHarness::Env e;
        e.held.release();
        RootView root(e.env());
        auto* toolbar = qobject_cast<ScanSyncToolbar*>(ScanSyncToolbar::of(root.currentScreen()));
        LiveReload* reload = liveReloadOf(root.currentScreen());
        QVERIFY(toolbar && reload);
        toolbar->scanButton()->click();
        // This waits until the scan is over and at least one reload has arrived.
        QVERIFY(QTest::qWaitFor([&] { return !e.env().isScanning() && reload->reloadCount() >= 1; }, 30000));
        // Two more event-loop passes give a queued second reload time to arrive before the count
        // is pinned at 1.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(reload->reloadCount(), 1);
    }

    // An agent files a proposal over the real socket: the badge counts it at once, no scan runs.
    void anAgentsProposalShowsInTheBadgeAtOnce()
    {
        UiHarness::Env e;
        // The socket file lives in this temporary directory, which is removed when the test ends.
        QTemporaryDir run(QStringLiteral("/tmp/tw-badge-XXXXXX"));
        AppConfig config = e.env().config();
        config.agent.enabled = true;
        // With the agent enabled at propose level, the propose_cleanup_plan call below must be
        // answered with ok.
        config.agent.permissionLevel = AgentPermissionLevel::propose;
        config.agent.socketPath = run.filePath(QStringLiteral("a.sock"));
        e.env().setConfig(config);
        e.env().startAgentServer();
        QVERIFY(e.env().mcpServerRunning());
        RootView root(e.env());
        e.env().setSelectedTab(QStringLiteral("agentReview"));
        LiveReload* reload = liveReloadOf(root.currentScreen());
        QVERIFY(reload);
        QCOMPARE(root.badge(AppTab::agentReview), 0);

        QLocalSocket agent;
        agent.connectToServer(config.agent.socketPath);
        QVERIFY(agent.waitForConnected(5000));
        // The protocol is one JSON request per newline-terminated line, and the reply is read back
        // as a single line.
        agent.write(R"({"tool":"propose_cleanup_plan","args":{},"requestId":"1"})"
                    "\n");
        QVERIFY(QTest::qWaitFor([&] { return agent.canReadLine(); }, 20000));
        QVERIFY(agent.readLine().contains(R"("ok":true)"));
        QVERIFY(QTest::qWaitFor([&] { return root.badge(AppTab::agentReview) == 1; }, 20000));
        QCOMPARE(sidebarRow(root.sidebar(), QStringLiteral("Agent Review"))->data(0, Qt::UserRole + 1).toLongLong(), 1);
        // No scan ran, because lastScanAt is still empty. The badge therefore moved on the
        // proposal alone.
        QVERIFY(!e.env().lastScanAt());
        // The open review screen shows it too.
        QVERIFY(QTest::qWaitFor([reload] { return reload->reloadCount() >= 1; }, 10000));
        agent.disconnectFromServer();
        bool stopped = false;
        // The server stops asynchronously, and waiting for its callback ends the test only after
        // it has stopped.
        e.env().stopAgentServer([&stopped] { stopped = true; });
        QVERIFY(QTest::qWaitFor([&stopped] { return stopped; }, 20000));
    }

    // A project's detail names the repository in the header and the window; back on the list, the
    // tab's title returns.
    void projectDetailNamesTheWindow()
    {
        UiHarness::Env e;
        MainWindow window(e.env());
        e.env().setSelectedTab(QStringLiteral("projects"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Projects — Tarnwick"));
        // The Projects screen is a QStackedWidget, and ProjectDetailView::push adds a detail page
        // on top of it.
        auto* stack = qobject_cast<QStackedWidget*>(window.rootView()->currentScreen());
        QVERIFY(stack);
        const QString id = e.env().config().repositories.front().id;
        QPointer<ProjectDetailView> detail = ProjectDetailView::push(stack, e.env(), id);
        // The title changes only once the detail has loaded its repository, hence the wait. The
        // name "alpha" belongs to the first configured repository in this environment.
        QVERIFY(QTest::qWaitFor([&] { return window.windowTitle() == QStringLiteral("alpha — Tarnwick"); }, 20000));
        auto* title = window.rootView()->findChild<QLabel*>(QStringLiteral("screenTitle"));
        QCOMPARE(title->text(), QStringLiteral("alpha"));
        // Emitting backRequested directly returns to the list, and the tab title must come back at
        // once without any wait.
        Q_EMIT detail->backRequested();
        QCOMPARE(window.windowTitle(), QStringLiteral("Projects — Tarnwick"));
        QCOMPARE(title->text(), QStringLiteral("Projects"));
    }

    // A repository's long name is shortened in the bar at the minimum window: the whole name is the
    // tooltip and the accessible name, and the toolbar keeps its place.
    void aLongNameIsShortenedInTheBar()
    {
        UiHarness::Env e;
        const QString name =
            QStringLiteral("an-uncommonly-long-repository-name-that-keeps-going-well-past-the-windows");
        AppConfig config = e.env().config();
        config.repositories.front().displayName = name;
        e.env().setConfig(config);
        MainWindow window(e.env());
        // At the minimum content size the header has the least room, which forces the long name to
        // be elided.
        window.resize(MainWindow::minimumContentSize);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        e.env().setSelectedTab(QStringLiteral("projects"));
        auto* stack = qobject_cast<QStackedWidget*>(window.rootView()->currentScreen());
        QVERIFY(stack);
        ProjectDetailView::push(stack, e.env(), config.repositories.front().id);
        auto* title = window.rootView()->findChild<ElidedLabel*>(QStringLiteral("screenTitle"));
        QVERIFY(title);
        // These checks retry because the detail fills in the title only after it loads.
        QTRY_COMPARE(title->fullText(), name);
        QTRY_VERIFY(title->isElided());
        QVERIFY(title->text().endsWith(QChar(0x2026)));
        QCOMPARE(title->toolTip(), name);
        QCOMPARE(title->accessibleName(), name);
        auto* toolbar = window.rootView()->findChild<ScanSyncToolbar*>();
        QVERIFY(toolbar);
        // Both edges are mapped into window coordinates so the title's right end can be compared
        // with the toolbar's left. The last check keeps the toolbar's right end inside the window.
        const int titleEnd = title->mapTo(&window, QPoint(title->width(), 0)).x();
        const int toolbarStart = toolbar->mapTo(&window, QPoint(0, 0)).x();
        QVERIFY2(titleEnd <= toolbarStart, qPrintable(QStringLiteral("%1 > %2").arg(titleEnd).arg(toolbarStart)));
        QVERIFY(toolbar->mapTo(&window, QPoint(toolbar->width(), 0)).x() <= window.width());
    }

    // Size and place come back at the next start from the settings file; the tab does not: every
    // start is on Today, also with a tab written by an earlier version, which the next save drops.
    void windowStateComesBackNextTime()
    {
        QTemporaryDir dir;
        // The settings file sits in dir, which lives across both blocks, so the second block reads
        // what the first one wrote.
        const QString file = dir.filePath(QStringLiteral("Tarnwick.conf"));
        {
            UiHarness::Env e;
            MainWindow window(e.env());
            window.resize(1200, 810);
            // Selecting week before saving is what lets the check below show that the tab is not
            // written.
            e.env().setSelectedTab(QStringLiteral("week"));
            QSettings settings(file, QSettings::IniFormat);
            window.saveState(settings);
            QVERIFY(!settings.contains(QStringLiteral("window/selectedTab")));
        }
        {
            QSettings settings(file, QSettings::IniFormat);
            // The key is planted before restore. The environment must still end on today, and the
            // key must be gone after the next save.
            settings.setValue(QStringLiteral("window/selectedTab"), QStringLiteral("week"));
            UiHarness::Env e;
            MainWindow window(e.env());
            window.restoreState(settings);
            QCOMPARE(window.size(), QSize(1200, 810));
            QCOMPARE(e.env().selectedTab(), QStringLiteral("today"));
            QCOMPARE(window.rootView()->currentScreen()->objectName(), QStringLiteral("screen-today"));
            window.saveState(settings);
            QVERIFY(!settings.contains(QStringLiteral("window/selectedTab")));
        }
    }

    // Whether closing quits is asked when the window closes: a tray that came up after start-up
    // keeps Tarnwick running, one that went away does not.
    void closingAsksWhetherToQuitThen()
    {
        UiHarness::Env e;
        MainWindow window(e.env());
        bool trayShown = false;
        // The predicate is called at each close. Flipping trayShown between closes therefore
        // changes the outcome without calling setQuitOnClose again.
        window.setQuitOnClose([&trayShown] { return !trayShown; });
        QSignalSpy quit(&window, &MainWindow::quitRequested);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        trayShown = true;
        // With a tray showing, the close succeeds and hides the window without requesting a quit.
        QVERIFY(window.close());
        QCOMPARE(quit.count(), 0);
        QVERIFY(!window.isVisible());

        // present shows the window again before the second close.
        window.present();
        trayShown = false;
        // Without a tray, close() returns false, the window stays visible and quitRequested fires
        // once.
        QVERIFY(!window.close());
        QCOMPARE(quit.count(), 1);
        QVERIFY(window.isVisible());
    }
};

// The .moc include supplies the meta-object code that Q_OBJECT needs for a class declared in a
// .cpp file, which is how QtTest finds the private slots.
TARNWICK_TEST(RootViewTest)
#include "RootViewTest.moc"
