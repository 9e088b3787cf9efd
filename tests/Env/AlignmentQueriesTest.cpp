/*
 * Checks the EnvQueries functions that set git's view of each repository beside GitHub's.
 * inventory joins cached remote repositories, stored mappings and configured repositories into
 * filtered rows, and alignment counts mapping kinds, upstream states and today's pushed and
 * local-only commits. gitAlignmentGroups builds lines from stored sync states,
 * gitAlignmentGroupsDerived builds them from the latest scans, and suggestedCommand and
 * v2DailyReport build on them. Helpers make remote, mapping and health records with fixed
 * timestamps, and connected() adds a connected account, which changes what alignment counts as
 * local only. rowIDs and statusesOf reduce results to lists that compare directly.
 */
#include "Env/EnvQueries.h"
#include "EnvTestKit.h"
#include "Report/AggregatorInsights.h"
#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "Util/DateHelpers.h"

#include <QTest>

#include <algorithm>
#include <tuple>

using namespace EnvTestKit;

namespace {

using Kind = RepositoryMappingKind;
using SyncStatus = SyncStateStatus;

// work is stored as an account and, through connected(), shown as connected. gone is never stored
// as an account, so its cached remotes belong to an account the store has no record of.
const QString work = QStringLiteral("acct-1");
const QString gone = QStringLiteral("acct-gone");

// The configuration with a connected account: GitHub's word (the stored mappings and states)
// then stands beside git's.
AppConfig connected(AppConfig config)
{
    GitHubAccount account;
    account.id = work;
    account.displayName = QStringLiteral("Work");
    account.status = GitHubAccount::Status::connected;
    // Appended, so any accounts already in the configuration remain.
    config.accounts.push_back(account);
    return config;
}

RemoteRepository remote(const QString& accountID, const QString& fullName, bool isPrivate, bool isArchived)
{
    RemoteRepository r;
    r.accountID = accountID;
    // The owner is the text before the first slash and the name is everything after it, so
    // "me/api" gives "me" and "api".
    r.owner = fullName.section(QLatin1Char('/'), 0, 0);
    r.name = fullName.section(QLatin1Char('/'), 1);
    // For these inputs the inventory tests expect row ids of the form "acct-1:me/api".
    r.id = RemoteRepository::makeID(accountID, r.owner, r.name);
    r.fullName = fullName;
    r.isPrivate = isPrivate;
    r.isArchived = isArchived;
    // Fixed timestamps, so filters on dates see the same values in every run.
    r.updatedAt = utc("2026-02-01T10:00:00Z");
    r.lastSyncedAt = utc("2026-03-01T00:00:00Z");
    return r;
}

RepositoryMapping mapping(const std::optional<QString>& local, const std::optional<QString>& remoteID, Kind kind)
{
    RepositoryMapping m;
    // The id is the local path when there is one, else the remote id, else an empty string.
    m.id = local.value_or(remoteID.value_or(QString()));
    m.localRepoID = local;
    m.remoteRepoID = remoteID;
    m.kind = kind;
    m.createdAt = utc("2026-03-01T00:00:00Z");
    return m;
}

ProjectHealthSnapshot health(const QString& repoID, qint64 score)
{
    ProjectHealthSnapshot h;
    // Keyed by repository id, so the health value attaches to the line of that repository.
    h.id = repoID;
    h.repoID = repoID;
    h.score = score;
    h.capturedAt = utc("2026-03-01T00:00:00Z");
    return h;
}

// The ids of the rows: the remote rows, which come in the store's order, sorted; then the local-only
// rows in the order given. Fails when a remote row follows a local-only one.
QStringList rowIDs(const std::vector<InventoryRow>& rows)
{
    QStringList remotes;
    QStringList locals;
    for (const InventoryRow& row : rows) {
        // A local-only row has that kind, no account and no updatedAt. remote() always sets
        // updatedAt, so a remote row never passes this test.
        const bool isLocal = row.kind == Kind::localOnly && row.account.isEmpty() && !row.updatedAt;
        if (!isLocal && !locals.isEmpty())
            return {QStringLiteral("a remote row after a local-only row")};
        (isLocal ? locals : remotes).append(row.id);
    }
    // Remote rows are sorted so the comparison does not depend on the store's order. Local rows
    // keep their own order.
    remotes.sort();
    return remotes + locals;
}

QList<SyncStatus> statusesOf(const EnvQueries::AlignmentGroups& groups)
{
    QList<SyncStatus> statuses;
    // The keys in the order the groups iterate them.
    for (const auto& group : groups)
        statuses.append(group.first);
    return statuses;
}

} // namespace

