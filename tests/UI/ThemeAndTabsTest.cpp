#include "Shell/AppTab.h"
#include "TestRegistry.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"

#include <QTest>

class ThemeAndTabsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rawValuesMatchExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tab"); // -1: none
        QTest::newRow("today") << "today" << int(AppTab::today);
        QTest::newRow("settingsAI") << "settingsAI" << int(AppTab::settingsAI);
        QTest::newRow("capital") << "Today" << -1;
        QTest::newRow("leading blank") << " today" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void rawValuesMatchExactly()
    {
        QFETCH(QString, text);
        QFETCH(int, tab);
        const std::optional<AppTab> parsed = fromRawValue<AppTab>(text);
        QCOMPARE(parsed ? int(*parsed) : -1, tab);
    }

    void groupsListEveryTabOnceInOrder()
    {
        std::vector<AppTab> concatenated;
        for (const AppTabGroup& g : AppTabs::groups())
            concatenated.insert(concatenated.end(), g.tabs.begin(), g.tabs.end());
        const auto all = allCases<AppTab>();
        QCOMPARE(concatenated, std::vector<AppTab>(all.begin(), all.end()));
        QStringList titles;
        for (const AppTabGroup& g : AppTabs::groups())
            titles << g.title;
        QCOMPARE(titles, (QStringList{"Overview", "Git", "GitHub", "Journal", "Agent", "Settings"}));
        QCOMPARE(AppTabs::groups()[1].tabs,
                 (std::vector<AppTab>{AppTab::gitAlignment, AppTab::branches, AppTab::calendar, AppTab::week}));
    }

    void settingsTabsCarryTheSettingsTitles()
    {
        QStringList titles;
        for (AppTab tab : AppTabs::groups().back().tabs) {
            titles << AppTabs::title(tab);
            QVERIFY(AppTabs::settingsSection(tab).has_value());
        }
        QCOMPARE(titles,
                 (QStringList{"General", "Repositories", "Reminders", "Sync & GitHub", "AI Summaries", "Agent (MCP)"}));
        QCOMPARE(AppTabs::title(AppTab::agentReview), QStringLiteral("Agent Review"));
        QVERIFY(!AppTabs::settingsSection(AppTab::mcp));
    }

    void confidenceColours_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QColor>("colour");
        const QColor grey = QColor::fromRgbF(0.55f, 0.55f, 0.55f);
        const QColor blue = QColor::fromRgbF(0.25f, 0.55f, 0.98f);
        const QColor green = QColor::fromRgbF(0.2f, 0.8f, 0.45f);
        QTest::newRow("59") << 59 << grey;
        QTest::newRow("60") << 60 << GlassTheme::accent();
        QTest::newRow("79") << 79 << GlassTheme::accent();
        QTest::newRow("80") << 80 << blue;
        QTest::newRow("94") << 94 << blue;
        QTest::newRow("95") << 95 << green;
        QTest::newRow("100") << 100 << green;
        QTest::newRow("-5") << -5 << grey;
        QTest::newRow("250") << 250 << green;
    }
    void confidenceColours()
    {
        QFETCH(int, value);
        QFETCH(QColor, colour);
        QCOMPARE(GlassTheme::confidence(value), colour);
    }

    void confidencePillClamps()
    {
        const ConfidencePill high(140);
        QCOMPARE(high.text(), QStringLiteral("100%"));
        QCOMPARE(*high.color(), GlassTheme::confidence(100));
        const ConfidencePill low(-3);
        QCOMPARE(low.text(), QStringLiteral("0%"));
        QCOMPARE(*low.color(), GlassTheme::confidence(0));
    }

    void statusesThatShareALookShareIt()
    {
        QCOMPARE(GlassTheme::status(RepoStatus::inactive), GlassTheme::syncStatus(SyncStateStatus::localOnly));
        QCOMPARE(GlassTheme::status(RepoStatus::noRemote), GlassTheme::syncStatus(SyncStateStatus::branchMismatch));
        QCOMPARE(GlassTheme::status(RepoStatus::error), GlassTheme::syncStatus(SyncStateStatus::remoteInaccessible));
        QCOMPARE(GlassTheme::status(RepoStatus::needsCommit), GlassTheme::syncStatus(SyncStateStatus::diverged));
        QCOMPARE(GlassTheme::label(RepoStatus::behindRemote), QStringLiteral("Behind"));
        QCOMPARE(GlassTheme::label(RepoStatus::detachedHead), QStringLiteral("Detached"));
        QCOMPARE(GlassTheme::syncLabel(SyncStateStatus::remoteInaccessible), QStringLiteral("Inaccessible"));
        QCOMPARE(GlassTheme::symbol(RepoStatus::detachedHead), GlassTheme::syncSymbol(SyncStateStatus::branchMismatch));
        const StatusPill pill(RepoStatus::needsPush);
        QCOMPARE(pill.text(), QStringLiteral("Needs Push"));
        QCOMPARE(*pill.color(), GlassTheme::status(RepoStatus::needsPush));
    }
};

TARNWICK_TEST(ThemeAndTabsTest)
#include "ThemeAndTabsTest.moc"
