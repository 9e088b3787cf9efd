// Discovery below a tree of 50,000 folders holding 100 repositories at depths 1 to 6.
// Warm: every repository already known (the walk that precedes each scan), timed against
// `find` with the same depth limit in the same run. Cold: all 100 new, so git describes each.
// New: 200 repositories nobody knows yet, each with a commit, an origin and origin's HEAD, found
// and described, against the floor of one `git status --porcelain=v2` per repository run 8 at a
// time by `xargs -P8`, in the same run.
// Prints: bench discovery ratio=<ours / find> ms=<n> cold_ms=<n>
//         bench discovery_new repos=200 ratio=<ours / floor> ms=<n>

#include "BenchKit.h"
#include "Git/RepoDiscovery.h"
#include "Util/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int maxDepth = 6;
constexpr int folderCount = 50000;
constexpr int repoCount = 100;
constexpr int rounds = 7;
constexpr int newRepoCount = 200;
constexpr int newRounds = 5;

// Folders per level: ten at the top, then a fan-out that ends below the depth limit, so that both
// walks have folders they must not enter.
constexpr int fanOut[] = {10, 10, 10, 5, 4, 1, 1};

bool makeDir(const QByteArray& path)
{
    return ::mkdir(path.constData(), 0755) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QString root = QDir(tmp.path()).canonicalPath();
    BenchKit::isolateGit(root, true);

    // The tree, breadth first, level by level, until it holds folderCount folders.
    const QByteArray scan = QFile::encodeName(root + QStringLiteral("/scan"));
    makeDir(scan);
    std::vector<std::vector<QByteArray>> levels{{scan}};
    int made = 0;
    for (int level = 0; made < folderCount && level < int(std::size(fanOut)); ++level) {
        std::vector<QByteArray> next;
        for (const QByteArray& parent : levels.back()) {
            for (int i = 0; i < fanOut[level] && made < folderCount; ++i, ++made) {
                QByteArray child = parent + "/d" + QByteArray::number(i);
                if (!makeDir(child))
                    return 1;
                next.push_back(std::move(child));
            }
        }
        levels.push_back(std::move(next));
    }

    // Repositories at depths 1 to 6, spread across the tree.
    QSet<QString> known;
    for (int i = 0; i < repoCount; ++i) {
        const int depth = 1 + i % maxDepth;
        const auto& parents = levels[depth - 1];
        const QByteArray path = parents[(i * 7919) % parents.size()] + "/repo" + QByteArray::number(i);
        const QString repo = QFile::decodeName(path);
        if (Shell::run(QStringLiteral("/usr/bin/git"), {QStringLiteral("init"), QStringLiteral("-q"), repo}).exitCode !=
                0 ||
            Shell::run(QStringLiteral("/usr/bin/git"),
                       {QStringLiteral("-C"), repo, QStringLiteral("remote"), QStringLiteral("add"),
                        QStringLiteral("origin"), QStringLiteral("https://example.org/r%1.git").arg(i)})
                    .exitCode != 0)
            return 1;
        known.insert(repo);
    }

    RepoDiscovery discovery;
    const QStringList folders{QFile::decodeName(scan)};
    const QString findLine =
        QStringLiteral("find '%1' -maxdepth %2 -type d >/dev/null").arg(QFile::decodeName(scan)).arg(maxDepth);

    // Cold first: nothing known, git runs three times for each repository.
    QElapsedTimer t;
    t.start();
    const auto cold = discovery.discover(folders, maxDepth, {});
    const qint64 coldMs = t.elapsed();
    if (cold.size() != repoCount) {
        std::fprintf(stderr, "cold discovery found %lld repositories\n", static_cast<long long>(cold.size()));
        return 1;
    }

    std::vector<double> ours;
    std::vector<double> find;
    for (int round = 0; round < rounds; ++round) {
        t.restart();
        const auto warm = discovery.discover(folders, maxDepth, known);
        ours.push_back(t.nsecsElapsed() / 1e6);
        if (warm.size() != repoCount)
            return 1;
        t.restart();
        if (Shell::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), findLine}).exitCode != 0)
            return 1;
        find.push_back(t.nsecsElapsed() / 1e6);
    }
    const double oursMs = BenchKit::median(ours);
    const double findMs = BenchKit::median(find);
    std::fprintf(stderr, "folders=%d find_ms=%.1f\n", made, findMs);
    std::printf("bench discovery ratio=%.2f ms=%.0f cold_ms=%lld\n", oursMs / findMs, oursMs,
                static_cast<long long>(coldMs));
    std::fflush(stdout);

    // New repositories, in folders of ten.
    const QString fresh = root + QStringLiteral("/fresh");
    QStringList freshRepos;
    for (int i = 0; i < newRepoCount; ++i) {
        const QString repo = fresh + QStringLiteral("/g%1/repo%2").arg(i / 10).arg(i);
        if (!BenchKit::git(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
                                  QStringLiteral("main"), repo}) ||
            !QDir().mkpath(repo + QStringLiteral("/src")) ||
            !BenchKit::writeFile(repo + QStringLiteral("/README.md"), "readme\n") ||
            !BenchKit::writeFile(repo + QStringLiteral("/src/main.cpp"), "int main() {}\n") ||
            !BenchKit::git(repo, {QStringLiteral("add"), QStringLiteral(".")}) ||
            !BenchKit::git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                                  QStringLiteral("First")}) ||
            !BenchKit::git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                                  QStringLiteral("https://example.org/n%1.git").arg(i)}) ||
            !BenchKit::git(repo, {QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/main"),
                                  QStringLiteral("HEAD")}) ||
            !BenchKit::git(repo, {QStringLiteral("symbolic-ref"), QStringLiteral("refs/remotes/origin/HEAD"),
                                  QStringLiteral("refs/remotes/origin/main")}))
            return 1;
        freshRepos.append(repo);
    }
    const QString list = root + QStringLiteral("/fresh.txt");
    if (!BenchKit::writeFile(list, freshRepos.join(QChar(u'\0')).toUtf8()))
        return 1;
    const QStringList floorArgs{QStringLiteral("-0"),
                                QStringLiteral("-a"),
                                list,
                                QStringLiteral("-P8"),
                                QStringLiteral("-I{}"),
                                BenchKit::gitProgram,
                                QStringLiteral("-C"),
                                QStringLiteral("{}"),
                                QStringLiteral("status"),
                                QStringLiteral("--porcelain=v2")};
    std::vector<double> newOurs;
    std::vector<double> newFloor;
    for (int round = 0; round < newRounds; ++round) {
        t.restart();
        const auto found = discovery.discover({fresh}, maxDepth, {});
        newOurs.push_back(t.nsecsElapsed() / 1e6);
        if (found.size() != newRepoCount || found.first().defaultBranch != QLatin1String("main") ||
            !found.first().remoteURL) {
            std::fprintf(stderr, "new discovery found %lld repositories\n", static_cast<long long>(found.size()));
            return 1;
        }
        t.restart();
        if (Shell::run(QStringLiteral("/usr/bin/xargs"), floorArgs, root).exitCode != 0)
            return 1;
        newFloor.push_back(t.nsecsElapsed() / 1e6);
    }
    const double newMs = BenchKit::median(newOurs);
    const double newFloorMs = BenchKit::median(newFloor);
    std::fprintf(stderr, "new_floor_ms=%.0f\n", newFloorMs);
    std::printf("bench discovery_new repos=%d ratio=%.2f ms=%.0f\n", newRepoCount, newMs / newFloorMs, newMs);
    return 0;
}
