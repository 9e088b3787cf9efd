// The repository and GitHub screens on a large setup: 1,000 configured local repositories and 5,000
// cached remote repositories of two accounts, 800 of them mapped, with a sync state per local
// repository. For each screen, the time from its creation (as a tab change makes it) until its
// model has loaded and the screen is laid out and painted, median of 5 rounds; and for the two
// searchable screens the time one keystroke takes to narrow the shown list.
// Prints: bench screens projects_ms=<n> backlog_ms=<n> accounts_ms=<n> alignment_ms=<n>
//         inventory_ms=<n> projects_search_ms=<n> inventory_search_ms=<n>

#include "BenchKit.h"
#include "Environment/AppEnvironment.h"
#include "Services/ConfigService.h"
#include "Theme/Appearance.h"
#include "UI/Accounts/AccountsView.h"
#include "UI/Backlog/RepoBacklogView.h"
#include "UI/GitAlignment/GitAlignmentView.h"
#include "UI/Inventory/GitHubInventoryView.h"
#include "UI/Projects/ProjectsListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int localCount = 1000;
constexpr int remoteCount = 5000;
// All 800 mappings go to the "work" account: its loop makes 2,500 remote repositories, so the
// mapping list is full before "home" starts, and local repo k is mapped to work-k.
constexpr int mappedCount = 800;
constexpr int rounds = 5;

// Writes the store and the config to disk, so that main loads both the way the program would.
void writeFixture(const QString& storeDir, const QString& configFile, const QDateTime& now)
{
    AppConfig config;
    config.didOnboard = true;
    config.autoTrackNewRepos = false;
    Store store(storeDir);
    store.load();
    // The status cycles with i % 5, so each of the five statuses covers 200 repositories; repo 7,
    // for example, gets needsPull.
    const SyncStateStatus statuses[] = {SyncStateStatus::synced, SyncStateStatus::needsPush, SyncStateStatus::needsPull,
                                        SyncStateStatus::noUpstream, SyncStateStatus::diverged};
    std::vector<SyncState> states;
    for (int i = 0; i < localCount; ++i) {
        RepoConfig repo;
        repo.id = QStringLiteral("/home/dev/code/repo-%1").arg(i);
        repo.name = QStringLiteral("repo-%1").arg(i);
        repo.localPath = repo.id;
        // Every third repository (0, 3, 6, …) gets the "work" category. Every tenth one (0, 10,
        // 20, …) has tracking off, so 100 of the 1,000 are untracked.
        repo.category = i % 3 == 0 ? std::optional<QString>(QStringLiteral("work")) : std::nullopt;
        repo.trackingEnabled = i % 10 != 0;
        repo.addedAt = now;
        config.repositories.push_back(repo);
        RepoSnapshot snap;
        snap.repoID = repo.id;
        snap.capturedAt = now;
        snap.branch = QStringLiteral("main");
        snap.remoteURL = QStringLiteral("https://github.com/octo/repo-%1.git").arg(i);
        // For repo 0 this gives no upstream, ahead 0 and behind 1. For repo 7 it gives no
        // upstream, ahead 3 and behind 0.
        snap.hasUpstream = i % 7 != 0;
        snap.ahead = i % 4;
        snap.behind = i % 5 == 0 ? 1 : 0;
        snap.files.modified = i % 3;
        // Last commits are spaced an hour apart going back, so repo 999's is 999 hours, about 41.6
        // days, before now.
        snap.lastCommitAt = now.addSecs(-qint64(i) * 3600);
        store.upsertSnapshot(snap);
        SyncState state;
        state.id = repo.id;
        state.repoID = repo.id;
        state.status = statuses[i % 5];
        state.localAhead = snap.ahead;
        state.localBehind = snap.behind;
        state.calculatedAt = now;
        states.push_back(state);
    }
    std::vector<RepositoryMapping> mappings;
    // Each account gets half of remoteCount, 2,500 remote repositories.
    for (const QString& accountID : {QStringLiteral("work"), QStringLiteral("home")}) {
        GitHubAccount account;
        account.id = accountID;
        account.displayName = accountID;
        account.username = QStringLiteral("octo");
        account.status = GitHubAccountStatus::connected;
        store.upsertAccount(account);
        config.accounts.push_back(account);
        std::vector<RemoteRepository> repos;
        for (int i = 0; i < remoteCount / 2; ++i) {
            RemoteRepository r;
            r.accountID = accountID;
            r.owner = QStringLiteral("octo");
            // Names carry the account id as a prefix, such as home-12, which the inventory search
            // types below.
            r.name = QStringLiteral("%1-%2").arg(accountID).arg(i);
            r.fullName = r.owner + QLatin1Char('/') + r.name;
            r.id = RemoteRepository::makeID(accountID, r.owner, r.name);
            // Repo 0 and every 51st one after it are both private and archived.
            r.isPrivate = i % 3 == 0;
            r.isArchived = i % 17 == 0;
            r.updatedAt = now.addDays(-i);
            r.lastSyncedAt = now;
            // mappings.size() counts across both accounts and also picks the local repository, so
            // the indexes line up one to one.
            if (int(mappings.size()) < mappedCount) {
                RepositoryMapping m;
                m.localRepoID = config.repositories[mappings.size()].id;
                // The mapping's id is the local repository's id.
                m.id = *m.localRepoID;
                m.remoteRepoID = r.id;
                m.accountID = accountID;
                m.kind = RepositoryMappingKind::mapped;
                m.createdAt = now;
                mappings.push_back(m);
            }
            repos.push_back(r);
        }
        store.replaceRemoteRepos(accountID, std::move(repos));
    }
    store.replaceMappings(std::move(mappings));
    store.replaceSyncStates(std::move(states));
    // The store is flushed before the config is saved; main then reloads both from these paths.
    store.flush();
    ConfigService(configFile).save(config);
}

