#include "StoreFixtures.h"
#include "TestRegistry.h"
#include "child/CrashStore.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <signal.h>

#include <map>

using namespace StoreFixtures;

namespace {

// Every kill of a series but its first lands within a flush or just after one (see below), so each
// series is that many interrupted flushes, not kills spent on the filling of records before them.
// The series are rows of their own, run side by side.
constexpr int killsPerSeries = 9;

// Waits for a line starting with `prefix` on the child's output; everything read is kept in `out`.
bool waitForLine(QProcess& child, const QByteArray& prefix, QByteArray& out, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        out += child.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith(prefix))
                return true;
        if (child.state() == QProcess::NotRunning)
            return false;
        child.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    return false;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the store's files after each kill. A file the kill left as it was (most of them, most
// rounds) holds the bytes read the round before and so the same content: only the files whose
// bytes changed are parsed again, and every check still runs on what each file holds now.
class Inspector {
public:
    explicit Inspector(QString dir)
        : m_dir(std::move(dir))
    {
    }

    const CrashStore::FileContent& inspect(const QString& name)
    {
        QByteArray bytes = bytesOf(m_dir + QLatin1Char('/') + name);
        // The audit log is read together with its journal.
        if (name == QLatin1String("agent_audit.json"))
            bytes += '\0' + bytesOf(m_dir + QStringLiteral("/agent_audit.journal"));
        Entry& entry = m_entries[name];
        if (!entry.read || entry.bytes != bytes) {
            entry.content = CrashStore::inspect(m_dir, name);
            entry.content.keys.sort();
            entry.bytes = std::move(bytes);
            entry.read = true;
        }
        return entry.content;
    }

private:
    struct Entry {
        bool read = false;
        QByteArray bytes;
        CrashStore::FileContent content; // its keys sorted
    };
    const QString m_dir;
    std::map<QString, Entry> m_entries;
};

} // namespace

// A process flushing a large store is killed at random moments. Every file must then still parse
// and hold one whole generation: the one before the interrupted flush or the one it was writing.
class StoreCrashTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedFlushesLeaveEveryFileOldOrNewAndWhole_data()
    {
        QTest::addColumn<int>("kills");
        QTest::newRow("first series") << killsPerSeries;
        QTest::newRow("second series") << killsPerSeries;
    }

    void killedFlushesLeaveEveryFileOldOrNewAndWhole()
    {
        QFETCH(int, kills);
        QTemporaryDir tmp;
        const QString dir = tmp.path();
        CrashStore::seed(dir);
        std::map<QString, qint64> known;
        for (const QString& name : Store::fileNames())
            known[name] = 0;
        Inspector inspector(dir);
        std::map<QString, QStringList> keys;
        for (const QString& name : Store::fileNames())
            keys[name] = inspector.inspect(name).keys;

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        int interruptedFlushes = 0;
        qint64 flushMs = 0;
        for (int round = 0; round < kills; ++round) {
            qint64 first = 0;
            for (const auto& [name, gen] : known)
                first = std::max(first, gen + 1);
            QProcess child;
            child.start(QStringLiteral(STORE_CHILD), {QStringLiteral("flush"), dir, QString::number(first)});
            QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
            QByteArray output;
            // Each kill is meant for a flush, not for the filling of records before it: the first
            // round lets its flush finish and times it; later rounds kill at a random moment within
            // that time and a quarter more, so most land mid-flush and some just after one.
            QVERIFY2(waitForLine(child, "flushing", output, 60000), output.constData());
            QElapsedTimer flushing;
            flushing.start();
            if (flushMs == 0) {
                QVERIFY2(waitForLine(child, "done", output, 60000), output.constData());
                flushMs = std::max<qint64>(1, flushing.elapsed());
            } else {
                QThread::msleep(random.bounded(quint32(flushMs * 5 / 4 + 1)));
            }
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(30000));
            output += child.readAllStandardOutput();

            std::optional<qint64> lastDone;
            for (const QByteArray& line : output.split('\n'))
                if (line.startsWith("done "))
                    lastDone = line.mid(5).toLongLong();

            std::set<qint64> seen;
            for (const QString& name : Store::fileNames()) {
                const CrashStore::FileContent& content = inspector.inspect(name);
                const QString where = QStringLiteral("round %1 (seed %2), %3: ").arg(round).arg(seed).arg(name);
                QVERIFY2(content.error.isEmpty(), qPrintable(where + content.error));
                QVERIFY2(content.generations.size() == 1, qPrintable(where + QStringLiteral("mixed generations")));
                const qint64 gen = *content.generations.begin();
                if (name == QLatin1String("project_metadata.json")) {
                    QCOMPARE(gen, 0);
                } else if (lastDone) {
                    QVERIFY2(gen == *lastDone || gen == *lastDone + 1, qPrintable(where + QString::number(gen)));
                } else {
                    QVERIFY2(gen == known[name] || gen == first, qPrintable(where + QString::number(gen)));
                }
                QVERIFY2(gen >= known[name], qPrintable(where + QStringLiteral("went back")));
                QCOMPARE(content.count, CrashStore::expectedCount(name, gen));
                // Nothing lost: the keyed files hold the same records, generation after generation.
                if (name != QLatin1String("agent_audit.json"))
                    QVERIFY2(content.keys == keys[name], qPrintable(where + QStringLiteral("records differ")));
                known[name] = gen;
                if (name != QLatin1String("project_metadata.json"))
                    seen.insert(gen);
            }
            interruptedFlushes += seen.size() > 1 ? 1 : 0;
        }
        qInfo("%d of %d kills left files of two generations behind (seed %u, a flush took %lld ms)", interruptedFlushes,
              kills, seed, flushMs);

        // The folder loads without a single complaint.
        LogCapture log;
        Store store(dir);
        store.load();
        QCOMPARE(log.messages(), QStringList());
        QCOMPARE(store.commits(CrashStore::repo(0)).size(), std::size_t(CrashStore::commitsPerRepo));
        QVERIFY(!namesIn(dir).join(QLatin1Char(' ')).contains(QStringLiteral(".corrupt-")));
    }
};

TARNWICK_TEST(StoreCrashTest)
#include "StoreCrashTest.moc"
