#include "Shell/AppTab.h"
#include "Shell/RootView.h"
#include "TestRegistry.h"
#include "Theme/Appearance.h"
#include "UI/Calendar/HeatmapGrid.h"
#include "UI/Components/AccessibleRoles.h"
#include "UI/Components/AheadBehind.h"
#include "UI/Components/DefaultButton.h"
#include "UI/Components/FooterBar.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/RepoRow.h"
#include "UI/MCP/MCPScreen.h"
#include "UI/Onboarding/OnboardingModel.h"
#include "UI/Onboarding/OnboardingView.h"
#include "UI/Settings/SettingsView.h"
#include "UiHarness.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString orderFocusName()
{
    QWidget* w = QApplication::focusWidget();
    return w ? w->accessibleName() : QStringLiteral("(nothing)");
}

void orderKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* w = QApplication::focusWidget();
    QVERIFY2(w, "nothing holds the focus");
    QTest::keyClick(w, key, modifiers);
}

bool isChoice(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface && iface->role() == QAccessible::RadioButton;
}

// The shown window's Tab stops from the one that has the focus, as Tab reaches them, until the
// focus comes back round (or `limit` presses).
QList<QWidget*> tabWalk(int limit)
{
    QList<QWidget*> stops;
    QWidget* start = QApplication::focusWidget();
    for (int i = 0; i < limit; ++i) {
        QWidget* before = QApplication::focusWidget();
        if (!before)
            break;
        QTest::keyClick(before, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == start)
            break;
        stops.append(now);
    }
    return stops;
}

struct ShownRoot {
    UiHarness::Env e;
    RootView root{e.env()};

    explicit ShownRoot(const QString& tab)
    {
        root.resize(1080, 760);
        root.show();
        root.activateWindow();
        e.env().setSelectedTab(tab);
    }
};

} // namespace

class KeyboardOrderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        Appearance::install(*qApp);
        AccessibleRoles::install();
    }

    // A row of choices (filter chips, a period switch) is one Tab stop, at the chosen one; the
    // arrow keys move the choice along the row, and Tab leaves it.
    void aRowOfChoicesIsOneTabStop_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::newRow("projects") << "projects";
        QTest::newRow("github inventory") << "githubInventory";
        QTest::newRow("today") << "today";
    }
    void aRowOfChoicesIsOneTabStop()
    {
        QFETCH(QString, tab);
        ShownRoot s(tab);
        QVERIFY(QTest::qWaitForWindowActive(&s.root));
        QList<QAbstractButton*> row;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                row.clear();
                for (QAbstractButton* b : s.root.currentScreen()->findChildren<QAbstractButton*>())
                    if (b->isVisible() && isChoice(b))
                        row.append(b);
                return row.size() >= 3;
            }(),
            30000);
        // The row of the first one found; a screen with more rows has each checked the same way.
        QWidget* parent = row.first()->parentWidget();
        row.removeIf([parent](QAbstractButton* b) { return b->parentWidget() != parent; });
        QAbstractButton* chosen = nullptr;
        int stops = 0;
        for (QAbstractButton* b : row) {
            if (b->isChecked())
                chosen = b;
            if (b->focusPolicy() & Qt::TabFocus)
                ++stops;
        }
        QVERIFY2(chosen, "no choice says it is chosen");
        QCOMPARE(stops, 1);
        QVERIFY(chosen->focusPolicy() & Qt::TabFocus);

        row.first()->click();
        QTRY_VERIFY(row.first()->isChecked());
        row.first()->setFocus(Qt::TabFocusReason);
        orderKey(Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), row.at(1));
        QTRY_VERIFY(row.at(1)->isChecked());
        QVERIFY(!row.first()->isChecked());
        orderKey(Qt::Key_Tab);
        QVERIFY2(!row.contains(QApplication::focusWidget()), qPrintable(orderFocusName()));
        orderKey(Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), row.at(1));
        orderKey(Qt::Key_Left);
        QTRY_VERIFY(row.first()->isChecked());
    }

    // The footer comes after the screen's own controls, whenever the screen was made; Tab from the
    // footer goes round to the top.
    void theFooterComesAfterTheScreen_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::newRow("today") << "today";
        QTest::newRow("projects") << "projects";
        QTest::newRow("settings") << "settings";
    }
    void theFooterComesAfterTheScreen()
    {
        QFETCH(QString, tab);
        ShownRoot s(tab);
        QVERIFY(QTest::qWaitForWindowActive(&s.root));
        QTRY_VERIFY(s.root.currentScreen() && s.root.currentScreen()->isVisible());
        QCoreApplication::processEvents();
        s.root.sidebar()->setFocus(Qt::TabFocusReason);
        const QList<QWidget*> stops = tabWalk(400);
        qsizetype footerAt = -1;
        qsizetype lastScreen = -1;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            if (s.root.footer()->isAncestorOf(stops[i]) && footerAt < 0)
                footerAt = i;
            if (s.root.currentScreen()->isAncestorOf(stops[i]))
                lastScreen = i;
        }
        QVERIFY2(footerAt >= 0, "Tab never reaches the footer");
        QVERIFY2(lastScreen >= 0, "Tab never reaches the screen");
        QVERIFY2(
            footerAt > lastScreen,
            qPrintable(QStringLiteral("the footer is stop %1, the screen's last %2").arg(footerAt).arg(lastScreen)));
        // Backwards, the footer is reached first from the sidebar.
        s.root.sidebar()->setFocus(Qt::TabFocusReason);
        orderKey(Qt::Key_Backtab);
        QVERIFY2(s.root.footer()->isAncestorOf(QApplication::focusWidget()), qPrintable(orderFocusName()));
    }

    // Rows a list makes as they scroll into view are reached right after the rows above them, not
    // after the controls below the list that were made before them.
    void rowsMadeLaterKeepTheReadingOrder()
    {
        QWidget window;
        auto* box = new QVBoxLayout(&window);
        auto* list = new LazyColumn(4, &window, 2);
        box->addWidget(list);
        list->setRows(5, [](int i) {
            auto* row = new QWidget;
            auto* line = new QVBoxLayout(row);
            auto* open = new QPushButton(QStringLiteral("Open %1").arg(i), row);
            open->setAccessibleName(open->text());
            line->addWidget(open);
            return row;
        });
        auto* below = new QPushButton(QStringLiteral("Below"), &window);
        below->setAccessibleName(below->text());
        box->addWidget(below);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->makeAll();
        QCOMPARE(list->made(), 5);
        QTRY_VERIFY(list->findChildren<QPushButton*>().size() == 5 && [&] {
            for (QPushButton* b : list->findChildren<QPushButton*>())
                if (!b->isVisible())
                    return false;
            return true;
        }());
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Open 0"))
                b->setFocus(Qt::TabFocusReason);
        QStringList order{orderFocusName()};
        for (QWidget* w : tabWalk(10))
            order << w->accessibleName();
        const QStringList read{"Open 0", "Open 1", "Open 2", "Open 3", "Open 4", "Below"};
        QVERIFY2(order == read, qPrintable(order.join(QStringLiteral(", "))));
    }

    // A row's picker has a pop-up list, a window of its own: the rows made later are chained in
    // the list's window only, without Qt's complaint about widgets of two windows, and the pop-up
    // lists stay out of the window's Tab order.
    void rowsWithPickersChainOnlyTheirWindow()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("setTabOrder")));
        QWidget window;
        auto* box = new QVBoxLayout(&window);
        auto* list = new LazyColumn(4, &window, 1);
        box->addWidget(list);
        list->setRows(3, [](int i) {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            auto* open = new QPushButton(QStringLiteral("Open %1").arg(i), row);
            open->setAccessibleName(open->text());
            line->addWidget(open);
            auto* level = new QComboBox(row);
            level->addItems({QStringLiteral("L0"), QStringLiteral("L3")});
            level->setAccessibleName(QStringLiteral("Level %1").arg(i));
            level->view(); // its pop-up made now, as a row's menu or picker may be
            line->addWidget(level);
            return row;
        });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->makeAll();
        QCOMPARE(list->made(), 3);
        QTRY_VERIFY(window.findChildren<QComboBox*>().size() == 3 && [&] {
            for (QComboBox* b : window.findChildren<QComboBox*>())
                if (!b->isVisible())
                    return false;
            return true;
        }());
        for (QPushButton* b : window.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Open 0"))
                b->setFocus(Qt::TabFocusReason);
        QStringList order{orderFocusName()};
        for (QWidget* w : tabWalk(5))
            order << w->accessibleName();
        const QStringList read{"Open 0", "Level 0", "Open 1", "Level 1", "Open 2", "Level 2"};
        QVERIFY2(order == read, qPrintable(order.join(QStringLiteral(", "))));
    }

    // The first step with folders: each folder's Remove comes before "Add folder…" below them,
    // however many were added and when.
    void addFolderComesAfterTheFolders()
    {
        UiHarness::Env e(false);
        const QString first = e.fx.mkdir(QStringLiteral("first"));
        const QString second = e.fx.mkdir(QStringLiteral("second"));
        OnboardingView view(e.env());
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        OnboardingModel& m = view.model();
        m.next();
        m.addFolders({first});
        m.addFolders({second});
        QCoreApplication::processEvents();
        QAbstractButton* add = nullptr;
        QTRY_VERIFY([&] {
            for (QAbstractButton* b : view.findChildren<QAbstractButton*>())
                if (b->isVisible() && b->accessibleName() == QStringLiteral("Add folder…"))
                    add = b;
            return add != nullptr;
        }());
        QAbstractButton* removeFirst = nullptr;
        for (QAbstractButton* b : view.findChildren<QAbstractButton*>())
            if (b->isVisible() && b->accessibleName().startsWith(QStringLiteral("Remove ")))
                removeFirst = removeFirst ? removeFirst : b;
        QVERIFY(removeFirst);
        removeFirst->setFocus(Qt::TabFocusReason);
        QStringList order{orderFocusName()};
        for (QWidget* w : tabWalk(3))
            order << w->accessibleName();
        QCOMPARE(order.mid(0, 3),
                 (QStringList{QStringLiteral("Remove ") + first, QStringLiteral("Remove ") + second, "Add folder…"}));
    }

    // A number setting is one control with a value: a spin box named by its title, read with its
    // value, changed by the arrow keys; the pointer's buttons are no Tab stops of their own.
    void numberSettingsAreSpinBoxes_data()
    {
        QTest::addColumn<SettingsSection>("section");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("reminder") << SettingsSection::reminders << "Push after (min)"
                                  << "pushAfterMinutes";
        QTest::newRow("stale days") << SettingsSection::repositories << "Stale days of alpha"
                                    << "staleDaysThreshold";
    }
    void numberSettingsAreSpinBoxes()
    {
        QFETCH(SettingsSection, section);
        QFETCH(QString, name);
        QFETCH(QString, stored);
        UiHarness::Env e;
        SettingsView view(e.env(), section);
        view.resize(900, 700);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto* field = UiHarness::named<QSpinBox>(&view, name);
        QVERIFY2(field, qPrintable(name));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
        QCOMPARE(iface->role(), QAccessible::SpinBox);
        QCOMPARE(iface->text(QAccessible::Name), name);
        // Read as shown, a word ("default") included.
        QCOMPARE(iface->text(QAccessible::Value), field->text());
        const int before = field->value();
        for (QAbstractButton* b : field->parentWidget()->findChildren<QAbstractButton*>())
            QVERIFY2(!(b->focusPolicy() & Qt::TabFocus), qPrintable(b->accessibleName()));

        field->setFocus(Qt::TabFocusReason);
        orderKey(Qt::Key_Up);
        QVERIFY(field->value() > before);
        QCOMPARE(iface->text(QAccessible::Value), field->text());
        QVERIFY(iface->valueInterface());
        QCOMPARE(iface->valueInterface()->currentValue().toInt(), field->value());
        QTRY_VERIFY(UiHarness::savedFile(e).contains(
            QStringLiteral("\"%1\": %2").arg(stored).arg(iface->valueInterface()->currentValue().toInt())));
        QCOMPARE(orderFocusName(), name);
    }

    // Ahead and behind counts are read as one text that says what they count; the pieces drawn
    // are not read one by one.
    void aheadAndBehindAreReadWithTheirMeaning()
    {
        RepoTodayLine line;
        line.repoID = QStringLiteral("/code/beta");
        line.name = QStringLiteral("beta");
        line.branch = QStringLiteral("main");
        line.ahead = 1;
        line.behind = 2;
        RepoRow row(line);
        auto* counts = row.findChild<AheadBehind*>();
        QVERIFY(counts);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(counts);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("1 ahead, 2 behind"));
        QCOMPARE(iface->childCount(), 0);
        QCOMPARE(AheadBehind::spoken(3, 0), QStringLiteral("3 ahead"));
        QCOMPARE(AheadBehind::spoken(0, 1), QStringLiteral("1 behind"));
    }

    // The server switch pressed from the keyboard keeps the focus while the server starts or
    // stops (a switch disabled meanwhile would hand it on), and a press meanwhile is applied
    // once the change under way is done.
    void theServerSwitchKeepsTheFocus()
    {
        UiHarness::Env e;
        QTemporaryDir run(QStringLiteral("/tmp/tw-order-XXXXXX"));
        UiHarness::agentSocketIn(e, run, false);
        MCPScreen screen(e.env());
        screen.show();
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        auto* toggle = UiHarness::named<QCheckBox>(&screen, QStringLiteral("serverToggle"));
        const auto settled = [&](bool running) {
            return e.env().config().agent.enabled == running && e.env().mcpServerRunning() == running &&
                   !screen.model().isBusy();
        };
        // The status check of the first showing holds the switch until it answers.
        QVERIFY(QTest::qWaitFor([&] { return !toggle->isEnabled(); }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return toggle->isEnabled(); }, 60000));
        toggle->setFocus(Qt::TabFocusReason);
        toggle->click();
        QVERIFY(e.env().config().agent.enabled);
        QVERIFY(screen.model().isBusy());
        QCOMPARE(QApplication::focusWidget(), toggle);
        QVERIFY2(QTest::qWaitFor([&] { return settled(true); }, 20000), "the server did not start");
        QCOMPARE(QApplication::focusWidget(), toggle);
        toggle->click();
        QVERIFY2(QTest::qWaitFor([&] { return settled(false); }, 20000), "the server did not stop");
        QCOMPARE(QApplication::focusWidget(), toggle);

        // Pressed twice in a row: the second press waits for the start, then stops the server.
        toggle->click();
        QVERIFY(screen.model().isBusy());
        toggle->click();
        QVERIFY(!toggle->isChecked());
        QVERIFY2(QTest::qWaitFor([&] { return settled(false) && !toggle->isChecked(); }, 20000),
                 "the second press was not applied");
        QCOMPARE(QApplication::focusWidget(), toggle);
        // Three presses end where the last one left the switch.
        toggle->click();
        toggle->click();
        toggle->click();
        QVERIFY2(QTest::qWaitFor([&] { return settled(true) && toggle->isChecked(); }, 20000),
                 "the last press was not applied");
    }

    // The heat map's description names the day the arrow keys are on.
    void theHeatMapDescribesTheDayTheKeysAreOn()
    {
        std::vector<DayBreakdown> days;
        for (int d = 1; d <= 14; ++d) {
            DayBreakdown day;
            day.dateKey = QStringLiteral("2026-11-%1").arg(d, 2, 10, QLatin1Char('0'));
            day.commitCount = d % 3;
            days.push_back(day);
        }
        HeatmapGrid grid(days, QStringLiteral("2026-11-14"), 12, 3);
        grid.show();
        grid.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&grid));
        grid.setFocus(Qt::TabFocusReason);
        QCOMPARE(grid.accessibleDescription(), QStringLiteral("2026-11-14"));
        QTest::keyClick(&grid, Qt::Key_Up);
        QCOMPARE(grid.accessibleDescription(), QStringLiteral("2026-11-13"));
        QTest::keyClick(&grid, Qt::Key_Home);
        QCOMPARE(grid.accessibleDescription(), QStringLiteral("2026-11-01"));
    }

    // An alert starts on its named default button, not on the row that holds the buttons.
    void anAlertFocusesItsDefaultButton()
    {
        QWidget window;
        window.show();
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Allow agents to read /home?"), QStringLiteral("Sure?"),
                        QMessageBox::Yes | QMessageBox::Cancel, &window);
        auto* cancel = qobject_cast<QPushButton*>(box.button(QMessageBox::Cancel));
        DefaultButton::forAlert(&box, cancel);
        box.open();
        QTRY_COMPARE(QApplication::focusWidget(), cancel);
        QVERIFY(!QApplication::focusWidget()->accessibleName().isEmpty());
        box.reject();
    }
};

TARNWICK_TEST(KeyboardOrderTest)

#include "KeyboardOrderTest.moc"