// Until `loaded` holds, then one layout and paint of `screen` as the window would show it.
double showMs(const std::function<QWidget*()>& make, const std::function<bool(QWidget*)>& loaded)
{
    // Returns the median of the rounds' times.
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        // The timer starts before make(), so the screen's construction is part of each figure.
        timer.start();
        // The screen is destroyed at the end of each round, so every round builds and loads a
        // fresh one.
        std::unique_ptr<QWidget> screen(make());
        screen->resize(1200, 800);
        screen->show();
        // A screen that misses the 60-second limit only prints this warning, and its round is
        // still timed and counted.
        if (!BenchKit::waitUntil([&] { return loaded(screen.get()); }, 60000))
            std::fprintf(stderr, "a screen did not load\n");
        // grab() renders the widget into a pixmap, which forces the layout and paint to happen
        // inside the timed span.
        screen->grab();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return BenchKit::median(times);
}

// One character typed and the narrowed list painted.
double keystrokeMs(QWidget* screen, QLineEdit* field, const QString& text)
{
    // Returns the median per-character time of the rounds.
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        // The field is cleared and pending events are handled before the timer starts, so the
        // refilter caused by clearing is not counted.
        field->clear();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        for (QChar c : text)
            field->insert(QString(c));
        // Only one paint follows all the characters, so a round counts the paint once and spreads
        // it over every keystroke.
        screen->grab();
        // The time is divided by the text length: "repo-12" has 7 characters, so a 70 ms round
        // reports 10 ms.
        times.push_back(double(timer.nsecsElapsed()) / 1e6 / double(text.size()));
    }
    return BenchKit::median(times);
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is used only when neither a display nor a platform is given.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window's own look, as the program installs it: the style paints every control.
    Appearance::install(app);
    // The temporary directory and the fixture inside it are removed when main returns.
    QTemporaryDir data;
    const QString storeDir = data.filePath(QStringLiteral("store"));
    const QString configFile = data.filePath(QStringLiteral("config.json"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    writeFixture(storeDir, configFile, now);

    // The environment reads back exactly what writeFixture wrote.
    AppEnvironment env(storeDir, configFile);
    env.store().load();
    env.setConfig(ConfigService(configFile).load());

    // The projects screen counts as loaded only when its model lists all 1,000 local repositories.
    const double projects =
        showMs([&] { return new ProjectsListView(env); },
               [](QWidget* w) { return static_cast<ProjectsListView*>(w)->model().items().size() == localCount; });
    const double backlog = showMs([&] { return new RepoBacklogView(env); },
                                  [](QWidget* w) { return static_cast<RepoBacklogView*>(w)->model().didLoad(); });
    const double accounts = showMs([&] { return new AccountsView(env); },
                                   [](QWidget* w) { return static_cast<AccountsView*>(w)->model().didLoad(); });
    const double alignment = showMs([&] { return new GitAlignmentView(env); },
                                    [](QWidget* w) { return static_cast<GitAlignmentView*>(w)->model().didLoad(); });
    const double inventory = showMs([&] { return new GitHubInventoryView(env); },
                                    [](QWidget* w) { return static_cast<GitHubInventoryView*>(w)->model().didLoad(); });

    // A separate view stays alive for the searches, so typing starts on a fully loaded list. The
    // waitUntil result below is not checked.
    ProjectsListView projectsView(env);
    projectsView.resize(1200, 800);
    projectsView.show();
    BenchKit::waitUntil([&] { return projectsView.model().items().size() == localCount; }, 60000);
    const double projectsSearch = keystrokeMs(&projectsView, projectsView.searchField(), QStringLiteral("repo-12"));
    // The inventory search runs only after the projects view is set up and searched, with both
    // views still shown.
    GitHubInventoryView inventoryView(env);
    inventoryView.resize(1200, 800);
    inventoryView.show();
    BenchKit::waitUntil([&] { return inventoryView.model().didLoad(); }, 60000);
    const double inventorySearch = keystrokeMs(&inventoryView, inventoryView.searchField(), QStringLiteral("home-12"));

    std::printf("bench screens projects_ms=%.1f backlog_ms=%.1f accounts_ms=%.1f alignment_ms=%.1f inventory_ms=%.1f "
                "projects_search_ms=%.1f inventory_search_ms=%.1f\n",
                projects, backlog, accounts, alignment, inventory, projectsSearch, inventorySearch);
    // The exit code is 0 even when a screen failed to load, since that case only printed a
    // warning.
    return 0;
}
