#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Test classes register themselves so that one executable per folder runs them all.
namespace tarnwick::test {

using Factory = std::function<QObject*()>;

struct Registration {
    const char* name;
    Factory factory;
};

int registerTest(const char* name, Factory factory);
std::vector<Registration>& registry();
// Runs the registered classes (all, or the one named by the first argument); 0 when all passed.
int runRegisteredTests(int argc, char** argv);

} // namespace tarnwick::test

#define TARNWICK_TEST(Class)                                                                                           \
    namespace {                                                                                                        \
    [[maybe_unused]] const int registered_##Class = ::tarnwick::test::registerTest(#Class, [] { return new Class; });  \
    }
