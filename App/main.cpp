#include "AppEnvironment.h"
#include "ProcessSetup.h"
#include "Report/ReportExport.h"
#include "Services/InstanceLock.h"
#include "TerminationSignals.h"
#include "Util/PathHelpers.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

// Tarnwick has no desktop interface yet: it always runs headless, with the same environment,
// start-up, scans and shutdown the windows will sit on.
int main(int argc, char** argv)
{
    ProcessSetup::prepareGitEnvironment();
    QCoreApplication app(argc, argv);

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

    std::fprintf(stderr, "Tarnwick is running headless (no desktop interface yet); data in %s, reports in %s\n",
                 qPrintable(dataDir), qPrintable(environment.reportsDir()));

    QObject::connect(&termination, &TerminationSignals::received, &environment,
                     [&environment, &app] { environment.shutdown([&app] { app.exit(0); }); });
    QTimer::singleShot(0, &environment, [&environment] { environment.bootstrap(); });
    return app.exec();
}
