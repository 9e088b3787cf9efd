#include "RepoScreensFixture.h"
#include "Shell/RootView.h"
#include "TestRegistry.h"
#include "Theme/Appearance.h"
#include "Theme/Contrast.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Glyphs.h"
#include "Theme/Pills.h"
#include "Theme/Symbols.h"
#include "UI/Activity/ActivityRowView.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/RepoActionsMenu.h"
#include "UI/Journal/JournalScreen.h"
#include "UI/MCP/MCPScreen.h"
#include "UI/NeedsAttention/NeedsAttentionView.h"
#include "UI/Onboarding/OnboardingModel.h"
#include "UI/Onboarding/OnboardingView.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Today/InsightsCard.h"
#include "UI/Today/TodayScreen.h"
#include "UiHarness.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using UiHarness::named;
using UiHarness::savedFile;

// What assistive technology does to a control: its named action.
bool act(QWidget* widget, const QString& action)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (!iface || !iface->actionInterface() || !iface->actionInterface()->actionNames().contains(action))
        return false;
    iface->actionInterface()->doAction(action);
    return true;
}

// Whether the socket at `path` takes a connection.
bool answers(const QString& path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool up = socket.waitForConnected(2000);
    socket.abort();
    return up;
}

// Pixels of `image` within a small distance of `color`.
int pixelsNear(const QImage& image, const QColor& color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <=
                24)
                ++count;
        }
    return count;
}

// A search field drawn as glass, painted on `ground`: its outline and its inside, as painted at the
// middle of its left edge.
std::pair<QColor, QColor> paintedField(const QPalette& palette, const QColor& ground)
{
    GlassSurface field(GlassSurface::Shape::rounded, 20);
    field.setField(true);
    field.setPalette(palette);
    field.resize(200, 100);
    QImage image(field.size(), QImage::Format_ARGB32);
    image.fill(ground);
    field.render(&image, {}, {}, QWidget::DrawChildren);
    return {image.pixelColor(0, 50), image.pixelColor(4, 50)};
}

QTreeWidgetItem* currentTab(QTreeWidget* sidebar)
{
    return sidebar->currentItem();
}

