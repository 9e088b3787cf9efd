/*
 * Tests the Projects list view model and view, and the repository backlog's sorting and loading,
 * over a ScreenFixture store. Each list test builds a Fixture, sets repositories, upserts
 * snapshots, then loads ProjectsListViewModel through run(), which hands load its completion
 * callback. Ordering, status derivation, filters and search are checked on the model, and the view
 * is checked for counts, chips, cards and empty states. RepoBacklogViewModel::sort is static, so
 * it is checked directly with hand-built inventory rows and sync-state groups. Backlog loading and
 * its view are then checked end to end against a store holding accounts, remotes, mappings and
 * sync states.
 */
#include "ScreenFixture.h"
#include "TestRegistry.h"
#include "UI/Backlog/RepoBacklogView.h"
#include "UI/Components/GlassCard.h"
#include "UI/Projects/ProjectsListView.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace ScreenFixture;
using Kind = RepositoryMappingKind;
using Sync = SyncStateStatus;

namespace {

// The three overloads pull ids in order from filtered pointers, loaded items and backlog items, so
// that sequences compare as plain string lists.
QStringList ids(const std::vector<const ProjectListItem*>& items)
{
    QStringList out;
    for (const ProjectListItem* i : items)
        out << i->config.id;
    return out;
}

QStringList ids(const std::vector<ProjectListItem>& items)
{
    QStringList out;
    for (const ProjectListItem& i : items)
        out << i.config.id;
    return out;
}

QStringList ids(const std::vector<RepoBacklogViewModel::Item>& items)
{
    QStringList out;
    for (const auto& i : items)
        out << i.id;
    return out;
}

// Hands run's completion callback to load; the result is whatever run reports, and callers verify
// it.
bool loadProjects(ProjectsListViewModel& vm, AppEnvironment& env)
{
    return run([&](std::function<void()> done) { vm.load(env, std::move(done)); });
}

// A repo line with only repoID set; the tests below key it by a row's local path or, for a row
// without one, by the row id.
V2RepoLine projectLine(const QString& repoID)
{
    V2RepoLine l;
    l.repoID = repoID;
    return l;
}

// localPath defaults to none, for rows with no local clone.
InventoryRow row(const QString& id, const QString& name, const QString& account, Kind kind,
                 const std::optional<QString>& localPath = std::nullopt)
{
    InventoryRow r;
    r.id = id;
    r.name = name;
    r.account = account;
    r.kind = kind;
    r.localPath = localPath;
    return r;
}

// One modified file is enough to give the repository the needsCommit status.
RepoSnapshot dirty(const QString& id, const std::optional<QDateTime>& lastCommit)
{
    RepoSnapshot s = snapshot(id, lastCommit);
    s.files.modified = 1;
    return s;
}

} // namespace

