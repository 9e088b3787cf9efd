#include "AppEnvironment.h"
#include "DesktopShell.h"
#include "ProcessSetup.h"
#include "Report/ReportExport.h"
#include "Services/InstanceLock.h"
#include "TerminationSignals.h"
#include "Util/PathHelpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

// With a display Tarnwick opens its window and tray icon; without one (a server, an SSH session,
// CI) it runs headless with the same environment, start-up, scans and shutdown.
int main(int argc, char** argv)
{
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
    AppEnvironment environment(dataDir, dataDir + QStringLiteral("/config.json"), std::move(dependencies));

    std::unique_ptr<DesktopShell> shell;
    if (desktop) {
        DesktopShell::prepare(static_cast<QApplication&>(*app));
        shell = std::make_unique<DesktopShell>(environment);
        QObject::connect(&termination, &TerminationSignals::received, shell.get(), &DesktopShell::quit);
    } else {
        std::fprintf(stderr, "Tarnwick is running headless (no display); data in %s, reports in %s\n",
                     qPrintable(dataDir), qPrintable(environment.reportsDir()));
        QObject::connect(&termination, &TerminationSignals::received, &environment,
                         [&environment] { environment.shutdown([] { QCoreApplication::exit(0); }); });
    }
    // Start-up belongs to the program, not to a window: it runs whether or not one is open.
    QTimer::singleShot(0, &environment, [&environment] { environment.bootstrap(); });
    if (shell)
        shell->start();
    const int status = app->exec();
    // The windows go before the environment they observe.
    shell.reset();
    return status;
}
