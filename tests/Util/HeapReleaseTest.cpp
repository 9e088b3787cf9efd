/*
 * Tests two allocator helpers. HeapRelease::ours decides which allocator settings the program may
 * apply itself. It reads variables only through a lookup function, which the test backs with a
 * std::map built from each row. GrowthGate decides when a busy process hands memory back. The gate
 * test records one release with released() and then asks due() about a later size and time.
 */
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

        // When nothing is set, both settings remain the program's own.
        QTest::newRow("nothing set") << QString() << true << true;
        QTest::newRow("MALLOC_ARENA_MAX") << "MALLOC_ARENA_MAX=2" << true << false;
        // A variable that is present but empty still counts as the user's choice.
        QTest::newRow("MALLOC_ARENA_MAX empty") << "MALLOC_ARENA_MAX=" << true << false;
        QTest::newRow("MALLOC_TRIM_THRESHOLD_") << "MALLOC_TRIM_THRESHOLD_=131072" << false << true;
        QTest::newRow("tunable arena_max") << "GLIBC_TUNABLES=glibc.malloc.arena_max=1" << true << false;
        // Tunables are colon-separated, so the trim setting must be found among unrelated entries.
        QTest::newRow("tunable trim_threshold among others")
            << "GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.trim_threshold=0:glibc.rtld.nns=2" << false
            << true;
        QTest::newRow("both tunables") << "GLIBC_TUNABLES=glibc.malloc.trim_threshold=1:glibc.malloc.arena_max=4"
                                       << false << false;
        QTest::newRow("other tunables only")
            << "GLIBC_TUNABLES=glibc.malloc.arena_test=2:glibc.malloc.mxfast=0" << true << true;
        // Names must match whole: arena_maxima does not claim arena_max.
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
            // Only the first '=' splits name from value, so a GLIBC_TUNABLES value keeps its own
            // '=' signs.
            environment[pair.left(equals).toStdString()] = pair.mid(equals + 1).toStdString();
        }
        // The lookup returns nullopt for an unset name, which is how ours tells "absent" apart
        // from "set to empty".
        const HeapRelease::Settings settings = HeapRelease::ours([&](const char* name) -> std::optional<std::string> {
            const auto it = environment.find(name);
            return it == environment.end() ? std::nullopt : std::optional(it->second);
        });
        QCOMPARE(settings.trimThreshold, trimThreshold);
        QCOMPARE(settings.arenaMax, arenaMax);
    }

    // Memory is handed back while busy only once the process has grown past what the last release
    // left, and not more often than the spacing allows.
    void aBusyProcessReleasesOnlyWhenItHasGrown_data()
    {
        QTest::addColumn<qint64>("grownBytes");
        QTest::addColumn<int>("sinceMs");
        QTest::addColumn<bool>("due");

        // Rows are derived from the gate's own constants, so they stay meaningful if those
        // constants change.
        const qint64 allowance = qint64(HeapRelease::GrowthGate::allowance);
        const int spacing = int(HeapRelease::GrowthGate::spacing.count());
        QTest::newRow("level") << qint64(0) << spacing * 10 << false;
        QTest::newRow("shrunk") << -allowance << spacing * 10 << false;
        // Growth equal to the allowance is not enough; it must exceed it.
        QTest::newRow("grown to the allowance") << allowance << spacing * 10 << false;
        QTest::newRow("grown past it") << allowance + 4096 << spacing * 10 << true;
        // Even eight times the allowance is refused 1 ms before the spacing ends. At exactly the
        // spacing, it is due.
        QTest::newRow("grown past it, too soon") << allowance * 8 << spacing - 1 << false;
        QTest::newRow("grown past it, just in time") << allowance * 8 << spacing << true;
    }
    void aBusyProcessReleasesOnlyWhenItHasGrown()
    {
        QFETCH(qint64, grownBytes);
        QFETCH(int, sinceMs);
        QFETCH(bool, due);
        // Baseline of 200 MiB left after the last release.
        const std::uint64_t left = std::uint64_t(200) << 20;
        // A fixed instant one hour after the clock's epoch, so every row's timing is exact.
        const auto releasedAt = HeapRelease::GrowthGate::Clock::time_point(std::chrono::hours(1));
        HeapRelease::GrowthGate gate;
        // A new gate counts as started only after released() has recorded a baseline.
        QVERIFY(!gate.started());
        gate.released(left, releasedAt);
        QVERIFY(gate.started());
        // The size is computed in signed arithmetic before conversion, so a negative growth gives
        // a smaller size rather than wrapping.
        QCOMPARE(gate.due(std::uint64_t(qint64(left) + grownBytes), releasedAt + std::chrono::milliseconds(sinceMs)),
                 due);
    }
};

TARNWICK_TEST(HeapReleaseTest)

#include "HeapReleaseTest.moc"
