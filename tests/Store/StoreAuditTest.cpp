#include "StoreFixtures.h"
#include "TestRegistry.h"
#include "Util/JsonReader.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using namespace StoreFixtures;

namespace {

// The ids of the entries the folder holds on disk: the log's file and its journal.
QStringList idsOnDisk(const QString& dir)
{
    QStringList out;
    const QByteArray file = contentOf(dir + QStringLiteral("/agent_audit.json"));
    if (auto entries = Json::decodeArray<AuditLogEntry>(std::string_view(file.constData(), std::size_t(file.size()))))
        out += idsOf(*entries);
    QFile journal(dir + QStringLiteral("/agent_audit.journal"));
    if (journal.open(QIODevice::ReadOnly))
        for (const QByteArray& line : journal.readAll().split('\n'))
            if (auto entries =
                    Json::decodeArray<AuditLogEntry>(std::string_view(line.constData(), std::size_t(line.size()))))
                out += idsOf(*entries);
    return out;
}

} // namespace

// When audit entries reach the disk, and the order they come back in.
class StoreAuditTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    QDateTime m_now = at("2026-06-01T12:00:00Z");

    QString dir() const { return m_tmp->path(); }
    Store::Clock clock() const
    {
        return [this] { return m_now; };
    }

private Q_SLOTS:
    void init() { m_tmp = std::make_unique<QTemporaryDir>(); }

    void sameSecondEntriesKeepTheirOrderAfterARestart_data()
    {
        QTest::addColumn<bool>("flushed");
        QTest::newRow("from the journal") << false;
        QTest::newRow("from the log's file") << true;
    }

    // Made within one second: newest first while the fractions are known, and still newest first
    // once they are gone, so that a limited read keeps the newest.
    void sameSecondEntriesKeepTheirOrderAfterARestart()
    {
        QFETCH(bool, flushed);
        const QDateTime second = at("2026-06-01T11:59:00Z");
        QStringList before;
        {
            Store store(dir(), clock());
            store.load();
            store.appendAudit(auditEntry(second.addSecs(-5), QStringLiteral("earlier")));
            for (int ms : {100, 400, 700})
                store.appendAudit(auditEntry(second.addMSecs(ms), QStringLiteral("at-%1").arg(ms)));
            before = idsOf(store.auditEntries(2));
            if (flushed)
                store.finalFlush();
        }
        QCOMPARE(before, (QStringList{"at-700", "at-400"}));
        Store again(dir(), clock());
        again.load();
        QCOMPARE(idsOf(again.auditEntries(2)), before);
        QCOMPARE(idsOf(again.auditEntries()), (QStringList{"at-700", "at-400", "at-100", "earlier"}));
        // A new entry of that same second, made after the restart, is newer still.
        again.appendAudit(auditEntry(second.addMSecs(900), QStringLiteral("at-900")));
        QCOMPARE(idsOf(again.auditEntries(2)), (QStringList{"at-900", "at-700"}));
    }

    // Entries read back keep that order when the oldest of them are dropped or pruned.
    void restartOrderSurvivesDroppingTheOldest()
    {
        const QDateTime second = at("2026-06-01T11:59:00Z");
        {
            Store store(dir(), clock());
            store.load();
            store.appendAudit(auditEntry(m_now.addDays(-100), QStringLiteral("ancient")));
            // Between them, so that the newest entries establish where the age counts from.
            store.appendAudit(auditEntry(m_now.addDays(-50), QStringLiteral("middle")));
            for (int i = 0; i < 3; ++i)
                store.appendAudit(auditEntry(second.addMSecs(100 * i), QStringLiteral("s%1").arg(i)));
        }
        Store again(dir(), clock());
        again.load(); // prunes "ancient"
        QCOMPARE(idsOf(again.auditEntries()), (QStringList{"s2", "s1", "s0", "middle"}));
        for (int i = 0; i < 4998; ++i)
            again.appendAudit(auditEntry(second.addSecs(-10), QStringLiteral("x%1").arg(i)),
                              Store::AuditDurability::grouped);
        // The full log dropped its oldest two, s0 among them; the two left of that second are still
        // newest first.
        QCOMPARE(idsOf(again.auditEntries(2)), (QStringList{"s2", "s1"}));
    }

    // A read's entry reaches the disk by itself shortly after the call, with no flush.
    void aGroupedEntryReachesTheDiskSoon()
    {
        Store store(dir(), clock());
        store.load();
        store.appendAudit(auditEntry(m_now, QStringLiteral("read")), Store::AuditDurability::grouped);
        QCOMPARE(idsOf(store.auditEntries()), QStringList{"read"});
        QTRY_COMPARE_WITH_TIMEOUT(idsOnDisk(dir()), QStringList{"read"}, 10000);
    }

    // A change's entry is on disk when the call returns, and takes the reads before it along.
    void aChangesEntryTakesTheWaitingReadsAlong()
    {
        Store store(dir(), clock());
        store.load();
        for (int i = 0; i < 3; ++i)
            store.appendAudit(auditEntry(m_now, QStringLiteral("read%1").arg(i)), Store::AuditDurability::grouped);
        store.appendAudit(auditEntry(m_now, QStringLiteral("change")));
        QCOMPARE(idsOnDisk(dir()), (QStringList{"read0", "read1", "read2", "change"}));
    }

    // Workers filing reads at once, more than the log keeps and faster than its writer takes them:
    // the log keeps the newest, each worker's in the order it made them, and the disk comes to
    // hold the same.
    void readsFiledAtOnceKeepTheirOrderAndReachTheDisk()
    {
        Store store(dir(), clock());
        store.load();
        constexpr int workerCount = 8;
        constexpr int perWorker = 4000;
        std::vector<std::thread> workers;
        for (int w = 0; w < workerCount; ++w)
            workers.emplace_back([&, w] {
                for (int i = 0; i < perWorker; ++i)
                    store.appendAudit(
                        auditEntry(m_now, QStringLiteral("w%1-%2").arg(w).arg(i, 5, 10, QLatin1Char('0'))),
                        Store::AuditDurability::grouped);
            });
        for (std::thread& worker : workers)
            worker.join();
        QStringList kept = idsOf(store.auditEntries());
        QCOMPARE(kept.size(), 5000);
        kept.sort();
        // Read back, entries of one second list the later first: the log's own order, reversed.
        QStringList onDisk;
        const auto allOnDisk = [&] {
            Store reopened(dir(), clock());
            reopened.load();
            onDisk = idsOf(reopened.auditEntries());
            QStringList sorted = onDisk;
            sorted.sort();
            return sorted == kept;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allOnDisk(), 20000);
        QHash<QString, QString> newerOfWorker;
        for (const QString& id : std::as_const(onDisk)) {
            const QString worker = id.section(QLatin1Char('-'), 0, 0);
            if (const auto newer = newerOfWorker.constFind(worker); newer != newerOfWorker.cend())
                QVERIFY2(id < *newer, qPrintable(id + QStringLiteral(" is listed after ") + *newer));
            newerOfWorker[worker] = id;
        }
    }

    // The final flush writes what is still waiting; nothing is written after it.
    void theFinalFlushWritesWaitingEntriesAndNothingAfter()
    {
        {
            Store store(dir(), clock());
            store.load();
            store.appendAudit(auditEntry(m_now, QStringLiteral("read")), Store::AuditDurability::grouped);
            store.finalFlush();
            QCOMPARE(idsOnDisk(dir()), QStringList{"read"});
            store.appendAudit(auditEntry(m_now, QStringLiteral("late")), Store::AuditDurability::grouped);
            store.appendAudit(auditEntry(m_now, QStringLiteral("late change")));
        }
        QCOMPARE(idsOnDisk(dir()), QStringList{"read"});
    }
};

TARNWICK_TEST(StoreAuditTest)
#include "StoreAuditTest.moc"
