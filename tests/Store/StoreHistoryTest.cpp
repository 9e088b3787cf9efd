/*
 * Tests of the store's history: snapshots, commits, sessions, day activity, journals and
 * reminders. init gives each test an empty folder and a loaded Store whose clock is a lambda
 * reading m_now, so a test moves the store's clock by assigning m_now. cleanup destroys the store
 * before its folder. project, shas and sessionNumbers turn results into string lists in their
 * returned order, so each QCOMPARE checks both content and order. The data-driven tests pair a
 * _data slot, which adds rows, with a slot that fetches them.
 */
#include "ScopedTimeZone.h"
#include "StoreFixtures.h"
#include "TestRegistry.h"
#include "Util/JsonReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace StoreFixtures;

namespace {

// Maps each record through f and keeps the order of records.
template <class R, class F> QStringList project(const std::vector<R>& records, F f)
{
    QStringList out;
    for (const R& r : records)
        out.push_back(f(r));
    return out;
}

QStringList shas(const std::vector<CommitRecord>& commits)
{
    return project(commits, [](const CommitRecord& c) { return c.sha; });
}

// The last two characters of the id's text are the number given to uuidNumber, so session 3 reads
// "03". This works for numbers under 100.
QStringList sessionNumbers(const std::vector<WorkSession>& sessions)
{
    return project(sessions, [](const WorkSession& s) { return s.id.toString(QUuid::WithoutBraces).right(2); });
}

} // namespace

// Snapshots, commits, sessions, day activity, journals and reminders.
class StoreHistoryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<Store> m_store;
    // The store's clock. Changing it between calls changes what the store takes as now.
    QDateTime m_now = at("2026-06-01T12:00:00Z");

