#include "TestRegistry.h"

#include <QCoreApplication>
#include <QStandardPaths>

// Runs every test class linked into this executable. A first argument naming a class runs only
// that class; the remaining arguments go to QTest (for example a test function name). A folder
// whose tests need widgets has a main of its own that makes a QApplication instead.
int main(int argc, char** argv)
{
    tarnwick::test::useOwnHome();
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    return tarnwick::test::runRegisteredTests(argc, argv);
}
