/*
 * Eight threads hammer one store at once, each writing commits, sessions and day activity under
 * its own repository while flushing, auditing and spending approval tokens. The test checks the
 * counts in memory, then again after reloading from disk. Sixty proposals are approved before any
 * thread starts, so every token is valid from the outset. The threads share per-token success
 * counters and a failure counter. At the end a flush and a second store on the same folder show
 * that the writes survive a reload.
 */
#include "StoreFixtures.h"
#include "TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <latch>
#include <thread>

using namespace StoreFixtures;

// Many threads on one store at once: upserts, queries, flushes and token spending. Nothing may be
// lost and no token may be accepted twice.
class StoreConcurrencyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void callsFromManyThreadsLoseNothingAndSpendEachTokenOnce()
    {
        constexpr int threads = 8;
        constexpr int perThread = 300;
        constexpr int tokens = 60;
        QTemporaryDir tmp;
        const QDateTime now = at("2026-06-01T12:00:00Z");
        Store store(tmp.path(), [now] { return now; });
        store.load();
        for (int t = 0; t < tokens; ++t) {
            const QString id = QStringLiteral("p%1").arg(t);
            store.upsertProposal(proposal(id, now));
            store.approveProposal(id, QStringLiteral("token-%1").arg(t), now.addSecs(900));
        }

        // Each counter must end at exactly 1, so of all the concurrent consumes of a token only
        // one succeeded.
        std::atomic<int> accepted[tokens] = {};
        std::atomic<int> failures = 0;
        std::latch start(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                const QString repo = QStringLiteral("/src/thread-%1").arg(t);
                // Every thread blocks here until all have arrived, so their calls overlap instead
                // of running one after another.
                start.arrive_and_wait();
                for (int i = 0; i < perThread; ++i) {
                    store.upsertCommits({commit(repo, QStringLiteral("c%1").arg(i), now.addSecs(i))});
                    // Session ids are unique across threads: thread 2 at step 5 uses 605, giving
                    // 2400 distinct sessions.
                    store.upsertSessions({session(t * perThread + i, repo, now, now.addSecs(60))});
                    store.upsertDayActivity(dayActivity(repo, QStringLiteral("day-%1").arg(i)));
                    // Each thread sees its own writes at once.
                    if (store.commits(repo, 1).at(0).sha != QStringLiteral("c%1").arg(i))
                        ++failures;
                    if (i % 100 == 0)
                        store.flush();
                    // Steps 0, 50, …, 250 give six entries per thread, 48 in all, which matches
                    // threads * perThread / 50 below.
                    if (i % 50 == 0)
                        store.appendAudit(auditEntry(now, QStringLiteral("t%1-%2").arg(t).arg(i)));
                    // Over 300 steps each thread tries every token five times, so each token is
                    // tried 40 times across the eight threads.
                    const int token = (i + t) % tokens;
                    const auto result = store.consumeApprovedProposal(QStringLiteral("token-%1").arg(token));
                    // A consume either wins, or finds the proposal already applied by the winner;
                    // any other outcome is a failure.
                    if (result.kind == Store::ConsumeResult::Case::ok)
                        ++accepted[token];
                    else if (result.kind != Store::ConsumeResult::Case::notApproved || result.status != "applied")
                        ++failures;
                }
            });
        }
        for (auto& w : workers)
            w.join();

        QCOMPARE(failures.load(), 0);
        for (int t = 0; t < tokens; ++t)
            QCOMPARE(accepted[t].load(), 1);
        QCOMPARE(store.proposals(PendingProposal::Status::applied).size(), std::size_t(tokens));
        QCOMPARE(store.sessions().size(), std::size_t(threads * perThread));
        QCOMPARE(store.auditEntries().size(), std::size_t(threads * perThread / 50));

        // The last in-loop flush was at step 200, so later writes reach the disk only through this
        // flush.
        store.flush();
        Store reread(tmp.path(), [now] { return now; });
        reread.load();
        for (int t = 0; t < threads; ++t) {
            const QString repo = QStringLiteral("/src/thread-%1").arg(t);
            QCOMPARE(reread.commits(repo).size(), std::size_t(perThread));
            QCOMPARE(reread.sessions(repo).size(), std::size_t(perThread));
        }
        QCOMPARE(reread.proposals(PendingProposal::Status::applied).size(), std::size_t(tokens));
        QCOMPARE(reread.auditEntries().size(), std::size_t(threads * perThread / 50));
    }
};

TARNWICK_TEST(StoreConcurrencyTest)
#include "StoreConcurrencyTest.moc"