// The radio buttons of a group as a reader finds them: their names, and the one checked.
std::pair<QStringList, QString> radiosOf(QWidget* picker)
{
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(picker);
    QStringList radios;
    QString checked;
    for (int i = 0; group && i < group->childCount(); ++i) {
        QAccessibleInterface* child = group->child(i);
        if (child->role() != QAccessible::RadioButton)
            continue;
        radios.append(child->text(QAccessible::Name));
        if (child->state().checked)
            checked = child->text(QAccessible::Name);
    }
    return {radios, checked};
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Appearance::install(*qApp); }
    void cleanupTestCase()
    {
        Appearance::apply(AppConfigThemePref::system);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    void cleanup() { Appearance::apply(AppConfigThemePref::system); }

    // Every pair the controls are drawn with, measured as painted, in both themes.
    void paletteContrast_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("pair");
        QTest::addColumn<double>("required");
        const QStringList textPairs{"text/window",
                                    "text/card",
                                    "text/base",
                                    "secondary/window",
                                    "secondary/card",
                                    "placeholder/base",
                                    "link/window",
                                    "link/card",
                                    "link/footer",
                                    "selected text/highlight",
                                    "button text/card",
                                    "prominent label",
                                    "destructive label",
                                    "tooltip",
                                    "status pills/card",
                                    "text/tinted card",
                                    "secondary/tinted card",
                                    "text/footer",
                                    "secondary/footer",
                                    "status text/every ground",
                                    "status pills/every ground"};
        const QStringList boundaryPairs{"boundary/window",   "boundary/card",       "boundary/base",
                                        "focus ring/window", "focus ring/card",     "focus ring/base",
                                        "checked box/card",  "check mark/box",      "prominent fill/window",
                                        "spinner/window",    "search field/window", "search field/card"};
        for (auto theme : {AppConfigThemePref::light, AppConfigThemePref::dark}) {
            const char* name = theme == AppConfigThemePref::light ? "light" : "dark";
            for (const QString& pair : textPairs)
                QTest::addRow("%s %s", name, qPrintable(pair)) << int(theme) << pair << Contrast::text;
            for (const QString& pair : boundaryPairs)
                QTest::addRow("%s %s", name, qPrintable(pair)) << int(theme) << pair << Contrast::boundary;
        }
    }
    void paletteContrast()
    {
        QFETCH(int, theme);
        QFETCH(QString, pair);
        QFETCH(double, required);
        const QPalette p = Appearance::palette(AppConfigThemePref(theme));
        const Appearance::Controls c = Appearance::controls(p);
        const QColor window = p.color(QPalette::Window);
        const QColor base = p.color(QPalette::Base);
        QList<std::pair<QColor, QColor>> checks;
        if (pair == "text/window")
            checks = {{p.color(QPalette::WindowText), window}};
        else if (pair == "text/card")
            checks = {{p.color(QPalette::WindowText), c.card}};
        else if (pair == "text/base")
            checks = {{p.color(QPalette::Text), base}};
        else if (pair == "secondary/window")
            checks = {{Appearance::secondary(p), window}};
        else if (pair == "secondary/card")
            checks = {{Appearance::secondary(p), c.card}};
        else if (pair == "placeholder/base")
            checks = {{p.color(QPalette::PlaceholderText), base}};
        else if (pair == "link/window")
            checks = {{p.color(QPalette::Link), window}};
        else if (pair == "link/card")
            checks = {{p.color(QPalette::Link), c.card}};
        else if (pair == "link/footer")
            checks = {{p.color(QPalette::Link), Appearance::isDark(p) ? window.lighter(112) : window.darker(103)}};
        else if (pair == "selected text/highlight")
            checks = {{p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)}};
        else if (pair == "button text/card")
            checks = {{p.color(QPalette::ButtonText), c.card}};
        else if (pair == "prominent label")
            checks = {
                {Appearance::onProminent(p, GlassTheme::accent()), Appearance::prominentFill(p, GlassTheme::accent())}};
        else if (pair == "destructive label")
            checks = {{Appearance::onProminent(p, GlassTheme::red()), Appearance::prominentFill(p, GlassTheme::red())}};
        else if (pair == "tooltip")
            checks = {{p.color(QPalette::ToolTipText), p.color(QPalette::ToolTipBase)}};
        else if (pair == "status pills/card") {
            // A pill's text on its 25 % wash over a card.
            for (RepoStatus s : allCases<RepoStatus>()) {
                const QColor wash = Contrast::over(*Glass::withOpacity(GlassTheme::status(s), 0.25), c.card);
                checks.append({Appearance::readable(GlassTheme::status(s), wash), wash});
            }
        } else if (pair == "text/tinted card")
            checks = {{p.color(QPalette::WindowText), c.tintedCard}};
        else if (pair == "secondary/tinted card")
            checks = {{Appearance::secondary(p), c.tintedCard}};
        else if (pair == "text/footer")
            checks = {{p.color(QPalette::WindowText), c.footer}};
        else if (pair == "secondary/footer")
            checks = {{Appearance::secondary(p), c.footer}};
        else if (pair.endsWith("/every ground")) {
            // Every colour a status, a chip or a message is drawn in, as text on every ground (or
            // on its pill's wash there).
            QList<QColor> tints{GlassTheme::accent(), GlassTheme::green(), GlassTheme::blue(),
                                GlassTheme::purple(), GlassTheme::red(),   GlassTheme::grey()};
            for (RepoStatus s : allCases<RepoStatus>())
                tints.append(GlassTheme::status(s));
            for (SyncStateStatus s : allCases<SyncStateStatus>())
                tints.append(GlassTheme::syncStatus(s));
            for (int v = 0; v <= 100; v += 5)
                tints.append(GlassTheme::confidence(v));
            const bool pills = pair.startsWith("status pills");
            for (const QColor& tint : tints)
                for (const QColor& ground : c.textGrounds) {
                    const QColor under =
                        pills ? Contrast::over(*Glass::withOpacity(tint, Glass::pillTintOpacity), ground) : ground;
                    checks.append({pills ? Appearance::pillText(p, tint, Glass::pillTintOpacity)
                                         : Appearance::tintedText(p, tint),
                                   under});
                }
        } else if (pair.startsWith("boundary/"))
            checks = {{c.boundary, pair.endsWith("window") ? window : pair.endsWith("card") ? c.card : base}};
        else if (pair.startsWith("focus ring/"))
            checks = {{c.focusRing, pair.endsWith("window") ? window : pair.endsWith("card") ? c.card : base}};
        else if (pair == "checked box/card")
            checks = {{c.fill, c.card}};
        else if (pair == "check mark/box")
            checks = {{c.onFill, c.fill}};
        else if (pair == "prominent fill/window")
            checks = {{Appearance::prominentFill(p, GlassTheme::accent()), window},
                      {Appearance::prominentFill(p, GlassTheme::red()), window}};
        else if (pair.startsWith("search field/")) {
            // Against the surface around it and its own inside.
            const QColor ground = pair.endsWith("window") ? window : c.card;
            const auto [outline, inside] = paintedField(p, ground);
            checks = {{outline, ground}, {outline, inside}};
        } else if (pair == "spinner/window")
            checks = {{p.color(QPalette::Active, QPalette::WindowText), window}};
        QVERIFY2(!checks.isEmpty(), qPrintable(pair));
        for (const auto& [fg, bg] : checks) {
            const double r = Contrast::ratio(fg, bg);
            QVERIFY2(r >= required,
                     qPrintable(
                         QStringLiteral("%1 on %2: %3:1").arg(fg.name(QColor::HexArgb), bg.name()).arg(r, 0, 'f', 2)));
        }
    }

    // Every chip and pill as it is drawn, standing on every ground it is shown on (the window, a
    // card, a card tinted with the accent), in both themes: its text against the pill as painted.
    void chipsAndPillsAsDrawn_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<int>("ground");
        QStringList chips;
        for (RepoStatus s : allCases<RepoStatus>())
            chips << QStringLiteral("status ") + rawValue(s);
        chips << QStringLiteral("status no upstream");
        for (SyncStateStatus s : allCases<SyncStateStatus>())
            chips << QStringLiteral("sync ") + rawValue(s);
        for (int v : {0, 40, 60, 75, 90, 100})
            chips << QStringLiteral("confidence %1").arg(v);
        chips << QStringLiteral("plain pill") << QStringLiteral("filter chip chosen") << QStringLiteral("filter chip");
        const char* grounds[] = {"window", "card", "tinted card"};
        for (auto theme : {AppConfigThemePref::light, AppConfigThemePref::dark})
            for (const QString& chip : chips)
                for (int g = 0; g < 3; ++g)
                    QTest::addRow("%s %s on %s", theme == AppConfigThemePref::light ? "light" : "dark",
                                  qPrintable(chip), grounds[g])
                        << int(theme) << chip << g;
    }
    void chipsAndPillsAsDrawn()
    {
        QFETCH(int, theme);
        QFETCH(QString, chip);
        QFETCH(int, ground);
        Appearance::apply(AppConfigThemePref(theme));
        QWidget window;
        window.setAutoFillBackground(true);
        auto* box = new QVBoxLayout(&window);
        QWidget* holder = &window;
        if (ground > 0) {
            auto* card = new GlassCard(ground == 2, nullptr, &window);
            box->addWidget(card);
            holder = card;
        }
        QWidget* drawn = nullptr;
        QColor ink;
        const QString kind = chip.section(QLatin1Char(' '), 0, 0);
        const QString which = chip.section(QLatin1Char(' '), 1);
        if (kind == QLatin1String("status") && which == QLatin1String("no upstream"))
            drawn = new StatusPill(RepoStatus::synced, true, holder);
        else if (kind == QLatin1String("status"))
            drawn = new StatusPill(*fromRawValue<RepoStatus>(which), holder);
        else if (kind == QLatin1String("sync"))
            drawn = new SyncStatusPill(*fromRawValue<SyncStateStatus>(which), holder);
        else if (kind == QLatin1String("confidence"))
            drawn = new ConfidencePill(which.toInt(), holder);
        else if (kind == QLatin1String("plain"))
            drawn = new GlassPill(QStringLiteral("main"), QString(), std::nullopt, false, holder);
        else {
            auto* filter = new ChipButton(QStringLiteral("Work"), holder);
            filter->setChosen(chip.endsWith(QLatin1String("chosen")));
            drawn = filter;
        }
        if (ground > 0)
            holder->layout()->addWidget(drawn);
        else
            box->addWidget(drawn);
        window.resize(320, 140);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (auto* pill = qobject_cast<GlassPill*>(drawn))
            ink = pill->ink();
        else
            ink = static_cast<ChipButton*>(drawn)->ink();
        const QImage image = window.grab().toImage();
        // Inside the capsule, left of the text: the pill as painted over its ground.
        const QColor under =
            image.pixelColor(drawn->mapTo(&window, QPoint(Glass::pillPaddingX / 2, drawn->height() / 2)));
        const double r = Contrast::ratio(ink, under);
        QVERIFY2(r >= Contrast::text,
                 qPrintable(QStringLiteral("%1 on %2: %3:1").arg(ink.name(), under.name()).arg(r, 0, 'f', 2)));
    }

    // Every text of the Needs Attention screen on what it is drawn on, in both themes: the status
    // words of its rows ("1 dirty", "2 ahead", "folder missing") on the tinted cards above all.
    void needsAttentionTextAsDrawn_data()
    {
        QTest::addColumn<int>("theme");
        QTest::newRow("light") << int(AppConfigThemePref::light);
        QTest::newRow("dark") << int(AppConfigThemePref::dark);
    }
    void needsAttentionTextAsDrawn()
    {
        QFETCH(int, theme);
        Appearance::apply(AppConfigThemePref(theme));
        RepoScreensFixture::ClockedFixture fx;
        std::vector<RepoConfig> repos;
        const auto add = [&](const char* name, const std::function<void(RepoSnapshot&)>& shape) {
            repos.push_back(RepoScreensFixture::codeRepo(QString::fromLatin1(name)));
            RepoSnapshot s = RepoScreensFixture::snapshot(repos.back(), fx.now);
            shape(s);
            fx.store().upsertSnapshot(s);
        };
        add("dirty", [](RepoSnapshot& s) { s.files.modified = 1; });
        add("ahead", [](RepoSnapshot& s) { s.ahead = 2; });
        add("behind", [](RepoSnapshot& s) { s.behind = 3; });
        add("gone", [](RepoSnapshot& s) { s.error = RepoSnapshot::missingFolderError(QStringLiteral("/code/gone")); });
        add("broken", [](RepoSnapshot& s) { s.error = QStringLiteral("fatal: bad object HEAD"); });
        add("old", [&](RepoSnapshot& s) {
            s.files.modified = 2;
            s.lastCommitAt = fx.now.addDays(-30);
        });
        fx.configure(repos);
        NeedsAttentionView screen(fx.env());
        screen.resize(1000, 1400);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QVERIFY(QTest::qWaitFor([&] { return screen.model().didLoad(); }, 10000));
        const auto shownDetails = [&screen] {
            QStringList shown;
            for (QLabel* label : screen.findChildren<QLabel*>(QStringLiteral("detail")))
                if (label->isVisibleTo(&screen) && !label->text().isEmpty())
                    shown << label->text();
            return shown;
        };
        QVERIFY2(QTest::qWaitFor([&] { return shownDetails().size() >= 7; }, 10000),
                 qPrintable(shownDetails().join(QStringLiteral(", "))));
        const QImage image = screen.grab().toImage();
        QStringList details;
        for (QLabel* label : screen.findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&screen) || label->text().isEmpty() || label->width() < 2)
                continue;
            if (label->objectName() == QLatin1String("detail"))
                details << label->text();
            const QColor ink = label->palette().color(QPalette::Active, label->foregroundRole());
            const QPoint corner = label->mapTo(&screen, QPoint(0, 0));
            if (!image.rect().contains(corner))
                continue;
            const QColor under = image.pixelColor(corner);
            const double r = Contrast::ratio(ink, under);
            QVERIFY2(r >= Contrast::text, qPrintable(QStringLiteral("\"%1\": %2 on %3, %4:1")
                                                         .arg(label->text(), ink.name(QColor::HexArgb), under.name())
                                                         .arg(r, 0, 'f', 2)));
        }
        for (const char* word : {"1 dirty", "2 ahead", "3 behind", "folder missing", "scan failed", "dirty 30d"})
            QVERIFY2(details.contains(QLatin1String(word)), qPrintable(details.join(QStringLiteral(", "))));
    }

    // Every search field drawn as glass is outlined as a field, on every screen that has one.
    void searchFieldsAreOutlinedAsFields()
    {
        UiHarness::Env e;
        RootView root(e.env());
        root.show();
        int seen = 0;
        for (const char* tab : {"projects", "branches", "githubInventory", "settingsRepositories"}) {
            e.env().setSelectedTab(QString::fromLatin1(tab));
            for (QLineEdit* edit : root.currentScreen()->findChildren<QLineEdit*>()) {
                auto* surface = qobject_cast<GlassSurface*>(edit->parentWidget());
                if (!surface)
                    continue;
                ++seen;
                QVERIFY2(surface->isField(), tab);
            }
        }
        QCOMPARE(seen, 4);
    }

    // The measure itself: black on white is 21:1, a colour on itself 1:1, and a colour pushed to a
    // ratio reaches it.
    void contrastMeasure()
    {
        QCOMPARE(qRound(Contrast::ratio(Qt::black, Qt::white) * 10), 210);
        QCOMPARE(Contrast::ratio(GlassTheme::accent(), GlassTheme::accent()), 1.0);
        const QColor pushed = Contrast::atLeast(GlassTheme::accent(), {Qt::white}, 4.5);
        QVERIFY(Contrast::ratio(pushed, Qt::white) >= 4.5);
        QCOMPARE(Contrast::atLeast(Qt::black, {Qt::white}, 4.5), QColor(Qt::black));
    }

    // Toggled the way assistive technology toggles it, the switch stops the server and saves
    // `enabled: false`; toggled again it starts it.
    void serverSwitchThroughAccessibleAction()
    {
        UiHarness::Env e;
        QTemporaryDir run(QStringLiteral("/tmp/tw-a11y-XXXXXX"));
        const QString socket = UiHarness::agentSocketIn(e, run, true);
        bool started = false;
        e.env().startAgentServer([&] { started = true; });
        QVERIFY(QTest::qWaitFor([&] { return started; }, 20000));
        QVERIFY(e.env().mcpServerRunning());

        MCPScreen screen(e.env());
        screen.show();
        auto* toggle = named<QCheckBox>(&screen, QStringLiteral("serverToggle"));
        QVERIFY(toggle->isChecked());
        // The switch may keep the focus, and so stay enabled, while the server starts or stops:
        // the server's own state and the model's work are the signs that a change is done.
        const auto settled = [&](bool running) {
            return e.env().mcpServerRunning() == running && !screen.model().isBusy();
        };
        QVERIFY2(QTest::qWaitFor([&] { return settled(true); }, 60000), "the first status check never ended");

        QVERIFY(act(toggle, QAccessibleActionInterface::toggleAction()));
        QVERIFY(!e.env().config().agent.enabled);
        QVERIFY2(QTest::qWaitFor([&] { return settled(false); }, 20000), "the server did not stop");
        QVERIFY(!toggle->isChecked());
        QVERIFY(!answers(socket));
        QTRY_VERIFY(savedFile(e).contains(QStringLiteral("\"enabled\": false")));

        // Set from the program, as a test or a script would: the same path.
        toggle->setChecked(true);
        QVERIFY2(QTest::qWaitFor([&] { return settled(true); }, 20000), "the server did not start");
        QVERIFY(toggle->isChecked());
        QVERIFY(answers(socket));
        QTRY_VERIFY(savedFile(e).contains(QStringLiteral("\"enabled\": true")));
    }

    // A picker set from the program changes the configuration; the configuration set elsewhere
    // moves the picker without sending the change back.
    void pickersFollowTheirState()
    {
        UiHarness::Env e;
        MCPScreen screen(e.env());
        auto* level = named<QComboBox>(&screen, QStringLiteral("permissionLevel"));
        level->setCurrentIndex(0);
        QCOMPARE(e.env().config().agent.permissionLevel, AgentPermissionLevel::readOnly);

        SettingsView settings(e.env(), SettingsSection::agent);
        auto* settingsLevel = named<QComboBox>(&settings, QStringLiteral("Permission level"));
        QCOMPARE(settingsLevel->currentIndex(), 0);
        settingsLevel->setCurrentIndex(3);
        QCOMPARE(e.env().config().agent.permissionLevel, AgentPermissionLevel::safeGit);
        QCOMPARE(level->currentIndex(), 3);

        SettingsView general(e.env(), SettingsSection::general);
        auto* interval = named<QComboBox>(&general, QStringLiteral("Scan interval"));
        interval->setCurrentIndex(3);
        QCOMPARE(e.env().config().scanIntervalMinutes, 30);
        auto* login = named<QCheckBox>(&settings, QStringLiteral("Require GUI confirmation for changes"));
        const bool before = e.env().config().agent.requireGuiConfirmation;
        QVERIFY(act(login, QAccessibleActionInterface::toggleAction()));
        QCOMPARE(e.env().config().agent.requireGuiConfirmation, !before);
    }

    // Up and down move from tab to tab; the group headings are passed over, at either end too.
    void sidebarArrowsSkipHeadings_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        QTest::newRow("down into the next group") << "Projects" << int(Qt::Key_Down) << "Git Alignment";
        QTest::newRow("up into the previous group") << "Git Alignment" << int(Qt::Key_Up) << "Projects";
        QTest::newRow("up at the top stays") << "Today" << int(Qt::Key_Up) << "Today";
        QTest::newRow("home goes to the first tab") << "Week" << int(Qt::Key_Home) << "Today";
        QTest::newRow("within a group") << "Today" << int(Qt::Key_Down) << "Activity";
        QTest::newRow("left does nothing") << "Agent Review" << int(Qt::Key_Left) << "Agent Review";
    }
    void sidebarArrowsSkipHeadings()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        UiHarness::Env e;
        RootView root(e.env());
        root.resize(1100, 700);
        root.show();
        QTreeWidget* sidebar = root.sidebar();
        sidebar->setFocus(Qt::TabFocusReason);
        sidebar->setCurrentItem(sidebar->findItems(from, Qt::MatchExactly | Qt::MatchRecursive).first());
        QTest::keyClick(sidebar, Qt::Key(key));
        QVERIFY(currentTab(sidebar));
        QCOMPARE(currentTab(sidebar)->text(0), to);
        QCOMPARE(AppTabs::title(fromRawValue<AppTab>(e.env().selectedTab()).value()), to);
    }

    // Enter presses the step's main button wherever the focus is, unless it rests on another button.
    void enterPressesTheDefaultButton()
    {
        UiHarness::Env e(false);
        OnboardingView view(e.env());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.model().step(), 0);
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_COMPARE(view.model().step(), 1);
        // The reminders step: Enter on a check box moves on as well.
        view.model().addFolders({e.fx.root()});
        view.model().next();
        view.model().next();
        QCOMPARE(view.model().step(), 3);
        auto* box = view.findChildren<QCheckBox*>().first();
        box->setFocus(Qt::TabFocusReason);
        const bool push = view.model().prefs().needsPush;
        QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(view.model().step(), 4);
        QCOMPARE(view.model().prefs().needsPush, push);
        // On Back, Enter goes back.
        auto* back = named<QPushButton>(&view, QStringLiteral("Back"));
        back->setFocus(Qt::TabFocusReason);
        QTest::keyClick(back, Qt::Key_Return);
        QTRY_COMPARE(view.model().step(), 3);
    }

    // A control that has the focus from the keyboard is ringed in the focus colour, in both themes;
    // without the focus it is not.
    void keyboardFocusIsVisible_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("kind");
        for (auto theme : {AppConfigThemePref::light, AppConfigThemePref::dark})
            // (A main action's ring: prominentRingStandsApartFromItsFill.)
            for (const char* kind : {"button", "check box", "bare check box", "field", "picker", "tool button"})
                QTest::addRow("%s %s", theme == AppConfigThemePref::light ? "light" : "dark", kind)
                    << int(theme) << QString::fromLatin1(kind);
    }
    void keyboardFocusIsVisible()
    {
        QFETCH(int, theme);
        QFETCH(QString, kind);
        Appearance::apply(AppConfigThemePref(theme));
        QWidget window;
        auto* box = new QVBoxLayout(&window);
        QWidget* control = nullptr;
        if (kind == "button") {
            auto* b = new QPushButton(QStringLiteral("Scan"));
            Glass::glassButton(b);
            control = b;
        } else if (kind == "check box") {
            control = new QCheckBox(QStringLiteral("Sync on launch"));
        } else if (kind == "bare check box") {
            // A repository's box in the onboarding list: its name is beside it, not in it.
            control = new QCheckBox;
            control->setAccessibleName(QStringLiteral("alpha"));
        } else if (kind == "field") {
            control = new QLineEdit(QStringLiteral("~/code"));
        } else if (kind == "picker") {
            auto* c = new QComboBox;
            c->addItems({QStringLiteral("5 min"), QStringLiteral("10 min")});
            control = c;
        } else {
            auto* t = new QToolButton;
            t->setIcon(Symbols::icon(QStringLiteral("trash")));
            t->setAutoRaise(true);
            control = t;
        }
        auto* other = new QPushButton(QStringLiteral("Other"));
        box->addWidget(control);
        box->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QColor ring = Appearance::controls(QApplication::palette()).focusRing;

        // Moved with the keyboard, as a user would: back onto the control, then on to the next.
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QTest::keyClick(other, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(control->hasFocus());
        QVERIFY(window.testAttribute(Qt::WA_KeyboardFocusChange));
        const int focused = pixelsNear(control->grab().toImage(), ring);
        QTest::keyClick(control, Qt::Key_Tab);
        QTRY_VERIFY(other->hasFocus());
        const int unfocused = pixelsNear(control->grab().toImage(), ring);
        QVERIFY2(focused >= unfocused + 2 * (control->width() + control->height()) / 2,
                 qPrintable(QStringLiteral("%1 ring pixels, %2 without focus").arg(focused).arg(unfocused)));
    }

    // A main action's ring is the accent and so is its fill: a band of the surface between them
    // keeps the ring visible, in both themes.
    void prominentRingStandsApartFromItsFill_data()
    {
        QTest::addColumn<int>("theme");
        QTest::newRow("light") << int(AppConfigThemePref::light);
        QTest::newRow("dark") << int(AppConfigThemePref::dark);
    }
    void prominentRingStandsApartFromItsFill()
    {
        QFETCH(int, theme);
        Appearance::apply(AppConfigThemePref(theme));
        QWidget window;
        auto* box = new QVBoxLayout(&window);
        auto* start = new QPushButton(QStringLiteral("Start"));
        Glass::glassProminentButton(start);
        auto* other = new QPushButton(QStringLiteral("Back"));
        box->addWidget(start);
        box->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QTest::keyClick(other, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(start->hasFocus());

        const QImage image = start->grab().toImage();
        const QColor ring = Appearance::controls(QApplication::palette()).focusRing;
        const QColor fill = Appearance::prominentFill(QApplication::palette(), GlassTheme::accent());
        auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 40;
        };
        // Along the middle row from the left edge: the ring, then something that is neither, then
        // the fill.
        const int y = image.height() / 2;
        int x = 0;
        while (x < image.width() / 2 && !near(image.pixelColor(x, y), ring))
            ++x;
        QVERIFY2(x < 6, "no ring at the left edge");
        while (x < image.width() / 2 && near(image.pixelColor(x, y), ring))
            ++x;
        const int gapStart = x;
        while (x < image.width() / 2 && !near(image.pixelColor(x, y), fill))
            ++x;
        QVERIFY2(x > gapStart, "the ring runs straight into the fill");
        QVERIFY2(x < image.width() / 2, "no fill inside the ring");
    }

    // A spinner is an animation on the bus, as the desktop's own are: assistive technology (and a
    // driver waiting for a screen to load) tells it from a plain area.
    void spinnerIsAnAnimation()
    {
        BusyIndicator spinner(16);
        spinner.setAccessibleName(QStringLiteral("Loading"));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&spinner);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Animation);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Loading"));
    }

    // The AI provider picker is a group of radio buttons under its title: a screen reader says
    // which provider is chosen and of how many, and a toggle from it picks one.
    void providerPickerIsARadioGroup()
    {
        UiHarness::Env e;
        SettingsView view(e.env(), SettingsSection::ai);
        view.show();
        QWidget* picker = nullptr;
        for (auto* w : view.findChildren<QWidget*>())
            if (w->accessibleName() == QStringLiteral("Provider") && w->isVisible())
                picker = w;
        QVERIFY(picker);
        QCOMPARE(QAccessible::queryAccessibleInterface(picker)->role(), QAccessible::Grouping);
        const auto [radios, checked] = radiosOf(picker);
        QCOMPARE(radios, (QStringList{"Off", "Anthropic (cloud)", "Ollama (local)"}));
        QCOMPARE(checked, QStringLiteral("Off"));

        auto* ollama = named<QAbstractButton>(&view, QStringLiteral("Ollama (local)"));
        QVERIFY(act(ollama, QAccessibleActionInterface::toggleAction()));
        QTRY_COMPARE(e.env().config().ai.provider, AIPrefs::Provider::ollama);
        QVERIFY(ollama->isChecked());
        // Toggled again, the chosen one stays chosen: a radio group always has its one.
        QVERIFY(act(ollama, QAccessibleActionInterface::toggleAction()));
        QVERIFY(ollama->isChecked());
        QCOMPARE(e.env().config().ai.provider, AIPrefs::Provider::ollama);
        QCOMPARE(named<QAbstractButton>(&view, QStringLiteral("Off"))->isChecked(), false);
    }

    // The period switch of the overview is one choice of three: a radio group named for what it
    // picks, whose arrows choose the next period.
    void periodSwitchIsARadioGroup()
    {
        UiHarness::Env e;
        InsightsCard card(e.env());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QWidget* picker = card.periodButton(InsightsPeriod::today)->parentWidget();
        QAccessibleInterface* group = QAccessible::queryAccessibleInterface(picker);
        QCOMPARE(group->role(), QAccessible::Grouping);
        QCOMPARE(group->text(QAccessible::Name), QStringLiteral("Period"));
        const auto [radios, checked] = radiosOf(picker);
        QCOMPARE(radios.size(), 3);
        QCOMPARE(checked, card.periodButton(InsightsPeriod::today)->accessibleName());

        // One Tab stop: the chosen period; the arrows choose its neighbour.
        QAbstractButton* today = card.periodButton(InsightsPeriod::today);
        QAbstractButton* month = card.periodButton(InsightsPeriod::month);
        QCOMPARE(today->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(month->focusPolicy(), Qt::ClickFocus);
        today->setFocus(Qt::TabFocusReason);
        QTest::keyClick(today, Qt::Key_Right);
        QVERIFY(month->isChecked());
        QVERIFY(!today->isChecked());
        QVERIFY(month->hasFocus());
        QCOMPARE(card.period(), InsightsPeriod::month);
        QCOMPARE(month->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(today->focusPolicy(), Qt::ClickFocus);
    }

    // A control is announced as what it does: a header that opens its row is an expandable push
    // button, a filter tile a toggle button whose name carries its figure; neither a check box.
    void buttonsAreAnnouncedAsWhatTheyDo_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("expands");
        QTest::newRow("activity row header") << "rowHeader"
                                             << "app" << true;
        QTest::newRow("publish toggle") << "publishToggle"
                                        << "Publish app to GitHub" << true;
        QTest::newRow("filter tile") << "tile"
                                     << "Active Projects: 22" << false;
    }
    void buttonsAreAnnouncedAsWhatTheyDo()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(bool, expands);
        UiHarness::Env e;
        QWidget window;
        auto* box = new QVBoxLayout(&window);
        std::function<QAbstractButton*()> find;
        if (control == "tile") {
            auto* tile = new FilterTile(StatFilter::active, 22, QStringLiteral("folder"), GlassTheme::accent());
            box->addWidget(tile);
            find = [tile] { return tile; };
        } else {
            ActivityRow row;
            row.repoID = QStringLiteral("/code/app");
            row.name = QStringLiteral("app");
            row.localPath = row.repoID;
            row.statuses = {RepoStatus::noRemote};
            row.syncStatus = SyncStateStatus::localOnly;
            auto* view = new ActivityRowView(e.env(), row, std::nullopt);
            box->addWidget(view);
            // The row is rebuilt when it opens: the button is found anew.
            find = [view, control] { return named<QAbstractButton>(view, control); };
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(find());
        auto state = [&find] { return QAccessible::queryAccessibleInterface(find())->state(); };
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(find());
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), name);
        if (expands) {
            QVERIFY(state().expandable && state().collapsed && !state().expanded);
            QVERIFY(!state().checkable);
        } else {
            QVERIFY(state().checkable && !state().checked);
        }

        QVERIFY(act(find(), QAccessibleActionInterface::pressAction()));
        QTRY_VERIFY(find() && find()->isChecked());
        if (expands)
            QVERIFY(state().expandable && state().expanded && !state().collapsed);
        else
            QVERIFY(state().checkable && state().checked);
    }

    // A picker is named by its label, as its title or the row it belongs to says; its entry is its
    // value, not its name.
    void pickersAreNamedByTheirLabel_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("name");
        QTest::newRow("scan interval") << int(SettingsSection::general) << "Scan interval";
        QTest::newRow("sync interval") << int(SettingsSection::sync) << "Interval";
        QTest::newRow("permission level") << int(SettingsSection::agent) << "Permission level";
        QTest::newRow("a repository's priority") << int(SettingsSection::repositories) << "Priority of alpha";
    }
    void pickersAreNamedByTheirLabel()
    {
        QFETCH(int, section);
        QFETCH(QString, name);
        UiHarness::Env e;
        SettingsView view(e.env(), SettingsSection(section));
        view.show();
        auto* picker = named<QComboBox>(&view, name);
        QVERIFY(picker);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(picker);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QVERIFY(!picker->currentText().isEmpty());
        QCOMPARE(iface->text(QAccessible::Value), picker->currentText());
        // Its list is its child, and knows it as its parent.
        QAccessibleInterface* list = iface->child(0);
        QVERIFY(list);
        QCOMPARE(iface->indexOfChild(list), 0);
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    }

    // A date field is read as its date: no numeric value (Qt's would be 0 between 0 and 0), the
    // date as its value text and through the text interface, and the new date once it changes.
    void dateFieldsReadTheirDate()
    {
        UiHarness::Env e;
        JournalScreen screen(e.env());
        screen.show();
        auto* date = named<QDateEdit>(&screen, QStringLiteral("Date"));
        QVERIFY(date);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(date);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::SpinBox);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Date"));
        QVERIFY2(!iface->valueInterface(), "a date field offers a number as its value");
        QVERIFY(!date->text().isEmpty());
        QCOMPARE(iface->text(QAccessible::Value), date->text());
        QVERIFY(iface->textInterface());
        QCOMPARE(iface->textInterface()->text(0, -1), date->text());
        date->setDate(date->date().addDays(-1));
        QCOMPARE(iface->textInterface()->text(0, -1), date->date().toString(QStringLiteral("yyyy-MM-dd")));
    }

    // The journal's date, reached by the keyboard, starts on the day: Down is the day before, not a
    // year back; one Tab leaves it.
    void journalDateStartsOnTheDay()
    {
        UiHarness::Env e;
        JournalScreen screen(e.env());
        screen.resize(900, 700);
        screen.show();
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        auto* date = named<QDateEdit>(&screen, QStringLiteral("Date"));
        QVERIFY(date);
        date->setFocus(Qt::TabFocusReason);
        QCOMPARE(date->currentSection(), QDateTimeEdit::DaySection);
        const QDate shown = date->date();
        QTest::keyClick(date, Qt::Key_Down);
        QVERIFY2(date->date() == shown.addDays(-1),
                 qPrintable(QStringLiteral("%1 after Down from %2 (section %3, enabled %4, read-only %5)")
                                .arg(date->text(), shown.toString(Qt::ISODate))
                                .arg(int(date->currentSection()))
                                .arg(date->isEnabled())
                                .arg(date->isReadOnly())));
        QTest::keyClick(date, Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() != date, "one Tab did not leave the date");
    }

    // A stepper that shows a word for its value is read as the word: "Stale days" at "default"
    // offers no number 0, and offers its number once it shows one.
    void steppersReadWhatTheyShow()
    {
        UiHarness::Env e;
        SettingsView view(e.env(), SettingsSection::repositories);
        view.resize(900, 700);
        view.show();
        auto* field = named<QSpinBox>(&view, QStringLiteral("Stale days of alpha"));
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("default"));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::SpinBox);
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("default"));
        QVERIFY2(!iface->valueInterface(), "\"default\" is read as the number 0");
        QVERIFY(iface->textInterface());
        QCOMPARE(iface->textInterface()->text(0, -1), QStringLiteral("default"));
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(field->text(), QStringLiteral("1"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("1"));
        QVERIFY(iface->valueInterface());
        QCOMPARE(iface->valueInterface()->currentValue().toInt(), 1);
    }

    // A closed picker's list holds no focused entry: only the picker reports the focus.
    void closedPickerListHoldsNoFocusedEntry()
    {
        UiHarness::Env e;
        MCPScreen screen(e.env());
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto* level = named<QComboBox>(&screen, QStringLiteral("permissionLevel"));
        level->setFocus();
        level->showPopup();
        QTRY_VERIFY(level->view()->isVisible());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(level->view());
        QVERIFY(list && list->tableInterface());
        const int row = level->currentIndex();
        QAccessibleInterface* entry = list->tableInterface()->cellAt(row, 0);
        QVERIFY(entry);
        QVERIFY(entry->state().focused);
        level->hidePopup();
        QTRY_VERIFY(!level->view()->isVisible());
        // Let go of once the closing's events are handled: the choice is read from it until then.
        QTRY_VERIFY2(!list->tableInterface()->cellAt(row, 0)->state().focused, "the closed list's entry keeps the focus");
        // Opened again, the entry of the picker's value is the current one once more.
        level->showPopup();
        QTRY_VERIFY(level->view()->isVisible());
        QCOMPARE(level->view()->currentIndex().row(), row);
        level->hidePopup();
    }

    // The tray panel's buttons (left-aligned by a style sheet) take the dark palette too: their
    // surface is the dark card, their text the dark text colour.
    void panelButtonsFollowTheTheme()
    {
        Appearance::apply(AppConfigThemePref::light);
        QWidget panel;
        auto* v = new QVBoxLayout(&panel);
        auto* b = new QPushButton(QStringLiteral("Open Dashboard"), &panel);
        b->setStyleSheet(QStringLiteral("text-align: left; padding: 5px 10px;"));
        Glass::glassButton(b);
        v->addWidget(b);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        Appearance::apply(AppConfigThemePref::dark);
        QApplication::processEvents();
        const QImage image = b->grab().toImage();
        const QColor middle = image.pixelColor(image.width() - 6, image.height() / 2);
        QCOMPARE(b->palette().color(QPalette::ButtonText), QApplication::palette().color(QPalette::ButtonText));
        QVERIFY2(middle.lightnessF() < 0.4, qPrintable(middle.name()));
    }

    // An unchecked box stands off the dark card: its outline is no shade of the card.
    void uncheckedBoxIsVisibleOnADarkCard()
    {
        Appearance::apply(AppConfigThemePref::dark);
        GlassSurface card;
        auto* v = new QVBoxLayout(&card);
        auto* box = new QCheckBox(QStringLiteral("Wi-Fi only"), &card);
        v->addWidget(box);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        const QColor outline = Appearance::controls(QApplication::palette()).boundary;
        QVERIFY(pixelsNear(box->grab().toImage(), outline) > 8);
    }

    // An icon drawn in the text colour, set on a label in the light theme, is drawn in the dark
    // theme's text colour once that theme is in force; a fixed colour stays.
    void iconsFollowTheTheme()
    {
        Appearance::apply(AppConfigThemePref::light);
        QLabel followed;
        followed.setPixmap(Symbols::icon(QStringLiteral("folder")).pixmap(16, 16));
        QLabel fixed;
        fixed.setPixmap(Symbols::icon(QStringLiteral("folder"), GlassTheme::red()).pixmap(16, 16));
        auto inkOf = [](const QLabel& label) {
            const QImage image = label.pixmap().toImage();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() == 255)
                        return image.pixelColor(x, y);
            return QColor();
        };
        QVERIFY(Symbols::followsPalette(followed.pixmap()));
        QCOMPARE(inkOf(followed).rgb(), QApplication::palette().color(QPalette::WindowText).rgb());
        Appearance::apply(AppConfigThemePref::dark);
        QCOMPARE(inkOf(followed).rgb(), QApplication::palette().color(QPalette::WindowText).rgb());
        QCOMPARE(inkOf(fixed).rgb(), GlassTheme::red().rgb());
        // A button's icon is drawn when painted: the dark text colour.
        const QImage drawn = Symbols::icon(QStringLiteral("folder")).pixmap(16, 16).toImage();
        bool dark = false;
        for (int y = 0; y < drawn.height() && !dark; ++y)
            for (int x = 0; x < drawn.width() && !dark; ++x)
                dark = drawn.pixelColor(x, y).alpha() == 255 &&
                       drawn.pixelColor(x, y).rgb() == QApplication::palette().color(QPalette::WindowText).rgb();
        QVERIFY(dark);
    }

    // A symbol no font draws is left out or spelled in plain text; one a font draws stays.
    void glyphFallback_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString missing = QString::fromUcs4(U"\U0010FFFD");
        QTest::newRow("plain text") << "Welcome"
                                    << "Welcome";
        QTest::newRow("missing at the end") << QString("Welcome " + missing) << "Welcome";
        QTest::newRow("missing in the middle") << QString("All " + missing + " clear") << "All clear";
        QTest::newRow("missing at the start") << QString(missing + " note") << "note";
        QTest::newRow("arrows") << "Local ↔ remote"
                                << (Glyphs::drawable(QStringLiteral("↔")) ? "Local ↔ remote" : "Local <-> remote");
        QTest::newRow("emoji") << "Welcome 👋" << (Glyphs::drawable(QStringLiteral("👋")) ? "Welcome 👋" : "Welcome");
        QTest::newRow("info") << "ⓘ saved" << (Glyphs::drawable(QStringLiteral("ⓘ")) ? "ⓘ saved" : "(i) saved");
    }
    void glyphFallback()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(Glyphs::withFallbacks(text), shown);
        QVERIFY(Glyphs::drawable(QStringLiteral("Tarnwick")));
        QVERIFY(!Glyphs::drawable(QString::fromUcs4(U"\U0010FFFD")));
    }

    // The actions button is a menu button with a name on the accessibility bus, and its "show
    // menu" action opens the menu, whose items carry their names.
    void repoActionsOnTheAccessibilityBus()
    {
        QTemporaryDir folder;
        QWidget window;
        auto* box = new QVBoxLayout(&window);
        auto* actions = new RepoActionsMenu({.path = folder.path(), .name = QStringLiteral("alpha")});
        box->addWidget(actions);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(actions);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::ButtonMenu);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Repo actions for alpha"));
        QVERIFY(iface->state().hasPopup);
        // The menu runs its own loop once open: it is read and closed from within that loop.
        QMenu* menu = actions->menu();
        QStringList items;
        QTimer reader;
        reader.setInterval(20);
        connect(&reader, &QTimer::timeout, menu, [&] {
            if (!menu->isVisible())
                return;
            // Reached from the button, as a reader walking the tree finds it.
            QAccessibleInterface* menuIface = iface->child(iface->childCount() - 1);
            reader.stop();
            if (menuIface && menuIface->object() == menu && iface->indexOfChild(menuIface) == iface->childCount() - 1)
                for (int i = 0; i < menuIface->childCount(); ++i)
                    items << menuIface->child(i)->text(QAccessible::Name);
            menu->close();
        });
        reader.start();
        // Answered at once: the menu opens on the next turn of the loop.
        QVERIFY(act(actions, QAccessibleActionInterface::showMenuAction()));
        QVERIFY(!menu->isVisible());
        QTRY_VERIFY2(items.contains(QStringLiteral("Copy path")), qPrintable(items.join(QLatin1Char(','))));
    }
};

TARNWICK_TEST(AccessibilityTest)
#include "AccessibilityTest.moc"