private Q_SLOTS:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        // The lambda captures this and reads m_now at each call instead of copying its value.
        m_store = std::make_unique<Store>(m_tmp->path(), [this] { return m_now; });
        m_store->load();
    }
    void cleanup()
    {
        // The store goes first, so it is gone before the temporary folder is deleted.
        m_store.reset();
        m_tmp.reset();
    }

    void aRepositoryKeepsOnlyItsLatestSnapshot()
    {
        // Snapshots are kept per repository: the second upsert for repoA replaces the first, which
        // leaves two snapshots in all.
        m_store->upsertSnapshot(snapshot(repoA, QStringLiteral("first")));
        m_store->upsertSnapshot(snapshot(repoA, QStringLiteral("second")));
        m_store->upsertSnapshot(snapshot(repoB));
        QCOMPARE(m_store->latestSnapshot(repoA)->branch, QStringLiteral("second"));
        QCOMPARE(m_store->allSnapshots().size(), 2u);
        QVERIFY(!m_store->latestSnapshot(QStringLiteral("/src/none")));
    }

    void aCommitWithAKnownKeyIsReplaced()
    {
        // Commits are keyed by repository and sha, so c1 in repoB stays beside c1 in repoA.
        m_store->upsertCommits({commit(repoA, QStringLiteral("c1"), at("2026-03-01T09:00:00Z")),
                                commit(repoB, QStringLiteral("c1"), at("2026-03-01T09:00:00Z"))});
        // Two commits with one key in one batch: the later one wins, so v3 is left and not v2.
        m_store->upsertCommits({commit(repoA, QStringLiteral("c1"), at("2026-03-01T09:00:00Z"), QStringLiteral("v2")),
                                commit(repoA, QStringLiteral("c1"), at("2026-03-01T09:00:00Z"), QStringLiteral("v3"))});
        const auto commits = m_store->commits(repoA);
        QCOMPARE(commits.size(), 1u);
        QCOMPARE(commits[0].message, QStringLiteral("v3"));
        QCOMPARE(m_store->commits(repoB).size(), 1u);
    }

    void commitsOfARepositoryComeNewestFirstWithinTheLimit_data()
    {
        QTest::addColumn<std::optional<qint64>>("limit");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{QStringLiteral("c3"), QStringLiteral("c2"), QStringLiteral("c1")};
        QTest::newRow("no limit") << std::optional<qint64>() << all;
        QTest::newRow("limit 2") << std::optional<qint64>(2) << all.mid(0, 2);
        QTest::newRow("limit above count") << std::optional<qint64>(12) << all;
        // A limit of zero, or a negative one, gives an empty list and not all commits.
        QTest::newRow("limit 0") << std::optional<qint64>(0) << QStringList();
        QTest::newRow("negative limit") << std::optional<qint64>(-1) << QStringList();
    }

    void commitsOfARepositoryComeNewestFirstWithinTheLimit()
    {
        QFETCH(std::optional<qint64>, limit);
        QFETCH(QStringList, expected);
        // Inserted out of time order, with a repoB commit newer than all of repoA's, so the test
        // checks both the ordering and the repository filter.
        m_store->upsertCommits({commit(repoA, QStringLiteral("c1"), at("2026-03-01T09:00:00Z")),
                                commit(repoA, QStringLiteral("c3"), at("2026-03-03T09:00:00Z")),
                                commit(repoB, QStringLiteral("b1"), at("2026-03-04T09:00:00Z")),
                                commit(repoA, QStringLiteral("c2"), at("2026-03-02T09:00:00Z"))});
        QCOMPARE(shas(m_store->commits(repoA, limit)), expected);
    }

    void commitsBetweenIncludeBothEnds()
    {
        const QDateTime from = at("2026-03-02T00:00:00Z");
        const QDateTime to = at("2026-03-03T00:00:00Z");
        // Commits one second outside each end are dropped and those exactly at from and to are
        // kept. The result comes newest first across repositories.
        m_store->upsertCommits(
            {commit(repoA, QStringLiteral("before"), from.addSecs(-1)), commit(repoA, QStringLiteral("from"), from),
             commit(repoB, QStringLiteral("middle"), from.addSecs(3600)), commit(repoA, QStringLiteral("to"), to),
             commit(repoA, QStringLiteral("after"), to.addSecs(1))});
        QCOMPARE(shas(m_store->commitsBetween(from, to)),
                 (QStringList{QStringLiteral("to"), QStringLiteral("middle"), QStringLiteral("from")}));
    }

    // A hash held by two repositories in the window, and only such a hash: hashes that agree in
    // their first characters, or are held twice but once outside the window, are not shared.
    void sharedCommitsAreHashesHeldTwiceInTheWindow()
    {
        const QString repoC = QStringLiteral("/src/c");
        const QDateTime from = at("2026-03-02T00:00:00Z");
        const QDateTime to = at("2026-03-03T00:00:00Z");
        const QString longA = QStringLiteral("0123456789abcdef0123456789abcdef0123aaaa");
        const QString longB = QStringLiteral("0123456789abcdef0123456789abcdef0123bbbb");
        // longA and longB share their first 36 characters but are not one hash. "twice" is held
        // twice, once exactly at to. "thrice" is held in three repositories, and every copy is
        // returned. Only one copy of "edge" is inside the window. "once" is held once.
        m_store->upsertCommits({commit(repoA, longA, from), commit(repoB, longB, from.addSecs(60)),
                                commit(repoA, QStringLiteral("twice"), from.addSecs(120)),
                                commit(repoB, QStringLiteral("twice"), to),
                                commit(repoA, QStringLiteral("thrice"), from.addSecs(180)),
                                commit(repoB, QStringLiteral("thrice"), from.addSecs(240)),
                                commit(repoC, QStringLiteral("thrice"), from.addSecs(300)),
                                commit(repoA, QStringLiteral("edge"), from.addSecs(360)),
                                commit(repoB, QStringLiteral("edge"), to.addSecs(1)),
                                commit(repoA, QStringLiteral("once"), from.addSecs(420))});
        QStringList found = shas(m_store->sharedCommitsBetween(from, to));
        found.sort();
        QCOMPARE(found, (QStringList{QStringLiteral("thrice"), QStringLiteral("thrice"), QStringLiteral("thrice"),
                                     QStringLiteral("twice"), QStringLiteral("twice")}));
        // No start: everything up to the end; no end: nothing.
        found = shas(m_store->sharedCommitsBetween(QDateTime(), to.addSecs(1)));
        // An invalid start sets no lower bound. Moving the end one second on takes in edge's
        // second copy, so both copies come back.
        QCOMPARE(found.count(QStringLiteral("edge")), 2);
        // An invalid end gives an empty result even though from is valid.
        QVERIFY(m_store->sharedCommitsBetween(from, QDateTime()).empty());
    }

    void sessionsAreFilteredByTheirEndAndSortedByTheirStart()
    {
        const QDateTime since = at("2026-03-02T00:00:00Z");
        // A session is kept when it ends at or after since. Session 3, ending exactly at since, is
        // kept. Session 2, ending a second before, is dropped.
        m_store->upsertSessions({session(1, repoA, since.addDays(-1), since.addSecs(3600)),  // spans since
                                 session(2, repoA, since.addSecs(-7200), since.addSecs(-1)), // ended just before
                                 session(3, repoA, since.addSecs(-60), since),               // ended exactly at since
                                 session(4, repoB, since.addSecs(600), since.addSecs(900)),
                                 session(5, repoA, since.addSecs(-60), since.addSecs(60))}); // same start as 3
        // Sorted by start, latest first. Sessions 3 and 5 start together and keep their list
        // order, 3 before 5.
        QCOMPARE(sessionNumbers(m_store->sessions(repoA, since)),
                 (QStringList{QStringLiteral("03"), QStringLiteral("05"), QStringLiteral("01")}));
        QCOMPARE(sessionNumbers(m_store->sessions()),
                 (QStringList{QStringLiteral("04"), QStringLiteral("03"), QStringLiteral("05"), QStringLiteral("02"),
                              QStringLiteral("01")}));
        // An empty repository filter takes every repository, so session 4 of repoB leads with the
        // latest start.
        QCOMPARE(sessionNumbers(m_store->sessions(std::nullopt, since)),
                 (QStringList{QStringLiteral("04"), QStringLiteral("03"), QStringLiteral("05"), QStringLiteral("01")}));
    }

    void aSessionUpsertReplacesInPlaceOrAppends()
    {
        const QDateTime t = at("2026-03-02T09:00:00Z");
        // All four sessions start at the same moment, so sessions() returns them in list order,
        // and that order shows where each one sits.
        m_store->upsertSessions({session(1, repoA, t, t), session(2, repoA, t, t), session(3, repoA, t, t)});
        auto changed = session(2, repoA, t, t);
        changed.estimatedSeconds = 99;
        // Session 2 is replaced where it stands, not moved to the end, and session 4, which is
        // new, is appended.
        m_store->upsertSessions({changed, session(4, repoA, t, t)});
        const auto all = m_store->sessions(); // equal starts: list order
        QCOMPARE(sessionNumbers(all),
                 (QStringList{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03"), QStringLiteral("04")}));
        QCOMPARE(all[1].estimatedSeconds, 99);
    }

    void theOpenSessionNearestTheFrontWins()
    {
        const QDateTime t = at("2026-03-02T09:00:00Z");
        // Sessions 3 and 4 of repoA are both open. Session 3 comes first in the list and wins,
        // even though 4 starts later. Session 1 is closed and session 2 belongs to repoB.
        m_store->upsertSessions({session(1, repoA, t, t, false), session(2, repoB, t, t, true),
                                 session(3, repoA, t.addSecs(60), t, true),
                                 session(4, repoA, t.addSecs(120), t, true)});
        QCOMPARE(m_store->openSession(repoA)->id, uuidNumber(3));
        QVERIFY(!m_store->openSession(QStringLiteral("/src/none")));
    }

    void dayActivitiesBetweenTwoKeys_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("expected");
        // Both ends are included, results are in date order, and 2026-03-02 appears twice, once
        // for repoA and once for repoB.
        QTest::newRow("both ends included") << QStringLiteral("2026-03-01") << QStringLiteral("2026-03-03")
                                            << QStringList{QStringLiteral("2026-03-01"), QStringLiteral("2026-03-02"),
                                                           QStringLiteral("2026-03-02"), QStringLiteral("2026-03-03")};
        QTest::newRow("one day") << QStringLiteral("2026-03-02") << QStringLiteral("2026-03-02")
                                 << QStringList{QStringLiteral("2026-03-02"), QStringLiteral("2026-03-02")};
        // A first key after the last gives an empty result, not a swapped range.
        QTest::newRow("first after last")
            << QStringLiteral("2026-03-03") << QStringLiteral("2026-03-01") << QStringList();
    }

    void dayActivitiesBetweenTwoKeys()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QStringList, expected);
        for (const char* day : {"2026-02-28", "2026-03-01", "2026-03-02", "2026-03-03", "2026-03-04"})
            m_store->upsertDayActivity(dayActivity(repoA, QLatin1String(day)));
        m_store->upsertDayActivity(dayActivity(repoB, QStringLiteral("2026-03-02")));
        // Same repository and day: this replaces the earlier record, so 2026-03-02 holds two
        // records and not three.
        m_store->upsertDayActivity(dayActivity(repoA, QStringLiteral("2026-03-02"), 5)); // replaces
        const auto days = m_store->dayActivities(first, last);
        QCOMPARE(project(days, [](const DayActivity& a) { return a.dateKey; }), expected);
        // Asked for one key alone, the day returns both repositories' records.
        QCOMPARE(m_store->dayActivities(QStringLiteral("2026-03-02")).size(), 2u);
    }

    // A record is answered once for its repository and day, whether its commits are counted anew
    // from the store or it keeps the count it was written with.
    void aDayIsAnsweredOncePerRepository_data()
    {
        QTest::addColumn<qint64>("recorded");
        QTest::addColumn<qint64>("expected");
        // With a recorded count of 1 and two stored commits on the day, the answer is 2. With a
        // recorded count of 7, more than the store holds, the 7 stands.
        QTest::newRow("counted anew from the store") << qint64(1) << qint64(2);
        QTest::newRow("kept: it counted commits the store lacks") << qint64(7) << qint64(7);
    }

    void aDayIsAnsweredOncePerRepository()
    {
        QFETCH(qint64, recorded);
        QFETCH(qint64, expected);
        const QString day = QStringLiteral("2026-06-01");
        m_store->upsertCommits({commit(repoA, QStringLiteral("a1"), at("2026-06-01T10:00:00Z")),
                                commit(repoA, QStringLiteral("a2"), at("2026-06-01T11:00:00Z"))});
        m_store->upsertDayActivity(dayActivity(repoA, day, recorded));
        // Both the single-day and the range query must return one record, with the same count.
        for (const auto& days : {m_store->dayActivities(day), m_store->dayActivities(day, day)}) {
            QCOMPARE(days.size(), 1u);
            QCOMPARE(days.front().commitCount, expected);
        }
    }

    // A record kept with the count it was written with (it counted a commit the store lost) still
    // holds the commits it counted that the store has. When the zone in effect now puts some of
    // them on a neighbouring day, that day counts them and the kept record gives them up: in every
    // zone each commit counts once, and the records on disk stay as written.
    void aKeptRecordsCommitsCountOnceInEveryZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("written");  // records on disk, "day=count"
        QTest::addColumn<QStringList>("commits");  // commit times the store holds
        QTest::addColumn<QStringList>("answered"); // "day=count" from the day before to the day after
        // Two commits early on 2026-03-04 in UTC. In New York, five hours behind, they fall at
        // 21:00 and 22:00 on 03-03. That day then counts 2, and the kept record of 3 keeps 1.
        const QStringList early{QStringLiteral("2026-03-04T02:00:00Z"), QStringLiteral("2026-03-04T03:00:00Z")};
        // One commit at 02:00 and one at 20:00 UTC. In Tokyo, nine hours ahead, the second becomes
        // 05:00 on 03-05, which gives 03-04=2 and 03-05=1. In Los Angeles, eight hours behind, the
        // first becomes 18:00 on 03-03.
        const QStringList apart{QStringLiteral("2026-03-04T02:00:00Z"), QStringLiteral("2026-03-04T20:00:00Z")};
        const QStringList one{QStringLiteral("2026-03-04=3")};
        // Two commits of the record's three early in its day in UTC, the evening before in New York.
        QTest::newRow("early, UTC") << QByteArray("UTC") << one << early << QStringList{"2026-03-04=3"};
        QTest::newRow("early, Berlin") << QByteArray("Europe/Berlin") << one << early << QStringList{"2026-03-04=3"};
        QTest::newRow("early, New York") << QByteArray("America/New_York") << one << early
                                         << QStringList{"2026-03-03=2", "2026-03-04=1"};
        QTest::newRow("early, UTC-12") << QByteArray("Etc/GMT+12") << one << early
                                       << QStringList{"2026-03-03=2", "2026-03-04=1"};
        // One early and one late: west of UTC the first moves back a day, east of it the second on.
        QTest::newRow("apart, UTC") << QByteArray("UTC") << one << apart << QStringList{"2026-03-04=3"};
        QTest::newRow("apart, Los Angeles")
            << QByteArray("America/Los_Angeles") << one << apart << QStringList{"2026-03-03=1", "2026-03-04=2"};
        QTest::newRow("apart, Tokyo") << QByteArray("Asia/Tokyo") << one << apart
                                      << QStringList{"2026-03-04=2", "2026-03-05=1"};
        QTest::newRow("apart, UTC+14") << QByteArray("Pacific/Kiritimati") << one << apart
                                       << QStringList{"2026-03-04=2", "2026-03-05=1"};
        // The day before has its own record of one commit; the kept record counted four, two of them
        // lost. In New York the day before finds the kept record's two beside its own.
        const QStringList withDayBefore{QStringLiteral("2026-03-03=1"), QStringLiteral("2026-03-04=4")};
        // The 15:00 UTC commit is 10:00 in New York and stays on 03-03. Adding the two early ones
        // gives 03-03=3, and the kept record of 4 drops to 2.
        const QStringList threeStored = QStringList{QStringLiteral("2026-03-03T15:00:00Z")} + early;
        QTest::newRow("beside a recorded day, UTC")
            << QByteArray("UTC") << withDayBefore << threeStored << QStringList{"2026-03-03=1", "2026-03-04=4"};
        QTest::newRow("beside a recorded day, New York") << QByteArray("America/New_York") << withDayBefore
                                                         << threeStored << QStringList{"2026-03-03=3", "2026-03-04=2"};
    }

    void aKeptRecordsCommitsCountOnceInEveryZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, written);
        QFETCH(QStringList, commits);
        QFETCH(QStringList, answered);
        const ScopedTimeZone scoped(zone);
        std::vector<CommitRecord> stored;
        for (const QString& time : commits)
            stored.push_back(
                commit(repoA, QStringLiteral("c%1").arg(stored.size()), *IsoDate::parse(time.toStdString())));
        m_store->upsertCommits(stored);
        // Each "day=count" text is split at '=' into the record's day key and its count.
        for (const QString& record : written)
            m_store->upsertDayActivity(dayActivity(repoA, record.section(QLatin1Char('='), 0, 0),
                                                   record.section(QLatin1Char('='), 1).toLongLong()));

        // Zero counts are left out and the rest sorted, so the comparison sees only days holding
        // commits, whatever order the store returns or whatever empty records it adds.
        const auto text = [](const std::vector<DayActivity>& days) {
            QStringList out;
            for (const DayActivity& day : days)
                if (day.commitCount != 0)
                    out << day.dateKey + QLatin1Char('=') + QString::number(day.commitCount);
            out.sort();
            return out;
        };
        // The range runs from the day before to the day after the kept record, so commits moved in
        // either direction are counted.
        QCOMPARE(text(m_store->dayActivities(QStringLiteral("2026-03-03"), QStringLiteral("2026-03-05"))), answered);
        // Each day asked for alone answers the same.
        std::vector<DayActivity> oneByOne;
        for (const char* day : {"2026-03-03", "2026-03-04", "2026-03-05"})
            for (DayActivity& record : m_store->dayActivities(QLatin1String(day)))
                oneByOne.push_back(std::move(record));
        QCOMPARE(text(oneByOne), answered);

        // On disk the records must stay as written, not as answered: in the New York rows the file
        // still holds 2026-03-04=3.
        m_store->flush();
        QFile file(m_tmp->filePath(QStringLiteral("day_activity.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const Result<std::vector<DayActivity>> onDisk =
            Json::decodeArray<DayActivity>(std::string_view(bytes.constData(), bytes.size()));
        QVERIFY(onDisk.ok());
        QStringList writtenSorted = written;
        writtenSorted.sort();
        QCOMPARE(text(onDisk.value()), writtenSorted);
    }

    void aJournalIsReplacedWhole()
    {
        m_store->upsertJournal(journal(QStringLiteral("2026-03-01"), QStringLiteral("first")));
        auto second = journal(QStringLiteral("2026-03-01"), QStringLiteral("second"));
        second.blockers = QStringLiteral("none");
        // The second journal replaces the first whole, keyed by its date key.
        m_store->upsertJournal(second);
        QCOMPARE(m_store->journal(QStringLiteral("2026-03-01"))->manualNotes, QStringLiteral("second"));
        QVERIFY(!m_store->journal(QStringLiteral("2026-03-02")));
    }

    void remindersComeNewestFirstAndCanBeLimitedToUnresolved()
    {
        const QDateTime t = at("2026-05-01T09:00:00Z");
        // Newest triggeredAt first. Reminders 2 and 3 share a time and keep their list order, 2
        // before 3. Only reminder 2 is resolved, so the unresolved list drops it.
        m_store->upsertReminders({reminder(1, t), reminder(2, t.addDays(1), t.addDays(2)), reminder(3, t.addDays(1)),
                                  reminder(4, t.addDays(-1))});
        auto numbers = [](const std::vector<ReminderEvent>& rs) {
            return project(rs, [](const ReminderEvent& r) { return r.id.toString(QUuid::WithoutBraces).right(1); });
        };
        QCOMPARE(numbers(m_store->reminders(false)), (QStringList{"2", "3", "1", "4"}));
        QCOMPARE(numbers(m_store->reminders(true)), (QStringList{"3", "1", "4"}));
    }

    void resolvingKeepsAnEarlierResolutionAndStampsTheRestAlike()
    {
        const QDateTime yesterday = m_now.addDays(-1);
        m_store->upsertReminders({reminder(1, yesterday, yesterday), reminder(2, yesterday), reminder(3, yesterday),
                                  reminder(4, yesterday)});
        // An empty list resolves nothing, so three reminders stay unresolved.
        m_store->resolveReminders({});
        QCOMPARE(m_store->reminders(true).size(), 3u);
        // Reminder 1 keeps its earlier resolution. Reminders 2 and 3 get the clock's moment. The
        // unknown id 99 is ignored, and reminder 4, not named, stays unresolved.
        m_store->resolveReminders({uuidNumber(1), uuidNumber(2), uuidNumber(3), uuidNumber(99)});
        for (const ReminderEvent& r : m_store->reminders(false)) {
            if (r.id == uuidNumber(1))
                QCOMPARE(*r.resolvedAt, yesterday);
            else if (r.id == uuidNumber(4))
                QVERIFY(!r.resolvedAt);
            else
                QCOMPARE(*r.resolvedAt, m_now);
        }
    }

    void pruningDropsOnlyRemindersResolvedBeforeTheCutOff()
    {
        // The cut-off counts back from the latest resolution, here one of this very moment.
        m_store->upsertReminders({reminder(1, m_now.addDays(-40), m_now.addDays(-31)),
                                  reminder(2, m_now.addDays(-40), m_now.addDays(-29)), reminder(3, m_now.addDays(-365)),
                                  reminder(4, m_now.addDays(-40), m_now.addDays(-30)), // exactly at the cut-off
                                  reminder(5, m_now.addDays(-1), m_now)});
        m_store->pruneResolvedReminders(30);
        QStringList left;
        for (const ReminderEvent& r : m_store->reminders(false))
            left.push_back(r.id.toString(QUuid::WithoutBraces).right(1));
        // The survivors keep newest-trigger-first order, and 2 stays before 4, since both were
        // triggered 40 days back.
        QCOMPARE(left, (QStringList{"5", "2", "4", "3"}));
    }

    // A clock that jumped ahead drops no resolution for the jump: the age counts back from the
    // latest resolution, and resolutions dated after the clock (one set back) are never old.
    void pruningCountsFromTheLatestResolutionNotTheClock_data()
    {
        QTest::addColumn<qint64>("clockDays"); // where the clock stands, from the latest resolution
        QTest::addColumn<QStringList>("left");
        QTest::newRow("clock at the latest resolution") << qint64(0) << QStringList{"2", "4", "3"};
        QTest::newRow("clock a year ahead") << qint64(365) << QStringList{"2", "4", "3"};
        QTest::newRow("clock ten years ahead") << qint64(3650) << QStringList{"2", "4", "3"};
        // With the clock a day behind, reminder 2's resolution lies after the clock, and reminder
        // 1 is kept as well.
        QTest::newRow("clock a day behind") << qint64(-1) << QStringList{"1", "2", "4", "3"};
        QTest::newRow("clock a year behind") << qint64(-365) << QStringList{"1", "2", "4", "3"};
    }

    void pruningCountsFromTheLatestResolutionNotTheClock()
    {
        QFETCH(qint64, clockDays);
        QFETCH(QStringList, left);
        const QDateTime latest = m_now;
        m_store->upsertReminders({reminder(1, latest.addDays(-40), latest.addDays(-31)),
                                  reminder(2, latest.addDays(-40), latest),
                                  reminder(4, latest.addDays(-40), latest.addDays(-30)),
                                  reminder(3, latest.addDays(-365))});
        // The clock moves only after the reminders are stored, so only the pruning sees the
        // shifted time.
        m_now = latest.addDays(clockDays);
        m_store->pruneResolvedReminders(30);
        QStringList kept;
        for (const ReminderEvent& r : m_store->reminders(false))
            kept.push_back(r.id.toString(QUuid::WithoutBraces).right(1));
        QCOMPARE(kept, left);
    }

    void changesStayInMemoryUntilFlush()
    {
        // Flushing the empty store first creates the files, so there is a before-state to compare
        // with.
        m_store->flush();
        const QByteArray before = contentOf(m_tmp->filePath(QStringLiteral("commits.json")));
        m_store->upsertCommits({commit(repoA, QStringLiteral("c1"), at("2026-03-01T09:00:00Z"))});
        m_store->upsertSessions({session(1, repoA, m_now, m_now)});
        m_store->resolveReminders({uuidNumber(1)});
        QCOMPARE(contentOf(m_tmp->filePath(QStringLiteral("commits.json"))), before);
        // The first flush wrote the empty session collection as an empty array, and the later
        // upsert has not reached the file.
        QCOMPARE(contentOf(m_tmp->filePath(QStringLiteral("sessions.json"))), QByteArray("[]"));
    }

    void returnedRecordsAreCopies()
    {
        m_store->upsertSnapshot(snapshot(repoA));
        // The returned snapshot is a copy. Changing its branch leaves the stored one as "main".
        auto copy = *m_store->latestSnapshot(repoA);
        copy.branch = QStringLiteral("changed");
        QCOMPARE(m_store->latestSnapshot(repoA)->branch, QStringLiteral("main"));
    }
};

TARNWICK_TEST(StoreHistoryTest)
#include "StoreHistoryTest.moc"
