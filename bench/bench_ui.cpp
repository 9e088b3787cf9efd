// The desktop interface on a heavy year: a hundred tracked repositories with a year of history.
// The benchmark writes the data, then starts itself as a child that opens the real main window
// (offscreen when there is no display) and measures, in that fresh process:
//   start_ms  from the process's start until the window is shown, start-up has loaded the store
//             and today's totals have been answered;
//   tab_ms    the slowest switch to any of the 21 tabs (median of 3 rounds per tab), from a settled
//             screen until the new one is laid out and painted and the old one let go;
//   stall_ms  the longest gap of the main loop during a scan of the 100 repositories with the
//             window open on Today, measured by a 1 ms timer.
// Prints: bench ui start_ms=<n> tab_ms=<n> stall_ms=<n>

#include "BenchFixtures.h"
#include "Environment/AppEnvironment.h"
#include "Report/ReportExport.h"
#include "Services/ConfigService.h"
#include "Shell/AppTab.h"
#include "Shell/DesktopShell.h"
#include "Shell/MainWindow.h"
#include "Shell/RootView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int tabRounds = 3;

// Milliseconds since this process was started, from the kernel's record of its start.
double sinceProcessStartMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the whole line
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double nowMs = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The child: the real window on the data in $XDG_DATA_HOME/Tarnwick.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString dataDir = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tarnwick");
    AppEnvironment::Dependencies dependencies;
    dependencies.reportsDir = dataDir + QStringLiteral("/reports");
    dependencies.notify = [](const ReminderEvent&) {};
    AppEnvironment env(dataDir, dataDir + QStringLiteral("/config.json"), std::move(dependencies));
    DesktopShell::prepare(app);
    DesktopShell shell(env);
    // Today's data: the summary asked as soon as the stored configuration is in; the store has
    // been loaded before it, and the start-up scan that follows is not waited for.
    bool asked = false;
    bool answered = false;
    QObject::connect(&env, &AppEnvironment::configChanged, &env, [&] {
        if (asked || !env.config().didOnboard)
            return;
        asked = true;
        std::fprintf(stderr, "configuration in at %.0f ms\n", sinceProcessStartMs());
        env.todaySummary([&](const TodaySummary&) { answered = true; });
    });
    bool booted = false;
    QTimer::singleShot(0, &env, [&] { env.bootstrap([&] { booted = true; }); });
    shell.start();
    std::fprintf(stderr, "window opened at %.0f ms\n", sinceProcessStartMs());
    MainWindow& window = *shell.window();
    if (!BenchKit::waitUntil([&] { return answered && window.isVisible() && window.windowHandle()->isExposed(); },
                             120000) ||
        window.rootView()->showsOnboarding()) {
        std::fprintf(stderr, "the window never showed the day\n");
        return 1;
    }
    const double startMs = sinceProcessStartMs();

    // Start-up scans once; the tabs and the measured scan come after it.
    BenchKit::waitUntil([&] { return booted && !env.isScanning() && !env.isSyncing(); }, 600000);

    // The old screen is let go later, as the running program's event loop would in the same turn;
    // outside any event loop Qt never deletes it, and every screen ever shown would stay alive.
    auto settle = [] {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // The loop left to run for `ms`, as between two clicks: the screen's answers arrive and its rows
    // are made. Answers the longest single turn.
    auto idle = [&settle](int ms) {
        QElapsedTimer all;
        all.start();
        double longest = 0;
        while (all.elapsed() < ms) {
            QElapsedTimer turn;
            turn.start();
            settle();
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
            QThread::msleep(1);
        }
        return longest;
    };
    // Each switch starts from a settled screen, so it pays for its own screen and for letting the
    // old one go, not for work the old screen still had in hand.
    double slowestTab = 0;
    const auto tabs = allCases<AppTab>();
    for (AppTab tab : tabs) {
        std::vector<double> times;
        double longestTurn = 0;
        for (int round = 0; round < tabRounds; ++round) {
            env.setSelectedTab(rawValue(AppTab::today == tab ? AppTab::week : AppTab::today));
            idle(300);
            QElapsedTimer t;
            t.start();
            env.setSelectedTab(rawValue(tab));
            settle();
            window.repaint();
            times.push_back(t.nsecsElapsed() / 1e6);
            longestTurn = std::max(longestTurn, idle(300));
        }
        std::fprintf(stderr, "tab %s switch_ms=%.1f longest_turn_after_ms=%.1f widgets=%lld\n",
                     qPrintable(rawValue(tab)), BenchKit::median(times), longestTurn,
                     qint64(QApplication::allWidgets().size()));
        slowestTab = std::max(slowestTab, BenchKit::median(times));
    }

    // Besides each gap, the main thread's CPU time within it: a long gap with little CPU is the
    // thread waiting for a processor on a loaded machine, not the loop doing work.
    auto threadCpuNs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    qint64 lastCpuNs = threadCpuNs();
    qint64 maxBusyNs = 0;
    QElapsedTimer sinceTick;
    qint64 maxGapNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const qint64 cpu = threadCpuNs();
        maxGapNs = std::max(maxGapNs, sinceTick.nsecsElapsed());
        maxBusyNs = std::max(maxBusyNs, cpu - lastCpuNs);
        lastCpuNs = cpu;
        sinceTick.restart();
    });
    // The scan is watched from the screen the window opens on, the one that follows the scan's results.
    env.setSelectedTab(rawValue(AppTab::today));
    idle(500);
    QEventLoop loop;
    lastCpuNs = threadCpuNs();
    sinceTick.start();
    ticker.start();
    env.scanNow([&loop] { loop.quit(); });
    loop.exec();
    ticker.stop();
    const double stallMs = std::max(0.0, maxGapNs / 1e6 - 1.0);
    std::fprintf(stderr, "main thread: max_cpu_within_one_gap_ms=%.1f\n", maxBusyNs / 1e6);

    std::printf("start_ms=%.0f tab_ms=%.1f stall_ms=%.1f\n", startMs, slowestTab, stallMs);
    std::fflush(stdout);
    bool stopped = false;
    env.shutdown([&stopped] { stopped = true; });
    BenchKit::waitUntil([&] { return stopped; }, 120000);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QString root = QDir(tmp.path()).canonicalPath();
    BenchKit::isolateGit(root, true);
    const QStringList repos = BenchFixtures::makeRepositories(root);
    if (repos.size() != BenchFixtures::repoCount)
        return 1;
    const QString xdg = root + QStringLiteral("/xdg");
    const QString dataDir = xdg + QStringLiteral("/Tarnwick");
    QDir().mkpath(dataDir);
    BenchFixtures::writeHistory(dataDir, repos);
    AppConfig config = BenchFixtures::configFor(repos);
    config.didOnboard = true;
    ConfigService(dataDir + QStringLiteral("/config.json")).save(config);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), xdg);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    if (env.value(QStringLiteral("DISPLAY")).isEmpty() && env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    if (!child.waitForFinished(900000) || child.exitCode() != 0) {
        std::fprintf(stderr, "the window's run failed\n");
        return 1;
    }
    const QByteArray line = child.readAllStandardOutput().trimmed();
    std::printf("bench ui %s\n", line.constData());
    return 0;
}
