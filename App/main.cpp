#include "Environment/AppEnvironment.h"
#include "Environment/DataProblems.h"
#include "Environment/ExitDeadline.h"
#include "Environment/ProcessSetup.h"
#include "Environment/TerminationSignals.h"
#include "Report/ReportExport.h"
#include "Services/InstanceLock.h"
#include "Shell/DesktopShell.h"
#include "Util/HeapRelease.h"
#include "Util/PathHelpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// From the start of shutdown (a termination signal, Quit in the window or the tray) to the end of
// the process, whatever its workers are doing: the environment's stop waits (10 s), its final
// flush and the grace below fit well inside.
constexpr std::chrono::seconds shutdownBound{14};
// After the final flush, how long work that was cancelled may take to come back.
constexpr std::chrono::seconds workerGrace{2};
// The exit status when the last save failed: what was changed since is lost, and a script or a
// service manager must be able to tell.
constexpr int lastSaveFailedStatus = 3;

// The status for a command line the program does not understand, as other command-line tools use.
constexpr int usageStatus = 2;

constexpr const char* usageText = "Usage: tarnwick [--help | --version]\n"
                                  "\n"
                                  "Tracks your daily work across your local Git repositories. Started without\n"
                                  "arguments it opens its window, or runs headless when there is no display.\n"
                                  "\n"
                                  "  -h, --help     show this text and exit\n"
                                  "      --version  show the version and exit\n";

// Looked at before anything else: a command line that asks for help, or one we do not understand,
// must never start the application on the user's data folder. An option stands alone: a word after
// it is as foreign as an unknown option, and answering the option would hide that it was ignored.
// Returns the exit status when the program is to end here.
std::optional<int> handleArguments(int argc, char** argv)
{
    if (argc <= 1)
        return std::nullopt;
    const auto isHelp = [](const char* a) { return std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0; };
    const auto isVersion = [](const char* a) { return std::strcmp(a, "--version") == 0; };
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!isHelp(argument) && !isVersion(argument)) {
            std::fprintf(stderr, "tarnwick: unknown argument '%s'\n%s", argument, usageText);
            return usageStatus;
        }
    }
    if (argc > 2) {
        std::fprintf(stderr, "tarnwick: one option at a time: '%s' follows '%s'\n%s", argv[2], argv[1], usageText);
        return usageStatus;
    }
    if (isHelp(argv[1])) {
        std::fputs(usageText, stdout);
        return 0;
    }
    std::fputs("tarnwick " TARNWICK_VERSION "\n", stdout);
    return 0;
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

