#include "Agent/CleanupPlanner.h"

#include "ScopedTimeZone.h"
#include "TestRegistry.h"

#include <QFile>
#include <QTest>

namespace {

QString fixture(const QString& name)
{
    QString root = qEnvironmentVariable("TARNWICK_TEST_DATA");
    if (root.isEmpty())
        root = QStringLiteral(__FILE__).section(QLatin1Char('/'), 0, -3) + QStringLiteral("/fixtures");
    QFile file(root + QStringLiteral("/agent/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

const QDateTime fixedNow = QDateTime(QDate(2026, 3, 14), QTime(18, 30), Qt::UTC);

struct Snap {
    const char* repoID;
    const char* branch = "main";
    qint64 dirty = 0;
    qint64 ahead = 0;
    qint64 behind = 0;
    bool upstream = true;
    const char* error = nullptr;
};

RepoSnapshot snapshot(const Snap& s)
{
    RepoSnapshot r;
    r.repoID = QString::fromUtf8(s.repoID);
    r.capturedAt = fixedNow;
    r.branch = QString::fromUtf8(s.branch);
    r.files.modified = s.dirty;
    r.ahead = s.ahead;
    r.behind = s.behind;
    r.hasUpstream = s.upstream;
    if (s.error)
        r.error = QString::fromUtf8(s.error);
    return r;
}

SyncState state(const char* repoID, SyncStateStatus status)
{
    SyncState s;
    s.id = QString::fromUtf8(repoID ? repoID : "orphan");
    if (repoID)
        s.repoID = QString::fromUtf8(repoID);
    s.status = status;
    s.calculatedAt = fixedNow;
    return s;
}

RepoConfig config(const char* id, const char* name, const char* displayName = nullptr)
{
    RepoConfig c;
    c.id = QString::fromUtf8(id);
    c.name = QString::fromUtf8(name);
    c.localPath = c.id;
    if (displayName)
        c.displayName = QString::fromUtf8(displayName);
    c.addedAt = fixedNow;
    return c;
}

LocalProjectMatch match(const char* path, const char* ownerRepo, const char* pkg = nullptr)
{
    LocalProjectMatch m;
    m.path = QString::fromUtf8(path);
    if (ownerRepo)
        m.remoteOwnerRepo = QString::fromUtf8(ownerRepo);
    if (pkg)
        m.pkgName = QString::fromUtf8(pkg);
    return m;
}

RemoteRepository remote(const char* id, const char* fullName)
{
    RemoteRepository r;
    r.id = QString::fromUtf8(id);
    r.fullName = QString::fromUtf8(fullName);
    return r;
}

RepositoryMapping mapping(const char* local, const char* remoteID, RepositoryMappingKind kind)
{
    RepositoryMapping m;
    m.id = QString::fromUtf8(local ? local : remoteID);
    if (local)
        m.localRepoID = QString::fromUtf8(local);
    if (remoteID)
        m.remoteRepoID = QString::fromUtf8(remoteID);
    m.kind = kind;
    return m;
}

const QString aligned =
    QStringLiteral("# Daily cleanup plan\n\nEverything looks aligned \u2014 nothing to clean up.\n");

} // namespace

using Snapshots = QList<RepoSnapshot>;
using States = QList<SyncState>;
using Groups = QList<CleanupPlanner::DuplicateGroup>;
using Missing = QList<CleanupPlanner::MissingLocal>;

class CleanupPlannerTest : public QObject {
    Q_OBJECT

    CleanupPlanner planner;

private Q_SLOTS:
    // One plan that touches every section and every kind of line, checked against a file read by eye.
    void fullPlanMatchesExpectedFile()
    {
        const ScopedTimeZone berlin("Europe/Berlin");
        const Snapshots snapshots{
            snapshot({.repoID = "/w/alpha", .dirty = 3, .ahead = 2, .behind = 1}),
            snapshot({.repoID = "/w/beta", .branch = "feature/it's-$(id)", .ahead = 4, .upstream = false}),
            snapshot({.repoID = "/w/gamma", .branch = "", .dirty = 3, .ahead = 1, .upstream = false}),
            snapshot({.repoID = "/home/u/code/tool/", .behind = 5}),
            snapshot(
                {.repoID = "/w/delta", .dirty = 9, .ahead = 3, .behind = 2, .error = "fatal: not a git repository"}),
            snapshot({.repoID = "/w/eps"}),
            snapshot({.repoID = "/w/plain", .branch = "release/2.1_rc-1", .ahead = 1, .upstream = false}),
            snapshot({.repoID = "/w/zeta", .branch = "hotfix", .dirty = 2, .ahead = 2}),
        };
        const States states{
            state(nullptr, SyncStateStatus::diverged),  state("/w/gamma", SyncStateStatus::noUpstream),
            state("/w/gamma", SyncStateStatus::synced), state("/home/u/code/tool/", SyncStateStatus::diverged),
            state("/w/eps", SyncStateStatus::unknown),  state("/w/alpha", SyncStateStatus::needsPull)};
        const QList<RepoConfig> configs{config("/w/alpha", "alpha", "Alpha App"),
                                        config("/w/beta", "beta"),
                                        config("/w/beta", "beta-second", "Second"),
                                        config("/w/gamma", "gamma"),
                                        config("/w/delta", "delta"),
                                        config("/w/plain", "plain")};
        QCOMPARE(planner.dailyPlan(snapshots, states, configs), fixture(QStringLiteral("cleanup-plan.md")));
    }

    void smallPlans_data()
    {
        QTest::addColumn<Snapshots>("snapshots");
        QTest::addColumn<States>("states");
        QTest::addColumn<QString>("plan");

        const QString head = QStringLiteral("# Daily cleanup plan\n\n");
        const QString noCommit = QStringLiteral("## 1. Commit first\n\n_No uncommitted changes._\n\n");
        const QString noPush = QStringLiteral("## 2. Push safe\n\n_Nothing to push._\n\n");
        const QString noPull = QStringLiteral("## 3. Pull after check\n\n_Nothing to pull._\n\n");
        const QString review = QStringLiteral("## 4. Review stale / needs attention\n\n");

        QTest::newRow("nothing at all") << Snapshots{} << States{} << aligned;
        QTest::newRow("clean snapshots whose states need no review")
            << Snapshots{snapshot({"/r/a"}), snapshot({"/r/b"}), snapshot({"/r/c"}), snapshot({"/r/d"})}
            << States{state("/r/a", SyncStateStatus::unknown), state("/r/b", SyncStateStatus::needsPull),
                      state("/r/c", SyncStateStatus::remoteOnly)}
            << aligned;
        QTest::newRow("a failed scan stands in the review alone")
            << Snapshots{snapshot({.repoID = "r", .dirty = 4, .ahead = 1, .behind = 1, .error = "boom"})} << States{}
            << head + noCommit + noPush + noPull + review + QStringLiteral("- **r** \u2014 scan error: boom\n");
        QTest::newRow("set-upstream lines below an empty push list")
            << Snapshots{snapshot({.repoID = "/r/x", .branch = "dev", .ahead = 2, .upstream = false})} << States{}
            << head + noCommit + noPush +
                   QStringLiteral("- **x** \u2014 2 commit(s) ahead, no upstream \u2192 `git push -u origin dev`\n\n") +
                   noPull + review + QStringLiteral("_None._\n");
        QTest::newRow("equal counts keep the input order")
            << Snapshots{snapshot({.repoID = "/r/one", .dirty = 1}), snapshot({.repoID = "/r/two", .dirty = 5}),
                         snapshot({.repoID = "/r/three", .dirty = 1})}
            << States{}
            << head +
                   QStringLiteral("## 1. Commit first\n\n"
                                  "- **two** \u2014 5 dirty file(s) on `main`\n"
                                  "- **one** \u2014 1 dirty file(s) on `main`\n"
                                  "- **three** \u2014 1 dirty file(s) on `main`\n\n") +
                   noPush + noPull + review + QStringLiteral("_None._\n");
        QTest::newRow("review statuses, in input order, named by the last path component")
            << Snapshots{snapshot({"/r/b/"}), snapshot({"solo"}), snapshot({"/"}), snapshot({"/r/m"})}
            << States{state("/r/b/", SyncStateStatus::accountMissing), state("solo", SyncStateStatus::branchMismatch),
                      state("/", SyncStateStatus::remoteInaccessible), state("/r/m", SyncStateStatus::diverged)}
            << head + noCommit + noPush + noPull + review +
                   QStringLiteral("- **b** \u2014 accountMissing\n- **solo** \u2014 branchMismatch\n"
                                  "- **/** \u2014 remoteInaccessible\n- **m** \u2014 diverged\n");
    }
    void smallPlans()
    {
        QFETCH(Snapshots, snapshots);
        QFETCH(States, states);
        QFETCH(QString, plan);
        QCOMPARE(planner.dailyPlan(snapshots, states, {}), plan);
    }

    // Pasting a plan line must never run what a branch name holds; plain names keep their look.
    void setUpstreamCommandQuotesBranchNames_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("command");
        QTest::newRow("plain") << QStringLiteral("feature/x-1.2_b+c@d") << QStringLiteral("feature/x-1.2_b+c@d");
        QTest::newRow("command substitution")
            << QStringLiteral("x$(touch${IFS}p)") << QStringLiteral("'x$(touch${IFS}p)'");
        QTest::newRow("backticks and semicolon") << QStringLiteral("a`id`;b") << QStringLiteral("'a`id`;b'");
        QTest::newRow("single quote") << QStringLiteral("it's") << QStringLiteral("'it'\\''s'");
        QTest::newRow("empty names a placeholder") << QString() << QStringLiteral("<branch>");
    }
    void setUpstreamCommandQuotesBranchNames()
    {
        QFETCH(QString, branch);
        QFETCH(QString, command);
        RepoSnapshot s = snapshot({.repoID = "/r/q", .ahead = 1, .upstream = false});
        s.branch = branch;
        const QString plan = planner.dailyPlan({s}, {}, {});
        QVERIFY2(plan.contains(QStringLiteral("`git push -u origin ") + command + QStringLiteral("`\n")),
                 qPrintable(plan));
    }

    void duplicates_data()
    {
        QTest::addColumn<QList<LocalProjectMatch>>("matches");
        QTest::addColumn<Groups>("groups");
        QTest::newRow("none") << QList<LocalProjectMatch>{} << Groups{};
        QTest::newRow("one match") << QList<LocalProjectMatch>{match("/a", "o/r")} << Groups{};
        QTest::newRow("owner/name differing in case, paths sorted")
            << QList<LocalProjectMatch>{match("/z", "Me/Tool"), match("/b", "me/tool"), match("/c", "me/other")}
            << Groups{{QStringLiteral("remote:me/tool"), {QStringLiteral("/b"), QStringLiteral("/z")}}};
        QTest::newRow("empty owner/name falls back to the package; pkg groups first")
            << QList<LocalProjectMatch>{match("/p2", "", "Pkg"), match("/r1", "a/b"),     match("/p1", nullptr, "pkg"),
                                        match("/r2", "A/B"),     match("/none", nullptr), match("/none2", "", "")}
            << Groups{{QStringLiteral("pkg:pkg"), {QStringLiteral("/p1"), QStringLiteral("/p2")}},
                      {QStringLiteral("remote:a/b"), {QStringLiteral("/r1"), QStringLiteral("/r2")}}};
        QTest::newRow("the same path twice is a group")
            << QList<LocalProjectMatch>{match("/same", "o/r"), match("/same", "o/r")}
            << Groups{{QStringLiteral("remote:o/r"), {QStringLiteral("/same"), QStringLiteral("/same")}}};
    }
    void duplicates()
    {
        QFETCH(QList<LocalProjectMatch>, matches);
        QFETCH(Groups, groups);
        QCOMPARE(planner.detectDuplicates(matches), groups);
    }

    void missingLocal_data()
    {
        using Kind = RepositoryMappingKind;
        QTest::addColumn<QList<RemoteRepository>>("remotes");
        QTest::addColumn<QList<RepositoryMapping>>("mappings");
        QTest::addColumn<Missing>("missing");
        const QList<RemoteRepository> remotes{remote("a:me/Zed", "me/Zed"), remote("a:me/beta", "me/beta"),
                                              remote("a:me/Alpha", "me/Alpha"), remote("b:me/beta", "me/beta")};
        QTest::newRow("no mappings: all, sorted ignoring case, equal names in input order")
            << remotes << QList<RepositoryMapping>{}
            << Missing{{QStringLiteral("a:me/Alpha"), QStringLiteral("me/Alpha")},
                       {QStringLiteral("a:me/beta"), QStringLiteral("me/beta")},
                       {QStringLiteral("b:me/beta"), QStringLiteral("me/beta")},
                       {QStringLiteral("a:me/Zed"), QStringLiteral("me/Zed")}};
        QTest::newRow("any mapping with a local side links; remote-only ones do not")
            << remotes
            << QList<RepositoryMapping>{mapping(nullptr, "a:me/Alpha", Kind::remoteOnly),
                                        mapping("/l/beta", "a:me/beta", Kind::accountMismatch),
                                        mapping("/l/zed", "a:me/Zed", Kind::remoteInaccessible),
                                        mapping("/l/none", nullptr, Kind::localOnly)}
            << Missing{{QStringLiteral("a:me/Alpha"), QStringLiteral("me/Alpha")},
                       {QStringLiteral("b:me/beta"), QStringLiteral("me/beta")}};
    }
    void missingLocal()
    {
        QFETCH(QList<RemoteRepository>, remotes);
        QFETCH(QList<RepositoryMapping>, mappings);
        QFETCH(Missing, missing);
        QCOMPARE(planner.missingLocal(remotes, mappings), missing);
    }
};

TARNWICK_TEST(CleanupPlannerTest)
#include "CleanupPlannerTest.moc"
