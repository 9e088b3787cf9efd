#include "TestRegistry.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    return tarnwick::test::runRegisteredTests(argc, argv);
}
