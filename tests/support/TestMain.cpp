#include "TestRegistry.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTest>

#include <cstring>
#include <vector>

namespace tarnwick::test {

std::vector<Registration>& registry()
{
    static std::vector<Registration> tests;
    return tests;
}

int registerTest(const char* name, Factory factory)
{
    registry().push_back({name, std::move(factory)});
    return static_cast<int>(registry().size());
}

} // namespace tarnwick::test

// Runs every test class linked into this executable. A first argument naming a class runs only
// that class; the remaining arguments go to QTest (for example a test function name).
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);

    const char* only = nullptr;
    std::vector<char*> args{argv[0]};
    int first = 1;
    if (argc > 1) {
        for (const auto& reg : tarnwick::test::registry())
            if (std::strcmp(reg.name, argv[1]) == 0)
                only = argv[1];
        if (only)
            first = 2;
    }
    for (int i = first; i < argc; ++i)
        args.push_back(argv[i]);

    int failures = 0;
    for (const auto& reg : tarnwick::test::registry()) {
        if (only && std::strcmp(reg.name, only) != 0)
            continue;
        std::unique_ptr<QObject> test(reg.factory());
        failures += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}