class AlignmentQueriesTest : public QObject {
    Q_OBJECT

    // Two cached remotes of a connected account (one mapped), one of an account since removed, and
    // three configured repositories: one mapped, one with only a local-only mapping, one untracked.
    void fillInventory(Store& store, AppConfig& config)
    {
        GitHubAccount account;
        account.id = work;
        account.displayName = QStringLiteral("Work");
        // Only work is upserted as an account; gone's remotes are cached with no account record.
        store.upsertAccount(account);
        // me/api is private and not archived, and me/web is public and archived. org/tool is
        // private, under the removed account.
        store.replaceRemoteRepos(work, {remote(work, "me/api", true, false), remote(work, "me/web", false, true)});
        store.replaceRemoteRepos(gone, {remote(gone, "org/tool", true, false)});
        // Only /repos/api maps to a remote. /repos/cli's mapping is local only, with no remote id.
        store.replaceMappings({mapping(QStringLiteral("/repos/api"), QStringLiteral("acct-1:me/api"), Kind::mapped),
                               mapping(QStringLiteral("/repos/cli"), std::nullopt, Kind::localOnly)});
        RepoConfig cli = repo(QStringLiteral("/repos/cli"), "cli");
        cli.displayName = QStringLiteral("CLI");
        // The third repo() argument false makes /repos/old the untracked repository, yet it still
        // appears as a local-only inventory row.
        config = configWith(
            {repo(QStringLiteral("/repos/api"), "api"), cli, repo(QStringLiteral("/repos/old"), "old", false)});
    }

private Q_SLOTS:
    void inventoryFilterKeepsItsRows_data()
    {
        QTest::addColumn<InventoryFilter>("filter");
        QTest::addColumn<QStringList>("ids");
        const QString api = QStringLiteral("acct-1:me/api");
        const QString web = QStringLiteral("acct-1:me/web");
        const QString tool = QStringLiteral("acct-gone:org/tool");
        const QString cli = QStringLiteral("/repos/cli");
        const QString old = QStringLiteral("/repos/old");
        // Remote ids sort as api, web, tool (acct-1 before acct-gone), followed by the local rows
        // in configuration order.
        const QStringList every{api, web, tool, cli, old};
        QTest::newRow("all") << InventoryFilter::all << every;
        // /repos/cli's mapping is local only, so the mapped filter keeps api alone.
        QTest::newRow("mapped") << InventoryFilter::mapped << QStringList{api};
        // web has no mapping and tool's account is gone, so both count as remote only.
        QTest::newRow("remote only") << InventoryFilter::remoteOnly << QStringList{web, tool};
        QTest::newRow("local only") << InventoryFilter::localOnly << QStringList{cli, old};
        // Only remotes created private qualify, and local rows carry no privacy flag.
        QTest::newRow("private") << InventoryFilter::privateOnly << QStringList{api, tool};
        // With these timestamps the stale filter drops no row.
        QTest::newRow("stale keeps every row") << InventoryFilter::stale << every;
        // Every row except the archived web.
        QTest::newRow("active") << InventoryFilter::active << QStringList{api, tool, cli, old};
        QTest::newRow("archived") << InventoryFilter::archived << QStringList{web};
    }

    void inventoryFilterKeepsItsRows()
    {
        QFETCH(InventoryFilter, filter);
        QFETCH(QStringList, ids);
        TempStore store;
        AppConfig config;
        fillInventory(*store, config);
        QCOMPARE(rowIDs(EnvQueries::inventory(*store, config, filter)), ids);
    }

