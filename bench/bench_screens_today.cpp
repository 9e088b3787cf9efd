// The day, week and calendar screens over a heavy year (200 tracked repositories, about 200 000
// commits, 70 000 day activities, 50 000 sessions). For each screen: from its creation (the tab
// selected) until its data is shown (every load the screen starts on showing has answered and
// been drawn), the median of several rounds. Also how long a click on a Today filter tile holds
// the main thread (the lists are rebuilt, their first rows at once and the rest in later batches).
// Prints: bench screens today_ms=<n> week_ms=<n> calendar_ms=<n> today_filter_ms=<n>

#include "BenchKit.h"
#include "Environment/AppEnvironment.h"
#include "HeavyYear.h"
#include "Theme/Appearance.h"
#include "UI/Calendar/CalendarScreen.h"
#include "UI/Today/InsightsCard.h"
#include "UI/Today/TodayGitHubSection.h"
#include "UI/Today/TodayScreen.h"
#include "UI/Weekly/WeeklyScreen.h"
#include "Util/DateHelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

constexpr int rounds = 5;

// Milliseconds from creating the screen until `ready` holds and the screen has been painted.
template <class Screen> double timeScreen(AppEnvironment& env, const std::function<bool(Screen&)>& ready)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        Screen screen(env);
        screen.resize(1200, 900);
        screen.show();
        if (!BenchKit::waitUntil([&] { return ready(screen); })) {
            std::fprintf(stderr, "a screen never showed its data\n");
            return -1;
        }
        screen.repaint();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return BenchKit::median(times);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window's own look, as the program installs it: the style paints every control.
    Appearance::install(app);
    QTemporaryDir dir;
    const QString storeDir = dir.filePath(QStringLiteral("store"));
    QDir().mkpath(storeDir);
    HeavyYear::writeSessions(storeDir);
    // The last day of the heavy year, so its days, weeks and last 90 days are full.
    const QDateTime now = QDateTime(QDate(2025, 12, 31), QTime(15, 0), Qt::LocalTime);
    AppEnvironment::Dependencies deps;
    deps.clock = [now] { return now; };
    deps.notify = [](const ReminderEvent&) {};
    deps.reportsDir = dir.filePath(QStringLiteral("reports"));
    AppEnvironment env(storeDir, dir.filePath(QStringLiteral("config.json")), std::move(deps));
    env.store().load();
    HeavyYear::fill(env.store());
    AppConfig config;
    config.didOnboard = true;
    config.autoTrackNewRepos = false;
    for (int r = 0; r < HeavyYear::repoCount; ++r) {
        RepoConfig repo;
        repo.id = HeavyYear::repo(r);
        repo.name = repo.id.section(QLatin1Char('/'), -1);
        repo.localPath = repo.id;
        repo.addedAt = now.addDays(-400);
        config.repositories.push_back(repo);
    }
    env.setConfig(config);

    // The queries alone, for the record of where the time goes.
    const auto query = [&env](const std::function<void(std::function<void()>)>& ask) {
        QElapsedTimer t;
        t.start();
        bool done = false;
        ask([&done] { done = true; });
        BenchKit::waitUntil([&done] { return done; });
        return t.nsecsElapsed() / 1e6;
    };
    const double summaryMs = query([&](auto done) { env.summary(now, now, [done](TodaySummary) { done(); }); });
    const double insightsMs =
        query([&](auto done) { env.insights(InsightsPeriod::today, [done](ActivityInsights) { done(); }); });
    const double alignmentMs = query([&](auto done) { env.alignment([done](AlignmentSummary) { done(); }); });
    // The calendar's, in the order it asks for them.
    const double heatmapMs = query([&](auto done) { env.heatmap(90, [done](std::vector<DayBreakdown>) { done(); }); });
    const double rankingMs =
        query([&](auto done) { env.activityRanking([done](std::vector<ActivityRow>) { done(); }); });
    const double dayMs = query(
        [&](auto done) { env.dayActivities(DateHelpers::dateKey(now), [done](std::vector<DayActivity>) { done(); }); });
    std::fprintf(stderr,
                 "queries: summary %.1f ms, insights %.1f ms, alignment %.1f ms, heat map %.1f ms, ranking %.1f ms, "
                 "day %.1f ms\n",
                 summaryMs, insightsMs, alignmentMs, heatmapMs, rankingMs, dayMs);

    const double today = timeScreen<TodayScreen>(env, [](TodayScreen& s) {
        return s.model().summary() && !s.model().isLoading() && s.insightsCard()->insights() &&
               s.gitHubSection()->alignment();
    });
    const double week =
        timeScreen<WeeklyScreen>(env, [](WeeklyScreen& s) { return s.model().summary() && !s.model().isLoading(); });
    const double calendar = timeScreen<CalendarScreen>(
        env, [](CalendarScreen& s) { return !s.model().days().empty() && !s.model().isLoading(); });

    // A filter tile pressed and released: the lists are rebuilt before the next event is handled.
    TodayScreen screen(env);
    screen.resize(1200, 900);
    screen.show();
    BenchKit::waitUntil([&] { return screen.model().summary() && !screen.model().isLoading(); });
    std::vector<double> filterTimes;
    for (int i = 0; i < rounds * 2; ++i) {
        QElapsedTimer t;
        t.start();
        screen.filterTile(i % 2 ? StatFilter::needsPush : StatFilter::active)->click();
        screen.repaint();
        filterTimes.push_back(t.nsecsElapsed() / 1e6);
        // The remaining rows arrive in batches on later turns; they are not part of the click.
        QCoreApplication::processEvents();
    }
    std::printf("bench screens today_ms=%.1f week_ms=%.1f calendar_ms=%.1f today_filter_ms=%.1f\n", today, week,
                calendar, BenchKit::median(filterTimes));
    return today < 0 || week < 0 || calendar < 0 ? 1 : 0;
}
