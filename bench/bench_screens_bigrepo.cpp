// Every screen of the main window on the big_repo fixture (BigRepo.h: 40 repositories, one of 20,000
// commits), after a scan and a sync of them as the running program makes. For each of the 21 tabs,
// as a click in the sidebar selects it: the time from the click until the screen shows its data and
// has been painted (every store read the screen started has answered, twice over for reads started
// by answers, and no loading spinner is left on it), the median of 3 rounds; and the longest the
// main thread went without turning its event loop meanwhile (a 1 ms timer's longest gap, less its
// own millisecond), the worst of the rounds. Beside each, the main thread's own processor time: in
// all from the click to the painted screen (median), and within that longest gap (worst): on a
// loaded machine a gap is mostly the thread waiting for a processor, and these say what the screen
// itself costs. Then the same for Activity and Today opened while a
// scan of the 40 runs, the opening of the big repository's Activity row and its project detail.
// BIG_REPO_TRACE=1 adds, on stderr, what the main thread did during the openings while a scan runs.
// Prints, one line per tab and one for the rest:
//   bench screens big_repo_<tab>_ms=<n> big_repo_<tab>_stall_ms=<n> big_repo_<tab>_cpu_ms=<n>
//         big_repo_<tab>_stall_cpu_ms=<n>
//   bench screens big_repo_slowest_ms=<n> big_repo_worst_stall_ms=<n> big_repo_activity_scanning_ms=<n>
//         big_repo_today_scanning_ms=<n> big_repo_scanning_stall_ms=<n> big_repo_scanning_stall_cpu_ms=<n>
//         big_repo_activity_expand_ms=<n> big_repo_project_detail_ms=<n>

#include "BenchKit.h"
#include "BigRepo.h"
#include "Environment/AppEnvironment.h"
#include "Shell/AppTab.h"
#include "Shell/RootView.h"
#include "Theme/Appearance.h"
#include "UI/Activity/ActivityRowView.h"
#include "UI/Activity/ActivitySyncView.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/ProjectDetail/ProjectDetailView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <cstdio>

namespace {

// BIG_REPO_ROUNDS asks for more rounds (when profiling).
const int rounds = std::max(3, qEnvironmentVariableIntValue("BIG_REPO_ROUNDS"));

qint64 threadCpuNowNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// BIG_REPO_TRACE=1 lists, for the openings during a scan, each event the main thread handled
// that took over 2 ms or 1 ms of its own processor time: its type, its receiver and both times.
// A gap of the event loop is one of these or a run of them; a paint (type 77 to the window)
// says how much of it is drawing, and a wall time far above the processor time says the thread
// waited (for a processor, or for the raster engine's helper threads to finish a fill).
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool tracing = false;
    QElapsedTimer since;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!tracing || m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        const int type = event->type();
        const QByteArray what =
            QByteArray(receiver->metaObject()->className()) + " '" + receiver->objectName().left(40).toUtf8() + "'";
        QElapsedTimer wall;
        wall.start();
        const qint64 cpuBefore = threadCpuNowNs();
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = wall.nsecsElapsed() / 1e6;
        const double cpuMs = (threadCpuNowNs() - cpuBefore) / 1e6;
        if (ms > 2 || cpuMs > 1)
            std::fprintf(stderr, "  at %.1f ms event %d to %s: %.1f ms, cpu %.1f ms\n", since.nsecsElapsed() / 1e6 - ms,
                         type, what.constData(), ms, cpuMs);
        return handled;
    }

private:
    int m_depth = 0;
};

// The longest gap of the event loop while it runs.
class StallMeter {
public:
    StallMeter()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] { tick(); });
    }
    void start()
    {
        m_longestNs = 0;
        m_longestCpuNs = 0;
        m_lastCpuNs = threadCpuNs();
        m_sinceTick.start();
        m_ticker.start();
    }
    // Milliseconds; a tick's own interval is no stall.
    double stop()
    {
        m_ticker.stop();
        tick();
        return std::max(0.0, m_longestNs / 1e6 - 1.0);
    }
    // The main thread's own processor time within the longest gap: a gap much longer than it is
    // the thread waiting (for a processor on a loaded machine, or for a lock), not working.
    double longestCpuMs() const { return m_longestCpuNs / 1e6; }

    static double threadCpuMs() { return threadCpuNs() / 1e6; }

private:
    static qint64 threadCpuNs() { return threadCpuNowNs(); }
    void tick()
    {
        const qint64 cpu = threadCpuNs();
        if (m_sinceTick.nsecsElapsed() > m_longestNs) {
            m_longestNs = m_sinceTick.nsecsElapsed();
            m_longestCpuNs = cpu - m_lastCpuNs;
        }
        m_lastCpuNs = cpu;
        m_sinceTick.restart();
    }
    qint64 m_longestCpuNs = 0;
    qint64 m_lastCpuNs = 0;

    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
};

TracingApplication* tracer = nullptr;

void traceNote(const char* what)
{
    if (tracer && tracer->tracing)
        std::fprintf(stderr, "  at %.1f ms %s\n", tracer->since.nsecsElapsed() / 1e6, what);
}