    void inventoryRowsDescribeBothSides()
    {
        TempStore store;
        AppConfig config;
        fillInventory(*store, config);
        const std::vector<InventoryRow> rows = EnvQueries::inventory(*store, config, InventoryFilter::all);
        // The find_if result is dereferenced directly, so every id looked up below has to be one
        // that fillInventory creates.
        auto row = [&](const QString& id) {
            return *std::find_if(rows.begin(), rows.end(), [&](const InventoryRow& r) { return r.id == id; });
        };
        // The mapped row takes its name from fullName, its account from the stored account's
        // display name, its localPath from the mapping and its updatedAt from the remote.
        const InventoryRow api = row(QStringLiteral("acct-1:me/api"));
        QCOMPARE(api.name, QStringLiteral("me/api"));
        QCOMPARE(api.account, QStringLiteral("Work"));
        QCOMPARE(api.kind, Kind::mapped);
        QCOMPARE(api.localPath, std::optional<QString>(QStringLiteral("/repos/api")));
        QCOMPARE(api.updatedAt, std::optional<QDateTime>(utc("2026-02-01T10:00:00Z")));
        // acct-gone has no account record, so the account column shows the raw id.
        const InventoryRow tool = row(QStringLiteral("acct-gone:org/tool"));
        QCOMPARE(tool.account, gone);
        QCOMPARE(tool.kind, Kind::remoteOnly);
        QCOMPARE(tool.localPath, std::nullopt);
        // A local-only row is named by the configured displayName and has none of the remote
        // fields.
        const InventoryRow cli = row(QStringLiteral("/repos/cli"));
        QCOMPARE(cli.name, QStringLiteral("CLI"));
        QCOMPARE(cli.account, QString());
        QCOMPARE(cli.localPath, std::optional<QString>(QStringLiteral("/repos/cli")));
        QVERIFY(!cli.isPrivate && !cli.isArchived && !cli.updatedAt);
    }

    // A configured clone of a GitHub repository is no local-only row, mapped yet or not: it is listed
    // with the mapper's account-issue kind. Only clones without a GitHub remote are local only.
    void inventoryListsUnlistedGitHubClonesAsAccountIssues()
    {
        TempStore store;
        store->replaceMappings({mapping(QStringLiteral("/repos/lost"), std::nullopt, Kind::remoteInaccessible),
                                mapping(QStringLiteral("/repos/mismatch"), std::nullopt, Kind::accountMismatch)});
        // gh points at GitHub and has no mapping, while bare's remote is a plain path.
        RepoSnapshot gh = snapshot(QStringLiteral("/repos/gh"));
        gh.remoteURL = QStringLiteral("git@github.com:me/gh.git");
        RepoSnapshot bare = snapshot(QStringLiteral("/repos/bare"));
        bare.remoteURL = QStringLiteral("/srv/git/bare.git");
        store->upsertSnapshot(gh);
        store->upsertSnapshot(bare);
        const AppConfig config =
            configWith({repo(QStringLiteral("/repos/gh"), "gh"), repo(QStringLiteral("/repos/bare"), "bare"),
                        repo(QStringLiteral("/repos/lost"), "lost"), repo(QStringLiteral("/repos/mismatch"), "mm")});

        QList<std::pair<QString, Kind>> kinds;
        for (const InventoryRow& row : EnvQueries::inventory(*store, config, InventoryFilter::all))
            kinds.append({row.id, row.kind});
        // Rows follow configuration order. gh is reported as remoteInaccessible, bare is the one
        // local-only row, and the stored kinds of lost and mismatch are kept.
        QCOMPARE(kinds, (QList<std::pair<QString, Kind>>{{QStringLiteral("/repos/gh"), Kind::remoteInaccessible},
                                                         {QStringLiteral("/repos/bare"), Kind::localOnly},
                                                         {QStringLiteral("/repos/lost"), Kind::remoteInaccessible},
                                                         {QStringLiteral("/repos/mismatch"), Kind::accountMismatch}}));
        // The localOnly filter keeps bare alone.
        QCOMPARE(EnvQueries::inventory(*store, config, InventoryFilter::localOnly).size(), size_t(1));
    }

