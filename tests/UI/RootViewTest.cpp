#include "RootView.h"

#include "MainWindow.h"
#include "TarnwickCommands.h"
#include "TestRegistry.h"
#include "UI/Components/FooterBar.h"
#include "UI/Components/ScanSyncToolbar.h"
#include "UiHarness.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTreeWidgetItem* sidebarRow(QTreeWidget* sidebar, const QString& title)
{
    const QList<QTreeWidgetItem*> found = sidebar->findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

class RootViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onboardingGateFlipsInPlace()
    {
        UiHarness::Env e(false);
        RootView root(e.env());
        root.show();
        QVERIFY(root.showsOnboarding());
        QVERIFY(!root.footer()->isVisible());
        QVERIFY(!root.sidebar()->isVisible());
        QVERIFY(!root.currentScreen());

        AppConfig config = e.env().config();
        config.didOnboard = true;
        e.env().setConfig(config);
        QVERIFY(!root.showsOnboarding());
        QVERIFY(root.footer()->isVisible());
        QVERIFY(root.sidebar()->isVisible());
        QVERIFY(root.currentScreen());
        QCOMPARE(root.currentScreen()->objectName(), QStringLiteral("screen-today"));
    }

    void tabChangeRebuildsTheScreenAndDiscardsTheOld()
    {
        UiHarness::Env e;
        RootView root(e.env());
        QSignalSpy shown(&root, &RootView::screenShown);
        QPointer<QWidget> first = root.currentScreen();
        QVERIFY(first);

        e.env().setSelectedTab(QStringLiteral("calendar"));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(root.currentScreen()->objectName(), QStringLiteral("screen-calendar"));
        QCOMPARE(root.findChild<QLabel*>(QStringLiteral("screenTitle"))->text(), QStringLiteral("Calendar"));
        QCOMPARE(root.sidebar()->currentItem()->text(0), QStringLiteral("Calendar"));
        flushDeletes();
        QVERIFY(!first);

        // Back again: a new screen, not the one from before.
        QPointer<QWidget> calendar = root.currentScreen();
        e.env().setSelectedTab(QStringLiteral("today"));
        e.env().setSelectedTab(QStringLiteral("calendar"));
        flushDeletes();
        QVERIFY(!calendar);
        QCOMPARE(root.currentScreen()->objectName(), QStringLiteral("screen-calendar"));

        // The six settings tabs are six screens.
        e.env().setSelectedTab(QStringLiteral("settingsGeneral"));
        QPointer<QWidget> general = root.currentScreen();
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

        e.env().setSelectedTab(QStringLiteral("today"));
        root.sidebar()->setCurrentItem(sidebarRow(root.sidebar(), QStringLiteral("Today")));
        flushDeletes();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(shown.count(), 0);
        QCOMPARE(root.currentScreen(), screen.data());
    }

    void sidebarSelectionSetsTheTab()
    {
        UiHarness::Env e;
        RootView root(e.env());
        root.sidebar()->setCurrentItem(sidebarRow(root.sidebar(), QStringLiteral("Sync & GitHub")));
        QCOMPARE(e.env().selectedTab(), QStringLiteral("settingsSync"));
        // Section headings are not tabs.
        root.sidebar()->setCurrentItem(sidebarRow(root.sidebar(), QStringLiteral("Overview")));
        QCOMPARE(e.env().selectedTab(), QStringLiteral("settingsSync"));
        QCOMPARE(root.sidebar()->topLevelItemCount(), 6);
    }

    void badgesCountRemindersAndProposals()
    {
        UiHarness::Env e;
        RootView root(e.env());
        QCOMPARE(root.badge(AppTab::agentReview), 0);
        QCOMPARE(root.badge(AppTab::needsAttention), 0);

        // The end-of-day review counts like any other reminder.
        ReminderEvent review;
        review.kind = ReminderKind::endDayReview;
        review.message = QStringLiteral("Review your day");
        review.triggeredAt = EnvHarness::fixedNow();
        e.env().store().upsertReminders({review});
        e.held.release();
        QVERIFY(EnvHarness::scan(e.env()));

        QVERIFY(root.badge(AppTab::needsAttention) >= 1);
        QCOMPARE(root.badge(AppTab::needsAttention), qint64(e.env().unresolvedReminders().size()));
        QCOMPARE(sidebarRow(root.sidebar(), QStringLiteral("Needs Attention"))->data(0, Qt::UserRole + 1).toLongLong(),
                 root.badge(AppTab::needsAttention));
        QCOMPARE(root.badge(AppTab::agentReview), e.env().pendingProposalCount());
        QCOMPARE(root.badge(AppTab::today), 0);
    }

    void menuShortcutsSetTheTab_data()
    {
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
        e.env().setSelectedTab(QStringLiteral("week"));
        MainWindow window(e.env());
        TarnwickCommands commands(e.env(), {});
        commands.install(window.menuBar());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction* action = nullptr;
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
        QCOMPARE(withShortcut, 10);
    }

    void windowKeepsItsMinimumSize()
    {
        UiHarness::Env e;
        MainWindow window(e.env());
        // The default size, as far as the (offscreen) screen holds it.
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QCOMPARE(window.size(), MainWindow::fitted(MainWindow::defaultSize, screen));
        window.resize(600, 400);
        QCOMPARE(window.size(), MainWindow::minimumContentSize);
    }

    void toolbarButtonsFollowOnlyTheirOwnBusyFlag()
    {
        UiHarness::Env e;
        RootView root(e.env());
        auto* toolbar = qobject_cast<ScanSyncToolbar*>(ScanSyncToolbar::of(root.currentScreen()));
        QVERIFY(toolbar);
        QToolButton* scan = toolbar->scanButton();
        QToolButton* sync = toolbar->syncButton();
        QCOMPARE(scan->text(), QStringLiteral("Scan Now"));
        QCOMPARE(scan->toolTip(), QStringLiteral("Scan Now (Ctrl+R)"));
        QCOMPARE(sync->toolTip(), QStringLiteral("Sync Now (Ctrl+Shift+S)"));

        // Started elsewhere: the toolbar shows it all the same.
        e.env().scanNow();
        QVERIFY(e.held.waitEntered());
        QVERIFY(!scan->isEnabled());
        QCOMPARE(scan->toolTip(), QStringLiteral("Scanning…"));
        QVERIFY(scan->text().isEmpty());
        QVERIFY(sync->isEnabled());
        QCOMPARE(sync->text(), QStringLiteral("Sync Now"));

        e.held.release();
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
        ScanSyncToolbar toolbar(e.env(), [&reloads] { ++reloads; });
        e.env().scanNow();
        QVERIFY(e.held.waitEntered());
        toolbar.syncButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return reloads == 1; }, 30000));
        QVERIFY(e.env().isScanning());
        QVERIFY(!toolbar.scanButton()->isEnabled());

        e.held.release();
        QVERIFY(QTest::qWaitFor([&] { return !e.env().isScanning(); }, 30000));
        toolbar.scanButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return reloads == 2; }, 30000));
        QTest::qWait(50);
        QCOMPARE(reloads, 2);
    }
};

TARNWICK_TEST(RootViewTest)
#include "RootViewTest.moc"
