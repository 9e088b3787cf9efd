#include "StoreFixtures.h"
#include "TestRegistry.h"
#include "Util/JsonWriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace StoreFixtures;

namespace {

// Texts that take every path of the writer: plain ASCII, each escape JSON has, a control
// character, a code point beyond ASCII and one beyond the basic plane.
const QString tricky = QStringLiteral("Quote \" back\\slash\nline\rret\ttab\bbs\fff \x01 caf\u00e9 \U0001F600 end");

QString goldenDir()
{
    return qEnvironmentVariable("TARNWICK_TEST_DATA") + QStringLiteral("/store-bytes");
}

// A folder holding one of every record the store keeps, each with its optional fields both set
// and left out somewhere. Keyed collections hold one record each (their order in a file is that
// of a hash table); ordered ones hold several.
void fill(const QString& dir)
{
    std::vector<ProjectMetadata> meta{metadata(QStringLiteral("/src/a"))};
    meta[0].projectType = QStringLiteral("app");
    meta[0].priority = RepoConfigPriority::high;
    meta[0].summary = tricky;
    JsonWriter w;
    w.recordArray(meta);
    QVERIFY(putFile(dir + QStringLiteral("/project_metadata.json"), QByteArray::fromStdString(w.take())));

    Store store(dir);
    store.load();
    RepoSnapshot s = snapshot(QStringLiteral("/src/a"), QStringLiteral("feature/x"));
    s.id = uuidNumber(1);
    s.remoteURL = QStringLiteral("git@example.org:dev/a.git");
    s.files = {1, 2, 3, 4, 5};
    s.ahead = 7;
    s.behind = -1;
    s.lastCommitMessage = tricky;
    s.lastCommitAt = at("2026-03-01T07:59:59Z");
    store.upsertSnapshot(s);

    std::vector<CommitRecord> commits;
    for (int i = 0; i < 3; ++i) {
        CommitRecord c = commit(QStringLiteral("/src/a"), QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0')),
                                at("2026-03-01T08:00:00Z").addSecs(i * 61), i == 1 ? tricky : QStringLiteral("Work"));
        c.isLocalOnly = i == 2;
        if (i > 0) {
            c.insertions = i * 1000;
            c.deletions = 0;
        }
        commits.push_back(c);
    }
    store.upsertCommits(commits);
    WorkSession open =
        session(1, QStringLiteral("/src/a"), at("2026-03-01T08:00:00Z"), at("2026-03-01T09:30:00Z"), true);
    open.confidence = WorkSession::Confidence::high;
    open.source = WorkSession::Source::mixed;
    store.upsertSessions(
        {open, session(2, QStringLiteral("/src/b"), at("2026-02-28T08:00:00Z"), at("2026-02-28T08:00:00Z"))});
    DayActivity day = dayActivity(QStringLiteral("/src/a"), QStringLiteral("2026-03-01"), 3);
    day.estimatedSeconds = 5400;
    day.filesTouched = 12;
    day.pushed = true;
    day.branchesTouched = {QStringLiteral("feature/x"), QStringLiteral("main")};
    day.statuses = {QStringLiteral("activeToday")};
    store.upsertDayActivity(day);
    store.upsertDayActivity(dayActivity(QStringLiteral("/src/b"), QStringLiteral("2026-02-28"), 0));
    DailyJournal j = journal(QStringLiteral("2026-03-01"), tricky);
    j.generatedSummary = QStringLiteral("Three commits");
    store.upsertJournal(j);
    store.upsertReminders(
        {reminder(1, at("2026-03-01T08:00:00Z")), reminder(2, at("2026-03-01T09:00:00Z"), at("2026-03-01T10:00:00Z"))});
    GitHubAccount acc = account(QStringLiteral("acc"), QStringLiteral("Dev"));
    acc.avatarURL = QStringLiteral("https://example.org/a.png");
    acc.lastSyncAt = at("2026-03-01T06:00:00Z");
    store.upsertAccount(acc);
    RemoteRepository remote = remoteRepo(QStringLiteral("acc"), QStringLiteral("a"));
    remote.description = tricky;
    remote.pushedAt = at("2026-02-01T00:00:00Z");
    remote.isPrivate = true;
    store.replaceRemoteRepos(QStringLiteral("acc"), {remote});
    RepositoryMapping m = mapping(QStringLiteral("/src/a"), QStringLiteral("/src/a"), 0.85);
    m.remoteRepoID = remote.id;
    store.replaceMappings({m});
    BranchRecord b = branch(QStringLiteral("/src/a"), QStringLiteral("main"));
    b.upstreamName = QStringLiteral("origin/main");
    b.aheadCount = 2;
    store.replaceBranches(QStringLiteral("/src/a"), {b});
    SyncState st = syncState(QStringLiteral("/src/a"), QStringLiteral("/src/a"));
    st.lastLocalCommitSha = QStringLiteral("abc");
    store.replaceSyncStates({st});
    ProjectHealthSnapshot h = health(QStringLiteral("/src/a"), 72);
    h.reasonsPositive = {QStringLiteral("Pushed"), tricky};
    store.upsertHealth({h});
    PendingProposal p = proposal(QStringLiteral("p1"), at("2026-03-01T08:00:00Z"), PendingProposal::Status::approved);
    p.payloadJSON = QStringLiteral("{\"path\":\"/src/a\",\"n\":[1,2]}");
    p.confidence = 80;
    p.evidence = {QStringLiteral("same remote")};
    p.confirmationToken = QStringLiteral("TOKEN");
    p.expiresAt = at("2026-03-01T08:15:00Z");
    store.upsertProposal(p);
    for (int i = 0; i < 3; ++i) {
        AuditLogEntry e = auditEntry(at("2026-05-30T10:00:00Z").addSecs(i), QStringLiteral("e%1").arg(i));
        e.argsSummary = i == 1 ? tricky : QStringLiteral("limit=20");
        if (i == 2) {
            e.detail = QStringLiteral("denied");
            e.proposalId = QStringLiteral("p1");
        }
        store.appendAudit(e);
    }
    for (const QString& name : Store::fileNames())
        QFile::remove(dir + QLatin1Char('/') + name);
    QFile::remove(dir + QStringLiteral("/agent_audit.journal"));
    store.flush();
}

void compareWithGolden(const QString& dir)
{
    for (const QString& name : Store::fileNames()) {
        const QByteArray written = contentOf(dir + QLatin1Char('/') + name);
        const QByteArray golden = contentOf(goldenDir() + QLatin1Char('/') + name);
        if (written != golden)
            qWarning().noquote() << name << "differs; written:\n" << written;
        QCOMPARE(written, golden);
    }
}

// Enough commits that the store encodes them on several threads, each distinct, in the order the
// table keeps them.
std::vector<CommitRecord> longHistory()
{
    std::vector<CommitRecord> commits;
    for (int i = 0; i < 20000; ++i) {
        CommitRecord c =
            commit(QStringLiteral("/src/r%1").arg(i % 7), QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0')),
                   at("2026-01-01T00:00:00Z").addSecs(i * 37), i % 1000 == 0 ? tricky : QStringLiteral("Work"));
        if (i % 3)
            c.insertions = i;
        commits.push_back(c);
    }
    return commits;
}

QByteArray oneWritersText(const std::vector<CommitRecord>& commits)
{
    JsonWriter w;
    w.recordArray(commits);
    return QByteArray::fromStdString(w.take());
}

} // namespace

