#include "StoreFixtures.h"
#include "TestRegistry.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

using namespace StoreFixtures;

namespace {

const QString refusal =
    QStringLiteral("flush() before load() — refusing to overwrite existing data with empty collections");

// The records a store file holds; none when it is missing or does not read.
template <class R> std::vector<R> readArray(const QString& path)
{
    const QByteArray bytes = contentOf(path);
    Result<std::vector<R>> records = Json::decodeArray<R>(std::string_view(bytes.constData(), bytes.size()));
    return records.ok() ? std::move(records).value() : std::vector<R>{};
}

template <class R> QByteArray arrayOf(const std::vector<R>& records)
{
    JsonWriter w;
    w.recordArray(records);
    return QByteArray::fromStdString(w.take());
}

// A commit object in file form, with one key left out when `without` names it.
QByteArray commitObject(const char* sha, const char* without = "")
{
    const std::vector<std::pair<const char*, const char*>> fields{{"authorEmail", "\"dev@example.com\""},
                                                                  {"authorName", "\"Dev\""},
                                                                  {"branch", "\"main\""},
                                                                  {"committedAt", "\"2026-03-01T08:00:00Z\""},
                                                                  {"isLocalOnly", "false"},
                                                                  {"message", "\"Work\""},
                                                                  {"repoID", "\"/src/a\""},
                                                                  {"sha", nullptr},
                                                                  {"shortSha", "\"abc\""}};
    QByteArray out = "{";
    for (const auto& [key, value] : fields) {
        if (qstrcmp(key, without) == 0)
            continue;
        if (out.size() > 1)
            out += ',';
        out += '"' + QByteArray(key) + "\":" + (value ? QByteArray(value) : '"' + QByteArray(sha) + '"');
    }
    return out + '}';
}

// Enough commits that the file is read in several pieces.
// 9000 make a file of over 2 MB, one segment of the reading; 30000 one of several segments.
std::vector<CommitRecord> manyCommits(int count = 9000)
{
    std::vector<CommitRecord> out;
    const QDateTime t = at("2026-03-01T08:00:00Z");
    for (int i = 0; i < count; ++i)
        out.push_back(StoreFixtures::commit(QStringLiteral("/src/r%1").arg(i % 3),
                                            QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0')), t.addSecs(i),
                                            QStringLiteral("Change %1").arg(i)));
    return out;
}

struct StatInfo {
    bool exists = false;
    mode_t type = 0;
};

// A file's inode and modification time: a file replaced atomically has a new inode; one left
// alone keeps both.
struct Stamp {
    ino_t inode = 0;
    qint64 modifiedNs = -1;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

QHash<QString, Stamp> stampsIn(const QString& dir)
{
    QHash<QString, Stamp> out;
    for (const QString& name : Store::fileNames())
        out.insert(name, stampOf(dir + QLatin1Char('/') + name));
    return out;
}

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

StatInfo lstatOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_mode & S_IFMT};
}

} // namespace