    void alignmentCountsTodaysCommitsOfRepositoriesAhead()
    {
        // New York's 2026-03-08 has 23 hours, and today runs from 00:00 to 15:00 local here.
        ScopedTimeZone tz("America/New_York");
        const QDateTime now = local(2026, 3, 8, 15); // the day clocks go forward
        const QString a = QStringLiteral("/repos/a");
        const QString b = QStringLiteral("/repos/b");
        const QString d = QStringLiteral("/repos/d");
        TempStore store;
        // From the mappings: mapped is 2 (a and b), remote only is 1 (x) and local only is 1 (l).
        store->replaceMappings({mapping(a, QStringLiteral("r:a"), Kind::mapped),
                                mapping(b, QStringLiteral("r:b"), Kind::mapped),
                                mapping(std::nullopt, QStringLiteral("r:x"), Kind::remoteOnly),
                                mapping(QStringLiteral("/repos/l"), std::nullopt, Kind::localOnly),
                                mapping(QStringLiteral("/repos/m"), QStringLiteral("r:m"), Kind::accountMismatch),
                                mapping(QStringLiteral("/repos/i"), QStringLiteral("r:i"), Kind::remoteInaccessible)});
        SyncState orphan = syncState(std::nullopt, SyncStatus::needsPush, 3);
        store->replaceSyncStates({syncState(a, SyncStatus::needsPush, 2), syncState(b, SyncStatus::needsPull, 0, 1),
                                  syncState(QStringLiteral("/repos/c"), SyncStatus::noUpstream),
                                  syncState(d, SyncStatus::diverged, 1, 1), orphan});
        // Today's commits of tracked repositories are a at 00:00 and at now, b at 09:00 and d at
        // 10:00. a's commit at 23:59:59 yesterday, a's commit a second after now and the
        // /repos/gone commit fall outside, leaving 4.
        store->upsertCommits({commit(a, local(2026, 3, 8, 0)), commit(a, now), commit(b, local(2026, 3, 8, 9)),
                              commit(d, local(2026, 3, 8, 10)), commit(a, local(2026, 3, 7, 23, 59, 59)),
                              commit(a, now.addSecs(1)), commit(QStringLiteral("/repos/gone"), now)});
        // The scans behind the states: a ahead, b behind, d diverged, all with an upstream.
        for (const auto& [id, ahead, behind] : {std::tuple{a, 2, 0}, std::tuple{b, 0, 1}, std::tuple{d, 1, 1}}) {
            RepoSnapshot snap = snapshot(id);
            snap.remoteURL = QStringLiteral("https://github.com/o/") + id.section(QLatin1Char('/'), -1);
            snap.hasUpstream = true;
            snap.ahead = ahead;
            snap.behind = behind;
            store->upsertSnapshot(snap);
        }

        // A commit of a repository no longer tracked counts nowhere.
        const AppConfig config = configWith({repo(a, "a"), repo(b, "b"), repo(d, "d")});
        // Counted with the account connected, so the stored mappings are read.
        const AlignmentSummary s = EnvQueries::alignment(*store, connected(config), now);
        // Of the four commits today, b's one counts as pushed (b is only behind). The three in a
        // (ahead 2) and d (ahead 1) count as local only, giving 1 and 3.
        const QList<qint64> counts{s.mappedCount,       s.remoteOnlyCount,    s.localOnlyCount,
                                   s.accountIssueCount, s.needsPush,          s.needsPull,
                                   s.noUpstream,        s.pushedCommitsToday, s.localOnlyCommitsToday};
        // The upstream counts are the scans' (the stored states' orphan and untracked /repos/c count
        // nowhere; d is diverged, neither ahead only nor behind only).
        QCOMPARE(counts, (QList<qint64>{2, 1, 1, 1, 1, 1, 0, 1, 3}));
        QCOMPARE(s.diverged, 1);
        // Without a connected account GitHub was asked about nothing: local only is what Git
        // Alignment counts so, the repositories without any remote (none of these three).
        QCOMPARE(EnvQueries::alignment(*store, config, now).localOnlyCount, 0);
    }

