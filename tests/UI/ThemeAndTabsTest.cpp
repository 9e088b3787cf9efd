/*
 * Checks tab parsing, tab grouping and titles, the theme's colours, labels and symbols for
 * confidence values and statuses, the pills built on them, and that painting a surface in bands
 * matches one paint. Each `_data` slot feeds rows to the slot of the same name, which reads them
 * with QFETCH. The tests share no state: each builds what it compares, so they run in any order.
 */
#include "Shell/AppTab.h"
#include "TestRegistry.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cstdlib>

class ThemeAndTabsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rawValuesMatchExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tab"); // -1: none
        QTest::newRow("today") << "today" << int(AppTab::today);
        QTest::newRow("settingsAI") << "settingsAI" << int(AppTab::settingsAI);
        // Parsing must match exactly, with no case folding or trimming: a capital or a leading
        // blank gives no tab at all.
        QTest::newRow("capital") << "Today" << -1;
        QTest::newRow("leading blank") << " today" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void rawValuesMatchExactly()
    {
        QFETCH(QString, text);
        QFETCH(int, tab);
        const std::optional<AppTab> parsed = fromRawValue<AppTab>(text);
        // An empty optional is turned into -1 so it compares with the rows that expect no tab.
        QCOMPARE(parsed ? int(*parsed) : -1, tab);
    }

    void groupsListEveryTabOnceInOrder()
    {
        std::vector<AppTab> concatenated;
        // Joining the groups in order must give allCases exactly, so one comparison fails on a tab
        // that is missing, repeated or out of place in any group.
        for (const AppTabGroup& g : AppTabs::groups())
            concatenated.insert(concatenated.end(), g.tabs.begin(), g.tabs.end());
        const auto all = allCases<AppTab>();
        QCOMPARE(concatenated, std::vector<AppTab>(all.begin(), all.end()));
        QStringList titles;
        for (const AppTabGroup& g : AppTabs::groups())
            titles << g.title;
        QCOMPARE(titles, (QStringList{"Overview", "Git", "GitHub", "Journal", "Agent", "Settings"}));
        // The second group, titled Git, holds these four tabs in this order, calendar and week
        // among them.
        QCOMPARE(AppTabs::groups()[1].tabs,
                 (std::vector<AppTab>{AppTab::gitAlignment, AppTab::branches, AppTab::calendar, AppTab::week}));
    }

    void settingsTabsCarryTheSettingsTitles()
    {
        QStringList titles;
        // The last group is Settings: each of its tabs must have a settings section, and its
        // titles must come in this order.
        for (AppTab tab : AppTabs::groups().back().tabs) {
            titles << AppTabs::title(tab);
            QVERIFY(AppTabs::settingsSection(tab).has_value());
        }
        QCOMPARE(titles,
                 (QStringList{"General", "Repositories", "Reminders", "Sync & GitHub", "AI Summaries", "Agent (MCP)"}));
        QCOMPARE(AppTabs::title(AppTab::agentReview), QStringLiteral("Agent Review"));
        // mcp has no settings section, so it is not in the Settings group, whose tabs all have
        // one.
        QVERIFY(!AppTabs::settingsSection(AppTab::mcp));
    }

    void confidenceColours_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QColor>("colour");
        // The bands meet at 60, 80 and 95: below 60 is grey, 60 to 79 the accent, 80 to 94 blue,
        // 95 and up green. The rows test each edge from both sides, and -5 and 250 land in the
        // outer bands.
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
        // The pill clamps its number to 0–100 for both text and colour: 140 reads "100%" with
        // confidence(100)'s colour, and -3 reads "0%" with confidence(0)'s.
        const ConfidencePill high(140);
        QCOMPARE(high.text(), QStringLiteral("100%"));
        QCOMPARE(*high.color(), GlassTheme::confidence(100));
        const ConfidencePill low(-3);
        QCOMPARE(low.text(), QStringLiteral("0%"));
        QCOMPARE(*low.color(), GlassTheme::confidence(0));
    }

    void statusesThatShareALookShareIt()
    {
        // Each pair of repository and sync statuses that looks alike must give equal colours, so a
        // change to one side's colour has to go to its pair as well.
        QCOMPARE(GlassTheme::status(RepoStatus::inactive), GlassTheme::syncStatus(SyncStateStatus::localOnly));
        QCOMPARE(GlassTheme::status(RepoStatus::noRemote), GlassTheme::syncStatus(SyncStateStatus::branchMismatch));
        QCOMPARE(GlassTheme::status(RepoStatus::error), GlassTheme::syncStatus(SyncStateStatus::remoteInaccessible));
        QCOMPARE(GlassTheme::status(RepoStatus::needsCommit), GlassTheme::syncStatus(SyncStateStatus::diverged));
        QCOMPARE(GlassTheme::label(RepoStatus::behindRemote), QStringLiteral("Behind"));
        QCOMPARE(GlassTheme::label(RepoStatus::detachedHead), QStringLiteral("Detached"));
        QCOMPARE(GlassTheme::syncLabel(SyncStateStatus::remoteInaccessible), QStringLiteral("Inaccessible"));
        // Detached head and branch mismatch must share one symbol, as the other pairs share
        // colours.
        QCOMPARE(GlassTheme::symbol(RepoStatus::detachedHead), GlassTheme::syncSymbol(SyncStateStatus::branchMismatch));
        const StatusPill pill(RepoStatus::needsPush);
        QCOMPARE(pill.text(), QStringLiteral("Needs Push"));
        QCOMPARE(*pill.color(), GlassTheme::status(RepoStatus::needsPush));
    }

    // A surface painted band by band is the surface painted at once: no row is blended twice or
    // left out where two bands meet, at any scale or offset.
    void bandsPaintWhatOnePaintDoes_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<bool>("banded");
        // At 1x and 2x, and with whole-point offsets, the surface is expected to be split into
        // bands, so there is more than one call. At 1.5x, or with a half-point offset, it is
        // expected to be painted at once, in a single call.
        QTest::newRow("1x") << qreal(1) << QPointF(0, 0) << true;
        QTest::newRow("1x, moved by whole points") << qreal(1) << QPointF(3, 7) << true;
        QTest::newRow("2x") << qreal(2) << QPointF(0, 5) << true;
        QTest::newRow("1.5x: at once") << qreal(1.5) << QPointF(0, 0) << false;
        QTest::newRow("moved by half a point: at once") << qreal(1) << QPointF(0, 0.5) << false;
    }
    void bandsPaintWhatOnePaintDoes()
    {
        QFETCH(qreal, dpr);
        QFETCH(QPointF, offset);
        QFETCH(bool, banded);
        // The card sits on half points, so its edges fall inside pixels and are drawn as partly
        // covered, antialiased pixels.
        const QRectF card(10.5, 4.5, 180, 151);
        const QPainterPath shape = Glass::roundedRect(card, 16);
        const auto paint = [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing, true);
            // The layers are translucent, so a row painted twice is blended again by each layer's
            // alpha and shows up in the comparison below.
            p.fillPath(shape, QColor(255, 255, 255, 140));
            p.fillPath(shape, QColor(40, 120, 220, 70));
            p.strokePath(shape, QPen(QColor(0, 0, 0, 20), 0.5));
        };
        const auto image = [&](bool bands, int* calls) {
            // The image is sized in device pixels, points times dpr: 220×180 at 1.5x gives
            // 330×270. With setDevicePixelRatio set, the painter works in points.
            QImage out(QSize(220, 180) * dpr, QImage::Format_ARGB32_Premultiplied);
            out.setDevicePixelRatio(dpr);
            out.fill(QColor(243, 243, 245));
            QPainter p(&out);
            p.translate(offset);
            // The band area is the card grown by one point on each side, so the stroke and the
            // antialiased edge lie inside it.
            if (bands)
                Glass::paintInBands(p, card.adjusted(-1, -1, 1, 1), [&] {
                    // calls counts the bands painted. The one-paint image never touches it, so
                    // after both images it still holds the band count.
                    ++*calls;
                    paint(p);
                });
            else
                paint(p);
            return out;
        };
        int calls = 0;
        const QImage inBands = image(true, &calls);
        const QImage once = image(false, &calls);
        // A clipped curve may round its coverage a level the other way; a seam (a row blended
        // twice or left out) is tens of levels along a whole row.
        int worst = 0;
        // Both images share dpr and so have the same size. The loop keeps the largest difference
        // of any channel at any pixel.
        for (int y = 0; y < once.height(); ++y)
            for (int x = 0; x < once.width(); ++x) {
                const QRgb a = inBands.pixel(x, y);
                const QRgb b = once.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("a pixel differs by %1 levels").arg(worst)));
        // More than one call means the surface was split, and that is expected only for the rows
        // marked banded.
        QCOMPARE(calls > 1, banded);
    }
};

TARNWICK_TEST(ThemeAndTabsTest)
#include "ThemeAndTabsTest.moc"
