/*
 * Sets up a separate home, a QApplication, Qt's test-mode standard paths and accessible roles,
 * then runs the registered tests.
 */
#include "TestRegistry.h"
#include "UI/Components/AccessibleRoles.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char** argv)
{
    tarnwick::test::useOwnHome();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    AccessibleRoles::install();
    return tarnwick::test::runRegisteredTests(argc, argv);
}
