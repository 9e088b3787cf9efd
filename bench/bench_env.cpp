// The environment with 100 tracked repositories.
// (1) Full scans through AppEnvironment::scanNow(): wall time (median of 3) and the longest stall
//     of the main event loop meanwhile, measured by a 1 ms timer recording the gaps between ticks.
// (2) The real `tarnwick` program, idle after its first scan, on a store holding a year of history
//     for those repositories: resident memory, and CPU time over 60 idle seconds, read from /proc.
// Prints: bench env_scan repos=100 ms=<n> max_stall_ms=<n>
//         bench env_idle rss_mb=<n> store_mb=<n> idle_cpu_ms=<n>

#include "BenchFixtures.h"
#include "BenchKit.h"
#include "Environment/AppEnvironment.h"
#include "Services/ConfigService.h"
#include "Services/Store.h"
#include "Util/DateHelpers.h"
#include "Util/Shell.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using BenchFixtures::configFor;
using BenchFixtures::makeRepositories;
using BenchFixtures::repoCount;
using BenchFixtures::writeHistory;

constexpr int scanRounds = 3;
constexpr int idleSeconds = 60;

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// --- (1) Scans through the environment ---

bool benchScan(const QString& root, const QStringList& repos)
{
    AppEnvironment env(root + QStringLiteral("/scan-store"), root + QStringLiteral("/scan-config.json"),
                       {.reportsDir = root + QStringLiteral("/reports"), .notify = [](const ReminderEvent&) {}});
    env.store().load();
    env.setConfig(configFor(repos));

    // Besides each gap, the main thread's own CPU time within it: a long gap with little CPU is
    // the thread waiting for a processor (a loaded machine), not the loop doing work.
    QElapsedTimer sinceTick;
    qint64 maxStallNs = 0;
    qint64 maxBusyNs = 0;
    qint64 lastCpuNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const qint64 cpu = threadCpuNs();
        maxStallNs = std::max(maxStallNs, sinceTick.nsecsElapsed());
        maxBusyNs = std::max(maxBusyNs, cpu - lastCpuNs);
        lastCpuNs = cpu;
        sinceTick.restart();
    });

    // The loop's own jitter on this machine, with nothing to do, for comparison.
    {
        QEventLoop idle;
        lastCpuNs = threadCpuNs();
        sinceTick.start();
        ticker.start();
        QTimer::singleShot(2000, &idle, &QEventLoop::quit);
        idle.exec();
        ticker.stop();
        std::fprintf(stderr, "idle loop: max_gap_ms=%.1f\n", maxStallNs / 1e6);
        maxStallNs = 0;
        maxBusyNs = 0;
    }

    std::vector<double> times;
    for (int round = 0; round < scanRounds; ++round) {
        QEventLoop loop;
        QElapsedTimer wall;
        wall.start();
        lastCpuNs = threadCpuNs();
        sinceTick.start();
        ticker.start();
        env.scanNow([&loop] { loop.quit(); });
        loop.exec();
        ticker.stop();
        times.push_back(wall.nsecsElapsed() / 1e6);
        if (env.store().allSnapshots().size() != std::size_t(repoCount)) {
            std::fprintf(stderr, "the scan did not store every repository\n");
            return false;
        }
    }
    // A tick's own interval is no stall.
    const double stallMs = std::max(0.0, maxStallNs / 1e6 - 1.0);
    std::fprintf(stderr, "main thread: max_cpu_within_one_gap_ms=%.1f\n", maxBusyNs / 1e6);
    std::printf("bench env_scan repos=%d ms=%.0f max_stall_ms=%.1f\n", repoCount, BenchKit::median(times), stallMs);
    std::fflush(stdout);
    return true;
}

// --- (2) The idle program ---

double storeMegabytes(const QString& dataDir)
{
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(dataDir).entryInfoList({QStringLiteral("*.json")}, QDir::Files))
        if (file.fileName() != QLatin1String("config.json"))
            bytes += file.size();
    return bytes / (1024.0 * 1024.0);
}

// utime + stime of a process, in milliseconds.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double rssMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0: read them whole rather than up to their "end".
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

QDateTime modified(const QString& path)
{
    return QFileInfo(path).lastModified();
}

bool benchIdle(const QString& root, const QStringList& repos)
{
    const QString xdg = root + QStringLiteral("/xdg");
    const QString dataDir = xdg + QStringLiteral("/Tarnwick");
    QDir().mkpath(dataDir);
    writeHistory(dataDir, repos);
    ConfigService(dataDir + QStringLiteral("/config.json")).save(configFor(repos));
    const double storeMb = storeMegabytes(dataDir);
    const QString reposFile = dataDir + QStringLiteral("/repos.json");
    const QDateTime written = modified(reposFile);

    QProcess tarnwick;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), xdg);
    // A hundred repositories ahead of their remote raise a hundred reminders: keep them off the
    // desktop of whoever runs the benchmark.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    tarnwick.setProcessEnvironment(env);
    tarnwick.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QThread::msleep(1100); // the file times have whole-second steps on some file systems
    tarnwick.start(QStringLiteral(TARNWICK_BINARY), QStringList{});
    if (!tarnwick.waitForStarted())
        return false;

    // The first scan ends with a flush that rewrites the snapshots.
    QElapsedTimer waited;
    waited.start();
    while (modified(reposFile) == written && waited.elapsed() < 300000)
        QThread::msleep(200);
    if (modified(reposFile) == written) {
        std::fprintf(stderr, "the first scan never finished\n");
        return false;
    }
    // Let the flush and the watcher's first walk end.
    QThread::sleep(5);

    const qint64 pid = tarnwick.processId();
    const double before = cpuMs(pid);
    QThread::sleep(idleSeconds);
    const double after = cpuMs(pid);
    const double rss = rssMb(pid);

    tarnwick.terminate();
    const bool stopped = tarnwick.waitForFinished(60000) && tarnwick.exitCode() == 0;
    if (!stopped)
        std::fprintf(stderr, "tarnwick did not stop cleanly\n");
    std::printf("bench env_idle rss_mb=%.1f store_mb=%.1f idle_cpu_ms=%.0f\n", rss, storeMb, after - before);
    return stopped && before >= 0 && after >= 0;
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

    const QStringList repos = makeRepositories(root);
    if (repos.size() != repoCount)
        return 1;
    if (!benchScan(root, repos))
        return 1;
    return benchIdle(root, repos) ? 0 : 1;
}