// The bytes the store's files hold, compared with files an earlier writer made from the same
// records: a faster writer or reader must leave every byte as it was.
class StoreFileBytesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordsAreWrittenAsBefore()
    {
        QTemporaryDir tmp;
        fill(tmp.path());
        if (qEnvironmentVariableIsSet("TARNWICK_UPDATE_STORE_BYTES")) {
            QDir().mkpath(goldenDir());
            for (const QString& name : Store::fileNames()) {
                QFile::remove(goldenDir() + QLatin1Char('/') + name);
                QVERIFY(QFile::copy(tmp.filePath(name), goldenDir() + QLatin1Char('/') + name));
            }
            QSKIP("the files were written anew");
        }
        compareWithGolden(tmp.path());
    }

    // Read and written again without a change: the same bytes.
    void loadedFilesAreWrittenBackAsTheyWere()
    {
        QTemporaryDir tmp;
        for (const QString& name : Store::fileNames())
            QVERIFY(QFile::copy(goldenDir() + QLatin1Char('/') + name, tmp.filePath(name)));
        // A clock within the audit log's ninety days, which load() keeps.
        Store store(tmp.path(), [] { return at("2026-06-01T12:00:00Z"); });
        store.load();
        for (const QString& name : Store::fileNames())
            QVERIFY(QFile::remove(tmp.filePath(name)));
        store.flush();
        compareWithGolden(tmp.path());
    }

    // A long collection, written and read back and written again: one writer's text each time.
    void aLongHistoryIsWrittenAsOneWriterWould()
    {
        QTemporaryDir tmp;
        const std::vector<CommitRecord> commits = longHistory();
        {
            Store store(tmp.path());
            store.load();
            store.upsertCommits(commits);
            store.flush();
        }
        const QByteArray expected = oneWritersText(commits);
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("commits.json"))), expected);
        Store again(tmp.path());
        again.load();
        QVERIFY(QFile::remove(tmp.filePath(QStringLiteral("commits.json"))));
        again.flush();
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("commits.json"))), expected);
    }

    // One value our files cannot hold, deep in a long collection: the file keeps its old content
    // and the log says why.
    void anUnwritableValueDeepInALongHistoryKeepsTheFile()
    {
        QTemporaryDir tmp;
        std::vector<CommitRecord> commits = longHistory();
        Store store(tmp.path());
        store.load();
        store.upsertCommits(commits);
        store.flush();
        commits[15000].committedAt = at("9999-12-31T23:59:59Z").addSecs(1);
        store.upsertCommits({commits[15000]});
        LogCapture log;
        store.flush();
        QCOMPARE(log.count(QRegularExpression(QStringLiteral("^write commits.json failed: a date outside"))), 1);
        QCOMPARE(contentOf(tmp.filePath(QStringLiteral("commits.json"))), oneWritersText(longHistory()));
    }
};

TARNWICK_TEST(StoreFileBytesTest)
#include "StoreFileBytesTest.moc"
