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

} // namespace tarnwick::test

#define TARNWICK_TEST(Class)                                                                                           \
    namespace {                                                                                                        \
    [[maybe_unused]] const int registered_##Class = ::tarnwick::test::registerTest(#Class, [] { return new Class; });  \
    }