// Loading and flushing the fifteen files: first start, quarantine, duplicates, audit pruning, and
// the cases where a file on disk must survive whatever the store holds.
class StorePersistenceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartCreatesEveryFileAsAnEmptyArray()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("data/Tarnwick"));
        Store store(dir);
        QVERIFY(QFileInfo(dir).isDir());
        QVERIFY(namesIn(dir).isEmpty());
        store.load();
        QVERIFY(store.allSnapshots().empty());
        QVERIFY(store.commits(QStringLiteral("/src/a")).empty());
        QVERIFY(store.auditEntries().empty());
        store.flush();
        QStringList expected;
        for (const QString& name : Store::fileNames())
            expected.push_back(name);
        expected.sort();
        QCOMPARE(namesIn(dir), expected);
        for (const QString& name : Store::fileNames())
            QCOMPARE(contentOf(dir + QLatin1Char('/') + name), QByteArray("[]"));
        // The folder holds tokens and private history.
        QCOMPARE(QFileInfo(dir).permissions() & 0x0077, QFileDevice::Permissions());
    }

    // A flush leaves every file as writing all fifteen would, but only writes those whose text
    // changes: a file left alone keeps its inode and time; one whose text changes, or that was
    // removed or edited behind the store's back, is replaced whole.
    void flushWritesOnlyTheFilesWhoseTextChanges()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("store"));
        const auto path = [&](const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); };
        const std::vector<CommitRecord> commits{
            commit(QStringLiteral("/src/a"), QStringLiteral("a1"), at("2026-03-01T08:00:00Z")),
            commit(QStringLiteral("/src/a"), QStringLiteral("a2"), at("2026-03-01T09:00:00Z"))};
        RepoSnapshot snap = snapshot(QStringLiteral("/src/a"));
        const DailyJournal notes = journal(QStringLiteral("2026-03-01"), QStringLiteral("notes"));
        const DayActivity activity = dayActivity(QStringLiteral("/src/a"), QStringLiteral("2026-03-01"));
        Store store(dir);
        store.load();
        store.upsertSnapshot(snap);
        store.upsertCommits(commits);
        store.upsertJournal(notes);
        store.upsertDayActivity(activity);
        store.flush();
        const QHash<QString, Stamp> before = stampsIn(dir);

        // Nothing changed: nothing is written.
        store.upsertCommits(commits);
        store.upsertJournal(notes);
        store.upsertDayActivity(activity);
        store.flush();
        QCOMPARE(stampsIn(dir), before);

        // One changed collection, and three files changed behind the store's back.
        snap.files.modified = 3;
        store.upsertSnapshot(snap);
        store.upsertCommits(commits);
        QVERIFY(QFile::remove(path("journals.json")));
        QVERIFY(putFile(path("reminders.json"), "[ ]\n"));
        const QHash<QString, Stamp> edited = stampsIn(dir);
        store.flush();
        const QHash<QString, Stamp> after = stampsIn(dir);

        const QStringList replaced{"repos.json", "journals.json", "reminders.json"};
        for (const QString& name : Store::fileNames()) {
            if (replaced.contains(name))
                QVERIFY2(after[name].inode != edited[name].inode, qPrintable(name));
            else
                QVERIFY2(after[name] == before[name], qPrintable(name));
        }
        QCOMPARE(contentOf(path("repos.json")), arrayOf(std::vector<RepoSnapshot>{snap}));
        QCOMPARE(contentOf(path("commits.json")), arrayOf(commits));
        QCOMPARE(contentOf(path("journals.json")), arrayOf(std::vector<DailyJournal>{notes}));
        QCOMPARE(contentOf(path("reminders.json")), QByteArray("[]"));
        QCOMPARE(contentOf(path("day_activity.json")), arrayOf(std::vector<DayActivity>{activity}));
        QCOMPARE(namesIn(dir).size(), qsizetype(Store::fileNames().size()));
    }

    // The first flush after a load compares before it writes: files that already hold the store's
    // text stay untouched, one written another way (by hand, with keys this version drops) is
    // rewritten in the store's form.
    void firstFlushAfterLoadRewritesOnlyFilesInAnotherForm()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("store"));
        {
            Store store(dir);
            store.load();
            store.upsertSnapshot(snapshot(QStringLiteral("/src/a")));
            store.flush();
        }
        const QString commitsPath = dir + QStringLiteral("/commits.json");
        QVERIFY(putFile(commitsPath, "[" + commitObject("abc").replace("{", "{\"legacy\":1,") + "]"));
        const QHash<QString, Stamp> before = stampsIn(dir);

        Store store(dir);
        store.load();
        store.flush();
        const QHash<QString, Stamp> after = stampsIn(dir);
        for (const QString& name : Store::fileNames())
            QVERIFY2((after[name] == before[name]) == (name != QStringLiteral("commits.json")), qPrintable(name));
        QVERIFY(!contentOf(commitsPath).contains("legacy"));
        QCOMPARE(contentOf(commitsPath), arrayOf(store.commits(QStringLiteral("/src/a"))));
    }

    void flushBeforeLoadWritesNothingAndSaysSoEachTime()
    {
        QTemporaryDir tmp;
        const QByteArray existing = "[" + commitObject("old") + "]";
        QVERIFY(putFile(tmp.filePath(QStringLiteral("commits.json")), existing));
        LogCapture log;
        Store store(tmp.path());
        store.upsertCommits({commit(QStringLiteral("/src/a"), QStringLiteral("new"), at("2026-03-01T09:00:00Z"))});
        store.flush();
        store.flush();
        QCOMPARE(log.count(refusal), 2);
        QCOMPARE(namesIn(tmp.path()), QStringList{QStringLiteral("commits.json")});
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("commits.json"))), existing);
    }

    void writeThroughBeforeLoadLeavesTheFilesAlone()
    {
        QTemporaryDir tmp;
        const QByteArray proposals = arrayOf(std::vector{proposal(QStringLiteral("p1"), at("2026-03-01T08:00:00Z"))});
        const QByteArray audit = arrayOf(std::vector{auditEntry(at("2026-03-01T08:00:00Z"), QStringLiteral("a1"))});
        QVERIFY(putFile(tmp.filePath(QStringLiteral("proposals.json")), proposals));
        QVERIFY(putFile(tmp.filePath(QStringLiteral("agent_audit.json")), audit));
        LogCapture log;
        Store store(tmp.path());
        store.upsertProposal(proposal(QStringLiteral("p2"), at("2026-03-02T08:00:00Z")));
        store.approveProposal(QStringLiteral("p2"), QStringLiteral("t"), at("2026-03-02T08:15:00Z"));
        store.rejectProposal(QStringLiteral("p2"));
        store.appendAudit(auditEntry(at("2026-03-02T08:00:00Z"), QStringLiteral("a2")));
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("proposals.json"))), proposals);
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("agent_audit.json"))), audit);
        QCOMPARE(log.count(QRegularExpression(QStringLiteral("^write proposals\\.json failed: .+"))), 3);
        QCOMPARE(log.count(QRegularExpression(QStringLiteral("^write agent_audit\\.json failed: .+"))), 1);
        // In memory the change stands, as for any failed write, but for a rejection: that is
        // answered as done only once it is on disk, and is undone otherwise.
        QCOMPARE(store.proposal(QStringLiteral("p2"))->status, PendingProposal::Status::approved);
    }

    void everyCollectionSurvivesAFlushAndALoad()
    {
        QTemporaryDir tmp;
        {
            Store store(tmp.path());
            store.load();
            store.upsertSnapshot(snapshot(QStringLiteral("/src/a")));
            store.upsertCommits({commit(QStringLiteral("/src/a"), QStringLiteral("c1"), at("2026-03-01T09:00:00Z"))});
            store.upsertSessions(
                {session(1, QStringLiteral("/src/a"), at("2026-03-01T09:00:00Z"), at("2026-03-01T10:00:00Z"))});
            store.upsertDayActivity(dayActivity(QStringLiteral("/src/a"), QStringLiteral("2026-03-01")));
            store.upsertJournal(journal(QStringLiteral("2026-03-01"), QStringLiteral("Notes")));
            store.upsertReminders({reminder(1, at("2026-03-01T09:00:00Z"))});
            store.upsertAccount(account(QStringLiteral("A1"), QStringLiteral("Work")));
            store.replaceRemoteRepos(QStringLiteral("A1"), {remoteRepo(QStringLiteral("A1"), QStringLiteral("tarn"))});
            store.upsertMappings({mapping(QStringLiteral("/src/a"), QStringLiteral("/src/a"), 0.42)});
            store.replaceBranches(QStringLiteral("/src/a"), {branch(QStringLiteral("/src/a"), QStringLiteral("main"))});
            store.replaceSyncStates({syncState(QStringLiteral("/src/a"), QStringLiteral("/src/a"))});
            store.upsertHealth({health(QStringLiteral("/src/a"))});
            store.upsertProposal(proposal(QStringLiteral("p1"), at("2026-03-01T09:00:00Z")));
            store.appendAudit(auditEntry(QDateTime::currentDateTimeUtc().addSecs(-60), QStringLiteral("a1")));
            store.flush();
        }
        Store store(tmp.path());
        store.load();
        QCOMPARE(store.allSnapshots().size(), 1u);
        QCOMPARE(store.commits(QStringLiteral("/src/a")).size(), 1u);
        QCOMPARE(store.sessions().size(), 1u);
        QCOMPARE(store.dayActivities(QStringLiteral("2026-03-01")).size(), 1u);
        QCOMPARE(store.journal(QStringLiteral("2026-03-01"))->manualNotes, QStringLiteral("Notes"));
        QCOMPARE(store.reminders(false).size(), 1u);
        QCOMPARE(store.accounts().size(), 1u);
        QCOMPARE(store.remoteRepos().size(), 1u);
        QCOMPARE(store.mappings().at(0).confidence, 0.42);
        QCOMPARE(store.branches().size(), 1u);
        QCOMPARE(store.syncStates().size(), 1u);
        QCOMPARE(store.health().size(), 1u);
        QCOMPARE(store.proposals().size(), 1u);
        QCOMPARE(store.auditEntries().size(), 1u);
        // Metadata has no query: its file must come back as it went.
        QVERIFY(putFile(tmp.filePath(QStringLiteral("project_metadata.json")),
                        arrayOf(std::vector{metadata(QStringLiteral("/src/a"))})));
        Store third(tmp.path());
        third.load();
        third.flush();
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("project_metadata.json"))),
                 arrayOf(std::vector{metadata(QStringLiteral("/src/a"))}));
    }

    void aSecondLoadIgnoresChangedFiles()
    {
        QTemporaryDir tmp;
        QVERIFY(putFile(tmp.filePath(QStringLiteral("repos.json")),
                        arrayOf(std::vector{snapshot(QStringLiteral("/src/a"))})));
        Store store(tmp.path());
        store.load();
        QVERIFY(putFile(tmp.filePath(QStringLiteral("repos.json")),
                        arrayOf(std::vector{snapshot(QStringLiteral("/src/b"))})));
        store.load();
        const auto all = store.allSnapshots();
        QCOMPARE(all.size(), 1u);
        QCOMPARE(all[0].repoID, QStringLiteral("/src/a"));
    }

    void keyedFilesKeepTheLastDuplicate()
    {
        QTemporaryDir tmp;
        auto put = [&](const char* name, const QByteArray& bytes) {
            QVERIFY(putFile(tmp.filePath(QLatin1String(name)), bytes));
        };
        const QString r = QStringLiteral("/src/a");
        const QDateTime t = at("2026-03-01T09:00:00Z");
        put("repos.json",
            arrayOf(std::vector{snapshot(r, QStringLiteral("first")), snapshot(r, QStringLiteral("last"))}));
        put("commits.json", arrayOf(std::vector{commit(r, QStringLiteral("c"), t, QStringLiteral("first")),
                                                commit(r, QStringLiteral("c"), t, QStringLiteral("last"))}));
        put("day_activity.json", arrayOf(std::vector{dayActivity(r, QStringLiteral("2026-03-01"), 1),
                                                     dayActivity(r, QStringLiteral("2026-03-01"), 2)}));
        put("journals.json", arrayOf(std::vector{journal(QStringLiteral("2026-03-01"), QStringLiteral("first")),
                                                 journal(QStringLiteral("2026-03-01"), QStringLiteral("last"))}));
        put("accounts.json", arrayOf(std::vector{account(QStringLiteral("A"), QStringLiteral("first")),
                                                 account(QStringLiteral("A"), QStringLiteral("last"))}));
        auto repoFirst = remoteRepo(QStringLiteral("A"), QStringLiteral("tarn"));
        auto repoLast = repoFirst;
        repoLast.description = QStringLiteral("last");
        put("remote_repos.json", arrayOf(std::vector{repoFirst, repoLast}));
        put("mappings.json", arrayOf(std::vector{mapping(r, r, 0.25), mapping(r, r, 0.75)}));
        auto branchLast = branch(r, QStringLiteral("main"));
        branchLast.aheadCount = 2;
        put("branches.json", arrayOf(std::vector{branch(r, QStringLiteral("main")), branchLast}));
        auto stateLast = syncState(r, r);
        stateLast.localAhead = 2;
        put("sync_states.json", arrayOf(std::vector{syncState(r, r), stateLast}));
        put("health.json", arrayOf(std::vector{health(r, 10), health(r, 20)}));
        auto proposalLast = proposal(QStringLiteral("p"), t);
        proposalLast.title = QStringLiteral("last");
        put("proposals.json", arrayOf(std::vector{proposal(QStringLiteral("p"), t), proposalLast}));

        Store store(tmp.path());
        store.load();
        QCOMPARE(store.allSnapshots().size(), 1u);
        QCOMPARE(store.latestSnapshot(r)->branch, QStringLiteral("last"));
        QCOMPARE(store.commits(r).size(), 1u);
        QCOMPARE(store.commits(r)[0].message, QStringLiteral("last"));
        QCOMPARE(store.dayActivities(QStringLiteral("2026-03-01")).size(), 1u);
        QCOMPARE(store.dayActivities(QStringLiteral("2026-03-01"))[0].commitCount, 2);
        QCOMPARE(store.journal(QStringLiteral("2026-03-01"))->manualNotes, QStringLiteral("last"));
        QCOMPARE(store.accounts().size(), 1u);
        QCOMPARE(store.accounts()[0].displayName, QStringLiteral("last"));
        QCOMPARE(store.remoteRepos().size(), 1u);
        QCOMPARE(store.remoteRepos()[0].description, std::optional<QString>(QStringLiteral("last")));
        QCOMPARE(store.mappings().size(), 1u);
        QCOMPARE(store.mappings()[0].confidence, 0.75);
        QCOMPARE(store.branches().size(), 1u);
        QCOMPARE(store.branches()[0].aheadCount, 2);
        QCOMPARE(store.syncStates().size(), 1u);
        QCOMPARE(store.syncStates()[0].localAhead, 2);
        QCOMPARE(store.health().size(), 1u);
        QCOMPARE(store.health()[0].score, 20);
        QCOMPARE(store.proposals().size(), 1u);
        QCOMPARE(store.proposals()[0].title, QStringLiteral("last"));
    }

    // A file of megabytes is read in pieces on several threads: the records, their order and the
    // duplicate rule must be those of a small file.
    void aLargeFileReadsLikeASmallOne_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one segment") << 9000;
        QTest::newRow("several segments") << 30000;
    }

    void aLargeFileReadsLikeASmallOne()
    {
        QFETCH(int, count);
        QTemporaryDir tmp;
        std::vector<CommitRecord> commits = manyCommits(count);
        CommitRecord again = commits[1];
        again.message = QStringLiteral("last");
        commits.push_back(again);
        const QByteArray bytes = arrayOf(commits);
        QVERIFY(bytes.size() > 2 * (1 << 20));
        QVERIFY(putFile(tmp.filePath(QStringLiteral("commits.json")), bytes));
        Store store(tmp.path());
        store.load();
        QCOMPARE(store.commits(QStringLiteral("/src/r0")).size(), std::size_t(count / 3));
        QCOMPARE(store.commits(QStringLiteral("/src/r1")).size(), std::size_t(count / 3));
        const auto r1 = store.commits(QStringLiteral("/src/r1"));
        QCOMPARE(r1.back().sha, commits[1].sha);
        QCOMPARE(r1.back().message, QStringLiteral("last"));

        store.flush();
        commits.pop_back();
        commits[1] = again;
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("commits.json"))), arrayOf(commits));
    }

    // An editor that saves with a UTF-8 byte-order mark leaves a file read as it was before:
    // small ones read whole, large ones in pieces. The next flush writes it without the mark.
    void aByteOrderMarkInFrontIsPassedOver_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("count");
        QTest::newRow("commits, one record") << QStringLiteral("commits.json") << 1;
        QTest::newRow("commits, one segment") << QStringLiteral("commits.json") << 9000;
        QTest::newRow("commits, several segments") << QStringLiteral("commits.json") << 30000;
        QTest::newRow("day activity") << QStringLiteral("day_activity.json") << 5;
    }

    void aByteOrderMarkInFrontIsPassedOver()
    {
        QFETCH(QString, file);
        QFETCH(int, count);
        QTemporaryDir tmp;
        QByteArray bytes;
        if (file == QStringLiteral("commits.json")) {
            bytes = arrayOf(manyCommits(count));
        } else {
            std::vector<DayActivity> days;
            for (int i = 0; i < count; ++i) {
                DayActivity day;
                day.repoID = QStringLiteral("/src/a");
                day.dateKey = QStringLiteral("2026-03-0%1").arg(i + 1);
                day.commitCount = i + 1;
                days.push_back(day);
            }
            bytes = arrayOf(days);
        }
        QVERIFY(putFile(tmp.filePath(file), "\xEF\xBB\xBF" + bytes));
        LogCapture log;
        Store store(tmp.path());
        store.load();
        QCOMPARE(log.count(QRegularExpression(QStringLiteral("quarantined"))), 0);
        QVERIFY(store.setAsideFiles().empty());
        QCOMPARE(namesIn(tmp.path()), QStringList{file});
        if (file == QStringLiteral("commits.json")) {
            std::size_t held = 0;
            for (const QString& repo :
                 {QStringLiteral("/src/r0"), QStringLiteral("/src/r1"), QStringLiteral("/src/r2")})
                held += store.commits(repo).size();
            QCOMPARE(held, std::size_t(count));
        } else {
            QCOMPARE(store.dayActivities(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-09")).size(),
                     std::size_t(count));
        }

        store.flush();
        QCOMPARE(contentOf(tmp.filePath(file)), bytes);
    }

    // Our element boundary inside a nested value near the end of a hand-written file: the pieces
    // of the last segment fail after the first segments' records were taken, and the file, valid
    // as it is, is read whole. Each record once.
    // Our element boundary inside nested values near the end of a hand-written file: pieces of the
    // last segment fail after the first segments' records were taken, and the file, valid as it
    // is, is read whole. Each record once.
    void aLargeFileTheSplitMisreadsIsReadWhole()
    {
        QTemporaryDir tmp;
        std::vector<WorkSession> sessions;
        const QDateTime t = at("2026-03-01T09:00:00Z");
        for (int i = 0; i < 30000; ++i)
            sessions.push_back(session(i, QStringLiteral("/src/r%1").arg(i % 3), t.addSecs(i), t.addSecs(i + 60)));
        std::string text = arrayOf(sessions).toStdString();
        QVERIFY(text.size() > 5 * (1 << 20)); // more than one segment
        const std::string boundary = "\n  },\n  {";
        const std::string nested = ",\n    \"zz\": [\n  {\"a\": 1\n  },\n  {\"b\": 2}\n    ]";
        for (std::size_t at = text.find(boundary, text.size() - (1 << 20)); at != std::string::npos;
             at = text.find(boundary, at + nested.size() + boundary.size())) {
            text.insert(at, nested);
        }
        QVERIFY(putFile(tmp.filePath(QStringLiteral("sessions.json")), QByteArray::fromStdString(text)));
        LogCapture log;
        Store store(tmp.path());
        store.load();
        QCOMPARE(log.count(QRegularExpression(QStringLiteral("quarantined"))), 0);
        QSet<QUuid> ids;
        for (const WorkSession& s : store.sessions())
            ids.insert(s.id);
        QCOMPARE(store.sessions().size(), sessions.size());
        QCOMPARE(std::size_t(ids.size()), sessions.size());
    }

    void listFilesKeepDuplicatesInFileOrder()
    {
        QTemporaryDir tmp;
        const QDateTime t = at("2026-03-01T09:00:00Z");
        auto twin = session(1, QStringLiteral("/src/a"), t, t.addSecs(60));
        twin.estimatedSeconds = 7;
        QVERIFY(putFile(tmp.filePath(QStringLiteral("sessions.json")),
                        arrayOf(std::vector{session(1, QStringLiteral("/src/a"), t, t.addSecs(60)),
                                            session(2, QStringLiteral("/src/b"), t, t.addSecs(60)), twin})));
        auto resolved = reminder(1, t, t.addSecs(5));
        QVERIFY(
            putFile(tmp.filePath(QStringLiteral("reminders.json")), arrayOf(std::vector{reminder(1, t), resolved})));
        Store store(tmp.path());
        store.load();
        const auto sessions = store.sessions();
        QCOMPARE(sessions.size(), 3u);
        QCOMPARE(sessions[0].id, uuidNumber(1));
        QCOMPARE(sessions[1].id, uuidNumber(2));
        QCOMPARE(sessions[2].estimatedSeconds, 7);
        const auto reminders = store.reminders(false);
        QCOMPARE(reminders.size(), 2u);
        QVERIFY(!reminders[0].resolvedAt && reminders[1].resolvedAt);
    }

    // Keys and texts are read in place when they hold no escape; escaped ones must read the same.
    void escapedKeysAndTextsReadLikePlainOnes()
    {
        QTemporaryDir tmp;
        // Plain literals: moc misreads raw strings that end in a backslash sequence.
        const QByteArray commits =
            "[{\"shortSha\":\"abc\",\"s\\u0068a\":\"c1\",\"repoID\":\"/src/\\u00e9t\\u00e9\","
            "\"message\":\"Fix \\\"quotes\\\" in C:\\\\path\\n\",\"isLocalOnly\":false,"
            "\"\\u0078tra\":\"ignored\",\"committedAt\":\"2026-03-01T08:00:00Z\",\"branch\":\"main\","
            "\"authorName\":\"D\\u00e9v\",\"authorEmail\":\"dev@example.com\"},"
            "{\"authorEmail\":\"\",\"authorName\":\"\",\"branch\":\"\",\"committedAt\":\"2026-03-01T09:00:00Z\","
            "\"isLocalOnly\":true,\"message\":\"\",\"repoID\":\"/src/"
            "\\u00e9t\\u00e9\",\"sha\":\"c2\",\"shortSha\":\"\"}]";
        QVERIFY(putFile(tmp.filePath(QStringLiteral("commits.json")), commits));
        Store store(tmp.path());
        store.load();
        const auto all = store.commits(QString::fromUtf8("/src/\u00e9t\u00e9"));
        QCOMPARE(all.size(), 2u);
        QCOMPARE(all[1].sha, QStringLiteral("c1"));
        QCOMPARE(all[1].message, QStringLiteral("Fix \"quotes\" in C:\\path\n"));
        QCOMPARE(all[1].authorName, QString::fromUtf8("D\u00e9v"));
        QCOMPARE(all[0].sha, QStringLiteral("c2"));
        QCOMPARE(all[0].message, QString());
    }

    void undecodableFileIsQuarantined_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("missing required field") << "[" + commitObject("a") + "," + commitObject("b", "sha") + "]";
        QTest::newRow("zero bytes") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("[{\"sha\":");
        QTest::newRow("not an array") << commitObject("a");
        QTest::newRow("trailing content") << "[" + commitObject("a") + "] []";
        QTest::newRow("fractional seconds") << "[" + commitObject("a").replace("08:00:00Z", "08:00:00.250Z") + "]";
        QTest::newRow("wrong type") << "[" + commitObject("a").replace("\"isLocalOnly\":false", "\"isLocalOnly\":0") +
                                           "]";
        QByteArray large = arrayOf(manyCommits());
        large.replace(large.lastIndexOf("\"isLocalOnly\": false"), 20, "\"isLocalOnly\": 0    ");
        QTest::newRow("large file, bad record near the end") << large;
        // The first segments' records are taken before the bad one is met: none may stay.
        QByteArray segments = arrayOf(manyCommits(30000));
        segments.replace(segments.lastIndexOf("\"isLocalOnly\": false"), 20, "\"isLocalOnly\": 0    ");
        QTest::newRow("file of several segments, bad record near the end") << segments;
    }

    void undecodableFileIsQuarantined()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir tmp;
        QVERIFY(putFile(tmp.filePath(QStringLiteral("commits.json")), bytes));
        QVERIFY(putFile(tmp.filePath(QStringLiteral("repos.json")),
                        arrayOf(std::vector{snapshot(QStringLiteral("/src/a"))})));
        LogCapture log;
        Store store(tmp.path());
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        store.load();
        const qint64 after = QDateTime::currentSecsSinceEpoch();

        QCOMPARE(log.count(QRegularExpression(QStringLiteral("^commits\\.json unreadable — quarantined: .+$"))), 1);
        QVERIFY(store.commits(QStringLiteral("/src/a")).empty());
        QVERIFY(store.commits(QStringLiteral("/src/r0")).empty());
        QCOMPARE(store.allSnapshots().size(), 1u);
        const QStringList names = namesIn(tmp.path());
        QCOMPARE(names.size(), 2);
        const QString prefix = QStringLiteral("commits.json.corrupt-");
        QVERIFY2(names[0].startsWith(prefix), qPrintable(names[0]));
        const qint64 seconds = names[0].mid(prefix.size()).toLongLong();
        QVERIFY(seconds >= before && seconds <= after);
        QCOMPARE(contentOf(tmp.filePath(names[0])), bytes);
        // Which file went aside, and where its copy is: what the user is told.
        QCOMPARE(store.setAsideFiles(), (std::vector<Store::SetAside>{
                                            {tmp.filePath(QStringLiteral("commits.json")), tmp.filePath(names[0])}}));

        // The next flush writes the collection as it stands; the quarantined bytes stay.
        store.flush();
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("commits.json"))), QByteArray("[]"));
        QCOMPARE(contentOf(tmp.filePath(names[0])), bytes);
    }

    void aFileThatCouldNotBeMovedAsideIsNeverWritten()
    {
        QTemporaryDir tmp;
        const QByteArray bad = "[{\"sha\":";
        QVERIFY(putFile(tmp.filePath(QStringLiteral("commits.json")), bad));
        // The quarantine never replaces an existing name: occupy every name it could pick.
        const qint64 nowSeconds = QDateTime::currentSecsSinceEpoch();
        for (qint64 s = nowSeconds - 2; s <= nowSeconds + 120; ++s)
            QVERIFY(putFile(tmp.filePath(QStringLiteral("commits.json.corrupt-%1").arg(s)), "older"));
        LogCapture log;
        Store store(tmp.path());
        store.load();
        QCOMPARE(log.count(QRegularExpression(QStringLiteral("^commits\\.json unreadable — quarantined: "))), 1);
        store.upsertCommits({commit(QStringLiteral("/src/a"), QStringLiteral("c"), at("2026-03-01T09:00:00Z"))});
        store.flush();
        store.flush();
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("commits.json"))), bad);
        QCOMPARE(log.count(QRegularExpression(QStringLiteral("^write commits\\.json failed: .+"))), 2);
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("sessions.json"))), QByteArray("[]"));
    }

    // Tests run as root, for whom permissions do not stop a read, so the unreadable file is a
    // directory or a symbolic link that points at itself (open() fails with ELOOP). The link is the
    // sharper case: an atomic rename would replace it without complaint.
    void aFileThatCannotBeReadIsNeverOverwritten_data()
    {
        QTest::addColumn<bool>("symlinkLoop");
        QTest::newRow("directory in its place") << false;
        QTest::newRow("symbolic link loop") << true;
    }

    void aFileThatCannotBeReadIsNeverOverwritten()
    {
        QFETCH(bool, symlinkLoop);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("commits.json"));
        if (symlinkLoop) {
            QVERIFY(::symlink("commits.json", QFile::encodeName(path).constData()) == 0);
        } else {
            QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("commits.json")));
            QVERIFY(putFile(path + QStringLiteral("/inside"), "x"));
        }
        LogCapture log;
        Store store(tmp.path());
        store.load();
        QCOMPARE(log.count(QRegularExpression(QStringLiteral("^commits\\.json could not be read, kept as it is: "))),
                 1);
        store.upsertCommits({commit(QStringLiteral("/src/a"), QStringLiteral("c"), at("2026-03-01T09:00:00Z"))});
        store.flush();
        QCOMPARE(log.count(QRegularExpression(QStringLiteral("^write commits\\.json failed: "))), 1);
        const StatInfo info = lstatOf(path);
        QVERIFY(info.exists);
        QCOMPARE(info.type, symlinkLoop ? mode_t(S_IFLNK) : mode_t(S_IFDIR));
        QVERIFY(!namesIn(tmp.path()).join(QLatin1Char(' ')).contains(QStringLiteral(".corrupt-")));
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("repos.json"))), QByteArray("[]"));
    }

    // Store files a dotfiles manager keeps elsewhere are links: they are read through the link and
    // written through it, atomically in the target's folder, the link staying a link. A later flush
    // with nothing changed leaves the target alone.
    void linkedFilesAreWrittenThroughTheLink()
    {
        QTemporaryDir tmp;
        QTemporaryDir elsewhere;
        const QString dir = tmp.filePath(QStringLiteral("store"));
        QVERIFY(QDir().mkpath(dir));
        const QString target = elsewhere.filePath(QStringLiteral("sessions.json"));
        const WorkSession first =
            session(1, QStringLiteral("/src/a"), at("2026-03-01T08:00:00Z"), at("2026-03-01T08:10:00Z"));
        QVERIFY(putFile(target, arrayOf(std::vector<WorkSession>{first})));
        const QString link = dir + QStringLiteral("/sessions.json");
        QVERIFY(QFile::link(target, link));

        Store store(dir);
        store.load();
        QCOMPARE(store.sessions().size(), std::size_t(1));
        const WorkSession second =
            session(2, QStringLiteral("/src/a"), at("2026-03-01T10:00:00Z"), at("2026-03-01T10:05:00Z"));
        store.upsertSessions({second});
        store.flush();

        QCOMPARE(lstatOf(link).type, mode_t(S_IFLNK));
        Store reread(dir);
        reread.load();
        QCOMPARE(reread.sessions().size(), std::size_t(2));
        QCOMPARE(namesIn(elsewhere.path()), QStringList{QStringLiteral("sessions.json")});
        const Stamp written = stampOf(target);
        store.flush();
        QCOMPARE(stampOf(target), written);
    }

    // History and confirmation tokens are the owner's alone: every file is 0600, one an older
    // version left readable by all is narrowed when it is read, and a file the user made read-only
    // stays so.
    void filesAreKeptToTheirOwner()
    {
        QTemporaryDir tmp;
        {
            Store store(tmp.path());
            store.load();
            store.flush();
        }
        for (const QString& name : Store::fileNames())
            QCOMPARE(modeOf(tmp.filePath(name)), 0600);
        QCOMPARE(::chmod(QFile::encodeName(tmp.filePath(QStringLiteral("proposals.json"))).constData(), 0644), 0);
        QCOMPARE(::chmod(QFile::encodeName(tmp.filePath(QStringLiteral("journals.json"))).constData(), 0400), 0);
        Store store(tmp.path());
        store.load();
        QCOMPARE(modeOf(tmp.filePath(QStringLiteral("proposals.json"))), 0600);
        QCOMPARE(modeOf(tmp.filePath(QStringLiteral("journals.json"))), 0400);
        store.upsertJournal(journal(QStringLiteral("2026-03-01"), QStringLiteral("notes")));
        store.flush();
        QCOMPARE(modeOf(tmp.filePath(QStringLiteral("journals.json"))), 0400);
    }

    // A size far beyond any history is refused before it is read (a sparse file costs nothing
    // here): the file is set aside, the others load.
    void oversizedFileIsSetAsideUnread()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("commits.json"));
        QVERIFY(putFile(path, "["));
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), qint64(3) << 30), 0);
        QVERIFY(putFile(tmp.filePath(QStringLiteral("repos.json")),
                        arrayOf(std::vector{snapshot(QStringLiteral("/src/a"))})));
        LogCapture log;
        Store store(tmp.path());
        QElapsedTimer timer;
        timer.start();
        store.load();
        QVERIFY2(timer.elapsed() < 5000, "the file was read");
        QCOMPARE(
            log.count(QRegularExpression(QStringLiteral("^commits\\.json unreadable — quarantined: 3221225472 bytes"))),
            1);
        QCOMPARE(store.allSnapshots().size(), 1u);
        const QStringList names = namesIn(tmp.path());
        QCOMPARE(names.size(), 2);
        QVERIFY(names[0].startsWith(QStringLiteral("commits.json.corrupt-")));
    }

    void aFileThatCannotBeWrittenDoesNotStopTheOthers()
    {
        QTemporaryDir tmp;
        Store store(tmp.path());
        std::atomic<int> told = 0;
        store.setWriteStateListener([&told] { ++told; });
        store.load();
        QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("branches.json")));
        LogCapture log;
        store.flush();
        QCOMPARE(log.count(QRegularExpression(QStringLiteral("^write branches\\.json failed: .+"))), 1);
        QCOMPARE(log.messages().size(), 1);
        for (const QString& name : Store::fileNames())
            if (name != QStringLiteral("branches.json"))
                QCOMPARE(contentOf(tmp.filePath(name)), QByteArray("[]"));

        // The failure stands, with the file and the reason, until that file is written again.
        const std::optional<Store::WriteFailure> failure = store.writeFailure();
        QVERIFY(failure);
        QCOMPARE(failure->path, tmp.filePath(QStringLiteral("branches.json")));
        QVERIFY(!failure->reason.isEmpty());
        QVERIFY(told > 0);
        store.flush();
        QCOMPARE(store.writeFailure(), failure);
        const int toldBefore = told;
        QVERIFY(QDir(tmp.path()).rmdir(QStringLiteral("branches.json")));
        store.flush();
        QCOMPARE(store.writeFailure(), std::nullopt);
        QVERIFY(told > toldBefore);
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("branches.json"))), QByteArray("[]"));
    }

    void aNumberThatIsNotFiniteFailsOnlyItsFile_data()
    {
        QTest::addColumn<double>("confidence");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
    }

    void aNumberThatIsNotFiniteFailsOnlyItsFile()
    {
        QFETCH(double, confidence);
        QTemporaryDir tmp;
        const QByteArray before = arrayOf(std::vector{mapping(QStringLiteral("/src/a"), QStringLiteral("/src/a"))});
        QVERIFY(putFile(tmp.filePath(QStringLiteral("mappings.json")), before));
        Store store(tmp.path());
        store.load();
        store.upsertMappings({mapping(QStringLiteral("/src/b"), QStringLiteral("/src/b"), confidence)});
        store.upsertCommits({commit(QStringLiteral("/src/a"), QStringLiteral("c"), at("2026-03-01T09:00:00Z"))});
        LogCapture log;
        store.flush();
        QCOMPARE(log.count(QStringLiteral(
                     "write mappings.json failed: a number that is not finite cannot be written as JSON")),
                 1);
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("mappings.json"))), before);
        QVERIFY(contentOf(tmp.filePath(QStringLiteral("commits.json"))).contains("\"sha\": \"c\""));
        // Once the value is repaired the file is written again.
        store.upsertMappings({mapping(QStringLiteral("/src/b"), QStringLiteral("/src/b"), 0.5)});
        store.flush();
        Store reread(tmp.path());
        reread.load();
        QCOMPARE(reread.mappings().size(), 2u);
    }

    // Our date form holds the years 0000 to 9999: a date outside them fails its file, which keeps
    // its old content, rather than being written as text the next load would refuse.
    void aDateOurFilesCannotHoldFailsOnlyItsFile_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("first second of year 10000") << qint64(253402300800);
        QTest::newRow("last second before year 0") << qint64(-62167219201);
    }

    void aDateOurFilesCannotHoldFailsOnlyItsFile()
    {
        QFETCH(qint64, seconds);
        QTemporaryDir tmp;
        const QByteArray before = arrayOf(std::vector{snapshot(QStringLiteral("/src/a"))});
        QVERIFY(putFile(tmp.filePath(QStringLiteral("repos.json")), before));
        Store store(tmp.path());
        store.load();
        RepoSnapshot odd = snapshot(QStringLiteral("/src/b"));
        odd.lastCommitAt = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        store.upsertSnapshot(odd);
        store.upsertCommits({commit(QStringLiteral("/src/a"), QStringLiteral("c"), at("2026-03-01T09:00:00Z"))});
        LogCapture log;
        store.flush();
        QCOMPARE(log.count(QStringLiteral("write repos.json failed: a date outside the years 0000 to 9999 cannot be "
                                          "written in our date form")),
                 1);
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("repos.json"))), before);
        QVERIFY(contentOf(tmp.filePath(QStringLiteral("commits.json"))).contains("\"sha\": \"c\""));
        Store reread(tmp.path());
        reread.load();
        QCOMPARE(reread.allSnapshots().size(), 1u);
    }

    void datesLoseTheirFractionOnTheWayThroughAFile()
    {
        QTemporaryDir tmp;
        const QDateTime precise = at("2026-03-01T09:00:00Z").addMSecs(750);
        {
            Store store(tmp.path());
            store.load();
            store.upsertCommits({commit(QStringLiteral("/src/a"), QStringLiteral("c"), precise)});
            store.flush();
        }
        Store store(tmp.path());
        store.load();
        QCOMPARE(store.commits(QStringLiteral("/src/a")).at(0).committedAt, at("2026-03-01T09:00:00Z"));
    }

    void auditLogIsPrunedByAgeThenByCount_data()
    {
        QTest::addColumn<int>("old");
        QTest::addColumn<int>("recent");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("firstKept");
        QTest::newRow("only old entries go") << 3 << 10 << 10 << QStringLiteral("r0");
        QTest::newRow("5000 recent all stay") << 0 << 5000 << 5000 << QStringLiteral("r0");
        QTest::newRow("5001 recent lose the first") << 0 << 5001 << 5000 << QStringLiteral("r1");
        QTest::newRow("age before count") << 20 << 5000 << 5000 << QStringLiteral("r0");
    }

    void auditLogIsPrunedByAgeThenByCount()
    {
        QFETCH(int, old);
        QFETCH(int, recent);
        QFETCH(int, kept);
        QFETCH(QString, firstKept);
        const QDateTime now = at("2026-06-01T12:00:00Z");
        // Old entries last in the file: cutting by count first would then drop recent ones.
        std::vector<AuditLogEntry> entries;
        for (int i = 0; i < recent; ++i)
            entries.push_back(auditEntry(now.addSecs(-3600 + i), QStringLiteral("r%1").arg(i)));
        // Old by the records, not only by the clock: just past the limit before the newest recent
        // entry (or the clock, where that entry lies after it), and within the limit of the first
        // recent one, so that the recent ones, however few, establish where the age counts from.
        const QDateTime newestRecent = std::min(now, now.addSecs(-3600 + recent - 1));
        for (int i = 0; i < old; ++i)
            entries.push_back(auditEntry(newestRecent.addDays(-90).addSecs(-1 - i), QStringLiteral("o%1").arg(i)));
        QTemporaryDir tmp;
        QVERIFY(putFile(tmp.filePath(QStringLiteral("agent_audit.json")), arrayOf(entries)));
        Store store(tmp.path(), [now] { return now; });
        store.load();
        store.flush();
        Store reread(tmp.path(), [now] { return now; });
        reread.load();
        const auto log = reread.auditEntries();
        QCOMPARE(int(log.size()), kept);
        QCOMPARE(log.back().id, firstKept);
    }

    void auditCutOffKeepsTheExactInstantAndTheFuture()
    {
        const QDateTime now = at("2026-06-01T12:00:00Z");
        const QDateTime cutoff = now.addSecs(-7776000);
        QTemporaryDir tmp;
        QVERIFY(putFile(tmp.filePath(QStringLiteral("agent_audit.json")),
                        arrayOf(std::vector{auditEntry(cutoff.addSecs(-1), QStringLiteral("before")),
                                            auditEntry(now.addDays(3), QStringLiteral("future")),
                                            auditEntry(cutoff, QStringLiteral("exact"))})));
        Store store(tmp.path(), [now] { return now; });
        store.load();
        const auto log = store.auditEntries();
        QCOMPARE(log.size(), 2u);
        QCOMPARE(log[0].id, QStringLiteral("future"));
        QCOMPARE(log[1].id, QStringLiteral("exact"));
        // A tighter limit counts the same way: with nothing recorded between them, the clock alone
        // does not make the entry 90 days back old by a day's limit, and one after the clock never is.
        store.pruneAudit(1);
        QCOMPARE(idsOf(store.auditEntries()), (QStringList{QStringLiteral("future"), QStringLiteral("exact")}));
    }

    // A run with the clock far ahead finds every entry "old" by the clock: the age counts back
    // from the newest entry instead, never from later than the clock, so the jump drops nothing
    // and entries dated after the clock stay.
    void auditAgeCountsFromTheNewestEntryNotTheClock_data()
    {
        QTest::addColumn<qint64>("clockDays"); // where the clock stands, from the newest entry
        QTest::addColumn<QStringList>("kept"); // newest first
        QTest::newRow("clock at the newest entry") << qint64(0) << QStringList{"newest", "day89", "day90"};
        QTest::newRow("clock a year ahead") << qint64(365) << QStringList{"newest", "day89", "day90"};
        QTest::newRow("clock ten years ahead") << qint64(3650) << QStringList{"newest", "day89", "day90"};
        QTest::newRow("clock set back a day") << qint64(-1) << QStringList{"newest", "day89", "day90", "day91"};
        QTest::newRow("clock set back a year")
            << qint64(-365) << QStringList{"newest", "day89", "day90", "day91", "day200"};
    }

    void auditAgeCountsFromTheNewestEntryNotTheClock()
    {
        QFETCH(qint64, clockDays);
        QFETCH(QStringList, kept);
        const QDateTime newest = at("2026-06-01T12:00:00Z");
        const QDateTime now = newest.addDays(clockDays);
        QTemporaryDir tmp;
        QVERIFY(putFile(tmp.filePath(QStringLiteral("agent_audit.json")),
                        arrayOf(std::vector{auditEntry(newest.addDays(-200), QStringLiteral("day200")),
                                            auditEntry(newest.addDays(-91), QStringLiteral("day91")),
                                            auditEntry(newest.addDays(-90), QStringLiteral("day90")),
                                            auditEntry(newest.addDays(-89), QStringLiteral("day89")),
                                            auditEntry(newest, QStringLiteral("newest"))})));
        {
            Store store(tmp.path(), [now] { return now; });
            store.load();
            QCOMPARE(idsOf(store.auditEntries()), kept);
            store.finalFlush();
        }
        // What the load kept is what the file keeps, and a later run with the clock put right
        // finds it all.
        Store reread(tmp.path(), [newest] { return newest.addDays(1); });
        reread.load();
        QCOMPARE(idsOf(reread.auditEntries()), QStringList(kept.mid(0, std::min<qsizetype>(kept.size(), 3))));
        // Pruning asked for later counts the same way.
        reread.pruneAudit(1);
        QCOMPARE(idsOf(reread.auditEntries()), QStringList{"newest"});
    }

    // Records further apart than the limit each (a tool used once a season): an old one goes once
    // a later stretch of records follows the one it lies in, the newest stretch still waiting until
    // it spans the limit itself, as a clock run ahead would write it. Audit entries at load (90
    // days), resolved reminders when pruned (30 days); names are the months of the records.
    void sparseRecordsOlderThanTheLimitGo_data()
    {
        QTest::addColumn<bool>("audit");
        QTest::addColumn<QStringList>("dates"); // of the records, named by their month
        QTest::addColumn<QString>("now");
        QTest::addColumn<QStringList>("kept");
        const QStringList seasons{"2026-01-15", "2026-04-20", "2026-07-25", "2026-10-30", "2026-12-10"};
        QTest::newRow("audit, a season apart")
            << true << seasons << "2026-12-17" << QStringList{"2026-07-25", "2026-10-30", "2026-12-10"};
        QTest::newRow("audit, the newest stretch as long as the limit")
            << true << seasons << "2027-01-28" << QStringList{"2026-10-30", "2026-12-10"};
        QTest::newRow("audit, a clock a year ahead removes no record near the newest")
            << true << seasons << "2027-12-10" << QStringList{"2026-10-30", "2026-12-10"};
        QTest::newRow("audit, a record in the newest stretch alone")
            << true << QStringList{"2026-01-15", "2026-06-01"} << "2026-06-02"
            << QStringList{"2026-01-15", "2026-06-01"};
        const QStringList monthly{"2026-01-15", "2026-03-01", "2026-04-20", "2026-06-05"};
        QTest::newRow("resolved reminders, six weeks apart")
            << false << monthly << "2026-06-20" << QStringList{"2026-04-20", "2026-06-05"};
        QTest::newRow("resolved reminders, a clock a year ahead")
            << false << monthly << "2027-06-05" << QStringList{"2026-06-05"};
    }

    void sparseRecordsOlderThanTheLimitGo()
    {
        QFETCH(bool, audit);
        QFETCH(QStringList, dates);
        QFETCH(QString, now);
        QFETCH(QStringList, kept);
        const auto dayAt = [](const QString& day) { return at(qPrintable(day + QStringLiteral("T12:00:00Z"))); };
        const QDateTime clock = dayAt(now);
        QTemporaryDir tmp;
        QStringList left;
        if (audit) {
            std::vector<AuditLogEntry> entries;
            for (const QString& day : dates)
                entries.push_back(auditEntry(dayAt(day), day));
            QVERIFY(putFile(tmp.filePath(QStringLiteral("agent_audit.json")), arrayOf(entries)));
            Store store(tmp.path(), [clock] { return clock; });
            store.load();
            left = idsOf(store.auditEntries());
            std::reverse(left.begin(), left.end());
        } else {
            std::vector<ReminderEvent> reminders;
            for (qsizetype i = 0; i < dates.size(); ++i)
                reminders.push_back(reminder(int(i), dayAt(dates[i]).addDays(-1), dayAt(dates[i])));
            QVERIFY(putFile(tmp.filePath(QStringLiteral("reminders.json")), arrayOf(reminders)));
            Store store(tmp.path(), [clock] { return clock; });
            store.load();
            store.pruneResolvedReminders(30);
            for (const ReminderEvent& r : store.reminders(false))
                left << r.resolvedAt->toString(QStringLiteral("yyyy-MM-dd"));
            left.sort();
        }
        QCOMPARE(left, kept);
    }

    // Starts under a clock a year ahead, then with the clock put right. Each start does what a
    // running program does to the two age-limited collections: it loads (pruning the audit log),
    // appends an audit entry, resolves a reminder and prunes the resolved ones as a scan does, and
    // saves. What the ahead starts wrote never makes a real record old, on disk or in what the
    // store answers; genuinely old ones still go, at the first start and as real use goes on.
    void aClockAheadForSeveralStartsRemovesNoRealRecord_data()
    {
        QTest::addColumn<int>("aheadStarts");
        QTest::newRow("one start ahead") << 1;
        QTest::newRow("two starts ahead") << 2;
        QTest::newRow("three starts ahead") << 3;
    }

    void aClockAheadForSeveralStartsRemovesNoRealRecord()
    {
        QFETCH(int, aheadStarts);
        const QDateTime real = at("2026-06-01T12:00:00Z");
        QTemporaryDir tmp;
        // Real history: an entry and a resolution every ten days for 200 days.
        std::vector<AuditLogEntry> audit;
        std::vector<ReminderEvent> reminders;
        for (int day = 200; day >= 0; day -= 10) {
            audit.push_back(auditEntry(real.addDays(-day), QStringLiteral("real-%1").arg(day)));
            reminders.push_back(reminder(1000 + day, real.addDays(-day - 6), real.addDays(-day - 5)));
        }
        QVERIFY(putFile(tmp.filePath(QStringLiteral("agent_audit.json")), arrayOf(audit)));
        QVERIFY(putFile(tmp.filePath(QStringLiteral("reminders.json")), arrayOf(reminders)));

        int started = 0;
        const auto start = [&](const QDateTime& now) {
            ++started;
            Store store(tmp.path(), [now] { return now; });
            store.load();
            store.appendAudit(auditEntry(now, QStringLiteral("start-%1").arg(started)));
            store.upsertReminders({reminder(started, now)});
            store.resolveReminders({uuidNumber(started)});
            store.pruneResolvedReminders(30);
            store.finalFlush();
        };
        // What the files hold and what a store reading them answers, oldest first.
        const auto auditKept = [&] {
            QStringList onDisk;
            for (const AuditLogEntry& e : readArray<AuditLogEntry>(tmp.filePath(QStringLiteral("agent_audit.json"))))
                onDisk << e.id;
            Store store(tmp.path(), [real] { return real; });
            store.load();
            QStringList answered = idsOf(store.auditEntries());
            QStringList written = onDisk;
            answered.sort();
            written.sort();
            if (answered != written)
                return QStringList{QStringLiteral("the store answers")} + answered;
            return onDisk;
        };
        const auto remindersKept = [&] {
            QStringList onDisk;
            for (const ReminderEvent& r : readArray<ReminderEvent>(tmp.filePath(QStringLiteral("reminders.json"))))
                onDisk << r.id.toString(QUuid::WithoutBraces).right(4);
            return onDisk;
        };
        const auto names = [](const QString& prefix, std::initializer_list<int> numbers) {
            QStringList out;
            for (const int n : numbers)
                out << prefix.arg(n);
            return out;
        };
        const QStringList realAudit = names(QStringLiteral("real-%1"), {90, 80, 70, 60, 50, 40, 30, 20, 10, 0});
        const QStringList realResolved = names(QStringLiteral("%1"), {1020, 1010, 1000});

        // The clock right: what is past the limits goes, the rest stays.
        start(real);
        QCOMPARE(auditKept(), realAudit + QStringList{QStringLiteral("start-1")});
        QCOMPARE(remindersKept(), realResolved + QStringList{QStringLiteral("0001")});

        QStringList aheadAudit;
        QStringList aheadResolved;
        for (int i = 0; i < aheadStarts; ++i) {
            start(real.addDays(365).addSecs(3600 * i));
            aheadAudit << QStringLiteral("start-%1").arg(started);
            aheadResolved << QStringLiteral("%1").arg(started, 4, 10, QLatin1Char('0'));
            QCOMPARE(auditKept(), realAudit + QStringList{QStringLiteral("start-1")} + aheadAudit);
            QCOMPARE(remindersKept(), realResolved + QStringList{QStringLiteral("0001")} + aheadResolved);
        }

        // The clock put right: every real record is still there (the ahead ones too, as they lie
        // in the future).
        start(real.addDays(1));
        const QString back = QStringLiteral("start-%1").arg(started);
        const QString backResolved = QStringLiteral("%1").arg(started, 4, 10, QLatin1Char('0'));
        QCOMPARE(auditKept(), realAudit + QStringList{QStringLiteral("start-1")} + aheadAudit + QStringList{back});
        QCOMPARE(remindersKept(),
                 realResolved + QStringList{QStringLiteral("0001")} + aheadResolved + QStringList{backResolved});

        // Real use goes on for 60 days: what becomes old by it goes, as without the ahead starts.
        QStringList laterAudit{back};
        QStringList laterResolved{backResolved};
        for (int day = 10; day <= 60; day += 10) {
            start(real.addDays(day));
            laterAudit << QStringLiteral("start-%1").arg(started);
            laterResolved << QStringLiteral("%1").arg(started, 4, 10, QLatin1Char('0'));
        }
        // The last start loaded at real + 60 days, its newest entry then of real + 50 days: entries
        // before real - 40 days went; its resolution of real + 60 days took those before real + 30.
        QStringList auditLeft = names(QStringLiteral("real-%1"), {40, 30, 20, 10, 0});
        auditLeft << QStringLiteral("start-1") << aheadAudit << laterAudit;
        QCOMPARE(auditKept(), auditLeft);
        QCOMPARE(remindersKept(), aheadResolved + laterResolved.mid(3));
    }
};

TARNWICK_TEST(StorePersistenceTest)
#include "StorePersistenceTest.moc"
