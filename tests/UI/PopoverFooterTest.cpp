/*
 * Exercises the menu-bar popover, the tray controller and the footer bar against a UiHarness
 * environment, checking the status lines, buttons, busy states and sync-problem messages they
 * show. Most tests build a UiHarness::Env and seed its store or config. They then either release
 * e.held so work can run through, or wait on e.held.waitEntered() to catch a view in the middle of
 * a scan. Views update asynchronously, so tests wait on signals such as reloaded and
 * syncProblemReported, or poll with qWaitFor, rather than reading state right after a call. The
 * footer's static helpers statusText and secondsUntilPhraseChanges are also checked directly with
 * table-driven rows.
 */
#include "Shell/MenuBarView.h"
#include "Shell/TarnwickCommands.h"
#include "Shell/TrayController.h"
#include "TestRegistry.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/FooterBar.h"
#include "UiHarness.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds a minimal account whose id doubles as its display name and that authenticates through the
// gh CLI; every other field keeps its default.
GitHubAccount popoverAccount(const QString& id)
{
    GitHubAccount a;
    a.id = id;
    a.displayName = id;
    a.authType = GitHubAccount::AuthType::ghCLI;
    return a;
}

// Returns the first action whose text equals the given text exactly, or nullptr when none does, so
// callers must check the result before using it.
QAction* menuAction(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Starts a reload and waits up to ten seconds for MenuBarView::reloaded; callers wrap this in
// QVERIFY so a reload that never finishes fails the test instead of hanging.
bool reload(MenuBarView& view)
{
    QSignalSpy done(&view, &MenuBarView::reloaded);
    view.reload();
    return done.wait(10000);
}

// One account, "work", whose sync is turned off.
void addAccountWithSyncOff(UiHarness::Env& e)
{
    // The edit is made on a local copy of the config, so setConfig must be called for it to take
    // effect; the whole account list is replaced, not appended to.
    AppConfig config = e.env().config();
    GitHubAccount off = popoverAccount(QStringLiteral("work"));
    off.syncEnabled = false;
    config.accounts = {off};
    e.env().setConfig(config);
}

} // namespace

class PopoverFooterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void popoverBeforeAnyReloadSaysNoScanYet()
    {
        UiHarness::Env e;
        MenuBarView view(e.env());
        // With no scan yet, only the placeholder scan line and the MCP state are shown, in that
        // order.
        QCOMPARE(view.statusLines(), (QStringList{"No scan yet", "MCP stopped"}));
        QVERIFY(view.button(QStringLiteral("Open Dashboard")));
        QVERIFY(view.button(QStringLiteral("Open Accounts")));
        QVERIFY(view.button(QStringLiteral("Open Agent Review")));
        QVERIFY(view.button(QStringLiteral("Quit Tarnwick")));
        // The panel already has its fixed panelWidth when it is built, before any reload.
        QCOMPARE(view.width(), MenuBarView::panelWidth);
    }

    void popoverShowsTotalsRemindersProposalsAndAccounts()
    {
        UiHarness::Env e;
        // Three proposals are left at their default status, plus one marked applied below; the
        // panel is expected to count 3, so the applied one is left out of the total.
        for (int i = 0; i < 3; ++i) {
            PendingProposal p;
            p.id = QStringLiteral("p%1").arg(i);
            p.createdAt = EnvHarness::fixedNow();
            e.env().store().upsertProposal(p);
        }
        PendingProposal done;
        done.id = QStringLiteral("old");
        done.status = PendingProposalStatus::applied;
        done.createdAt = EnvHarness::fixedNow();
        e.env().store().upsertProposal(done);
        ReminderEvent r;
        r.kind = ReminderKind::endDayReview;
        r.message = QStringLiteral("Review your day");
        r.triggeredAt = EnvHarness::fixedNow();
        e.env().store().upsertReminders({r});
        AppConfig config = e.env().config();
        config.accounts = {popoverAccount(QStringLiteral("a")), popoverAccount(QStringLiteral("b"))};
        e.env().setConfig(config);
        // Lets the harness scan run through, so the view built below has totals and a last-scan
        // time to show.
        e.held.release();
        QVERIFY(EnvHarness::scan(e.env()));

        MenuBarView view(e.env());
        QVERIFY(reload(view));
        const QStringList lines = view.statusLines();
        // The totals come first and in a fixed order, with singular nouns for a count of 1.
        QCOMPARE(lines.mid(0, 4), (QStringList{"1 active project", "1 commit today", "0 need push", "0 need commit"}));
        // The count is read from the environment rather than fixed, and the noun follows it: 1
        // gives "1 reminder", 2 gives "2 reminders".
        const qsizetype reminders = qsizetype(e.env().unresolvedReminders().size());
        QVERIFY(lines.contains(QStringLiteral("%1 %2").arg(reminders).arg(reminders == 1 ? "reminder" : "reminders")));
        QVERIFY(lines.contains(QStringLiteral("3 proposals to review")));
        QVERIFY(lines.contains(QStringLiteral("MCP stopped")));
        // The last-scan line closes the list; only its prefix is compared because the time text
        // varies.
        QVERIFY(lines.last().startsWith(QStringLiteral("Last scan: ")));
        // Button labels carry counts: Agent Review shows the 3 pending proposals and the accounts
        // button the 2 configured accounts.
        QVERIFY(view.button(QStringLiteral("Open Agent Review (3)")));
        QCOMPARE(view.accountLabel(), QStringLiteral("Accounts (2)"));
        QVERIFY(view.button(QStringLiteral("Accounts (2)")));
    }

    void popoverButtonsFollowTheBusyFlagsAndOpenScreens()
    {
        UiHarness::Env e;
        MenuBarView view(e.env());
        QSignalSpy opened(&view, &MenuBarView::openWindowRequested);
        QSignalSpy tabChanged(&e.env(), &AppEnvironment::selectedTabChanged);
        // scanNow proceeds until the harness hold; waitEntered confirms the scan is in progress
        // and paused there, so the busy state can be inspected without a race.
        e.env().scanNow();
        QVERIFY(e.held.waitEntered());
        // While scanning, Scan Now is relabelled and disabled, Sync Now stays usable and the busy
        // indicator is shown.
        QVERIFY(view.button(QStringLiteral("Scanning…")));
        QVERIFY(!view.button(QStringLiteral("Scanning…"))->isEnabled());
        QVERIFY(view.button(QStringLiteral("Sync Now"))->isEnabled());
        QVERIFY(!view.findChild<BusyIndicator*>()->isHidden());

        // Add Daily Note selects the journal tab in the environment and asks for the window.
        view.button(QStringLiteral("Add Daily Note"))->click();
        QCOMPARE(e.env().selectedTab(), QStringLiteral("journal"));
        // The same screen again still asks for the window, without a change of tab.
        view.button(QStringLiteral("Add Daily Note"))->click();
        QCOMPARE(opened.count(), 2);
        QCOMPARE(tabChanged.count(), 1);
        // Releasing the hold lets the scan finish, after which the button reads Scan Now and is
        // enabled again.
        e.held.release();
        QVERIFY(QTest::qWaitFor([&] { return !e.env().isScanning(); }, 30000));
        QVERIFY(view.button(QStringLiteral("Scan Now"))->isEnabled());
    }

    // A Sync Now that could reach no account says why, from the panel and from the tray's menu
    // alike, and the reason goes once the next sync starts.
    void traySyncSaysWhyNothingWasSynced_data()
    {
        QTest::addColumn<bool>("withAccount"); // one account with sync turned off, else none
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<QString>("problem");
        // Expected texts for the two ways a sync reaches no account: none is configured, or one is
        // configured with its sync turned off.
        const QString none = "Nothing was synced with GitHub: no GitHub account is set up. Add a token or import the "
                             "gh login in Accounts; only the local repositories were scanned.";
        const QString off = "Nothing was synced with GitHub: no account has sync turned on; only the local "
                            "repositories were scanned.";
        // The sync-off case is run only through the menu; the panel route is checked with the
        // no-account text.
        QTest::newRow("no account, panel") << false << false << none;
        QTest::newRow("no account, menu") << false << true << none;
        QTest::newRow("sync turned off, menu") << true << true << off;
    }
    void traySyncSaysWhyNothingWasSynced()
    {
        QFETCH(bool, withAccount);
        QFETCH(bool, fromMenu);
        QFETCH(QString, problem);
        UiHarness::Env e;
        // Released first so that nothing started in this test stops at the harness hold.
        e.held.release();
        if (withAccount)
            addAccountWithSyncOff(e);
        TrayController tray(e.env());
        MenuBarView* panel = tray.popover();
        // The problem line is found by object name and starts hidden, before any sync.
        auto* line = panel->findChild<QLabel*>(QStringLiteral("syncProblem"));
        QVERIFY(line && line->isHidden());
        QSignalSpy reported(&tray, &TrayController::syncProblemReported);
        // Presses Sync Now through the panel button or through the tray menu, depending on the
        // row, so both routes are held to the same expectations.
        const auto pressSync = [&] {
            if (fromMenu) {
                // The menu is filled as it opens, from the panel's buttons as they read then.
                Q_EMIT tray.menu()->aboutToShow();
                QAction* sync = menuAction(tray.menu(), QStringLiteral("Sync Now"));
                QVERIFY(sync && sync->isEnabled());
                sync->trigger();
            } else {
                panel->button(QStringLiteral("Sync Now"))->click();
            }
        };
        pressSync();
        // One report per sync: the text reaches the signal, the panel's syncProblem, the visible
        // label and the tray tooltip, which puts it after the app name on a new line.
        QVERIFY(reported.wait(60000));
        QCOMPARE(reported.count(), 1);
        QCOMPARE(reported.first().first().toString(), problem);
        QCOMPARE(panel->syncProblem(), problem);
        QVERIFY(!line->isHidden());
        QCOMPARE(line->text(), problem);
        QCOMPARE(tray.toolTip(), QStringLiteral("Tarnwick\n") + problem);

        // Waits for the first sync to finish so that the second press starts a new sync rather
        // than landing on the one still running.
        QVERIFY(QTest::qWaitFor([&] { return !e.env().isSyncing(); }, 10000));
        pressSync();
        // As soon as the next sync starts, the problem is cleared from the panel and label and the
        // tooltip falls back to the bare app name; since that sync also reaches no account, the
        // same text is reported again.
        QVERIFY(e.env().isSyncing());
        QVERIFY(panel->syncProblem().isEmpty());
        QVERIFY(line->isHidden());
        QCOMPARE(tray.toolTip(), QStringLiteral("Tarnwick"));
        QVERIFY(reported.wait(60000));
        QCOMPARE(panel->syncProblem(), problem);
    }

    // A sync started from the window's menu or shortcut has no button of its own to say that it
    // brought nothing from GitHub: the footer says it, beside the scan status, until the next sync
    // that did.
    void footerSaysWhyASyncBroughtNothing_data()
    {
        QTest::addColumn<bool>("withAccount"); // one account with sync turned off, else none
        QTest::addColumn<QString>("problem");
        QTest::newRow("no account") << false
                                    << "Nothing was synced with GitHub: no GitHub account is set up. Add a token or "
                                       "import the gh login in Accounts; only the local repositories were scanned.";
        QTest::newRow("sync turned off") << true
                                         << "Nothing was synced with GitHub: no account has sync turned on; only the "
                                            "local repositories were scanned.";
    }
    void footerSaysWhyASyncBroughtNothing()
    {
        QFETCH(bool, withAccount);
        QFETCH(QString, problem);
        UiHarness::Env e;
        e.held.release();
        if (withAccount)
            addAccountWithSyncOff(e);
        FooterBar footer(e.env());
        footer.show();
        // The sync command is picked out of the installed commands by its Ctrl+Shift+S shortcut;
        // if several matched, the last one would be used.
        TarnwickCommands commands(e.env(), {});
        QMenuBar menus;
        commands.install(&menus);
        QAction* sync = nullptr;
        for (QAction* a : commands.actions())
            if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+Shift+S")))
                sync = a;
        QVERIFY(sync);
        sync->trigger();
        // The footer learns of the problem asynchronously, so the test polls for up to a minute;
        // the footer's text must equal the environment's own syncProblem.
        QVERIFY(QTest::qWaitFor([&] { return !footer.syncProblem().isEmpty(); }, 60000));
        QCOMPARE(footer.syncProblem(), problem);
        QCOMPARE(e.env().syncProblem(), problem);
        // The problem is exposed as the label's accessible name, while the scan status beside it
        // still reads "Scanned …".
        auto* line = footer.findChild<QWidget*>(QStringLiteral("footerSyncProblem"));
        QVERIFY(line && line->isVisible());
        QCOMPARE(line->accessibleName(), problem);
        QVERIFY(footer.statusText().startsWith(QStringLiteral("Scanned ")));
    }

    void footerStatusText_data()
    {
        QTest::addColumn<bool>("scanning");
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << true << true << true << "Scanning…";
        QTest::newRow("sync after a scan") << false << true << true << "Syncing GitHub…";
        QTest::newRow("idle") << false << false << false << "Idle";
        QTest::newRow("scanned") << false << false << true << "Scanned 5 min. ago";
    }
    // statusText is static and takes the busy flags, the optional last-scan time and the current
    // time, so each row is checked without an environment. Scanning outranks syncing, syncing
    // outranks the last-scan age, and with no scan and no work the text is "Idle".
    void footerStatusText()
    {
        QFETCH(bool, scanning);
        QFETCH(bool, syncing);
        QFETCH(bool, scanned);
        QFETCH(QString, text);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The scan is put 300 seconds before now, so the scanned row expects "5 min. ago"; nullopt
        // stands for a scan that never happened.
        const std::optional<QDateTime> last = scanned ? std::optional(now.addSecs(-300)) : std::nullopt;
        QCOMPARE(FooterBar::statusText(scanning, syncing, last, now), text);
    }

    void footerFollowsTheEnvironment()
    {
        UiHarness::Env e;
        FooterBar footer(e.env());
        footer.show();
        QCOMPARE(footer.statusText(), QStringLiteral("Idle"));
        auto* spinner = footer.findChild<BusyIndicator*>();
        // Before any scan the spinner is hidden, and the status label's accessible name puts "Scan
        // status: " before the text.
        QVERIFY(spinner->isHidden());
        QCOMPARE(footer.findChild<QLabel*>(QStringLiteral("footerStatus"))->accessibleName(),
                 QStringLiteral("Scan status: Idle"));
        QVERIFY(footer.findChild<QLabel*>(QStringLiteral("footerStatus")) != nullptr);

        e.env().scanNow();
        QVERIFY(e.held.waitEntered());
        QCOMPARE(footer.statusText(), QStringLiteral("Scanning…"));
        QVERIFY(spinner->isVisible());
        e.held.release();
        QVERIFY(QTest::qWaitFor([&] { return !e.env().isScanning(); }, 30000));
        // Pins the footer clock to 120 s after the recorded scan, so the age reads "2 min. ago"
        // whatever the real time is; lastScanAt is dereferenced, so the finished scan must have
        // set it.
        footer.setClock([at = *e.env().lastScanAt()] { return at.addSecs(120); });
        QCOMPARE(footer.statusText(), QStringLiteral("Scanned 2 min. ago"));
        QVERIFY(spinner->isHidden());

        // Gathers every non-empty accessible name under the footer; the version label may read
        // "vdev" or "v" followed by the application version, so both are accepted.
        QStringList texts;
        for (QWidget* w : footer.findChildren<QWidget*>())
            if (!w->accessibleName().isEmpty())
                texts << w->accessibleName();
        QVERIFY(texts.contains(QStringLiteral("Tarnwick Home. Opens the product page.")));
        QVERIFY(texts.contains(QStringLiteral("Working")));
        QVERIFY(texts.contains(QStringLiteral("vdev")) ||
                texts.contains(QStringLiteral("v") + QCoreApplication::applicationVersion()));
    }

    void footerNextChange_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<int>("seconds");
        QTest::newRow("just now") << 0LL << 1;
        QTest::newRow("59 s") << 59LL << 1;
        QTest::newRow("a minute") << 60LL << 60;
        QTest::newRow("2 min 10 s") << 130LL << 50;
        QTest::newRow("59 min 59 s") << 3599LL << 1;
        QTest::newRow("an hour and a bit: once a minute") << 3700LL << 60;
        QTest::newRow("a minute before the hour turns") << 7170LL << 30;
        QTest::newRow("two days") << 2LL * 86400 + 5 << 60;
    }
    // secondsUntilPhraseChanges gives the wait until the age text next changes. Under a minute it
    // is 1 s; from a minute on it counts to the next whole minute, so 130 s (2 min 10 s) leaves 50
    // s. Past the first hour the rows expect 60 s, or less when the hour turns sooner: 7170 s is
    // 30 s short of two hours and gives 30.
    void footerNextChange()
    {
        QFETCH(qint64, age);
        QFETCH(int, seconds);
        QCOMPARE(FooterBar::secondsUntilPhraseChanges(age), seconds);
    }

    // Nothing in the environment changes, yet the age the footer tells grows with the clock.
    void footerTellsTheAgeAsItGrows()
    {
        UiHarness::Env e;
        e.held.release();
        QVERIFY(EnvHarness::scan(e.env()));
        FooterBar footer(e.env());
        const QDateTime scannedAt = *e.env().lastScanAt();
        // The lambda captures the shared_ptr, so writing *now moves the footer's time without
        // installing a new clock.
        auto now = std::make_shared<QDateTime>(scannedAt);
        footer.setClock([now] { return *now; });
        // The refresh timer runs only while the footer is shown: it starts on show and stops on
        // hide.
        QVERIFY(!footer.isTicking());
        footer.show();
        QVERIFY(footer.isTicking());
        QCOMPARE(footer.statusText(), QStringLiteral("Scanned 0 sec. ago"));
        *now = scannedAt.addSecs(7);
        // The age is refreshed by the footer's own timer, not by a call from the test, so the test
        // retries for up to 10 s instead of reading at once.
        QTRY_COMPARE_WITH_TIMEOUT(footer.statusText(), QStringLiteral("Scanned 7 sec. ago"), 10000);
        *now = scannedAt.addSecs(125);
        // 125 s reads as "2 min.", whole minutes rounded down, and the accessible name follows the
        // same text.
        QTRY_COMPARE_WITH_TIMEOUT(footer.statusText(), QStringLiteral("Scanned 2 min. ago"), 10000);
        QCOMPARE(footer.findChild<QLabel*>(QStringLiteral("footerStatus"))->accessibleName(),
                 QStringLiteral("Scan status: Scanned 2 min. ago"));
        // Hidden, it keeps no timer; a scan's busy phrase needs none either.
        footer.hide();
        QVERIFY(!footer.isTicking());
    }
};

// The class is declared in this .cpp with Q_OBJECT, so the generated moc file must be included at
// the end for its slots to build.
TARNWICK_TEST(PopoverFooterTest)
#include "PopoverFooterTest.moc"
