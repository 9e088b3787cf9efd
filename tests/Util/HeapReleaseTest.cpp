#include "Util/HeapRelease.h"

#include "TestRegistry.h"

#include <QTest>

#include <map>

// The allocator's settings that the user or a packager made in the environment stay theirs.
class HeapReleaseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settingsMadeInTheEnvironmentStay_data()
    {
        QTest::addColumn<QString>("variables"); // name=value pairs, separated by newlines
        QTest::addColumn<bool>("trimThreshold");
        QTest::addColumn<bool>("arenaMax");

        QTest::newRow("nothing set") << QString() << true << true;
        QTest::newRow("MALLOC_ARENA_MAX") << "MALLOC_ARENA_MAX=2" << true << false;
        QTest::newRow("MALLOC_ARENA_MAX empty") << "MALLOC_ARENA_MAX=" << true << false;
        QTest::newRow("MALLOC_TRIM_THRESHOLD_") << "MALLOC_TRIM_THRESHOLD_=131072" << false << true;
        QTest::newRow("tunable arena_max") << "GLIBC_TUNABLES=glibc.malloc.arena_max=1" << true << false;
        QTest::newRow("tunable trim_threshold among others")
            << "GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.trim_threshold=0:glibc.rtld.nns=2" << false
            << true;
        QTest::newRow("both tunables") << "GLIBC_TUNABLES=glibc.malloc.trim_threshold=1:glibc.malloc.arena_max=4"
                                       << false << false;
        QTest::newRow("other tunables only")
            << "GLIBC_TUNABLES=glibc.malloc.arena_test=2:glibc.malloc.mxfast=0" << true << true;
        QTest::newRow("a name that only begins alike") << "GLIBC_TUNABLES=glibc.malloc.arena_maxima=1" << true << true;
    }
    void settingsMadeInTheEnvironmentStay()
    {
        QFETCH(QString, variables);
        QFETCH(bool, trimThreshold);
        QFETCH(bool, arenaMax);
        std::map<std::string, std::string> environment;
        for (const QString& pair : variables.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            environment[pair.left(equals).toStdString()] = pair.mid(equals + 1).toStdString();
        }
        const HeapRelease::Settings settings = HeapRelease::ours([&](const char* name) -> std::optional<std::string> {
            const auto it = environment.find(name);
            return it == environment.end() ? std::nullopt : std::optional(it->second);
        });
        QCOMPARE(settings.trimThreshold, trimThreshold);
        QCOMPARE(settings.arenaMax, arenaMax);
    }
};

TARNWICK_TEST(HeapReleaseTest)

#include "HeapReleaseTest.moc"