bool spinning(QWidget* screen)
{
    if (!screen)
        return false;
    const QList<BusyIndicator*> spinners = screen->findChildren<BusyIndicator*>();
    return std::any_of(spinners.begin(), spinners.end(), [](BusyIndicator* b) { return b->isVisible(); });
}

// Until the reads `screen` started have answered and their answers are drawn: a read on the
// store's queue, which runs after every read asked before it, answered twice, and no spinner left.
bool settled(AppEnvironment& env, const std::function<QWidget*()>& screen)
{
    for (int hop = 0; hop < 2; ++hop) {
        bool back = false;
        env.journal(QStringLiteral("1970-01-01"), [&back](const std::optional<DailyJournal>&) { back = true; });
        if (!BenchKit::waitUntil([&] { return back; }))
            return false;
        traceNote("the store answered");
    }
    return BenchKit::waitUntil([&] { return !spinning(screen()); }, 20000);
}

struct Opening {
    double ms = -1;
    double stallMs = -1;
    double stallCpuMs = -1;
    double cpuMs = -1;
};

// `open` as the click, then until the screen is settled and painted.
Opening timeOpening(AppEnvironment& env, QWidget& window, const std::function<void()>& open,
                    const std::function<QWidget*()>& screen)
{
    StallMeter meter;
    QElapsedTimer t;
    meter.start();
    t.start();
    const double cpuBefore = StallMeter::threadCpuMs();
    open();
    const bool ok = settled(env, screen);
    QCoreApplication::processEvents();
    window.repaint();
    Opening o{t.nsecsElapsed() / 1e6, meter.stop(), meter.longestCpuMs(), StallMeter::threadCpuMs() - cpuBefore};
    if (!ok)
        o.ms = -1;
    return o;
}

void runUntil(const std::function<void(AppEnvironment::Done)>& start)
{
    QEventLoop loop;
    start([&loop] { loop.quit(); });
    loop.exec();
}

