// Scanning 100 synthetic repositories (history, a few dirty files, an upstream) with at most 8
// scans in flight (each what the scan pipeline asks for one repository: its snapshot and today's
// commits), against the floor of one `git status --porcelain=v2 --branch` per repository
// run 8 at a time by `xargs -P8`, in the same run. Also counts the git processes a scan starts,
// from git's own trace2 events.
// Prints: bench scan repos=100 ratio=<scan / floor> git_per_repo=<n> scan_ms=<n>

#include "BenchKit.h"
#include "Git/GitScanner.h"
#include "Util/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int repoCount = 100;
constexpr int inFlight = 8;
constexpr int historyLength = 40;
constexpr int rounds = 5;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QString root = QDir(tmp.path()).canonicalPath();
    BenchKit::isolateGit(root, true);
    qputenv("GIT_AUTHOR_DATE", "2024-05-01T12:00:00Z");
    qputenv("GIT_COMMITTER_DATE", "2024-05-01T12:00:00Z");

    // One origin; each clone is two commits behind it and one ahead, with two modified files, one
    // staged file and one untracked file.
    const QString origin = root + QStringLiteral("/origin.git");
    if (!BenchKit::git(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"),
                              QStringLiteral("-b"), QStringLiteral("main"), origin}) ||
        !BenchKit::git(origin, {QStringLiteral("fast-import"), QStringLiteral("--quiet")},
                       BenchKit::history(historyLength)))
        return 1;
    QStringList repos;
    for (int i = 0; i < repoCount; ++i) {
        const QString repo = root + QStringLiteral("/repos/r%1").arg(i);
        if (!BenchKit::git(root, {QStringLiteral("clone"), QStringLiteral("-q"), origin, repo}) ||
            !BenchKit::git(repo, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"),
                                  QStringLiteral("HEAD~2")}) ||
            !BenchKit::writeFile(repo + QStringLiteral("/local.txt"), "local\n") ||
            !BenchKit::git(repo, {QStringLiteral("add"), QStringLiteral("local.txt")}) ||
            !BenchKit::git(
                repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Local")}))
            return 1;
        if (!BenchKit::writeFile(repo + QStringLiteral("/src/file1.txt"), "dirty\n") ||
            !BenchKit::writeFile(repo + QStringLiteral("/src/file2.txt"), "dirty\n") ||
            !BenchKit::writeFile(repo + QStringLiteral("/staged.txt"), "staged\n") ||
            !BenchKit::git(repo, {QStringLiteral("add"), QStringLiteral("staged.txt")}) ||
            !BenchKit::writeFile(repo + QStringLiteral("/notes.txt"), "untracked\n"))
            return 1;
        repos.append(repo);
    }
    const QString list = root + QStringLiteral("/repos.txt");
    if (!BenchKit::writeFile(list, repos.join(QChar(u'\0')).toUtf8()))
        return 1;

    GitScanner scanner;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime midnight = now.toLocalTime().date().startOfDay();
    QThreadPool pool;
    pool.setMaxThreadCount(inFlight);
    const auto scanAll = [&] {
        QList<QFuture<RepoSnapshot>> futures;
        for (const QString& repo : repos)
            futures.append(QtConcurrent::run(
                &pool, [&, repo] { return scanner.scanWithCommits(repo, false, now, midnight).snapshot; }));
        bool ok = true;
        for (auto& f : futures) {
            const RepoSnapshot s = f.result();
            ok = ok && !s.error && s.hasUpstream && s.ahead == 1 && s.behind == 2 && s.files.modified == 2 &&
                 s.files.staged == 1 && s.files.untracked == 1;
        }
        return ok;
    };
    const QStringList floorArgs{QStringLiteral("-0"),
                                QStringLiteral("-a"),
                                list,
                                QStringLiteral("-P8"),
                                QStringLiteral("-I{}"),
                                BenchKit::gitProgram,
                                QStringLiteral("-C"),
                                QStringLiteral("{}"),
                                QStringLiteral("status"),
                                QStringLiteral("--porcelain=v2"),
                                QStringLiteral("--branch")};
    const auto floorAll = [&] { return Shell::run(QStringLiteral("/usr/bin/xargs"), floorArgs, root).exitCode == 0; };

    // How many git processes one scan starts, counted in an untimed pass. The kernel's boundary
    // lets the scanner's git write nothing, its trace neither: this pass runs without it (the
    // same processes start either way); the timed ones run with it where the kernel has one.
    const QString events = root + QStringLiteral("/trace2.json");
    qputenv("GIT_TRACE2_EVENT", QFile::encodeName(events));
    qputenv("TARNWICK_NO_LANDLOCK", "1");
    const bool counted = scanAll();
    qunsetenv("TARNWICK_NO_LANDLOCK");
    qunsetenv("GIT_TRACE2_EVENT");
    QFile trace(events);
    int started = 0;
    if (counted && trace.open(QIODevice::ReadOnly)) {
        while (!trace.atEnd())
            started += trace.readLine().contains("\"event\":\"start\"") ? 1 : 0;
    }
    if (!counted || started == 0) {
        std::fprintf(stderr, "scan results were not as built\n");
        return 1;
    }

    std::vector<double> scanTimes;
    std::vector<double> floorTimes;
    QElapsedTimer t;
    for (int round = 0; round < rounds; ++round) {
        t.start();
        if (!scanAll())
            return 1;
        scanTimes.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        if (!floorAll())
            return 1;
        floorTimes.push_back(t.nsecsElapsed() / 1e6);
    }
    const double scanMs = BenchKit::median(scanTimes);
    const double floorMs = BenchKit::median(floorTimes);
    std::fprintf(stderr, "floor_ms=%.0f\n", floorMs);
    std::printf("bench scan repos=%d ratio=%.2f git_per_repo=%.1f scan_ms=%.0f\n", repoCount, scanMs / floorMs,
                double(started) / repoCount, scanMs);
    return 0;
}
