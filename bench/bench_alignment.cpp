// Mapping and sync-state derivation as the sync pipeline runs them after a GitHub sync: 1,000
// tracked repositories against 5,000 remote repositories of 3 accounts, then the same at 4x the
// counts. Most clones map; some name another owner, some an unlisted repository, some no GitHub
// remote at all, and a few repositories appear under two accounts.
// Prints: bench alignment ms=<n> growth_4x=<time at 4x / time at 1x>

#include "BenchKit.h"
#include "Sync/RepoMapper.h"
#include "Sync/SyncStateEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int rounds = 15;

struct Inputs {
    QList<RepoConfig> configs;
    QList<RepoSnapshot> snapshots;
    QList<RemoteRepository> remotes;
};

Inputs makeInputs(int tracked, int remoteCount)
{
    const QStringList accounts{QStringLiteral("acct-personal"), QStringLiteral("acct-work"),
                               QStringLiteral("acct-oss")};
    const QStringList owners{QStringLiteral("me"), QStringLiteral("work-org"), QStringLiteral("oss-org")};
    const QDateTime synced = QDateTime(QDate(2025, 3, 4), QTime(9, 0), Qt::UTC);
    Inputs in;
    in.remotes.reserve(remoteCount);
    for (int i = 0; i < remoteCount; ++i) {
        // Every 50th repository of the work organisation is listed for the personal account too.
        const int a = i % 3;
        const int listedAs = (a == 1 && i % 50 == 1) ? 0 : a;
        RemoteRepository r;
        r.accountID = accounts[listedAs];
        r.owner = owners[a];
        r.name = QStringLiteral("project-%1").arg(i);
        r.id = RemoteRepository::makeID(r.accountID, r.owner, r.name);
        r.fullName = r.owner + u'/' + r.name;
        r.defaultBranch = QStringLiteral("main");
        r.lastSyncedAt = synced;
        in.remotes.append(r);
    }
    in.configs.reserve(tracked);
    in.snapshots.reserve(tracked);
    for (int i = 0; i < tracked; ++i) {
        const int target = (i * 5) % remoteCount;
        const int a = target % 3;
        RepoConfig c;
        c.id = QStringLiteral("/home/dev/src/clone-%1").arg(i);
        c.name = QStringLiteral("clone-%1").arg(i);
        c.localPath = c.id;
        c.addedAt = synced;
        if (i % 7 == 0)
            c.preferredAccountID = accounts[1];
        RepoSnapshot s;
        s.repoID = c.id;
        s.branch = QStringLiteral("main");
        s.hasUpstream = i % 11 != 0;
        s.ahead = i % 4 == 0 ? 2 : 0;
        s.behind = i % 6 == 0 ? 1 : 0;
        s.lastCommitSha = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
        switch (i % 20) {
        case 0: // no GitHub remote
            s.remoteURL = QStringLiteral("git@gitlab.example:team/clone-%1.git").arg(i);
            break;
        case 1: // another owner's fork
            s.remoteURL = QStringLiteral("https://github.com/someone/project-%1.git").arg(target);
            break;
        case 2: // no account lists it
            s.remoteURL = QStringLiteral("https://github.com/someone/private-%1.git").arg(i);
            break;
        case 3: // only the configuration knows the URL
            c.remoteURL = QStringLiteral("https://github.com/%1/project-%2").arg(owners[a]).arg(target);
            break;
        default:
            s.remoteURL = i % 2 ? QStringLiteral("git@github.com:%1/project-%2.git").arg(owners[a]).arg(target)
                                : QStringLiteral("https://github.com/%1/Project-%2").arg(owners[a]).arg(target);
        }
        in.configs.append(c);
        in.snapshots.append(s);
    }
    return in;
}

// One pipeline pass: map, then one sync state per tracked repository with its mapping and remote
// found by id.
qsizetype alignOnce(const Inputs& in, const QDateTime& now)
{
    const QList<RepositoryMapping> mappings =
        RepoMapper::reconcile(RepoMapper::map(in.configs, in.snapshots, in.remotes, now), {});
    QHash<QString, const RepositoryMapping*> mappingByRepo;
    mappingByRepo.reserve(mappings.size());
    for (const RepositoryMapping& m : mappings)
        if (m.localRepoID)
            mappingByRepo.insert(*m.localRepoID, &m);
    QHash<QString, const RemoteRepository*> remoteByID;
    remoteByID.reserve(in.remotes.size());
    for (const RemoteRepository& r : in.remotes)
        remoteByID.insert(r.id, &r);
    QHash<QString, const RepoSnapshot*> snapshotByRepo;
    snapshotByRepo.reserve(in.snapshots.size());
    for (const RepoSnapshot& s : in.snapshots)
        snapshotByRepo.insert(s.repoID, &s);

    qsizetype synced = 0;
    for (const RepoConfig& c : in.configs) {
        const RepositoryMapping* m = mappingByRepo.value(c.id);
        const RemoteRepository* r = m && m->remoteRepoID ? remoteByID.value(*m->remoteRepoID) : nullptr;
        const RepoSnapshot* s = snapshotByRepo.value(c.id);
        const SyncState state =
            SyncStateEngine::compute(c.id, s ? std::optional(*s) : std::nullopt, m ? std::optional(*m) : std::nullopt,
                                     r ? std::optional(*r) : std::nullopt, now);
        synced += state.status == SyncState::Status::synced;
    }
    return synced + mappings.size();
}

double timedMs(const Inputs& in, const QDateTime& now, qsizetype& sink)
{
    QElapsedTimer t;
    t.start();
    sink += alignOnce(in, now);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Keep freed memory in the process. Left to its defaults, glibc hands the larger size's blocks
    // back to the kernel after every round and the next round pays a page fault per 4 KiB (costly in
    // a virtual machine), while the smaller size reuses its blocks: the growth figure would then
    // measure the allocator's thresholds, not the engines.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    const Inputs base = makeInputs(1000, 5000);
    const Inputs large = makeInputs(4000, 20000);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qsizetype sink = 0;
    timedMs(base, now, sink); // warm the allocator and the caches
    timedMs(large, now, sink);
    // Interleaved, so that both sizes see the same load on a shared machine.
    std::vector<double> ms;
    std::vector<double> msLarge;
    for (int i = 0; i < rounds; ++i) {
        ms.push_back(timedMs(base, now, sink));
        msLarge.push_back(timedMs(large, now, sink));
    }
    if (sink == 0)
        std::fprintf(stderr, "nothing aligned\n");
    const double m = BenchKit::median(ms);
    std::printf("bench alignment ms=%.2f growth_4x=%.2f\n", m, BenchKit::median(msLarge) / m);
    return 0;
}
