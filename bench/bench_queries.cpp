// The activity queries over a synthetic history of 200 repositories: per year 200,000 commits,
// 50,000 work sessions and one day activity per repository and day. Each query gets the records the
// environment reads from the store for it (today's commits and sessions for today's summary, fifteen
// days of day activities for the week, ninety for the heat map, thirty days of sessions for the
// ranking, everything for the all-time insights); the *_full keys hand the week, the heat map,
// today's summary and the ranking the whole history instead, as an agent tool passing the store's
// records straight through might.
// The all-time insights are answered from the store's running totals (insights_all); building them
// from the records in memory is timed apart (insights_index_build); insights_all_records reads
// every record instead, as the aggregator does without the totals. A store loads its totals with
// the records: store_load is the load of the commits and sessions from their files, and
// insights_first the first all-time insights that store answers after it.
// The same queries run over four years of history; growth_4y is the four-year time of all queries
// but the store's over the one-year time (4 or less is linear).
// Prints: bench queries today_ms=<n> week_ms=<n> heatmap90_ms=<n> ranking_ms=<n> insights_index_build_ms=<n>
//         insights_all_ms=<n> insights_all_records_ms=<n> today_full_ms=<n> ranking_full_ms=<n> week_full_ms=<n>
//         heatmap90_full_ms=<n> store_load_ms=<n> insights_first_ms=<n> <query>_4y_ms=<n> ... growth_4y=<n>

#include "Report/Aggregator.h"
#include "Report/AggregatorInsights.h"
#include "Services/Store.h"
#include "Services/StoreActivityIndex.h"
#include "Util/DateHelpers.h"
#include "Util/IsoDate.h"
#include "Util/JsonWriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int repoCount = 200;
constexpr int commitsPerYear = 200'000;
constexpr int sessionsPerYear = 50'000;
constexpr int daysPerYear = 365;
constexpr int repetitions = 7;

const QDateTime now = *IsoDate::parse("2026-06-17T15:30:00Z");

// A fresh copy of the text, as a record decoded from the store's JSON holds its own strings.
QString own(const QString& text)
{
    return QString(text.constData(), text.size());
}

struct History {
    std::vector<RepoConfig> configs;
    std::vector<RepoSnapshot> snapshots;
    std::vector<CommitRecord> commits;      // newest first, as the store returns them
    std::vector<WorkSession> sessions;      // newest start first
    std::vector<DayActivity> dayActivities; // ascending by day key
    std::vector<SyncState> syncStates;
};

