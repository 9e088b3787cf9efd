// Scanning 100 synthetic repositories (history, a few dirty files, an upstream) with at most 8
// scans in flight, against the floor of one `git status --porcelain=v2 --branch` per repository
// run 8 at a time by `xargs -P8`, in the same run. Also counts the git processes a scan starts,
// from git's own trace2 events.
// Prints: bench scan repos=100 ratio=<scan / floor> git_per_repo=<n> scan_ms=<n>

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

const QString git = QStringLiteral("/usr/bin/git");

bool run(const QString& cwd, const QStringList& args, const std::optional<QString>& input = std::nullopt)
{
    const ShellResult r = Shell::run(git, args, cwd, input, 120);
    if (r.exitCode != 0)
        std::fprintf(stderr, "git %s: %s\n", qPrintable(args.join(QLatin1Char(' '))), qPrintable(r.stderrText));
    return r.exitCode == 0;
}

bool write(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A history of historyLength commits on main, each touching one of a few files, in one process.
QString history()
{
    QString stream;
    for (int i = 1; i <= historyLength; ++i) {
        const QString body = QStringLiteral("line %1\n").arg(i);
        stream += QStringLiteral("commit refs/heads/main\nmark :%1\n"
                                 "committer Bench <bench@example.org> %2 +0000\n"
                                 "data 10\nchange %3\n")
                      .arg(i)
                      .arg(1714550400 + i * 3600)
                      .arg(i % 1000, 3, 10, QLatin1Char('0'));
        if (i > 1)
            stream += QStringLiteral("from :%1\n").arg(i - 1);
        stream +=
            QStringLiteral("M 644 inline src/file%1.txt\ndata %2\n%3\n").arg(i % 5).arg(body.toUtf8().size()).arg(body);
    }
    return stream;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QString root = QDir(tmp.path()).canonicalPath();
    qputenv("HOME", QFile::encodeName(root));
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("GIT_AUTHOR_NAME", "Bench");
    qputenv("GIT_AUTHOR_EMAIL", "bench@example.org");
    qputenv("GIT_COMMITTER_NAME", "Bench");
    qputenv("GIT_COMMITTER_EMAIL", "bench@example.org");
    qputenv("GIT_AUTHOR_DATE", "2024-05-01T12:00:00Z");
    qputenv("GIT_COMMITTER_DATE", "2024-05-01T12:00:00Z");

    // One origin; each clone is two commits behind it and one ahead, with two modified files, one
    // staged file and one untracked file.
    const QString origin = root + QStringLiteral("/origin.git");
    if (!run(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"),
                    QStringLiteral("main"), origin}) ||
        !run(origin, {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, history()))
        return 1;
    QStringList repos;
    for (int i = 0; i < repoCount; ++i) {
        const QString repo = root + QStringLiteral("/repos/r%1").arg(i);
        if (!run(root, {QStringLiteral("clone"), QStringLiteral("-q"), origin, repo}) ||
            !run(repo,
                 {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), QStringLiteral("HEAD~2")}) ||
            !write(repo + QStringLiteral("/local.txt"), "local\n") ||
            !run(repo, {QStringLiteral("add"), QStringLiteral("local.txt")}) ||
            !run(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Local")}))
            return 1;
        if (!write(repo + QStringLiteral("/src/file1.txt"), "dirty\n") ||
            !write(repo + QStringLiteral("/src/file2.txt"), "dirty\n") ||
            !write(repo + QStringLiteral("/staged.txt"), "staged\n") ||
            !run(repo, {QStringLiteral("add"), QStringLiteral("staged.txt")}) ||
            !write(repo + QStringLiteral("/notes.txt"), "untracked\n"))
            return 1;
        repos.append(repo);
    }
    const QString list = root + QStringLiteral("/repos.txt");
    if (!write(list, repos.join(QChar(u'\0')).toUtf8()))
        return 1;

    GitScanner scanner;
    QThreadPool pool;
    pool.setMaxThreadCount(inFlight);
    const auto scanAll = [&] {
        QList<QFuture<RepoSnapshot>> futures;
        for (const QString& repo : repos)
            futures.append(QtConcurrent::run(&pool, [&scanner, repo] { return scanner.scan(repo, false); }));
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
                                git,
                                QStringLiteral("-C"),
                                QStringLiteral("{}"),
                                QStringLiteral("status"),
                                QStringLiteral("--porcelain=v2"),
                                QStringLiteral("--branch")};
    const auto floorAll = [&] { return Shell::run(QStringLiteral("/usr/bin/xargs"), floorArgs, root).exitCode == 0; };

    // How many git processes one scan starts, counted in an untimed pass.
    const QString events = root + QStringLiteral("/trace2.json");
    qputenv("GIT_TRACE2_EVENT", QFile::encodeName(events));
    const bool counted = scanAll();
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
    const double scanMs = median(scanTimes);
    const double floorMs = median(floorTimes);
    std::fprintf(stderr, "floor_ms=%.0f\n", floorMs);
    std::printf("bench scan repos=%d ratio=%.2f git_per_repo=%.1f scan_ms=%.0f\n", repoCount, scanMs / floorMs,
                double(started) / repoCount, scanMs);
    return 0;
}
