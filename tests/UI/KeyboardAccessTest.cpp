#include "Shell/AppTab.h"
#include "Shell/RootView.h"
#include "TestRegistry.h"
#include "Theme/Appearance.h"
#include "UI/AgentReview/AgentReviewScreen.h"
#include "UI/Calendar/HeatmapGrid.h"
#include "UI/Components/AccessibleRoles.h"
#include "UI/Components/FocusSpot.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/RepoActionsMenu.h"
#include "UiHarness.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// What a reader would call a fault on a shown element: a Tab stop that is no control, or a control
// without a name or with a state it cannot have. Each as "role 'name': what".
void faultsBelow(QAccessibleInterface* iface, QStringList& out, int depth = 0)
{
    if (!iface || depth > 60)
        return;
    const QAccessible::State s = iface->state();
    if (s.invisible)
        return;
    const QAccessible::Role role = iface->role();
    const QString name = iface->text(QAccessible::Name);
    const QString what = QString::number(int(role), 16) + QStringLiteral(" '") + name.left(40) + QLatin1Char('\'');
    if (s.focusable) {
        if (role == QAccessible::Client || role == QAccessible::ScrollBar || role == QAccessible::Pane)
            out << what + QStringLiteral(": a Tab stop that is no control");
        if (role == QAccessible::StaticText)
            out << what + QStringLiteral(": a label that takes the focus");
        if (role == QAccessible::EditableText && s.readOnly && !iface->textInterface())
            out << what + QStringLiteral(": read-only text without its text");
        if (name.trimmed().isEmpty() && role != QAccessible::EditableText)
            out << what + QStringLiteral(": a control without a name");
    }
    if ((role == QAccessible::PageTab || role == QAccessible::Heading) && (s.expandable || s.expanded))
        out << what + QStringLiteral(": a tab or heading that reads as expandable");
    if (iface->object() && iface->object()->isWidgetType()) {
        auto* w = static_cast<QWidget*>(iface->object());
        if (qobject_cast<QScrollArea*>(w) && (w->focusPolicy() & Qt::TabFocus))
            out << what + QStringLiteral(": a scroll area in the Tab order");
    }
    for (int i = 0; i < iface->childCount(); ++i)
        faultsBelow(iface->child(i), out, depth + 1);
}

QAccessibleInterface* childWithRole(QAccessibleInterface* iface, QAccessible::Role role, int depth = 0)
{
    if (!iface || depth > 60)
        return nullptr;
    if (iface->role() == role)
        return iface;
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface* found = childWithRole(iface->child(i), role, depth + 1))
            return found;
    return nullptr;
}

DayBreakdown heatDay(const QString& key, qint64 commits)
{
    DayBreakdown d;
    d.dateKey = key;
    d.commitCount = commits;
    d.projectCount = commits > 0 ? 1 : 0;
    return d;
}

} // namespace

class KeyboardAccessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        Appearance::install(*qApp);
        AccessibleRoles::install();
    }

    // Every screen as the window shows it: nothing but controls in the Tab order, each named, and
    // the sidebar a list of page tabs under headings.
    void everyScreenHasOnlyNamedControlsInTheTabOrder_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("title");
        for (const AppTabGroup& group : AppTabs::groups())
            for (AppTab tab : group.tabs)
                QTest::newRow(qPrintable(rawValue(tab))) << rawValue(tab) << AppTabs::title(tab);
    }

    void everyScreenHasOnlyNamedControlsInTheTabOrder()
    {
        QFETCH(QString, tab);
        QFETCH(QString, title);
        UiHarness::Env e;
        RootView root(e.env());
        root.resize(1080, 760);
        root.show();
        e.env().setSelectedTab(tab);
        QCoreApplication::processEvents();
        QStringList faults;
        faultsBelow(QAccessible::queryAccessibleInterface(&root), faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));

        QAccessibleInterface* sidebar = QAccessible::queryAccessibleInterface(root.sidebar());
        QCOMPARE(sidebar->role(), QAccessible::PageTabList);
        int tabs = 0;
        int headings = 0;
        for (int i = 0; i < sidebar->childCount(); ++i) {
            QAccessibleInterface* row = sidebar->child(i);
            QVERIFY(row);
            QCOMPARE(sidebar->indexOfChild(row), i);
            if (row->role() == QAccessible::PageTab) {
                ++tabs;
                // The shown screen's tab, and only it, is selected.
                QCOMPARE(row->state().selected, row->text(QAccessible::Name).startsWith(title));
            } else {
                QCOMPARE(row->role(), QAccessible::Heading);
                ++headings;
            }
        }
        QCOMPARE(headings, 6);
        QCOMPARE(tabs, 21);
    }

    void aSidebarTabIsChosenByItsAction()
    {
        UiHarness::Env e;
        RootView root(e.env());
        QAccessibleInterface* sidebar = QAccessible::queryAccessibleInterface(root.sidebar());
        for (int i = 0; i < sidebar->childCount(); ++i) {
            QAccessibleInterface* row = sidebar->child(i);
            if (row->text(QAccessible::Name) == QStringLiteral("Calendar")) {
                row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                break;
            }
        }
        QCOMPARE(e.env().selectedTab(), QStringLiteral("calendar"));
    }

    // Filter chips are one choice of several: radio buttons, the chosen one checked, and a click
    // asks the owner rather than unchecking the chosen one.
    void filterChipsSayWhichOneIsChosen()
    {
        QWidget row;
        auto* box = new QVBoxLayout(&row);
        QList<ChipButton*> chips;
        for (const QString& title : {QStringLiteral("All"), QStringLiteral("Active"), QStringLiteral("Stale")}) {
            auto* chip = new ChipButton(title, &row);
            box->addWidget(chip);
            chips << chip;
        }
        chips[0]->setChosen(true);
        const auto checked = [&] {
            QStringList on;
            for (ChipButton* chip : chips) {
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(chip);
                if (iface->role() != QAccessible::RadioButton)
                    return QStringList{QStringLiteral("not a radio button: ") + chip->text()};
                if (iface->state().checked)
                    on << iface->text(QAccessible::Name);
            }
            return on;
        };
        QCOMPARE(checked(), QStringList{QStringLiteral("All")});
        QSignalSpy clicked(chips[0], &QAbstractButton::clicked);
        chips[0]->click(); // the chosen one clicked again stays chosen
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(checked(), QStringList{QStringLiteral("All")});
        chips[0]->setChosen(false);
        chips[2]->setChosen(true);
        QCOMPARE(checked(), QStringList{QStringLiteral("Stale")});
    }

    // Text the keyboard can select in is read through the text interface.
    void selectableTextIsReadableText()
    {
        QLabel label(QStringLiteral("# Daily report\n\n- alpha: 3 commits"));
        label.setTextFormat(Qt::PlainText);
        label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label.setAccessibleName(QStringLiteral("Report preview"));
        label.ensurePolished(); // as it is shown
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&label);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QVERIFY(iface->state().readOnly);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Report preview"));
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), int(label.text().size()));
        QCOMPARE(text->text(0, 14), QStringLiteral("# Daily report"));

        // A label only the mouse selects in stays a label, out of the Tab order.
        QLabel plain(QStringLiteral("3"));
        plain.setTextInteractionFlags(Qt::TextSelectableByMouse);
        plain.ensurePolished();
        QVERIFY(!QAccessible::queryAccessibleInterface(&plain)->state().focusable);
        QCOMPARE(QAccessible::queryAccessibleInterface(&plain)->role(), QAccessible::StaticText);
        QVERIFY(!(plain.focusPolicy() & Qt::TabFocus));
    }

    // Every day of the heat map is reached by the arrow keys, named by its date and figures, and
    // Return selects the focused one.
    void everyHeatMapDayIsReachedByKeyboard()
    {
        std::vector<DayBreakdown> days;
        const QDate first(2026, 6, 3); // a Wednesday: the first week is partial
        for (int i = 0; i < 24; ++i)
            days.push_back(heatDay(first.addDays(i).toString(Qt::ISODate), i % 4));
        HeatmapGrid grid(days, std::nullopt);
        grid.show();
        grid.setFocus();
        QVERIFY(grid.focusPolicy() & Qt::TabFocus);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&grid);
        QCOMPARE(iface->childCount(), 24);
        QTest::keyClick(&grid, Qt::Key_Home);
        QSet<QString> reached;
        for (int i = 0; i < 30; ++i) {
            QAccessibleInterface* focused = iface->child(grid.focusedDay());
            QVERIFY(focused);
            QVERIFY(focused->state().focused || !grid.hasFocus());
            reached.insert(focused->text(QAccessible::Name));
            QTest::keyClick(&grid, Qt::Key_Down);
        }
        QCOMPARE(reached.size(), 24);
        QVERIFY(reached.contains(HeatmapGrid::tooltip(days.front())));
        QVERIFY(reached.contains(HeatmapGrid::tooltip(days.back())));

        // A week to the right keeps the weekday.
        QTest::keyClick(&grid, Qt::Key_Home);
        QTest::keyClick(&grid, Qt::Key_Right);
        QCOMPARE(grid.dayList().at(std::size_t(grid.focusedDay())).dateKey, first.addDays(7).toString(Qt::ISODate));
        QSignalSpy selected(&grid, &HeatmapGrid::daySelected);
        QTest::keyClick(&grid, Qt::Key_Return);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).value<DayBreakdown>().dateKey, first.addDays(7).toString(Qt::ISODate));
    }

    // The ring that follows the focus onto a card lies on the card: a parent's edge cannot cut it.
    void theFocusRingLiesOnTheWidget()
    {
        QWidget w;
        QCOMPARE(w.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &w), 0);
        QCOMPARE(w.style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, &w), 0);
        QVERIFY(w.style()->styleHint(QStyle::SH_FocusFrame_AboveWidget, nullptr, &w));
    }

    // Closed with Escape, a repository's menu gives the focus back to its button, however it was
    // opened.
    void escapeOnARepositoryMenuReturnsToItsButton()
    {
        QWidget window;
        auto* box = new QVBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("Before"), &window);
        box->addWidget(before);
        auto* menu =
            new RepoActionsMenu({.path = QStringLiteral("/tmp/alpha"), .name = QStringLiteral("alpha")}, {}, &window);
        box->addWidget(menu);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        before->setFocus();
        // The menu runs its own loop: Escape is pressed from inside it once it shows.
        bool escaped = false;
        QTimer press;
        connect(&press, &QTimer::timeout, &window, [&] {
            if (!escaped && menu->menu()->isVisible()) {
                escaped = true;
                QTest::keyClick(menu->menu(), Qt::Key_Escape);
            }
        });
        press.start(20);
        QTimer::singleShot(10000, menu->menu(), &QMenu::close); // never left open
        menu->showMenu();
        QVERIFY2(escaped, "the menu never opened");
        QVERIFY2(QTest::qWaitFor([menu] { return menu->hasFocus(); }, 5000),
                 qPrintable(QStringLiteral("the focus is on ") +
                            (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString())));
    }

    // Three pushes waiting in Agent Review: each control names the push it acts on, and a decision
    // leaves the keyboard on what its own card now says, never on another card's Confirm or Reject,
    // where one more key press would approve a push the user did not choose.
    void aDecisionLeavesTheFocusOnItsOwnCard()
    {
        UiHarness::Env e;
        const QStringList repos{QStringLiteral("alpha"), QStringLiteral("beta-service"), QStringLiteral("gamma")};
        for (const QString& repo : repos) {
            PendingProposal p;
            p.id = QStringLiteral("push-") + repo;
            p.kind = PendingProposal::Kind::safeGit;
            p.title = QStringLiteral("git push — /src/") + repo;
            p.summary = QStringLiteral("Pushes it.");
            p.payloadJSON =
                QStringLiteral("{\"branch\":\"main\",\"remoteURL\":\"https://example.invalid/%1.git\",\"repoId\":\"/src/%1\"}")
                    .arg(repo);
            p.intendedTool = QStringLiteral("git_push");
            p.createdAt = e.env().now();
            e.env().store().upsertProposal(p);
        }
        QWidget window;
        auto* box = new QVBoxLayout(&window);
        auto* sidebar = new QPushButton(QStringLiteral("Sidebar"), &window);
        box->addWidget(sidebar);
        auto* screen = new AgentReviewScreen(e.env(), &window);
        box->addWidget(screen);
        window.resize(900, 1600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTRY_VERIFY(screen->model().didLoad() && screen->findChild<QWidget*>(QStringLiteral("proposal-push-gamma")));

        // Widgets added to a shown page show on the next turn of the event loop.
        const auto shownNames = [&] {
            QStringList out;
            for (QAbstractButton* b : screen->findChildren<QAbstractButton*>())
                if (b->isVisibleTo(&window))
                    out << b->accessibleName();
            return out;
        };
        QTRY_COMPARE(shownNames().filter(QStringLiteral("Confirm: ")).size(), 3);
        QStringList names = shownNames();
        for (const QString& repo : repos) {
            const QString subject = QStringLiteral("push %1, branch main, to https://example.invalid/%1.git").arg(repo);
            for (const char* control : {"Confirm", "Reject", "What exactly will be applied", "Ask Claude to investigate"})
                QVERIFY2(names.contains(QLatin1String(control) + QStringLiteral(": ") + subject),
                         qPrintable(names.join(QLatin1Char('|'))));
        }
        QCOMPARE(names.removeDuplicates(), 0);

        const auto where = [] {
            QWidget* f = QApplication::focusWidget();
            QString path = f ? f->objectName() : QStringLiteral("nothing");
            for (QWidget* up = f ? f->parentWidget() : nullptr; up; up = up->parentWidget())
                if (up->objectName().startsWith(QStringLiteral("proposal-")))
                    return up->objectName() + QLatin1Char('/') + path;
            return path;
        };
        const auto press = [&](const QString& card, const char* control) {
            auto* button = screen->findChild<QWidget*>(card)->findChild<QPushButton*>(QLatin1String(control));
            QVERIFY(button);
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
            QTRY_VERIFY(!screen->model().isBusy());
        };
        QStringList order;
        for (QWidget* card : screen->findChildren<QWidget*>())
            if (card->objectName().startsWith(QStringLiteral("proposal-")))
                order << card->objectName();
        QCOMPARE(order.size(), 3);

        // Confirmed: the keyboard is on that card's outcome, a text a reader reads, not a Tab stop.
        press(order[0], "confirm");
        QTRY_COMPARE(where(), order[0] + QStringLiteral("/outcomeText"));
        auto* outcome = qobject_cast<QLabel*>(QApplication::focusWidget());
        QVERIFY(outcome);
        QVERIFY(outcome->accessibleName().startsWith(QStringLiteral("Approved — token issued (")));
        QCOMPARE(outcome->focusPolicy() & Qt::TabFocus, 0);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(outcome);
        QCOMPARE(spoken->role(), QAccessible::EditableText);
        QVERIFY(spoken->textInterface());
        // Later redraws (the agent's next call reloads the list) keep it there.
        bool reloaded = false;
        screen->model().load(e.env(), [&reloaded] { reloaded = true; });
        QTRY_VERIFY(reloaded);
        QTRY_COMPARE(where(), order[0] + QStringLiteral("/outcomeText"));

        press(order[1], "reject");
        QTRY_COMPARE(where(), order[1] + QStringLiteral("/outcomeText"));
        QCOMPARE(QApplication::focusWidget()->accessibleName(), QStringLiteral("Rejected."));
        QCOMPARE(screen->model().pendingCount(), 1);
    }

    // A rebuilt list of cards keeps the keyboard where the user was: the same control on the same
    // card; when that card no longer has it, what the card now says, else the next card's heading;
    // never the same control on another card.
    void aRebuiltListKeepsTheFocus()
    {
        QWidget window;
        auto* box = new QVBoxLayout(&window);
        auto* outside = new QPushButton(QStringLiteral("Sidebar"), &window);
        box->addWidget(outside);
        auto* body = new QWidget(&window);
        auto* column = new QVBoxLayout(body);
        box->addWidget(body);
        // `pending` have a Confirm; `decided` say how the decision ended.
        const auto build = [&](const QStringList& pending, const QStringList& decided = {}, bool busy = false) {
            for (QWidget* old : body->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                delete old;
            for (const QString& id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
                auto* card = new QWidget(body);
                card->setObjectName(QStringLiteral("proposal-") + id);
                auto* row = new QVBoxLayout(card);
                auto* heading = new QLabel(QStringLiteral("Card ") + id, card);
                heading->setObjectName(QStringLiteral("heading"));
                heading->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
                heading->setFocusPolicy(Qt::ClickFocus);
                row->addWidget(heading);
                if (decided.contains(id)) {
                    auto* outcome = new QLabel(QStringLiteral("Approved"), card);
                    outcome->setObjectName(QStringLiteral("outcome"));
                    outcome->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
                    outcome->setFocusPolicy(Qt::ClickFocus);
                    row->addWidget(outcome);
                }
                if (pending.contains(id)) {
                    auto* confirm = new QPushButton(QStringLiteral("Confirm"), card);
                    confirm->setObjectName(QStringLiteral("confirm"));
                    confirm->setEnabled(!busy);
                    row->addWidget(confirm);
                }
                auto* ask = new QPushButton(QStringLiteral("Ask"), card);
                ask->setObjectName(QStringLiteral("investigate"));
                row->addWidget(ask);
                column->addWidget(card);
                card->show();
            }
        };
        build({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        FocusSpot spot(QStringLiteral("proposal-"), QStringLiteral("outcome"), QStringLiteral("heading"));
        const auto focusedIn = [&] {
            QWidget* f = QApplication::focusWidget();
            return f ? f->parentWidget()->objectName() + QLatin1Char('/') + f->objectName() : QString();
        };
        const auto confirmOf = [&](const char* id) {
            return body->findChild<QWidget*>(QStringLiteral("proposal-") + QLatin1String(id))
                ->findChild<QPushButton*>(QStringLiteral("confirm"));
        };

        confirmOf("b")->setFocus();
        spot.take(body);
        build({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        spot.restore(body);
        QTRY_COMPARE(focusedIn(), QStringLiteral("proposal-b/confirm"));

        // Under way: b's Confirm is there but disabled; the keyboard waits on b itself.
        spot.take(body);
        build({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {}, true);
        spot.restore(body);
        QTRY_COMPARE(focusedIn(), QStringLiteral("proposal-b/heading"));

        // Confirmed: b has no Confirm any more; the keyboard stays on b, on what it now says.
        spot.take(body);
        build({QStringLiteral("a"), QStringLiteral("c")}, {QStringLiteral("b")});
        spot.restore(body);
        QTRY_COMPARE(focusedIn(), QStringLiteral("proposal-b/outcome"));

        // Gone without a word (another reader decided it): the next card itself, not its Confirm.
        confirmOf("a")->setFocus();
        spot.take(body);
        build({QStringLiteral("c")});
        spot.restore(body);
        QTRY_COMPARE(focusedIn(), QStringLiteral("proposal-b/heading"));

        // The last one decided without a word: its own card keeps the keyboard, never the sidebar.
        confirmOf("c")->setFocus();
        spot.take(body);
        build({});
        spot.restore(body);
        QTRY_COMPARE(focusedIn(), QStringLiteral("proposal-c/investigate"));
    }
};

TARNWICK_TEST(KeyboardAccessTest)
#include "KeyboardAccessTest.moc"
