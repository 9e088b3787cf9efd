#include "TestRegistry.h"

#include <QTest>

#include <cstring>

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

int runRegisteredTests(int argc, char** argv)
{
    const char* only = nullptr;
    std::vector<char*> args{argv[0]};
    int first = 1;
    if (argc > 1) {
        for (const auto& reg : registry())
            if (std::strcmp(reg.name, argv[1]) == 0)
                only = argv[1];
        if (only)
            first = 2;
    }
    for (int i = first; i < argc; ++i)
        args.push_back(argv[i]);

    int failures = 0;
    for (const auto& reg : registry()) {
        if (only && std::strcmp(reg.name, only) != 0)
            continue;
        std::unique_ptr<QObject> test(reg.factory());
        failures += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}

} // namespace tarnwick::test
