/*
 * Drives the real agent and report screens as widgets and checks what a user would see and what
 * the environment then holds. Each test builds a fresh UiHarness environment and finds widgets by
 * object name. It clicks or sets them, then checks both the widget and the environment's config,
 * store or saved file. Work that finishes on the event loop is awaited with QTRY_ macros or
 * qWaitFor. Folder choice and wide-root confirmation go through setter hooks on the screen, so no
 * dialog opens.
 */
#include "FakeHttpServer.h"
#include "TestRegistry.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"
#include "UI/AgentReview/AgentReviewScreen.h"
#include "UI/Components/FitText.h"
#include "UI/MCP/MCPScreen.h"
#include "UI/Reports/ReportsScreen.h"
#include "UI/Today/InsightsCard.h"
#include "UiHarness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

using UiHarness::named;
using UiHarness::savedFile;

// Collects the accessible name of the last label in each visible rootRow, which is the path shown
// for each listed root. Hidden rows are left out, and each row is expected to hold at least one
// label, since last() needs a non-empty list.
QStringList rootTexts(QWidget* screen)
{
    QStringList texts;
    for (QWidget* row : screen->findChildren<QWidget*>(QStringLiteral("rootRow")))
        if (!row->isHidden())
            texts << row->findChildren<QLabel*>().last()->accessibleName();
    return texts;
}

} // namespace

class AgentScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The switch shows the configuration, is held while the model works, and the pill follows
    // the real server, not the switch.
    void serverSwitch()
    {
        UiHarness::Env e;
        QTemporaryDir run(QStringLiteral("/tmp/tw-scr-XXXXXX"));
        // The returned socket path is the one the screen must later show.
        const QString socket = UiHarness::agentSocketIn(e, run, false);
        MCPScreen screen(e.env());
        screen.show();
        auto* toggle = named<QCheckBox>(&screen, QStringLiteral("serverToggle"));
        QVERIFY(toggle);
        // The fresh config has the server off, so the switch starts unchecked and the pill reads
        // Stopped.
        QVERIFY(!toggle->isChecked());
        QCOMPARE(named<GlassPill>(&screen, QStringLiteral("serverStatus"))->text(), QStringLiteral("Stopped"));
        // The status check of the first showing holds the switch until it answers.
        QVERIFY(QTest::qWaitFor([&] { return !toggle->isEnabled(); }, 20000));
        // The first status check may take up to 60 s; once it answers, the Claude status is no
        // longer the initial "Not checked yet.".
        QVERIFY(QTest::qWaitFor([&] { return toggle->isEnabled(); }, 60000));
        QVERIFY(screen.model().claudeStatus() != QStringLiteral("Not checked yet."));
        QCOMPARE(named<QLabel>(&screen, QStringLiteral("socketPath"))->accessibleName(), socket);

        // A click checks the box at once and disables it until the model finishes starting the
        // server.
        toggle->click();
        QVERIFY(toggle->isChecked());
        QVERIFY(!toggle->isEnabled());
        QVERIFY2(QTest::qWaitFor([&] { return !screen.model().isBusy(); }, 20000), "the server never finished starting");
        QVERIFY(toggle->isEnabled());
        QVERIFY(e.env().mcpServerRunning());
        // The pill is polled because it follows the server's actual state, checked separately from
        // the model's busy flag.
        QTRY_COMPARE(named<GlassPill>(&screen, QStringLiteral("serverStatus"))->text(), QStringLiteral("Listening"));
        // Switching on is saved: the config file on disk shows enabled true.
        QVERIFY(savedFile(e).contains(QStringLiteral("\"enabled\": true")));

        // Switching off again re-enables the switch unchecked, stops the server and brings the
        // pill back to Stopped.
        toggle->click();
        QVERIFY2(QTest::qWaitFor([&] { return !screen.model().isBusy(); }, 20000), "the server never finished stopping");
        QVERIFY(toggle->isEnabled());
        QVERIFY(!toggle->isChecked());
        QVERIFY(!e.env().mcpServerRunning());
        QTRY_COMPARE(named<GlassPill>(&screen, QStringLiteral("serverStatus"))->text(), QStringLiteral("Stopped"));
    }

    // The picker and its description follow the configuration, whoever changes it.
    void levelChoice()
    {
        UiHarness::Env e;
        MCPScreen screen(e.env());
        auto* picker = named<QComboBox>(&screen, QStringLiteral("permissionLevel"));
        auto* description = named<QLabel>(&screen, QStringLiteral("levelDescription"));
        // There are four levels, L0 to L3, and a fresh environment starts at L2.
        QCOMPARE(picker->count(), 4);
        QCOMPARE(picker->itemText(0), QStringLiteral("L0 · Read-only"));
        QCOMPARE(picker->currentText(), QStringLiteral("L2 · Apply settings"));

        // Choosing an item writes the config at once and sets the matching description; saving to
        // disk is polled.
        picker->setCurrentIndex(0);
        QCOMPARE(e.env().config().agent.permissionLevel, AgentPermissionLevel::readOnly);
        QCOMPARE(description->text(), MCPScreen::levelDescription(AgentPermissionLevel::readOnly));
        QTRY_VERIFY(savedFile(e).contains(QStringLiteral("\"permissionLevel\": 0")));

        // A config change made outside the screen moves both the picker and its description.
        AppConfig elsewhere = e.env().config();
        elsewhere.agent.permissionLevel = AgentPermissionLevel::safeGit;
        e.env().setConfig(elsewhere);
        QCOMPARE(picker->currentText(), QStringLiteral("L3 · Safe git"));
        QVERIFY(description->text().startsWith(QStringLiteral("Adds safe git")));
    }

    // Roots from the folder dialog are appended in its order, known ones skipped; "/" and the home
    // folder are added only after a second yes; a row's trash removes exactly that row.
    void rootsPanel()
    {
        UiHarness::Env e;
        MCPScreen screen(e.env());
        QVERIFY(named<QLabel>(&screen, QStringLiteral("noRoots")));
        QStringList asked;
        bool answer = false;
        // The hook records every path it is asked about and returns the current answer, which
        // starts as no.
        screen.setConfirmWideRoot([&](QWidget*, const QString& path) {
            asked << path;
            return answer;
        });
        // The first pick adds both folders in dialog order to an empty list.
        screen.setChooseFolders([](QWidget*) { return QStringList{"/srv/a", "/srv/b"}; });
        screen.addRootViaPanel();
        QTRY_COMPARE(e.env().config().agent.allowedRoots, (QStringList{"/srv/a", "/srv/b"}));
        // /srv/a is already listed and skipped. "/" and "//" are each asked about and declined, so
        // only /srv/c is appended after the existing two.
        screen.setChooseFolders([](QWidget*) { return QStringList{"/srv/c", "/srv/a", "/", "//"}; });
        screen.addRootViaPanel();
        QTRY_COMPARE(e.env().config().agent.allowedRoots, (QStringList{"/srv/a", "/srv/b", "/srv/c"}));
        QCOMPARE(asked, (QStringList{"/", "//"}));
        // isWideRoot also treats "~" and the home folder with a trailing slash as wide, but not a
        // folder below home.
        QVERIFY(asked.size() == 2 && MCPScreen::isWideRoot(QStringLiteral("~")) &&
                MCPScreen::isWideRoot(QDir::homePath() + QLatin1Char('/')) &&
                !MCPScreen::isWideRoot(QDir::homePath() + QStringLiteral("/code")));

        // No scan folder yet: the one-click root is the home folder.
        QVERIFY(e.env().config().scanFolders.isEmpty());
        auto* home = named<QPushButton>(&screen, QStringLiteral("addSuggestedRoot"));
        QCOMPARE(home->text(), QStringLiteral("Add ") + QDir::homePath());
        home->click(); // declined
        // The home folder is asked about without a trailing slash; being declined leaves the three
        // roots as they were.
        QCOMPARE(asked.last(), QDir::homePath());
        QCOMPARE(e.env().config().agent.allowedRoots.size(), 3);
        answer = true;
        home->click();
        QTRY_COMPARE(e.env().config().agent.allowedRoots.last(), QDir::homePath());
        // Once home is listed, the suggestion has nothing left to add and is disabled.
        QVERIFY(!home->isEnabled());
        QCOMPARE(rootTexts(&screen), (QStringList{"/srv/a", "/srv/b", "/srv/c", QDir::homePath()}));

        // Only trash buttons in visible rows are counted, which gives one per listed root.
        QList<QToolButton*> trash;
        for (QToolButton* b : screen.findChildren<QToolButton*>(QStringLiteral("removeRoot")))
            if (!b->parentWidget()->isHidden())
                trash << b;
        QCOMPARE(trash.size(), 4);
        // trash[1] is /srv/b's row; the other roots keep their order.
        trash[1]->click();
        QTRY_COMPARE(e.env().config().agent.allowedRoots, (QStringList{"/srv/a", "/srv/c", QDir::homePath()}));
        // The suggestion stays disabled because home is still listed.
        QTRY_VERIFY(home->isEnabled() == false);
        // The saved file is checked for both the kept /srv/c and the removed /srv/b.
        QTRY_VERIFY(savedFile(e).contains(QStringLiteral("/srv/c")) &&
                    !savedFile(e).contains(QStringLiteral("/srv/b")));
    }

    // With scan folders set, the one-click root is where the projects are: the scan folders not
    // listed yet, never the whole home folder.
    void suggestedRootsAreTheScanFolders_data()
    {
        QTest::addColumn<QStringList>("scanFolders");
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<bool>("enabled");
        // "~": the test's home folder, known only once the test runs.
        QTest::newRow("no scan folder") << QStringList{} << QStringList{} << QStringLiteral("Add ~") << QStringList{"~"}
                                        << true;
        QTest::newRow("one scan folder") << QStringList{"/srv/code"} << QStringList{} << QStringLiteral("Add /srv/code")
                                         << QStringList{"/srv/code"} << true;
        // Only the unlisted scan folder is offered, and clicking appends it.
        QTest::newRow("one of two listed")
            << QStringList{"/srv/code", "/srv/work"} << QStringList{"/srv/code"} << QStringLiteral("Add /srv/work")
            << QStringList{"/srv/code", "/srv/work"} << true;
        // With two scan folders unlisted, the label counts them and the click appends both after
        // the existing root.
        QTest::newRow("two missing") << QStringList{"/srv/code", "/srv/work"} << QStringList{"/srv/x"}
                                     << QStringLiteral("Add the 2 scan folders")
                                     << QStringList{"/srv/x", "/srv/code", "/srv/work"} << true;
        // With every scan folder listed, the label still names the folder but the button is
        // disabled.
        QTest::newRow("all listed") << QStringList{"/srv/code"} << QStringList{"/srv/code"}
                                    << QStringLiteral("Add /srv/code") << QStringList{"/srv/code"} << false;
    }

    void suggestedRootsAreTheScanFolders()
    {
        QFETCH(QStringList, scanFolders);
        QFETCH(QStringList, roots);
        QFETCH(QString, label);
        QFETCH(QStringList, added);
        QFETCH(bool, enabled);
        UiHarness::Env e;
        // The "~" in label and added is replaced by the real home path before any comparison.
        label.replace(QLatin1Char('~'), QDir::homePath());
        added.replaceInStrings(QStringLiteral("~"), QDir::homePath());
        AppConfig config = e.env().config();
        config.scanFolders = scanFolders;
        config.agent.allowedRoots = roots;
        e.env().setConfig(config);
        MCPScreen screen(e.env());
        // Every wide root is accepted, so the home-folder row adds without a refusal.
        screen.setConfirmWideRoot([](QWidget*, const QString&) { return true; });
        auto* suggest = named<QPushButton>(&screen, QStringLiteral("addSuggestedRoot"));
        QCOMPARE(suggest->accessibleName(), label);
        QCOMPARE(suggest->isEnabled(), enabled);
        if (!enabled)
            return;
        suggest->click();
        QTRY_COMPARE(e.env().config().agent.allowedRoots, added);
        QTRY_VERIFY(!suggest->isEnabled());
        QTRY_VERIFY(savedFile(e).contains(added.last()));
    }

    // Agent texts stay plain and show what would hide; only pending cards offer decisions, and
    // the destructive kind says so on its button.
    void reviewCards()
    {
        UiHarness::Env e;
        // h1 is pending, with markup and a right-to-left override in its title and an isolate
        // character in its payload path.
        PendingProposal hidden;
        hidden.id = QStringLiteral("h1");
        hidden.kind = PendingProposal::Kind::markIgnored;
        hidden.title = QStringLiteral("<b>bold</b> \u202Eevil");
        hidden.summary = QStringLiteral("s");
        hidden.payloadJSON = QStringLiteral("{\"localPath\":\"/srv/x\u2066y\"}");
        hidden.intendedTool = QStringLiteral("apply_mark_ignored");
        hidden.createdAt = e.env().now();
        e.env().store().upsertProposal(hidden);
        // d1 copies h1 but is a rejected mapping with no payload and no tool.
        PendingProposal done = hidden;
        done.id = QStringLiteral("d1");
        done.kind = PendingProposal::Kind::mapping;
        done.status = PendingProposal::Status::rejected;
        done.payloadJSON.clear();
        done.intendedTool.reset();
        e.env().store().upsertProposal(done);

        AgentReviewScreen screen(e.env());
        QTRY_VERIFY(screen.model().didLoad());
        QWidget* card = screen.findChild<QWidget*>(QStringLiteral("proposal-h1"));
        QVERIFY(card);
        auto* title = card->findChild<QLabel*>(QStringLiteral("proposalTitle"));
        // Titles are plain text, so the tags show literally and are not rendered as bold.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->text(), QStringLiteral("<b>bold</b> ⟦U+202E⟧evil"));
        auto* args = card->findChild<QLabel*>(QStringLiteral("appliedArguments"));
        QVERIFY(args->text().contains(QStringLiteral("/srv/x⟦U+2066⟧y")));
        // Each control says which proposal it acts on, in the same visible characters as the title.
        auto* confirm = named<QPushButton>(card, QStringLiteral("confirm"));
        // markIgnored's confirm names its destructive effect on the button; its accessible name
        // adds the visible title after a colon.
        QCOMPARE(confirm->text(), QStringLiteral("Confirm — delete history"));
        QCOMPARE(confirm->accessibleName(), QStringLiteral("Confirm — delete history: <b>bold</b> ⟦U+202E⟧evil"));
        QCOMPARE(named<QPushButton>(card, QStringLiteral("openLocalFolder"))->accessibleName(),
                 QStringLiteral("Open Local Folder: <b>bold</b> ⟦U+202E⟧evil"));

        QWidget* decided = screen.findChild<QWidget*>(QStringLiteral("proposal-d1"));
        // A decided card has no confirm or reject and shows "(no arguments)" for its empty
        // payload, yet it keeps investigate.
        QVERIFY(!named<QPushButton>(decided, QStringLiteral("confirm")));
        QVERIFY(!named<QPushButton>(decided, QStringLiteral("reject")));
        QCOMPARE(decided->findChild<QLabel*>(QStringLiteral("appliedArguments"))->text(),
                 QStringLiteral("(no arguments)"));
        QVERIFY(named<QPushButton>(decided, QStringLiteral("investigate")));

        named<QPushButton>(card, QStringLiteral("confirm"))->click();
        // Busy is true straight after the click, before the reply arrives.
        QVERIFY(screen.model().isBusy());
        QTRY_VERIFY(!screen.model().isBusy());
        QCOMPARE(e.env().store().proposal(QStringLiteral("h1"))->status, PendingProposal::Status::approved);
        // The feedback widget appears once the approval has returned.
        QTRY_VERIFY(screen.findChild<QWidget*>(QStringLiteral("feedback")));
    }

    // Proposals that arrive while the pointer rests on a card do not move it: the cards are drawn
    // again once the pointer has left it. A decision on the card itself shows at once.
    void arrivalsWaitForTheRestingPointer()
    {
        UiHarness::Env e;
        Store& store = e.env().store();
        // Stores a pending mapping proposal created minutesAgo minutes before the environment's
        // now, so smaller values sort first.
        const auto file = [&](const QString& id, int minutesAgo) {
            PendingProposal p;
            p.id = id;
            p.kind = PendingProposal::Kind::mapping;
            p.title = QStringLiteral("Map ") + id;
            p.summary = QStringLiteral("s");
            p.payloadJSON = QStringLiteral("{}");
            p.intendedTool = QStringLiteral("apply_mapping");
            p.createdAt = e.env().now().addSecs(-60 * minutesAgo);
            store.upsertProposal(p);
        };
        file(QStringLiteral("old1"), 30);
        file(QStringLiteral("old2"), 20);
        AgentReviewScreen screen(e.env());
        screen.resize(900, 1400);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTRY_VERIFY(screen.model().didLoad());
        const auto confirmOf = [&screen](const QString& id) -> QPushButton* {
            QWidget* card = screen.findChild<QWidget*>(QStringLiteral("proposal-") + id);
            return card && card->isVisible() ? named<QPushButton>(card, QStringLiteral("confirm")) : nullptr;
        };
        QTRY_VERIFY(confirmOf(QStringLiteral("old1")));
        QPushButton* resting = confirmOf(QStringLiteral("old1"));
        const QPoint pointer = resting->mapToGlobal(resting->rect().center());
        // The real pointer is moved onto old1's confirm button, and the next line checks that the
        // platform accepted the move.
        QCursor::setPos(pointer);
        QCOMPARE(QCursor::pos(), pointer);

        // Newer ones come first, above the card under the pointer.
        file(QStringLiteral("new1"), 1);
        file(QStringLiteral("new2"), 0);
        bool loaded = false;
        // Loading the model directly brings the two new proposals in while the pointer rests on
        // old1.
        screen.model().load(e.env(), [&loaded] { loaded = true; });
        QTRY_VERIFY(loaded);
        QCOMPARE(screen.model().pendingCount(), 4);
        // The screen holds its old drawing: the new cards are not shown, and old1's button is the
        // same widget at the same global point.
        QVERIFY(screen.holdsForPointer());
        QVERIFY(!confirmOf(QStringLiteral("new1")));
        QCOMPARE(confirmOf(QStringLiteral("old1")), resting);
        QCOMPARE(resting->mapToGlobal(resting->rect().center()), pointer);

        // The pointer leaves: the new cards show.
        QCursor::setPos(screen.mapToGlobal(QPoint(-50, -50)));
        QTRY_VERIFY(confirmOf(QStringLiteral("new1")) && confirmOf(QStringLiteral("new2")));
        QVERIFY(!screen.holdsForPointer());

        // Back on a card, a decision on that very card is drawn at once.
        QPushButton* decide = confirmOf(QStringLiteral("old2"));
        QCursor::setPos(decide->mapToGlobal(decide->rect().center()));
        decide->click();
        QTRY_VERIFY(!screen.model().isBusy());
        QTRY_VERIFY(!confirmOf(QStringLiteral("old2")));
        QVERIFY(!screen.holdsForPointer());
    }

    // An applied card says how its change ended, above what was applied.
    void appliedCardShowsTheOutcome()
    {
        UiHarness::Env e;
        Store& store = e.env().store();
        PendingProposal push;
        push.id = QStringLiteral("g1");
        push.kind = PendingProposal::Kind::safeGit;
        push.title = QStringLiteral("git push — r1");
        push.summary = QStringLiteral("Pushes r1 (main) to its remote.");
        push.payloadJSON = QStringLiteral(R"({"branch":"main","repoId":"r1"})");
        push.intendedTool = QStringLiteral("git_push");
        push.status = PendingProposal::Status::applied;
        push.createdAt = e.env().now();
        store.upsertProposal(push);
        // Gives g1 a started entry and then an error entry, both carrying the same network failure
        // reason.
        for (const char* status : {"started", "error"}) {
            AuditLogEntry entry;
            entry.id = QLatin1String(status);
            entry.at = e.env().now();
            entry.actor = AuditLogEntry::agentActor;
            entry.tool = QStringLiteral("git_push");
            entry.status = QLatin1String(status);
            entry.proposalId = push.id;
            entry.reason = QStringLiteral("fatal: unable to access 'https://example.invalid/': Could not resolve host");
            store.appendAudit(entry);
        }

        AgentReviewScreen screen(e.env());
        QTRY_VERIFY(screen.model().didLoad());
        QWidget* card = screen.findChild<QWidget*>(QStringLiteral("proposal-g1"));
        QVERIFY(card);
        QWidget* outcome = card->findChild<QWidget*>(QStringLiteral("applyOutcome"));
        QVERIFY(outcome);
        QStringList texts;
        for (QLabel* label : outcome->findChildren<QLabel*>())
            texts << label->text();
        // On failure, the message lists every label text, joined by "|".
        QVERIFY2(texts.contains(QStringLiteral(
                     "Failed: fatal: unable to access 'https://example.invalid/': Could not resolve host")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        // An applied card's call toggle uses the past-tense heading, and it offers no confirm.
        QCOMPARE(card->findChild<QToolButton*>(QStringLiteral("appliedCallToggle"))->text(),
                 QStringLiteral("What was applied"));
        QVERIFY(!named<QPushButton>(card, QStringLiteral("confirm")));
        // Its pill says it failed, in the error colour, never a green "Applied".
        auto* pill = card->findChild<GlassPill*>(QStringLiteral("statusPill"));
        QVERIFY(pill);
        QCOMPARE(pill->text(), QStringLiteral("Failed"));
        QCOMPARE(pill->accessibleName(), QStringLiteral("Failed"));
        QCOMPARE(pill->color(), GlassTheme::red());
    }

    // Where the reports go: one line, the path shortened in its middle when the card is narrow, the
    // whole of it in the tooltip and the accessible name.
    void savedToIsOneLineShortenedInItsMiddle()
    {
        UiHarness::Env e;
        ReportsScreen screen(e.env());
        // At 220 px wide the saved-to path cannot fit, so it has to elide.
        screen.resize(220, 700);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto* where = screen.findChild<ElidedLabel*>(QStringLiteral("savedTo"));
        QVERIFY(where);
        QVERIFY(where->fullText().startsWith(QStringLiteral("Saved to: /")));
        QCOMPARE(where->elideMode(), Qt::ElideMiddle);
        QCOMPARE(where->toolTip(), where->fullText());
        QCOMPARE(where->accessibleName(), where->fullText());
        QTRY_VERIFY(where->isElided());
        QVERIFY(where->text().startsWith(QStringLiteral("Saved to")));
        // Middle elision keeps the label's start and the path's end; the last two characters are
        // compared.
        QVERIFY(where->text().endsWith(where->fullText().right(2)));
        // The label's right edge stays within the screen's width.
        QVERIFY(where->mapTo(&screen, QPoint(where->width(), 0)).x() <= screen.width());
    }

    // The AI card against a fake provider: off, then a summary, then a failure note.
    // The period insights open the Reports screen, above the daily report card, and load there.
    void reportsOpenWithTheInsightsCard()
    {
        UiHarness::Env e;
        e.held.release();
        // A scan fills the store so the insights card has one commit to count.
        QVERIFY(EnvHarness::scan(e.env()));
        ReportsScreen screen(e.env());
        screen.show();
        InsightsCard* card = screen.insightsCard();
        QVERIFY(card);
        QLayout* column = card->parentWidget()->layout();
        // The insights card is the first widget in its column, above the daily report card.
        QCOMPARE(column->indexOf(card), 0);
        QVERIFY(QTest::qWaitFor([card] { return card->insights().has_value(); }, 20000));
        QCOMPARE(card->insights()->commits, 1);
    }

    void aiSummaryCard()
    {
        UiHarness::Env e;
        FakeHttpServer provider;
        // The fake server answers every chat POST with one fixed assistant message.
        provider.on("POST", "/api/chat",
                    FakeHttpServer::Reply(200, R"({"message":{"role":"assistant","content":"Shipped the journal."}})"));
        ReportsV2Section section(e.env());
        section.show();
        auto* button = named<QPushButton>(&section, QStringLiteral("summarize"));
        // With no provider configured, the button is disabled, the off notice shows and
        // summarize() starts nothing.
        QVERIFY(!button->isEnabled());
        QVERIFY(named<QWidget>(&section, QStringLiteral("aiOff"))->isVisible());
        section.summarize(); // off: nothing happens
        QVERIFY(!section.isSummarizing());

        // Pointing the provider at the fake server enables the button and hides the off notice at
        // once.
        AppConfig config = e.env().config();
        config.ai.provider = AIPrefs::Provider::ollama;
        config.ai.ollamaBaseURL = provider.baseUrl();
        e.env().setConfig(config);
        QVERIFY(button->isEnabled());
        QVERIFY(!named<QWidget>(&section, QStringLiteral("aiOff"))->isVisible());
        button->click();
        // While a summary runs the button is disabled, and exactly one request reaches the server.
        QVERIFY(section.isSummarizing() && !button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!section.isSummarizing(), 30000);
        QCOMPARE(section.aiSummary(), std::optional<QString>(QStringLiteral("Shipped the journal.")));
        QCOMPARE(named<QLabel>(&section, QStringLiteral("aiSummary"))->text(), QStringLiteral("Shipped the journal."));
        QCOMPARE(provider.requests().size(), size_t(1));

        // The same route now answers 500: the summary is cleared and the note carries the
        // provider's status.
        provider.on("POST", "/api/chat", FakeHttpServer::Reply(500, "{}"));
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(!section.isSummarizing(), 30000);
        QVERIFY(!section.aiSummary());
        // What failed, as the provider answered it.
        QCOMPARE(section.aiNote(),
                 std::optional<QString>(QStringLiteral("Could not generate the AI summary: Ollama API 500")));
        QVERIFY(named<QLabel>(&section, QStringLiteral("aiNote"))->isVisible());

        // generate() then produces the markdown daily report, checked for its heading and its
        // GitHub Alignment section.
        section.generate();
        QTRY_VERIFY_WITH_TIMEOUT(section.reportMarkdown().has_value(), 30000);
        QVERIFY(section.reportMarkdown()->startsWith(QStringLiteral("# Daily Report — ")));
        QVERIFY(section.reportMarkdown()->contains(QStringLiteral("## GitHub Alignment")));
    }
};

TARNWICK_TEST(AgentScreensTest)
#include "AgentScreensTest.moc"