    // Without stored states the counters are those of the statuses the Git Alignment screen derives
    // from the scans, and a commit is pushed only where the scan shows an upstream holding it.
    void alignmentWithoutSyncStatesUsesTheScans()
    {
        const QDateTime now = utc("2026-03-20T12:00:00Z");
        TempStore store;
        struct Repo {
            const char* id;
            const char* url;
            bool upstream;
            qint64 ahead;
            qint64 behind;
        };
        // Each row gives the id, the remote URL or nullptr for none, whether an upstream exists,
        // then ahead and behind.
        const Repo repos[] = {
            {"/repos/pushed", "https://github.com/o/pushed.git", true, 0, 0},
            {"/repos/plain", nullptr, false, 0, 0},
            {"/repos/noup", "git@github.com:o/noup.git", false, 0, 0},
            {"/repos/behind", "https://github.com/o/behind.git", true, 0, 2},
            {"/repos/ahead", "https://github.com/o/ahead.git", true, 1, 0},
            {"/repos/bare", "/srv/git/bare.git", true, 0, 1},
        };
        std::vector<RepoConfig> configs;
        for (const Repo& r : repos) {
            RepoSnapshot snap = snapshot(QLatin1String(r.id));
            // nullptr leaves remoteURL as snapshot() made it.
            if (r.url)
                snap.remoteURL = QLatin1String(r.url);
            snap.hasUpstream = r.upstream;
            snap.ahead = r.ahead;
            snap.behind = r.behind;
            store->upsertSnapshot(snap);
            configs.push_back(repo(QLatin1String(r.id), QLatin1String(r.id)));
        }
        CommitRecord notOnARemote = commit(QStringLiteral("/repos/pushed"), now.addSecs(-30));
        // Marked local only on the commit itself, although /repos/pushed is in step with its
        // upstream.
        notOnARemote.isLocalOnly = true;
        // Four of these count as local only: the marked one, /repos/plain's (no remote),
        // /repos/noup's (no upstream) and /repos/ahead's (ahead 1).
        store->upsertCommits({commit(QStringLiteral("/repos/pushed"), now.addSecs(-60)), notOnARemote,
                              commit(QStringLiteral("/repos/plain"), now.addSecs(-120)),
                              commit(QStringLiteral("/repos/noup"), now.addSecs(-130)),
                              commit(QStringLiteral("/repos/ahead"), now.addSecs(-140)),
                              commit(QStringLiteral("/repos/bare"), now.addSecs(-150))});
        const AppConfig config = configWith(configs);

        const AlignmentSummary s = EnvQueries::alignment(*store, config, now);
        // pushed: /repos/pushed's first commit and /repos/bare's (its upstream holds it). Behind
        // counts any remote, the bare folder's too, as Git Alignment's counters do.
        QCOMPARE(QList<qint64>({s.needsPush, s.needsPull, s.noUpstream, s.pushedCommitsToday, s.localOnlyCommitsToday}),
                 (QList<qint64>{1, 2, 1, 2, 4}));
        // The Aggregator's overview over the same snapshots must give the same three counters.
        const AlignmentOverview overview = Aggregator::alignmentOverview(config.repositories, store->allSnapshots());
        QCOMPARE(QList<qint64>({s.needsPush, s.needsPull, s.noUpstream}),
                 (QList<qint64>{overview.needsPush, overview.needsPull, overview.noUpstream}));
        // Before any GitHub state, each section lists what its counter counts: the bare folder's
        // clone is behind its remote there too, not local only.
        const EnvQueries::AlignmentGroups groups = EnvQueries::gitAlignmentGroupsDerived(*store, config, now);
        // A status with no group counts as 0.
        auto size = [&](SyncStatus status) {
            const auto found = groups.find(status);
            return found == groups.end() ? qint64(0) : qint64(found->second.size());
        };
        QCOMPARE(QList<qint64>({size(SyncStatus::needsPush), size(SyncStatus::needsPull), size(SyncStatus::noUpstream),
                                size(SyncStatus::localOnly), size(SyncStatus::diverged)}),
                 (QList<qint64>{overview.needsPush, overview.needsPull, overview.noUpstream, overview.localOnly,
                                overview.diverged}));
        // /repos/plain, which has no remote at all, is the single local-only line.
        QCOMPARE(size(SyncStatus::localOnly), qint64(1));
        // needsPull holds /repos/behind and /repos/bare.
        QCOMPARE(groups.at(SyncStatus::needsPull).size(), size_t(2));
    }