History makeHistory(int years)
{
    History h;
    std::mt19937_64 random(20260617);
    const qint64 span = qint64(years) * daysPerYear * 86400;
    const qint64 end = now.toSecsSinceEpoch();

    for (int i = 0; i < repoCount; ++i) {
        RepoConfig c;
        c.id = QStringLiteral("/home/dev/src/project-%1").arg(i, 3, 10, QLatin1Char('0'));
        c.name = i % 3 ? QStringLiteral("project-%1").arg(i) : QStringLiteral("Project-%1").arg(i);
        if (i % 7 == 0)
            c.displayName = QStringLiteral("Display %1").arg(i);
        c.localPath = c.id;
        if (i % 5)
            c.remoteURL = QStringLiteral("git@example.org:dev/project-%1.git").arg(i);
        c.trackingEnabled = i % 20 != 19;
        if (i % 4 == 0)
            c.staleDaysThreshold = 7;
        c.addedAt = now.addYears(-years);
        h.configs.push_back(c);
    }

    // Some repositories see far more work than others.
    std::vector<double> weights;
    for (int i = 0; i < repoCount; ++i)
        weights.push_back(1.0 / (1.0 + i * 0.05));
    std::discrete_distribution<int> pickRepo(weights.begin(), weights.end());
    std::uniform_int_distribution<qint64> pickTime(end - span, end);
    const QStringList branches{QStringLiteral("main"), QStringLiteral("develop"), QStringLiteral("feature/search"),
                               QStringLiteral("fix/login"), QString()};
    std::uniform_int_distribution<int> pickBranch(0, int(branches.size()) - 1);

    for (int i = 0; i < commitsPerYear * years; ++i) {
        CommitRecord c;
        c.repoID = own(h.configs[size_t(pickRepo(random))].id);
        c.sha = QString::number(random(), 16).rightJustified(40, QLatin1Char('0'));
        c.shortSha = c.sha.left(7);
        c.message = QStringLiteral("Change something");
        c.authorName = QStringLiteral("Dev");
        c.authorEmail = QStringLiteral("dev@example.org");
        c.committedAt = QDateTime::fromSecsSinceEpoch(pickTime(random), Qt::UTC);
        c.branch = own(branches[pickBranch(random)]);
        h.commits.push_back(std::move(c));
    }
    std::sort(h.commits.begin(), h.commits.end(),
              [](const CommitRecord& a, const CommitRecord& b) { return a.committedAt > b.committedAt; });

    std::uniform_int_distribution<qint64> pickLength(0, 3 * 3600);
    for (int i = 0; i < sessionsPerYear * years; ++i) {
        WorkSession s;
        s.repoID = own(h.configs[size_t(pickRepo(random))].id);
        const qint64 length = pickLength(random);
        s.endedAt = QDateTime::fromSecsSinceEpoch(pickTime(random), Qt::UTC);
        s.startedAt = s.endedAt.addSecs(-length);
        s.estimatedSeconds = length;
        h.sessions.push_back(std::move(s));
    }
    std::sort(h.sessions.begin(), h.sessions.end(),
              [](const WorkSession& a, const WorkSession& b) { return a.startedAt > b.startedAt; });

    // One day activity per repository and scanned day, most of them with nothing done.
    std::map<std::pair<QString, QString>, DayActivity> days;
    const QDate lastDay = DateHelpers::localDay(now);
    for (qint64 d = qint64(years) * daysPerYear; d >= 0; --d) {
        const QString key = DateHelpers::dateKey(lastDay.addDays(-d));
        for (const RepoConfig& c : h.configs)
            days[{key, c.id}] = DayActivity{own(c.id), key, 0, 0, 0, false, {}, {}};
    }
    for (const CommitRecord& c : h.commits)
        ++days[{DateHelpers::dateKey(c.committedAt), c.repoID}].commitCount;
    for (const WorkSession& s : h.sessions)
        days[{DateHelpers::dateKey(s.endedAt), s.repoID}].estimatedSeconds += s.estimatedSeconds;
    for (auto& [key, day] : days)
        h.dayActivities.push_back(std::move(day));

    for (int i = 0; i < repoCount; ++i) {
        const RepoConfig& c = h.configs[size_t(i)];
        RepoSnapshot s;
        s.repoID = c.id;
        s.capturedAt = now;
        s.branch = QStringLiteral("main");
        if (i % 5)
            s.remoteURL = c.remoteURL;
        s.hasUpstream = i % 6 != 0;
        s.files = {i % 4, i % 3, i % 5, 0, 0};
        s.ahead = i % 3;
        s.behind = i % 4 == 1 ? 2 : 0;
        s.commitsToday = i % 9 == 0 ? 2 : 0;
        s.lastCommitAt = now.addSecs(-qint64(i) * 4000);
        if (i % 2)
            s.lastWorkingTreeChangeAt = now.addSecs(-qint64(i) * 3000);
        h.snapshots.push_back(std::move(s));
        if (i % 4 != 3) {
            SyncState state;
            state.id = c.id;
            state.repoID = c.id;
            state.status = SyncStateStatus(i % 5);
            h.syncStates.push_back(std::move(state));
        }
    }
    return h;
}

