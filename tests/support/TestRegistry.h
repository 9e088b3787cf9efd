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
// Gives this program, and every program it starts, a home of its own: HOME and the XDG base
// folders point into a fresh temporary folder, removed at exit. Called first in main, before
// anything reads them, so that no test reads or writes the real user's data, settings or agent
// socket, or answers in place of the user's own running Tarnwick.
void useOwnHome();

} // namespace tarnwick::test

#define TARNWICK_TEST(Class)                                                                                           \
    namespace {                                                                                                        \
    [[maybe_unused]] const int registered_##Class = ::tarnwick::test::registerTest(#Class, [] { return new Class; });  \
    }