    // Lines from the stored states, with the configuration, snapshot and health filled in where
    // they exist and plain fallbacks where they do not.
    void groupsComeFromStoredSyncStates()
    {
        const QString a = QStringLiteral("/repos/a");
        const QString b = QStringLiteral("/repos/b");
        const QString c = QStringLiteral("/repos/c");
        TempStore store;
        SyncState stateA = syncState(a, SyncStatus::needsPush, 2);
        stateA.accountID = work;
        // The last state has no repository id. No line comes of it, so no diverged group appears.
        store->replaceSyncStates({stateA, syncState(b, SyncStatus::needsPull, 0, 4), syncState(c, SyncStatus::synced),
                                  syncState(std::nullopt, SyncStatus::diverged, 1, 1)});
        // Only a has a snapshot and a health record; b is neither configured nor scanned.
        store->upsertSnapshot(snapshot(a, QStringLiteral("feature/x")));
        store->upsertHealth({health(a, 70)});
        RepoConfig configA = repo(a, "a");
        configA.displayName = QStringLiteral("Alpha");
        // develop goes unused below, because a's branch and command come from the snapshot's
        // feature/x.
        configA.defaultBranch = QStringLiteral("develop");

        const EnvQueries::AlignmentGroups groups =
            EnvQueries::gitAlignmentGroups(*store, configWith({configA, repo(c, "c")}));
        // b is listed though it is not configured; c, in step, still forms the synced group.
        QCOMPARE(statusesOf(groups),
                 (QList<SyncStatus>{SyncStatus::synced, SyncStatus::needsPush, SyncStatus::needsPull}));

        // Alpha comes from the displayName, the account from the state, the branch from the
        // snapshot and health 70 from the stored record.
        const V2RepoLine& lineA = groups.at(SyncStatus::needsPush).at(0);
        QCOMPARE(lineA.name, QStringLiteral("Alpha"));
        QCOMPARE(lineA.account, std::optional<QString>(work));
        QCOMPARE(lineA.branch, QStringLiteral("feature/x"));
        QCOMPARE(lineA.ahead, qint64(2));
        QCOMPARE(lineA.health, qint64(70));
        QCOMPARE(lineA.suggestedCommand, std::optional<QString>(QStringLiteral("git push origin feature/x")));

        // With no configuration, snapshot or health, the line has the id as its name, no account,
        // an empty branch and health 100, and the pull command uses main.
        const V2RepoLine& lineB = groups.at(SyncStatus::needsPull).at(0);
        QCOMPARE(lineB.name, b);
        QCOMPARE(lineB.account, std::nullopt);
        QCOMPARE(lineB.branch, QString());
        QCOMPARE(lineB.behind, qint64(4));
        QCOMPARE(lineB.health, qint64(100));
        QCOMPARE(lineB.suggestedCommand, std::optional<QString>(QStringLiteral("git pull --rebase origin main")));

        // An in-step repository gets no suggested command.
        QCOMPARE(groups.at(SyncStatus::synced).at(0).suggestedCommand, std::nullopt);
    }

    void derivedStatusFromLatestScan_data()
    {
        QTest::addColumn<bool>("snapshotRemote");
        QTest::addColumn<bool>("configRemote");
        QTest::addColumn<bool>("hasUpstream");
        QTest::addColumn<qint64>("ahead");
        QTest::addColumn<qint64>("behind");
        QTest::addColumn<QString>("status"); // empty: left out
        QTest::addColumn<QString>("command");
        // With no remote in either the snapshot or the configuration the line is local only, even
        // with an upstream and ahead 2, and gets no command.
        QTest::newRow("no remote anywhere") << false << false << true << qint64(2) << qint64(0) << "localOnly"
                                            << "";
        // A remote known only from the configuration, with no upstream, gives noUpstream and a
        // push that sets the upstream.
        QTest::newRow("remote only in the configuration")
            << false << true << false << qint64(0) << qint64(0) << "noUpstream"
            << "git push -u origin topic";
        // A remote, an upstream, 0 ahead and 0 behind put the repository in no group at all.
        QTest::newRow("in step") << true << false << true << qint64(0) << qint64(0) << ""
                                 << "";
        QTest::newRow("ahead") << true << false << true << qint64(2) << qint64(0) << "needsPush"
                               << "git push origin topic";
        QTest::newRow("behind") << true << false << true << qint64(0) << qint64(3) << "needsPull"
                                << "git pull --rebase origin topic";
        // Ahead and behind together make it diverged, and the command offered is the rebase pull.
        QTest::newRow("both") << true << false << true << qint64(1) << qint64(1) << "diverged"
                              << "git pull --rebase origin topic";
    }

