/*
 * Keeps the list of test classes linked into each executable, isolates the process's home folders,
 * and runs the registered classes through QTest. Classes add themselves through registerTest from
 * static initialisers; main calls useOwnHome before creating the application, then
 * runRegisteredTests, which filters by class name and can build an explicit function list.
 */
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarnwick::test {

std::vector<Registration>& registry()
{
    // A function-local static does not depend on the initialisation order of translation units,
    // since registrations run from other files' static initialisers.
    static std::vector<Registration> tests;
    return tests;
}

int registerTest(const char* name, Factory factory)
{
    registry().push_back({name, std::move(factory)});
    // The returned count only gives the registering constant a value.
    return static_cast<int>(registry().size());
}

void useOwnHome()
{
    // Static, so the folder lives until exit and is removed then; repeated calls reuse it.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tarnwick-test-home-XXXXXX"));
    if (!home.isValid())
        qFatal("could not make a home of its own for the test: %s", qPrintable(home.errorString()));
    const QByteArray path = QFile::encodeName(home.path());
    // Each one set, none left to default: a user's XDG_DATA_HOME would otherwise still lead out.
    const std::pair<const char*, QByteArray> folders[] = {
        {"HOME", path},
        {"XDG_DATA_HOME", path + "/.local/share"},
        {"XDG_CONFIG_HOME", path + "/.config"},
        {"XDG_CACHE_HOME", path + "/.cache"},
        {"XDG_STATE_HOME", path + "/.local/state"},
        {"XDG_RUNTIME_DIR", path + "/run"},
    };
    for (const auto& [name, folder] : folders) {
        if (!QDir().mkpath(QFile::decodeName(folder)))
            qFatal("could not make %s", folder.constData());
        qputenv(name, folder);
    }
    // The runtime folder must be the user's alone.
    QFile::setPermissions(QFile::decodeName(path + "/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

int runRegisteredTests(int argc, char** argv)
{
    const char* only = nullptr;
    std::vector<char*> args{argv[0]};
    int first = 1;
    // A first argument that names no registered class stays a QTest argument, and every class
    // runs.
    if (argc > 1) {
        for (const auto& reg : registry())
            if (std::strcmp(reg.name, argv[1]) == 0)
                only = argv[1];
        if (only)
            first = 2;
    }
    // "--functions-other-than <name>...": the class's test functions but those named, so that a
    // class cut into parts run side by side has one part for every function no other part names.
    std::vector<QByteArray> others;
    bool skip = false;
    std::vector<QByteArray> skipped;
    for (int i = first; i < argc; ++i) {
        // The option counts only after a class name; every argument after it names a function to
        // leave out.
        if (only && std::strcmp(argv[i], "--functions-other-than") == 0)
            skip = true;
        else if (skip)
            skipped.emplace_back(argv[i]);
        else
            args.push_back(argv[i]);
    }
    if (skip) {
        for (const auto& reg : registry()) {
            if (std::strcmp(reg.name, only) != 0)
                continue;
            // An instance is made only to read its meta-object; for example, slots a, a_data, b
            // and init with b skipped give others = {a}.
            std::unique_ptr<QObject> test(reg.factory());
            const QMetaObject* meta = test->metaObject();
            // Starting at methodOffset keeps QObject's own slots out.
            for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
                const QMetaMethod method = meta->method(m);
                const QByteArray name = method.name();
                if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
                    method.parameterCount() != 0 || name.endsWith("_data") || name == "initTestCase" ||
                    name == "cleanupTestCase" || name == "init" || name == "cleanup")
                    continue;
                if (std::find(skipped.begin(), skipped.end(), name) == skipped.end())
                    others.push_back(name);
            }
        }
        if (others.empty()) {
            std::fprintf(stderr, "%s: every test function runs in another part; this part has none\n", only);
            return 1;
        }
        for (QByteArray& name : others)
            args.push_back(name.data());
    }

    int failures = 0;
    for (const auto& reg : registry()) {
        if (only && std::strcmp(reg.name, only) != 0)
            continue;
        std::unique_ptr<QObject> test(reg.factory());
        // Each class gets a fresh instance and the same argument list; any nonzero result makes
        // the exit code 1.
        failures += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}

} // namespace tarnwick::test
