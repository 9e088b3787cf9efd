// Discovery below a tree of 50,000 folders holding 100 repositories at depths 1 to 6.
// Warm: every repository already known (the walk that precedes each scan), timed against
// `find` with the same depth limit in the same run. Cold: all 100 new, so git describes each.
// Prints: bench discovery ratio=<ours / find> ms=<n> cold_ms=<n>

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
    BenchKit::isolateGit(root, false);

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
    return 0;
}
