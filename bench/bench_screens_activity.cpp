// The repository screens on a heavy year (200 tracked repositories, 200 000 commits, 50 000 work
// sessions, 30 branches each, one repository with 2 000): how long each screen takes from being
// built, as when its tab is selected, to its data laid out and painted; how long choosing the
// repository of 2 000 branches takes; and how long one keystroke in the branch filter holds the
// main thread with those 2 000 branches listed. Median of 5 rounds each, offscreen.
// Prints: bench screens activity_ms=<n> activity_expand_ms=<n> needs_attention_ms=<n> branches_ms=<n>
//         branches_2000_ms=<n> branch_filter_key_ms=<n> project_detail_ms=<n>

#include "BenchKit.h"
#include "Environment/AppEnvironment.h"
#include "HeavyYear.h"
#include "Theme/Appearance.h"
#include "UI/Activity/ActivityRowView.h"
#include "UI/Activity/ActivitySyncView.h"
#include "UI/Branches/BranchesView.h"
#include "UI/NeedsAttention/NeedsAttentionView.h"
#include "UI/ProjectDetail/ProjectDetailView.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

constexpr int rounds = 5;
constexpr int branchesPerRepo = 30;
constexpr int filterBranches = 2000;

// Builds a screen, waits for its data, lets the queued layout run and paints it once.
template <class Make, class Loaded> double timeScreen(Make make, Loaded loaded)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        auto screen = make();
        screen->resize(1100, 800);
        screen->show();
        if (!BenchKit::waitUntil([&] { return loaded(*screen); }))
            return -1;
        QCoreApplication::processEvents();
        screen->grab();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return BenchKit::median(times);
}

std::vector<BranchRecord> branchesOf(const QString& repoID, int count, const QDateTime& now)
{
    std::vector<BranchRecord> out;
    for (int b = 0; b < count; ++b) {
        BranchRecord r;
        r.repoID = repoID;
        r.name = b % 3 ? QStringLiteral("feature/topic-%1").arg(b) : QStringLiteral("fix/issue-%1").arg(b);
        r.isLocal = b % 4 != 0;
        r.isRemote = b % 2 == 0;
        r.id = BranchRecord::makeId(repoID, r.name, r.isLocal);
        r.upstreamName = r.isLocal ? std::optional<QString>(QStringLiteral("origin/") + r.name) : std::nullopt;
        r.aheadCount = b % 5;
        r.behindCount = b % 7;
        r.lastCommitDate = now.addSecs(-qint64(b) * 3600 * 7);
        r.lastSyncedAt = now;
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window's own look, as the program installs it: the style paints every control.
    Appearance::install(app);
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/tw-bench-XXXXXX"));
    const QString storeDir = tmp.filePath(QStringLiteral("store"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        Store store(storeDir);
        HeavyYear::writeSessions(storeDir);
        store.load();
        HeavyYear::fill(store);
        for (int r = 0; r < HeavyYear::repoCount; ++r)
            store.replaceBranches(HeavyYear::repo(r),
                                  branchesOf(HeavyYear::repo(r), r == 1 ? filterBranches : branchesPerRepo, now));
        store.flush();
    }
    AppEnvironment::Dependencies dependencies;
    dependencies.reportsDir = tmp.filePath(QStringLiteral("reports"));
    dependencies.notify = [](const ReminderEvent&) {};
    AppEnvironment env(storeDir, tmp.filePath(QStringLiteral("config.json")), std::move(dependencies));
    env.store().load();
    AppConfig config;
    config.didOnboard = true;
    config.autoTrackNewRepos = false;
    for (int r = 0; r < HeavyYear::repoCount; ++r) {
        RepoConfig repo;
        repo.id = HeavyYear::repo(r);
        repo.name = repo.id.section(QLatin1Char('/'), -1);
        repo.localPath = repo.id;
        repo.addedAt = now;
        config.repositories.push_back(repo);
    }
    env.setConfig(config);

    const double activity = timeScreen([&] { return std::make_unique<ActivitySyncView>(env); },
                                       [](ActivitySyncView& v) { return v.model().didLoad(); });

    // Opening a row: its 12 commits read and drawn.
    std::vector<double> expands;
    {
        ActivitySyncView view(env);
        view.resize(1100, 800);
        view.show();
        BenchKit::waitUntil([&] { return view.model().didLoad(); });
        // Rows at the top of the list, the ones on screen.
        std::vector<ActivityRow> shown = view.model().workedToday();
        const std::vector<ActivityRow> rest = view.model().rest();
        shown.insert(shown.end(), rest.begin(), rest.end());
        for (int i = 0; i < rounds; ++i) {
            ActivityRowView* row = view.rowView(shown[std::size_t(i)].repoID);
            QElapsedTimer t;
            t.start();
            row->setExpanded(true);
            BenchKit::waitUntil([&] { return row->loadedDetail(); });
            QCoreApplication::processEvents();
            view.grab();
            expands.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }

    const double attention = timeScreen([&] { return std::make_unique<NeedsAttentionView>(env); },
                                        [](NeedsAttentionView& v) { return v.model().didLoad(); });
    // The repository first by name has 30 branches; the one of 2 000 branches is chosen afterwards.
    const double branches = timeScreen(
        [&] { return std::make_unique<BranchesView>(env); },
        [](BranchesView& v) { return v.model().didLoad() && !v.model().isLoading() && !v.model().branches().empty(); });

    // One keystroke into the filter of the 2 000 branches of the first repository (the picker's
    // first option by name), the list redrawn.
    std::vector<double> keys;
    double branches2000 = -1;
    {
        BranchesView view(env);
        view.resize(1100, 800);
        view.show();
        BenchKit::waitUntil([&] { return view.model().didLoad() && !view.model().isLoading(); });
        QElapsedTimer picked;
        picked.start();
        view.picker()->setCurrentIndex(view.picker()->findData(HeavyYear::repo(1)));
        BenchKit::waitUntil(
            [&] { return !view.model().isLoading() && view.model().branches().size() == filterBranches; });
        QCoreApplication::processEvents();
        view.grab();
        branches2000 = double(picked.nsecsElapsed()) / 1e6;
        const QString typed = QStringLiteral("fix/issue-1");
        for (int i = 0; i < rounds; ++i) {
            view.searchField()->clear();
            QCoreApplication::processEvents();
            QElapsedTimer t;
            t.start();
            view.searchField()->setText(typed.left(5 + i));
            QCoreApplication::processEvents();
            keys.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }

    const double detail = timeScreen([&] { return std::make_unique<ProjectDetailView>(env, HeavyYear::repo(7)); },
                                     [](ProjectDetailView& v) { return !v.model().commits().empty(); });

    std::printf("bench screens activity_ms=%.1f activity_expand_ms=%.1f needs_attention_ms=%.1f branches_ms=%.1f "
                "branches_2000_ms=%.1f branch_filter_key_ms=%.1f project_detail_ms=%.1f\n",
                activity, BenchKit::median(expands), attention, branches, branches2000, BenchKit::median(keys), detail);
    return activity < 0 || attention < 0 || branches < 0 || detail < 0 ? 1 : 0;
}