// With a display Tarnwick opens its window and tray icon; without one (a server, an SSH session,
// CI) it runs headless with the same environment, start-up, scans and shutdown.
int main(int argc, char** argv)
{
    ProcessSetup::openClosedStandardStreams();
    ProcessSetup::ignoreBrokenPipes();
    if (const std::optional<int> status = handleArguments(argc, argv))
        return *status;
    HeapRelease::configure();
    ProcessSetup::settleHome();
    ProcessSetup::prepareGitEnvironment();
    const bool desktop = hasDisplay();
    std::unique_ptr<QCoreApplication> app =
        desktop ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);

    const QString dataDir = PathHelpers::appSupportDir();
    // Taken before anything is read: a second process must leave the first one's files alone.
    Result<InstanceLock> lock = InstanceLock::acquire(dataDir);
    if (!lock) {
        std::fprintf(stderr, "%s\n", qPrintable(lock.error()));
        return 1;
    }

    TerminationSignals termination;
    if (!termination.install()) {
        std::perror("tarnwick: cannot watch for termination signals");
        return 1;
    }

    AppEnvironment::Dependencies dependencies;
    dependencies.reportsDir = ReportExport::defaultBaseDir();
    // Saves go only into the folder this process locked: moved aside or replaced under the same
    // path, the path may lead to another instance's files.
    dependencies.dataFolderLost = [&lock] { return lock->folderLost(); };
    AppEnvironment environment(dataDir, dataDir + QStringLiteral("/config.json"), std::move(dependencies));
    // Every way out is bounded alike, not only the signals.
    QObject::connect(&environment, &AppEnvironment::shuttingDown, &environment,
                     [] { ExitDeadline::arm(shutdownBound); });

    std::unique_ptr<DesktopShell> shell;
    if (desktop) {
        DesktopShell::prepare(static_cast<QApplication&>(*app));
        shell = std::make_unique<DesktopShell>(environment);
        QObject::connect(&termination, &TerminationSignals::received, shell.get(), [&shell] {
            ExitDeadline::arm(shutdownBound);
            shell->quit();
        });
    } else {
        std::fprintf(stderr, "Tarnwick is running headless (no display); data in %s, reports in %s\n",
                     qPrintable(dataDir), qPrintable(environment.reportsDir()));
        QObject::connect(&termination, &TerminationSignals::received, &environment, [&environment] {
            ExitDeadline::arm(shutdownBound);
            environment.shutdown([] { QCoreApplication::exit(0); });
        });
        // Nobody sees a window here: each problem once on standard error, as it arises.
        // Told again only when a file joins those that fail, not while the same ones go on failing.
        QObject::connect(&environment, &AppEnvironment::saveFailureChanged, &environment,
                         [&environment, told = QStringList()]() mutable {
                             const std::vector<FileWriteFailure>& failures = environment.saveFailures();
                             QStringList failing;
                             for (const FileWriteFailure& failure : failures)
                                 failing << failure.path;
                             const bool news = std::any_of(failing.cbegin(), failing.cend(),
                                                           [&](const QString& path) { return !told.contains(path); });
                             if (news)
                                 std::fprintf(stderr, "tarnwick: %s\n",
                                              qPrintable(*DataProblems::saveFailureText(failures)));
                             told = std::move(failing);
                         });
        // The store's files and the configuration are set aside at two moments of the start: each
        // file is told once.
        QObject::connect(&environment, &AppEnvironment::setAsideFilesChanged, &environment,
                         [&environment, told = std::size_t(0)]() mutable {
                             const std::vector<FileSetAside>& files = environment.setAsideFiles();
                             if (files.size() <= told)
                                 return;
                             const std::vector<FileSetAside> fresh(files.begin() + std::ptrdiff_t(told), files.end());
                             std::fprintf(stderr, "tarnwick: %s\n", qPrintable(DataProblems::setAsideText(fresh)));
                             told = files.size();
                         });
        QObject::connect(&environment, &AppEnvironment::settingsPassedOverChanged, &environment, [&environment] {
            std::fprintf(stderr, "tarnwick: %s\n",
                         qPrintable(DataProblems::settingsPassedOverText(environment.settingsPassedOver())));
        });
    }
    // Start-up belongs to the program, not to a window: it runs whether or not one is open.
    QTimer::singleShot(0, &environment, [&environment] { environment.bootstrap(); });
    if (shell)
        shell->start();
    int code = app->exec();
    // The windows go before the environment they observe.
    shell.reset();
    // The final flush has run: what it could not write is lost with the process.
    if (const std::optional<QString> failed = DataProblems::saveFailureText(environment.currentSaveFailures())) {
        std::fprintf(stderr, "tarnwick: the last save failed. %s\n", qPrintable(*failed));
        code = code == 0 ? lastSaveFailedStatus : code;
    }

    // Work that did not stop when asked (a thread stuck in the kernel) would keep the process, and
    // the lock, without end. The store is flushed and closed by now, so leaving it behind loses
    // nothing; running the destructors would mean waiting for it.
    if (!environment.waitForWorkers(workerGrace)) {
        std::fprintf(stderr, "tarnwick: work that did not stop in time is left behind\n");
        std::fflush(nullptr);
        lock->release();
        ::_exit(code);
    }
    return code;
}