void settleLoop()
{
    QElapsedTimer all;
    all.start();
    while (all.elapsed() < 300) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says so for every window it is asked to resize or reparent.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.startsWith(QLatin1String("This plugin does not support")))
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    });
    TracingApplication app(argc, argv);
    tracer = &app;
    // The window's own look, as the program installs it: the style paints every control.
    Appearance::install(app);
    const bool trace = qEnvironmentVariableIntValue("BIG_REPO_TRACE") > 0;
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/tw-bench-XXXXXX"));
    // BIG_REPO_TREE names a folder to keep the repositories in and use again (when profiling).
    const QString kept = qEnvironmentVariable("BIG_REPO_TREE");
    const QString root = QDir(kept.isEmpty() ? tmp.path() : kept).canonicalPath();
    BenchKit::isolateGit(root, true);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QElapsedTimer made;
    made.start();
    QDir(root + QStringLiteral("/store")).removeRecursively();
    const QStringList repos = QFileInfo::exists(root + QStringLiteral("/code/tool-39/.git"))
                                  ? BigRepo::existing(root)
                                  : BigRepo::makeRepositories(root, now);
    if (repos.size() != BigRepo::repoCount) {
        std::fprintf(stderr, "the fixture could not be made\n");
        return 1;
    }
    std::fprintf(stderr, "big_repo fixture made in %.1f s\n", made.elapsed() / 1000.0);

    AppEnvironment::Dependencies dependencies;
    dependencies.reportsDir = root + QStringLiteral("/reports");
    dependencies.notify = [](const ReminderEvent&) {};
    AppEnvironment env(root + QStringLiteral("/store"), root + QStringLiteral("/config.json"), std::move(dependencies));
    env.store().load();
    env.setConfig(BigRepo::configFor(repos, now));
    // What the program holds after its start-up scan and a press of "Sync now" (no account: the
    // local half of the sync, sync states and branches).
    QElapsedTimer scanned;
    scanned.start();
    runUntil([&](AppEnvironment::Done done) { env.scanNow(std::move(done)); });
    std::fprintf(stderr, "scan: %.0f ms\n", double(scanned.nsecsElapsed()) / 1e6);
    scanned.restart();
    runUntil([&](AppEnvironment::Done done) { env.syncNow(false, [done](const RemoteSyncSummary&) { done(); }); });
    std::fprintf(stderr, "sync: %.0f ms\n", double(scanned.nsecsElapsed()) / 1e6);

    RootView window(env);
    window.resize(1200, 800);
    window.show();
    settleLoop();

    double slowest = 0;
    double worstStall = 0;
    // BIG_REPO_TABS narrows the tabs measured (comma-separated raw values), for profiling one.
    const QStringList only = qEnvironmentVariable("BIG_REPO_TABS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (AppTab tab : allCases<AppTab>()) {
        if (!only.isEmpty() && !only.contains(rawValue(tab)))
            continue;
        std::vector<double> times;
        std::vector<double> cpu;
        double stall = 0;
        double stallCpu = 0;
        for (int round = 0; round < rounds; ++round) {
            env.setSelectedTab(rawValue(tab == AppTab::today ? AppTab::week : AppTab::today));
            BenchKit::waitUntil([&] { return !spinning(window.currentScreen()); }, 20000);
            settleLoop();
            const Opening o = timeOpening(
                env, window, [&] { env.setSelectedTab(rawValue(tab)); }, [&] { return window.currentScreen(); });
            if (o.ms < 0) {
                std::fprintf(stderr, "%s never settled\n", qPrintable(rawValue(tab)));
                return 1;
            }
            times.push_back(o.ms);
            cpu.push_back(o.cpuMs);
            stall = std::max(stall, o.stallMs);
            stallCpu = std::max(stallCpu, o.stallCpuMs);
            std::fprintf(stderr, "%s round %d: %.1f ms, longest gap %.1f ms of which main thread cpu %.1f ms\n",
                         qPrintable(rawValue(tab)), round, o.ms, o.stallMs, o.stallCpuMs);
        }
        const double ms = BenchKit::median(times);
        slowest = std::max(slowest, ms);
        worstStall = std::max(worstStall, stall);
        const QByteArray key = "big_repo_" + rawValue(tab).toUtf8();
        std::printf("bench screens %s_ms=%.1f %s_stall_ms=%.1f %s_cpu_ms=%.1f %s_stall_cpu_ms=%.1f\n", key.constData(),
                    ms, key.constData(), stall, key.constData(), BenchKit::median(cpu), key.constData(), stallCpu);
        std::fflush(stdout);
    }

    // Opened while a scan runs, as right after start-up.
    std::vector<double> activityScanning;
    std::vector<double> todayScanning;
    double scanningStall = 0;
    double scanningStallCpu = 0;
    for (int round = 0; round < rounds; ++round) {
        for (AppTab tab : {AppTab::activity, AppTab::today}) {
            env.setSelectedTab(rawValue(AppTab::week));
            BenchKit::waitUntil([&] { return !spinning(window.currentScreen()); }, 20000);
            settleLoop();
            bool scanDone = false;
            env.scanNow([&scanDone] { scanDone = true; });
            app.tracing = trace;
            app.since.start();
            const Opening o = timeOpening(
                env, window,
                [&] {
                    const qint64 cpuBefore = threadCpuNowNs();
                    QElapsedTimer wall;
                    wall.start();
                    env.setSelectedTab(rawValue(tab));
                    if (trace)
                        std::fprintf(stderr, "  the click (%s): %.1f ms, cpu %.1f ms\n", qPrintable(rawValue(tab)),
                                     wall.nsecsElapsed() / 1e6, (threadCpuNowNs() - cpuBefore) / 1e6);
                },
                [&] { return window.currentScreen(); });
            app.tracing = false;
            (tab == AppTab::activity ? activityScanning : todayScanning).push_back(o.ms);
            std::fprintf(stderr,
                         "%s while scanning, round %d: %.1f ms, longest gap %.1f ms of which main thread cpu %.1f ms\n",
                         qPrintable(rawValue(tab)), round, o.ms, o.stallMs, o.stallCpuMs);
            scanningStall = std::max(scanningStall, o.stallMs);
            scanningStallCpu = std::max(scanningStallCpu, o.stallCpuMs);
            BenchKit::waitUntil([&] { return scanDone; }, 120000);
        }
    }

    // The big repository's row opened: its 12 newest commits read and drawn.
    std::vector<double> expands;
    for (int round = 0; round < rounds; ++round) {
        env.setSelectedTab(rawValue(AppTab::week));
        settleLoop();
        env.setSelectedTab(rawValue(AppTab::activity));
        auto* view = qobject_cast<ActivitySyncView*>(window.currentScreen());
        if (!view || !BenchKit::waitUntil([&] { return view->model().didLoad(); }))
            return 1;
        settleLoop();
        ActivityRowView* row = view->rowView(repos.front());
        if (!row)
            return 1;
        QElapsedTimer t;
        t.start();
        row->setExpanded(true);
        BenchKit::waitUntil([&] { return row->loadedDetail(); });
        QCoreApplication::processEvents();
        window.repaint();
        expands.push_back(t.nsecsElapsed() / 1e6);
    }

    std::vector<double> details;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        ProjectDetailView detail(env, repos.front());
        detail.resize(1100, 800);
        detail.show();
        if (!BenchKit::waitUntil([&] { return !detail.model().commits().empty(); }))
            return 1;
        QCoreApplication::processEvents();
        detail.grab();
        details.push_back(t.nsecsElapsed() / 1e6);
    }

    std::printf(
        "bench screens big_repo_slowest_ms=%.1f big_repo_worst_stall_ms=%.1f big_repo_activity_scanning_ms=%.1f "
        "big_repo_today_scanning_ms=%.1f big_repo_scanning_stall_ms=%.1f big_repo_scanning_stall_cpu_ms=%.1f "
        "big_repo_activity_expand_ms=%.1f "
        "big_repo_project_detail_ms=%.1f\n",
        slowest, worstStall, BenchKit::median(activityScanning), BenchKit::median(todayScanning), scanningStall,
        scanningStallCpu, BenchKit::median(expands), BenchKit::median(details));
    return 0;
}