    void derivedStatusFromLatestScan()
    {
        QFETCH(bool, snapshotRemote);
        QFETCH(bool, configRemote);
        QFETCH(bool, hasUpstream);
        QFETCH(qint64, ahead);
        QFETCH(qint64, behind);
        QFETCH(QString, status);
        QFETCH(QString, command);
        const QString a = QStringLiteral("/repos/a");
        const QString url = QStringLiteral("git@github.com:me/a.git");
        TempStore store;
        RepoSnapshot snap = snapshot(a, QStringLiteral("topic"));
        if (snapshotRemote)
            snap.remoteURL = url;
        snap.hasUpstream = hasUpstream;
        snap.ahead = ahead;
        snap.behind = behind;
        store->upsertSnapshot(snap);
        RepoConfig config = repo(a, "a");
        if (configRemote)
            config.remoteURL = url;

        const EnvQueries::AlignmentGroups groups =
            EnvQueries::gitAlignmentGroupsDerived(*store, configWith({config}), utc("2026-03-20T12:00:00Z"));
        // An empty status column means the repository lands in no group.
        if (status.isEmpty()) {
            QVERIFY(groups.empty());
            return;
        }
        // fromRawValue turns the row's status name into the enum value.
        QCOMPARE(statusesOf(groups), QList<SyncStatus>{*fromRawValue<SyncStatus>(status)});
        const V2RepoLine& line = groups.begin()->second.at(0);
        QCOMPARE(line.branch, QStringLiteral("topic"));
        // In every row of this table, derived lines copy ahead and behind from the scan, take
        // health 100 and have no account.
        QCOMPARE(QList<qint64>({line.ahead, line.behind, line.health}), (QList<qint64>{ahead, behind, 100}));
        QCOMPARE(line.account, std::nullopt);
        QCOMPARE(line.suggestedCommand.value_or(QString()), command);
    }

    // Configuration order within a group; nothing untracked or never scanned.
    void derivedGroupsFollowTheConfiguration()
    {
        TempStore store;
        std::vector<RepoConfig> configs;
        // Configured in the order c, a, b. "untracked" is passed false, and "unscanned" gets no
        // snapshot.
        for (const char* name : {"c", "a", "b", "untracked", "unscanned"}) {
            const QString id = QStringLiteral("/repos/") + QLatin1String(name);
            configs.push_back(repo(id, name, QLatin1String(name) != QLatin1String("untracked")));
            if (QLatin1String(name) == QLatin1String("unscanned"))
                continue;
            RepoSnapshot snap = snapshot(id);
            snap.ahead = 1;
            snap.hasUpstream = true;
            snap.remoteURL = QStringLiteral("https://github.com/me/") + QLatin1String(name);
            store->upsertSnapshot(snap);
        }
        const EnvQueries::AlignmentGroups groups =
            EnvQueries::gitAlignmentGroupsDerived(*store, configWith(configs), utc("2026-03-20T12:00:00Z"));
        QStringList names;
        for (const V2RepoLine& line : groups.at(SyncStatus::needsPush))
            names.append(line.name);
        // Both extra repositories are left out, and the others keep configuration order rather
        // than being sorted by name.
        QCOMPARE(names, (QStringList{"c", "a", "b"}));
    }

    void suggestedCommandNeedsAStoredSyncState_data()
    {
        QTest::addColumn<QString>("repoID");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("cwd");
        // a has a stored state, a snapshot on branch feature and localPath /work/a, which become
        // the command's branch and cwd.
        QTest::newRow("configured") << "/repos/a"
                                    << "git push origin feature"
                                    << "/work/a";
        // b has a stored state only, so the branch falls back to main and the cwd to the
        // repository id.
        QTest::newRow("not configured, never scanned") << "/repos/b"
                                                       << "git push origin main"
                                                       << "/repos/b";
        // c's scan is ahead but it has no stored state, so there is no suggestion even though the
        // derived groups do list it.
        QTest::newRow("derived only") << "/repos/c"
                                      << ""
                                      << "";
    }