// The Projects list and the repository backlog over a fixture store.
class ProjectsScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With no repositories configured, load still completes, leaves both lists empty and clears
    // the loading flag.
    void emptyConfigurationLoadsToNothing()
    {
        Fixture f;
        ProjectsListViewModel vm;
        QVERIFY(loadProjects(vm, f.env()));
        QVERIFY(vm.items().empty());
        QVERIFY(vm.filteredItems().empty());
        QVERIFY(!vm.isLoading());
    }

    void trackedFirstThenNewestCommitWithTiesInConfigurationOrder()
    {
        Fixture f;
        const QDateTime day = now();
        // The false second argument to repo() makes a repository untracked, which the tracked
        // filter in a later test excludes.
        f.setRepos({repo("untrackedToday", false), repo("neverScanned"), repo("old"), repo("recent"), repo("noCommitA"),
                    repo("noCommitB"), repo("sameA"), repo("sameB")});
        f.store().upsertSnapshot(snapshot("untrackedToday", day));
        f.store().upsertSnapshot(snapshot("old", day.addDays(-9)));
        f.store().upsertSnapshot(snapshot("recent", day.addSecs(-60)));
        f.store().upsertSnapshot(snapshot("noCommitA"));
        f.store().upsertSnapshot(snapshot("noCommitB"));
        f.store().upsertSnapshot(snapshot("sameA", day.addDays(-2)));
        f.store().upsertSnapshot(snapshot("sameB", day.addDays(-2)));
        ProjectsListViewModel vm;
        QVERIFY(loadProjects(vm, f.env()));
        // Tracked repositories come first, newest last commit first. Equal commits (sameA, sameB)
        // and missing commits keep configuration order, with neverScanned before noCommitA because
        // it is configured earlier. The untracked repository sorts last even though it committed
        // today.
        QCOMPARE(ids(vm.items()), (QStringList{"recent", "sameA", "sameB", "old", "neverScanned", "noCommitA",
                                               "noCommitB", "untrackedToday"}));
        // Index 4 is neverScanned: with no snapshot it has no statuses and no activity time.
        const ProjectListItem& never = vm.items()[4];
        QVERIFY(!never.snapshot);
        QVERIFY(never.statuses.empty());
        QVERIFY(!never.lastActivity);
    }

    void statusesFollowTheSnapshotAndTheRightStaleThreshold()
    {
        Fixture f;
        const QDateTime day = now();
        RepoConfig own = repo("ownThreshold");
        own.staleDaysThreshold = 10;
        // The second argument sets the global stale threshold to 3 days; ownThreshold overrides it
        // with 10, so a dirty repository last committed 5 days ago is stale only under the global
        // value.
        f.setRepos({repo("today"), repo("yesterday"), repo("globalStale"), own, repo("broken")}, 3);
        f.store().upsertSnapshot(snapshot("today", day.addSecs(-60)));
        f.store().upsertSnapshot(snapshot("yesterday", day.addDays(-1)));
        f.store().upsertSnapshot(dirty("globalStale", day.addDays(-5)));
        f.store().upsertSnapshot(dirty("ownThreshold", day.addDays(-5)));
        RepoSnapshot broken = dirty("broken", day);
        broken.ahead = 2;
        broken.error = QStringLiteral("not a git repository");
        f.store().upsertSnapshot(broken);
        ProjectsListViewModel vm;
        QVERIFY(loadProjects(vm, f.env()));
        auto statuses = [&vm](const QString& id) {
            for (const ProjectListItem& i : vm.items())
                if (i.config.id == id)
                    return i.statuses;
            return RepoStatusList{};
        };
        // Statuses list the sync state first, then activity, then staleness: a commit a minute ago
        // gives activeToday, and one a day ago gives inactive.
        QCOMPARE(statuses("today"), (RepoStatusList{RepoStatus::synced, RepoStatus::activeToday}));
        QCOMPARE(statuses("yesterday"), (RepoStatusList{RepoStatus::synced, RepoStatus::inactive}));
        QCOMPARE(statuses("globalStale"),
                 (RepoStatusList{RepoStatus::needsCommit, RepoStatus::inactive, RepoStatus::stale}));
        QCOMPARE(statuses("ownThreshold"), (RepoStatusList{RepoStatus::needsCommit, RepoStatus::inactive}));
        // A snapshot with an error yields only the error status, however many files are dirty or
        // commits are ahead.
        QCOMPARE(statuses("broken"), (RepoStatusList{RepoStatus::error}));

        // Filters read the derived statuses: stale matches only globalStale, while needsCommit
        // matches both dirty repositories.
        vm.setFilter(ProjectFilter::stale);
        QCOMPARE(ids(vm.filteredItems()), (QStringList{"globalStale"}));
        vm.setFilter(ProjectFilter::needsCommit);
        QCOMPARE(ids(vm.filteredItems()), (QStringList{"globalStale", "ownThreshold"}));
        vm.setFilter(ProjectFilter::needsPush);
        QVERIFY(ids(vm.filteredItems()).isEmpty()); // the failed scan's ahead count is not read
    }

    // Queries are trimmed and compared without case, so "  ALPHA\t" finds alpha. Display name,
    // path and category count, and per the row name a match may span the space joining name and
    // path, as "alpha /work" does. Remote URL and branch are never searched, and a query of only
    // spaces filters nothing.
    void searchLooksInNamePathAndCategoryOnly_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("capitals and spaces") << "  ALPHA\t" << QStringList{"alpha"};
        QTest::newRow("category only") << "tooling" << QStringList{"beta"};
        QTest::newRow("path only") << "/srv/deep" << QStringList{"beta"};
        QTest::newRow("display name") << "shiny" << QStringList{"alpha"};
        QTest::newRow("across the joining space") << "alpha /work" << QStringList{"alpha"};
        QTest::newRow("remote url not searched") << "github.com" << QStringList{};
        QTest::newRow("branch not searched") << "main" << QStringList{};
        QTest::newRow("spaces only") << "   " << QStringList{"alpha", "beta"};
    }
    void searchLooksInNamePathAndCategoryOnly()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        Fixture f;
        RepoConfig alpha = repo("alpha");
        alpha.displayName = QStringLiteral("Shiny Alpha");
        alpha.remoteURL = QStringLiteral("https://github.com/octo/alpha.git");
        RepoConfig beta = repo("beta");
        beta.localPath = QStringLiteral("/srv/deep/beta");
        beta.category = QStringLiteral("Tooling");
        f.setRepos({alpha, beta});
        f.store().upsertSnapshot(snapshot("alpha", now()));
        ProjectsListViewModel vm;
        QVERIFY(loadProjects(vm, f.env()));
        vm.setSearch(query);
        QCOMPARE(ids(vm.filteredItems()), found);
    }

    void filterAndSearchMustBothPassAndSurviveReloads()
    {
        Fixture f;
        f.setRepos({repo("alpha"), repo("alpine", false), repo("beta")});
        ProjectsListViewModel vm;
        QVERIFY(loadProjects(vm, f.env()));
        // Filter and search must both pass: alpine is untracked, so the tracked filter drops it,
        // and the search then drops beta.
        vm.setFilter(ProjectFilter::tracked);
        QCOMPARE(ids(vm.filteredItems()), (QStringList{"alpha", "beta"}));
        vm.setSearch(QStringLiteral("alp"));
        QCOMPARE(ids(vm.filteredItems()), (QStringList{"alpha"}));
        // Reloading keeps the search text and the filter on the model, and the filtered list is
        // rebuilt with them.
        QVERIFY(loadProjects(vm, f.env()));
        QCOMPARE(vm.search(), QStringLiteral("alp"));
        QCOMPARE(vm.filter(), ProjectFilter::tracked);
        vm.setSearch(QString());
        QCOMPARE(ids(vm.filteredItems()), (QStringList{"alpha", "beta"}));
    }

    void screenShowsCountsChipsAndEmptyStates()
    {
        Fixture f;
        ProjectsListView empty(f.env());
        QVERIFY(QTest::qWaitFor([&] { return !empty.model().isLoading(); }));
        // Over an empty configuration the subtitle reads shown of total as "0 of 0", the empty
        // state is shown, and the controls and no-match label stay hidden.
        QCOMPARE(empty.subtitleLabel()->text(), QStringLiteral("0 of 0 repositories."));
        QVERIFY(!empty.emptyState()->isHidden());
        QVERIFY(empty.controls()->isHidden());
        QVERIFY(empty.noMatchLabel()->isHidden());

        RepoConfig paused = repo("paused", false);
        // paused is untracked and never scanned, while alpha's snapshot has an empty branch.
        f.setRepos({repo("alpha"), paused});
        RepoSnapshot detached = snapshot("alpha", now());
        detached.branch.clear();
        f.store().upsertSnapshot(detached);
        ProjectsListView view(f.env());
        QStringList opened;
        view.setOpenProject([&opened](const QString& id) { opened << id; });
        // The view loads asynchronously, so the test waits until both items have arrived.
        QVERIFY(QTest::qWaitFor([&] { return view.model().items().size() == 2; }));
        QVERIFY(view.emptyState()->isHidden());
        QCOMPARE(view.subtitleLabel()->text(), QStringLiteral("2 of 2 repositories."));
        QCOMPARE(view.cards()->count(), 2);
        QStringList chipTitles;
        for (ChipButton* chip : view.chips())
            chipTitles << chip->text() + (chip->chosen() ? QStringLiteral("*") : QString());
        // The chosen chip is marked with *; All is chosen at first, and the chips keep this fixed
        // order.
        QCOMPARE(chipTitles, (QStringList{"All*", "Tracked", "Needs push", "Needs commit", "Stale"}));

        // The first card: branch "—" for an empty branch; the paused one keeps its default branch.
        auto texts = [](QWidget* card) {
            QStringList out;
            for (QLabel* l : card->findChildren<QLabel*>())
                if (!l->text().isEmpty())
                    out << l->text();
            return out;
        };
        // Cards follow the model's order: tracked alpha before untracked paused.
        QList<GlassCard*> cards = view.cards()->findChildren<GlassCard*>();
        QCOMPARE(cards.size(), 2);
        QVERIFY(texts(cards[0]).contains(QStringLiteral("—")));
        QVERIFY(!texts(cards[0]).contains(QStringLiteral("paused")));
        QVERIFY(texts(cards[1]).contains(QStringLiteral("paused")));
        QVERIFY(texts(cards[1]).contains(QStringLiteral("no activity yet")));
        QVERIFY(texts(cards[1]).contains(QStringLiteral("main")));
        // Clicking a card passes its id to the open-project callback.
        QTest::mouseClick(cards[1], Qt::LeftButton);
        QCOMPARE(opened, (QStringList{"paused"}));

        // Spaces alone show the clear button but match everything, so both cards remain. Chip 2 is
        // Needs push, which neither repository matches, giving "0 of 2" and the no-match label.
        QTest::keyClicks(view.searchField(), QStringLiteral("   "));
        QVERIFY(!view.clearButton()->isHidden());
        QCOMPARE(view.cards()->count(), 2);
        view.chips()[2]->click();
        QCOMPARE(view.subtitleLabel()->text(), QStringLiteral("0 of 2 repositories."));
        QVERIFY(!view.noMatchLabel()->isHidden());
        // Clear empties the field and hides itself, while the chosen chip stays as it was.
        view.clearButton()->click();
        QVERIFY(view.searchField()->text().isEmpty());
        QVERIFY(view.clearButton()->isHidden());
        view.chips()[2]->click(); // the chosen chip again changes nothing
        QVERIFY(view.chips()[2]->chosen());
    }

    // Without a connected account, "GitHub could not be asked" is not cleanup: such rows are listed
    // apart, under a heading that says no account is connected.
    void backlogSortsEveryRowIntoOneSection_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("archived");
        QTest::addColumn<int>("status"); // of the stored sync state; -1: none
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("section");
        // -1 means no stored sync state; other values are the enum cast to int, because the table
        // column holds int.
        const int none = -1;
        const int push = int(Sync::needsPush);
        const int missing = int(Sync::accountMissing);
        // Rows show the precedence: archived beats cleanup, a local-only row ignores cleanup
        // statuses, and without a connected account mismatch, inaccessible and accountMissing go
        // to noAccount, while a waiting push still counts as cleanup.
        QTest::newRow("mapped in step") << int(Kind::mapped) << false << none << true << "active";
        QTest::newRow("mapped needing a push") << int(Kind::mapped) << false << push << true << "needsCleanup";
        QTest::newRow("mapped archived beats cleanup") << int(Kind::mapped) << true << push << true << "stale";
        QTest::newRow("remote-only archived") << int(Kind::remoteOnly) << true << none << true << "remoteOnly";
        QTest::newRow("local-only with a cleanup status") << int(Kind::localOnly) << false << push << true << "localOnly";
        QTest::newRow("account mismatch") << int(Kind::accountMismatch) << false << none << true << "needsCleanup";
        QTest::newRow("inaccessible") << int(Kind::remoteInaccessible) << false << none << true << "needsCleanup";
        QTest::newRow("account missing") << int(Kind::mapped) << false << missing << true << "needsCleanup";
        QTest::newRow("no account: inaccessible") << int(Kind::remoteInaccessible) << false << none << false
                                                  << "noAccount";
        QTest::newRow("no account: account mismatch") << int(Kind::accountMismatch) << false << none << false
                                                      << "noAccount";
        QTest::newRow("no account: account missing") << int(Kind::mapped) << false << missing << false << "noAccount";
        QTest::newRow("no account: a push still waits") << int(Kind::remoteInaccessible) << false << push << false
                                                        << "needsCleanup";
        QTest::newRow("no account: mapped in step") << int(Kind::mapped) << false << none << false << "active";
        QTest::newRow("no account: archived") << int(Kind::remoteInaccessible) << true << none << false << "stale";
    }
    void backlogSortsEveryRowIntoOneSection()
    {
        QFETCH(int, kind);
        QFETCH(bool, archived);
        QFETCH(int, status);
        QFETCH(bool, connected);
        QFETCH(QString, section);
        InventoryRow r = row("acc:octo/alpha", "octo/alpha", "Work", Kind(kind), "/work/alpha");
        r.isArchived = archived;
        AppEnvironment::AlignmentGroups groups;
        // The state's line is keyed by the row's local path, so the backlog finds the state
        // through that path.
        if (status >= 0)
            groups[Sync(status)] = {projectLine("/work/alpha")};
        // The third argument tells sort whether an account is connected.
        RepoBacklogViewModel::Lists l = RepoBacklogViewModel::sort({r}, groups, connected);
        const QMap<QString, std::size_t> sizes{{"active", l.active.size()},
                                               {"needsCleanup", l.needsCleanup.size()},
                                               {"remoteOnly", l.remoteOnly.size()},
                                               {"stale", l.stale.size()},
                                               {"localOnly", l.localOnly.size()},
                                               {"noAccount", l.noAccount.size()}};
        // Every one of the six lists is checked: the named section must hold the single row and
        // every other list none, so a row counted twice or dropped fails.
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
            QCOMPARE(it.value(), std::size_t(it.key() == section ? 1 : 0));
    }

    void backlogDetailAndTheLookupWithoutALocalPath()
    {
        const InventoryRow noPath = row("acc:octo/x", "octo/x", "Work", Kind::mapped);
        const InventoryRow noAccount = row("acc:octo/y", "octo/y", "", Kind::remoteOnly);
        const InventoryRow local = row("/w/z", "z", "", Kind::localOnly, "/w/z");
        // Called without the connected flag. A mapped row without a path shows its account as
        // detail, a remote-only row shows "not cloned", and a local-only row its path.
        RepoBacklogViewModel::Lists l = RepoBacklogViewModel::sort({noPath, noAccount, local}, {});
        QCOMPARE(ids(l.active), (QStringList{"acc:octo/x"}));
        QCOMPARE(l.active[0].detail, QStringLiteral("Work"));
        QCOMPARE(l.remoteOnly[0].detail, QStringLiteral("not cloned"));
        QCOMPARE(l.localOnly[0].detail, QStringLiteral("/w/z"));
        // Without a local path the state is looked up by the row id, and diverged sends the row to
        // cleanup.
        l = RepoBacklogViewModel::sort({noPath}, {{Sync::diverged, {projectLine("acc:octo/x")}}});
        QCOMPARE(ids(l.needsCleanup), (QStringList{"acc:octo/x"}));
        // Statuses outside the cleanup set never send a row there.
        l = RepoBacklogViewModel::sort(
            {noPath}, {{Sync::synced, {projectLine("acc:octo/x")}}, {Sync::unknown, {projectLine("acc:octo/x")}}});
        QCOMPARE(ids(l.active), (QStringList{"acc:octo/x"}));
    }

    void backlogLoadsTheInventoryAndTheStoredStates()
    {
        Fixture f;
        RepoBacklogView view(f.env());
        // Before anything is configured the load finishes empty and the body shows a single empty
        // state.
        QVERIFY(QTest::qWaitFor([&] { return view.model().didLoad(); }));
        QVERIFY(view.model().isEmpty());
        QCOMPARE(view.body()->findChildren<EmptyState*>().size(), 1);

        f.setRepos({repo("alpha"), repo("beta"), repo("loose")});
        f.store().upsertAccount(account("acc", "Work"));
        const RemoteRepository alpha = remote("acc", "alpha");
        const RemoteRepository beta = remote("acc", "beta", true, true);
        const RemoteRepository gamma = remote("acc", "gamma", true);
        f.store().replaceRemoteRepos("acc", {alpha, beta, gamma});
        f.store().replaceMappings({mapping("alpha", alpha.id, Kind::mapped), mapping("beta", beta.id, Kind::mapped)});
        f.store().replaceSyncStates({state("alpha", Sync::needsPush, 2)});
        RepoBacklogViewModel vm;
        QVERIFY(run([&](std::function<void()> d) { vm.load(f.env(), std::move(d)); }));
        // alpha's stored needsPush state puts it in cleanup, beta is expected in stale, and
        // unmapped gamma is remote-only with the account name as detail and marked private. The
        // unmapped configured repository loose is local-only, which leaves active empty.
        QCOMPARE(ids(vm.lists().needsCleanup), (QStringList{alpha.id}));
        QCOMPARE(ids(vm.lists().stale), (QStringList{beta.id}));
        QCOMPARE(ids(vm.lists().remoteOnly), (QStringList{gamma.id}));
        QCOMPARE(vm.lists().remoteOnly[0].detail, QStringLiteral("Work"));
        QVERIFY(vm.lists().remoteOnly[0].isPrivate);
        QCOMPARE(ids(vm.lists().localOnly), (QStringList{"loose"}));
        QVERIFY(vm.lists().active.empty());

        // The view reloads on its own, apart from vm, and is expected to show one card per
        // non-empty section in a fixed order; only Needs Cleanup is tinted, marked with *.
        view.reload();
        QVERIFY(QTest::qWaitFor([&] { return view.body()->findChildren<GlassCard*>().size() == 4; }));
        QStringList titles;
        for (GlassCard* card : view.body()->findChildren<GlassCard*>())
            titles << card->accessibleName() + (card->tinted() ? QStringLiteral("*") : QString());
        QCOMPARE(titles, (QStringList{"Needs Cleanup*", "Remote Only", "Stale", "Local Only"}));
    }
};

// The class is declared in this .cpp with Q_OBJECT, so the generated moc file is included at the
// end.
TARNWICK_TEST(ProjectsScreensTest)
#include "ProjectsScreensTest.moc"