// What the store answers for the reads of each query.
template <class T, class Keep> std::vector<T> select(const std::vector<T>& all, Keep keep)
{
    std::vector<T> kept;
    std::copy_if(all.begin(), all.end(), std::back_inserter(kept), keep);
    return kept;
}

// The median of a few runs, in milliseconds.
double timeMs(const std::function<void()>& query)
{
    std::vector<double> runs;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        query();
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

using Results = std::vector<std::pair<std::string, double>>;

Results runQueries(const History& h)
{
    const QDateTime todayStart = DateHelpers::localDay(now).startOfDay();
    const QDateTime todayEnd = todayStart.addDays(1).addSecs(-1);
    const QString todayKey = DateHelpers::dateKey(now);
    const auto todayCommits =
        select(h.commits, [&](const CommitRecord& c) { return c.committedAt >= todayStart && c.committedAt <= now; });
    const auto todaySessions = select(h.sessions, [&](const WorkSession& s) { return s.endedAt >= todayStart; });
    const QDateTime rankingStart = Aggregator::startOfDay(now).addDays(-Aggregator::realWorkDays);
    const auto rankingSessions = select(h.sessions, [&](const WorkSession& s) { return s.endedAt >= rankingStart; });
    const auto inKeys = [&](const QString& from, const QString& to) {
        return select(h.dayActivities, [&](const DayActivity& d) { return d.dateKey >= from && d.dateKey <= to; });
    };
    const auto weekDays = inKeys(DateHelpers::dateKey(now.addSecs(-604800)), DateHelpers::dateKey(now.addSecs(604800)));
    const auto heatDays = inKeys(DateHelpers::dateKey(now.addSecs(-90 * 86400)), todayKey);

    qint64 sink = 0; // keeps the optimizer from dropping a result
    Results r;
    r.emplace_back("today", timeMs([&] {
                       sink += Aggregator::summary(todayStart, todayEnd, todayKey, h.configs, h.snapshots, todayCommits,
                                                   todaySessions, now)
                                   .totalCommits;
                   }));
    r.emplace_back("week", timeMs([&] { sink += Aggregator::weeklySummary(now, h.configs, weekDays).totalCommits; }));
    r.emplace_back("heatmap90", timeMs([&] { sink += qint64(Aggregator::heatmap(90, now, heatDays).size()); }));
    r.emplace_back("ranking", timeMs([&] {
                       sink += qint64(Aggregator::activityRanking(now, h.configs, h.snapshots, rankingSessions,
                                                                  h.syncStates, now, false)
                                          .size());
                   }));
    // The all-time insights as the environment asks for them: from the running totals the store
    // keeps. Their one-time build (the first query after a load) is its own figure, and the answer
    // must be the one reading every record gives.
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    std::optional<ActivityIndex> index;
    r.emplace_back("insights_index_build", timeMs([&] { index = ActivityIndex::build(h.commits, h.sessions); }));
    r.emplace_back("insights_all", timeMs([&] {
                       const auto totals = index->window(epoch.toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
                       sink += Aggregator::insights(epoch, now, QStringLiteral("All time"), h.configs, h.snapshots,
                                                    totals.value())
                                   .commits;
                   }));
    r.emplace_back("insights_all_records", timeMs([&] {
                       sink += Aggregator::insights(epoch, now, QStringLiteral("All time"), h.configs, h.snapshots,
                                                    h.commits, h.sessions)
                                   .commits;
                   }));
    for (const QDateTime& from : {epoch, now.addDays(-30), todayStart}) {
        const ActivityInsights expected =
            Aggregator::insights(from, now, QStringLiteral("w"), h.configs, h.snapshots, h.commits, h.sessions);
        const ActivityInsights got =
            Aggregator::insights(from, now, QStringLiteral("w"), h.configs, h.snapshots,
                                 index->window(from.toMSecsSinceEpoch(), now.toMSecsSinceEpoch()).value());
        const auto fields = [](const ActivityInsights& a) {
            return std::tuple(a.projectsWorked, a.withRemote, a.localOnly, a.commits, a.branchesActive,
                              a.unpushedCommits, a.estimatedSeconds);
        };
        if (fields(got) != fields(expected)) {
            std::fprintf(stderr, "the insights from the running totals differ from those of the records\n");
            std::exit(1);
        }
    }

    r.emplace_back("today_full", timeMs([&] {
                       sink += Aggregator::summary(todayStart, todayEnd, todayKey, h.configs, h.snapshots, h.commits,
                                                   h.sessions, now)
                                   .totalCommits;
                   }));
    r.emplace_back(
        "ranking_full", timeMs([&] {
            sink += qint64(
                Aggregator::activityRanking(now, h.configs, h.snapshots, h.sessions, h.syncStates, now, false).size());
        }));
    r.emplace_back("week_full",
                   timeMs([&] { sink += Aggregator::weeklySummary(now, h.configs, h.dayActivities).totalCommits; }));
    r.emplace_back("heatmap90_full",
                   timeMs([&] { sink += qint64(Aggregator::heatmap(90, now, h.dayActivities).size()); }));
    if (sink == -1)
        std::puts("");
    return r;
}

template <class R> bool writeRecords(const QString& path, const std::vector<R>& records)
{
    JsonWriter w;
    w.recordArray(records);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(w.text().data(), qint64(w.text().size())) == qint64(w.text().size());
}

// The history's commits and sessions in a store's files; the store's load, then its first all-time
// insights, each timed once (a load happens once per store).
Results runStoreQueries(const History& h)
{
    QTemporaryDir tmp;
    if (!writeRecords(tmp.filePath(QStringLiteral("commits.json")), h.commits) ||
        !writeRecords(tmp.filePath(QStringLiteral("sessions.json")), h.sessions)) {
        std::fprintf(stderr, "could not write the store's files\n");
        std::exit(1);
    }
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    Results r;
    Store store(tmp.path());
    QElapsedTimer timer;
    timer.start();
    store.load();
    r.emplace_back("store_load", double(timer.nsecsElapsed()) / 1e6);
    timer.restart();
    const auto totals = store.activityTotals(epoch, now);
    const ActivityInsights got =
        Aggregator::insights(epoch, now, QStringLiteral("All time"), h.configs, h.snapshots, totals.value());
    r.emplace_back("insights_first", double(timer.nsecsElapsed()) / 1e6);
    const ActivityInsights expected =
        Aggregator::insights(epoch, now, QStringLiteral("All time"), h.configs, h.snapshots, h.commits, h.sessions);
    if (got.commits != expected.commits || got.estimatedSeconds != expected.estimatedSeconds ||
        got.branchesActive != expected.branchesActive || got.projectsWorked != expected.projectsWorked) {
        std::fprintf(stderr, "the store's insights differ from those of the records\n");
        std::exit(1);
    }
    return r;
}

double total(const Results& r)
{
    double sum = 0;
    for (const auto& [name, ms] : r)
        sum += ms;
    return sum;
}

} // namespace

int main()
{
    Results oneYear;
    Results fourYears;
    Results storeOneYear;
    Results storeFourYears;
    {
        const History h = makeHistory(1);
        oneYear = runQueries(h);
        storeOneYear = runStoreQueries(h);
    }
    {
        const History h = makeHistory(4);
        fourYears = runQueries(h);
        storeFourYears = runStoreQueries(h);
    }
    std::printf("bench queries");
    for (const Results* r : {&oneYear, &storeOneYear})
        for (const auto& [name, ms] : *r)
            std::printf(" %s_ms=%.2f", name.c_str(), ms);
    for (const Results* r : {&fourYears, &storeFourYears})
        for (const auto& [name, ms] : *r)
            std::printf(" %s_4y_ms=%.2f", name.c_str(), ms);
    std::printf(" growth_4y=%.2f\n", total(fourYears) / total(oneYear));
    return 0;
}