    void suggestedCommandNeedsAStoredSyncState()
    {
        QFETCH(QString, repoID);
        QFETCH(QString, command);
        QFETCH(QString, cwd);
        TempStore store;
        store->replaceSyncStates({syncState(QStringLiteral("/repos/a"), SyncStatus::needsPush, 1),
                                  syncState(QStringLiteral("/repos/b"), SyncStatus::needsPush, 1)});
        store->upsertSnapshot(snapshot(QStringLiteral("/repos/a"), QStringLiteral("feature")));
        RepoSnapshot derived = snapshot(QStringLiteral("/repos/c"));
        derived.ahead = 1;
        store->upsertSnapshot(derived);
        RepoConfig a = repo(QStringLiteral("/repos/a"), "a");
        a.localPath = QStringLiteral("/work/a");
        const AppConfig config = configWith({a, repo(QStringLiteral("/repos/c"), "c")});

        // In these rows a suggestion exists only where a stored sync state exists.
        const std::optional<ActionSuggestion> suggestion = EnvQueries::suggestedCommand(*store, config, repoID);
        if (command.isEmpty()) {
            QCOMPARE(suggestion.has_value(), false);
            QVERIFY(!EnvQueries::gitAlignmentGroupsDerived(*store, config, utc("2026-03-20T12:00:00Z")).empty());
            return;
        }
        QVERIFY(suggestion);
        QCOMPARE(suggestion->command, command);
        QCOMPARE(suggestion->cwd, cwd);
    }

    void dailyReportJoinsTodayAlignmentAndJournal()
    {
        // Berlin's 2026-10-25 has 25 hours. The commit at 01:30 comes before the change and is
        // still today.
        ScopedTimeZone tz("Europe/Berlin");
        const QDateTime now = local(2026, 10, 25, 21); // the day clocks go back
        const QString a = QStringLiteral("/repos/a");
        TempStore store;
        RepoSnapshot snap = snapshot(a);
        snap.ahead = 2;
        snap.hasUpstream = true;
        snap.files.modified = 1;
        // Ahead 2 and one modified file produce the two pending items.
        store->upsertSnapshot(snap);
        store->upsertCommits({commit(a, local(2026, 10, 25, 1, 30))});
        store->replaceSyncStates({syncState(a, SyncStatus::needsPush, 2)});
        store->replaceMappings({mapping(a, QStringLiteral("r:a"), Kind::mapped)});
        // Journals exist for yesterday and today, and the report must pick today's.
        for (const char* key : {"2026-10-24", "2026-10-25"}) {
            DailyJournal journal;
            journal.dateKey = QLatin1String(key);
            journal.manualNotes = QStringLiteral("notes of ") + QLatin1String(key);
            store->upsertJournal(journal);
        }

        // connected() makes the stored mapping count, giving a mappedCount of 1.
        const V2DailyReport report = EnvQueries::v2DailyReport(*store, connected(configWith({repo(a, "a")})), now);
        QCOMPARE(report.base.dateKey, QStringLiteral("2026-10-25"));
        QCOMPARE(report.base.summary.totalCommits, qint64(1));
        QCOMPARE(report.base.journal.value_or(DailyJournal()).manualNotes, QStringLiteral("notes of 2026-10-25"));
        // Push comes before commit, with the counts taken from the snapshot's ahead and modified
        // files.
        QCOMPARE(report.base.pending, (QStringList{"Push a (2 commits)", "Commit a (1 file)"}));
        QCOMPARE(report.alignment.mappedCount, qint64(1));
        // a is ahead 2, and its one commit today counts as local only.
        QCOMPARE(report.alignment.localOnlyCommitsToday, qint64(1));
        QCOMPARE(report.perRepo.size(), size_t(1));
        QCOMPARE(report.perRepo[0].suggestedCommand, std::optional<QString>(QStringLiteral("git push origin main")));
        // The report carries no AI summary text here.
        QCOMPARE(report.aiSummary, std::nullopt);
    }

    void dailyReportWithoutJournalOrStates()
    {
        TempStore store;
        // With an empty store and configuration the report still builds, with no journal, no
        // pending items and no per-repo lines.
        const V2DailyReport report = EnvQueries::v2DailyReport(*store, AppConfig(), utc("2026-03-20T12:00:00Z"));
        QCOMPARE(report.base.journal.has_value(), false);
        QVERIFY(report.base.pending.isEmpty());
        QVERIFY(report.perRepo.empty());
    }
};

TARNWICK_TEST(AlignmentQueriesTest)
#include "AlignmentQueriesTest.moc"
