/*
 * Builds and checks a store where every record carries a generation number, so a file read back
 * after a killed flush shows which flush wrote it. seed writes generation 0: the audit log and
 * project metadata as raw JSON, then everything else through a Store. fillGeneration stamps a
 * given generation into every collection the store keeps. inspect decodes one named file into the
 * set of generations it holds, its record count and its keys, and expectedCount gives the count
 * that file must have. A caller compares the two; more than one generation in a set means the
 * file's records do not all carry the same generation.
 */
#pragma once

// A large store whose every record carries a generation number, so that a file read back after a
// crash tells which flush wrote it. Shared by the crash test and its child program.

#include "Services/Store.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <QFile>

#include <functional>
#include <map>
#include <set>

namespace CrashStore {

// These counts fix how many records each collection holds, so every generation writes the same
// records again and only their generation fields change.
constexpr int repoCount = 40;
constexpr int commitsPerRepo = 200; // 8 000 commits, about 3 MB
constexpr int sessionCount = 1500;
constexpr int dayCount = 1500;
constexpr int otherCount = 40; // journals, reminders, remote repositories, branches, ...
// Number of audit entries seed writes before generation 0; each fillGeneration call appends one
// more, which expectedCount relies on.
constexpr int auditSeed = 2000;

// Repository id shared by snapshots, commits, sessions, day activity and the smaller collections,
// so repo(r) for the same r ties them together.
inline QString repo(int r)
{
    return QStringLiteral("/home/dev/src/project-%1").arg(r);
}
inline QDateTime base()
{
    // Every dated field uses this fixed time, so between generations only the generation values
    // and the audit entry's own id and time differ.
    return QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
}
// Deterministic UUID whose last group is n in twelve zero-padded decimal digits, e.g. numbered(7)
// ends in 000000000007; the same n gives the same id in every generation.
inline QUuid numbered(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Writes generation gen into every collection: numeric fields take gen directly, text fields take
// its decimal string g, and inspect reads back exactly those fields. Nothing is flushed here; the
// caller flushes afterwards.
inline void fillGeneration(Store& store, qint64 gen)
{
    const QString g = QString::number(gen);
    // A fresh random id on each call, so the audit log gains one entry per generation instead of
    // overwriting one.
    AuditLogEntry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.at = QDateTime::currentDateTimeUtc();
    entry.actor = QStringLiteral("claude");
    entry.tool = QStringLiteral("crash_test");
    entry.status = QStringLiteral("ok");
    entry.detail = g;
    store.appendAudit(entry);

    // The id is the same every generation, so proposals.json is expected to hold a single record
    // whose confidence carries gen.
    PendingProposal p;
    p.id = QStringLiteral("proposal");
    p.title = QStringLiteral("Crash test");
    p.payloadJSON = QStringLiteral("{}");
    p.createdAt = base();
    p.confidence = gen;
    store.upsertProposal(p);

    std::vector<CommitRecord> commits;
    // Room for all repoCount × commitsPerRepo commits, which reach the store in one bulk
    // upsertCommits call after the loop.
    commits.reserve(repoCount * commitsPerRepo);
    for (int r = 0; r < repoCount; ++r) {
        RepoSnapshot s;
        s.id = numbered(r);
        s.repoID = repo(r);
        s.capturedAt = base();
        s.branch = QStringLiteral("main");
        s.commitsToday = gen;
        store.upsertSnapshot(s);
        for (int c = 0; c < commitsPerRepo; ++c) {
            CommitRecord commit;
            commit.repoID = repo(r);
            // 40 hex digits, r padded to 8 and c padded to 32: r = 3, c = 17 gives 00000003, then
            // 30 zeros, then 11, so each (repo, commit) pair has its own sha.
            commit.sha = QStringLiteral("%1%2").arg(r, 8, 16, QLatin1Char('0')).arg(c, 32, 16, QLatin1Char('0'));
            commit.shortSha = commit.sha.left(7);
            commit.message = QStringLiteral("Refine the scanner's handling of detached heads, part %1").arg(c);
            commit.authorName = QStringLiteral("Dev Eloper");
            commit.authorEmail = QStringLiteral("dev@example.com");
            commit.committedAt = base().addSecs(c * 600);
            commit.branch = QStringLiteral("main");
            // insertions carries the generation, while deletions carries the commit index and
            // stays the same across generations.
            commit.insertions = gen;
            commit.deletions = c;
            commits.push_back(std::move(commit));
        }
    }
    store.upsertCommits(std::move(commits));

    std::vector<WorkSession> sessions;
    for (int i = 0; i < sessionCount; ++i) {
        WorkSession s;
        s.id = numbered(i);
        s.repoID = repo(i % repoCount);
        s.startedAt = base().addSecs(i * 3600);
        s.endedAt = s.startedAt.addSecs(1800);
        s.estimatedSeconds = gen;
        sessions.push_back(s);
    }
    store.upsertSessions(std::move(sessions));
    for (int i = 0; i < dayCount; ++i) {
        DayActivity a;
        a.repoID = repo(i % repoCount);
        // i % repoCount picks the repo and i / repoCount the day, so each of the dayCount entries
        // is a distinct (repo, day) pair: i = 85 gives repo 5 on day 2.
        a.dateKey = base().addDays(i / repoCount).toString(QStringLiteral("yyyy-MM-dd"));
        a.commitCount = gen;
        a.branchesTouched = {QStringLiteral("main")};
        a.statuses = {QStringLiteral("synced")};
        store.upsertDayActivity(a);
    }

    std::vector<ReminderEvent> reminders;
    std::vector<RemoteRepository> remotes;
    std::vector<RepositoryMapping> mappings;
    std::vector<SyncState> states;
    std::vector<ProjectHealthSnapshot> health;
    // Each smaller collection gets otherCount records indexed by i. Those with a bulk call are
    // gathered into vectors and sent after the loop; journals, accounts and branches are written
    // one call at a time.
    for (int i = 0; i < otherCount; ++i) {
        const QString n = QString::number(i);
        DailyJournal j;
        j.dateKey = base().addDays(i).toString(QStringLiteral("yyyy-MM-dd"));
        j.manualNotes = g;
        j.createdAt = j.updatedAt = base();
        store.upsertJournal(j);

        ReminderEvent rem;
        rem.id = numbered(i);
        rem.message = g;
        rem.triggeredAt = base();
        reminders.push_back(rem);

        GitHubAccount acc;
        acc.id = n;
        acc.displayName = QStringLiteral("Account ") + n;
        acc.username = g;
        store.upsertAccount(acc);

        RemoteRepository rr;
        rr.id = QStringLiteral("0:dev/") + n;
        rr.accountID = QStringLiteral("0");
        rr.owner = QStringLiteral("dev");
        rr.name = n;
        rr.defaultBranch = QStringLiteral("main");
        rr.description = g;
        rr.lastSyncedAt = base();
        remotes.push_back(rr);

        RepositoryMapping m;
        m.id = repo(i);
        m.localRepoID = repo(i);
        m.confidence = double(gen);
        m.createdAt = base();
        mappings.push_back(m);

        BranchRecord b;
        // Branch ids follow the repo#name#L form. replaceBranches is called once per repository
        // with a one-element list, and expectedCount expects otherCount records in branches.json.
        b.id = repo(i) + QStringLiteral("#main#L");
        b.repoID = repo(i);
        b.name = QStringLiteral("main");
        b.aheadCount = gen;
        b.lastSyncedAt = base();
        store.replaceBranches(repo(i), {b});

        SyncState st;
        st.id = repo(i);
        st.repoID = repo(i);
        st.localAhead = gen;
        st.calculatedAt = base();
        states.push_back(st);

        ProjectHealthSnapshot h;
        h.id = h.repoID = repo(i);
        h.score = gen;
        h.capturedAt = base();
        health.push_back(h);
    }
    store.upsertReminders(std::move(reminders));
    // All remote repositories are replaced under account id "0" in one call.
    store.replaceRemoteRepos(QStringLiteral("0"), std::move(remotes));
    store.replaceMappings(std::move(mappings));
    store.replaceSyncStates(std::move(states));
    store.upsertHealth(std::move(health));
}

// What one file holds: the generations found in it and its record count.
struct FileContent {
    // Set when the file cannot be opened, its name is not recognised, or its JSON fails to decode;
    // the other fields are then left empty or zero.
    QString error; // empty when the file parsed
    // Distinct generation values found; a single element means every record carries the same
    // generation.
    std::set<qint64> generations;
    std::size_t count = 0;
    // One key per record, in file order. The audit check uses them to skip journal entries the
    // file already holds.
    QStringList keys;
};

// Decodes bytes as a JSON array of R, then maps each record through gen and key. On a decode
// failure only error is set and count stays 0.
template <class R>
FileContent inspectAs(const QByteArray& bytes, const std::function<qint64(const R&)>& gen,
                      const std::function<QString(const R&)>& key)
{
    FileContent out;
    auto decoded = Json::decodeArray<R>(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!decoded) {
        out.error = decoded.error();
        return out;
    }
    out.count = decoded->size();
    for (const R& r : *decoded) {
        out.generations.insert(gen(r));
        out.keys.push_back(key(r));
    }
    return out;
}

// Reads dir/name and picks the record type and the field that fillGeneration or seed stamped with
// the generation. Text fields go through text, where a non-numeric or empty string yields 0. A
// missing optional numeric field yields -1, and a missing optional text field is read as empty, so
// it yields 0.
inline FileContent inspect(const QString& dir, const QString& name)
{
    QFile f(dir + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot open: ") + f.errorString(), {}, 0, {}};
    const QByteArray bytes = f.readAll();
    auto text = [](const QString& s) { return s.toLongLong(); };
    if (name == QLatin1String("repos.json"))
        return inspectAs<RepoSnapshot>(
            bytes, [](auto& r) { return r.commitsToday; }, [](auto& r) { return r.repoID; });
    if (name == QLatin1String("commits.json"))
        return inspectAs<CommitRecord>(
            bytes, [](auto& r) { return r.insertions.value_or(-1); }, [](auto& r) { return r.id(); });
    if (name == QLatin1String("sessions.json"))
        return inspectAs<WorkSession>(
            bytes, [](auto& r) { return r.estimatedSeconds; }, [](auto& r) { return r.id.toString(); });
    if (name == QLatin1String("day_activity.json"))
        return inspectAs<DayActivity>(
            bytes, [](auto& r) { return r.commitCount; }, [](auto& r) { return r.id(); });
    if (name == QLatin1String("journals.json"))
        return inspectAs<DailyJournal>(
            bytes, [&](auto& r) { return text(r.manualNotes); }, [](auto& r) { return r.dateKey; });
    if (name == QLatin1String("reminders.json"))
        return inspectAs<ReminderEvent>(
            bytes, [&](auto& r) { return text(r.message); }, [](auto& r) { return r.id.toString(); });
    if (name == QLatin1String("accounts.json"))
        return inspectAs<GitHubAccount>(
            bytes, [&](auto& r) { return text(r.username); }, [](auto& r) { return r.id; });
    if (name == QLatin1String("remote_repos.json"))
        return inspectAs<RemoteRepository>(
            bytes, [&](auto& r) { return text(r.description.value_or(QString())); }, [](auto& r) { return r.id; });
    if (name == QLatin1String("mappings.json"))
        return inspectAs<RepositoryMapping>(
            bytes, [](auto& r) { return qint64(r.confidence); }, [](auto& r) { return r.id; });
    if (name == QLatin1String("branches.json"))
        return inspectAs<BranchRecord>(
            bytes, [](auto& r) { return r.aheadCount; }, [](auto& r) { return r.id; });
    if (name == QLatin1String("sync_states.json"))
        return inspectAs<SyncState>(
            bytes, [](auto& r) { return r.localAhead; }, [](auto& r) { return r.id; });
    if (name == QLatin1String("health.json"))
        return inspectAs<ProjectHealthSnapshot>(
            bytes, [](auto& r) { return r.score; }, [](auto& r) { return r.id; });
    if (name == QLatin1String("proposals.json"))
        return inspectAs<PendingProposal>(
            bytes, [](auto& r) { return r.confidence.value_or(-1); }, [](auto& r) { return r.id; });
    if (name == QLatin1String("agent_audit.json")) {
        // Appended to, never rewritten: what counts is the newest entry, and that none went missing.
        // The log is what a store reads back: the file, then the journal's entries the file lacks.
        FileContent c = inspectAs<AuditLogEntry>(
            bytes, [&](auto& r) { return text(r.detail.value_or(QString())); }, [](auto& r) { return r.id; });
        // The journal is read only when the main file decoded; if there is no journal, the file's
        // own result stands.
        QFile journal(dir + QStringLiteral("/agent_audit.journal"));
        if (c.error.isEmpty() && journal.open(QIODevice::ReadOnly)) {
            // Each journal line is decoded as its own JSON array of entries. Blank or undecodable
            // lines are skipped, so a partly written line is ignored rather than reported.
            for (const QByteArray& line : journal.readAll().split('\n')) {
                const auto entries = Json::decodeArray<AuditLogEntry>(std::string_view(line.constData(), line.size()));
                if (line.isEmpty() || !entries)
                    continue;
                for (const AuditLogEntry& e : *entries) {
                    // An id already counted, from the file or an earlier journal line, is not
                    // counted again.
                    if (c.keys.contains(e.id))
                        continue;
                    c.keys.push_back(e.id);
                    c.generations.insert(text(e.detail.value_or(QString())));
                    // The merged count is capped at 5000, the same cap expectedCount applies.
                    c.count = std::min<std::size_t>(c.count + 1, 5000);
                }
            }
        }
        // Every generation leaves its own entry in the log, so the set is reduced to its largest
        // value, the newest generation that reached disk.
        if (c.error.isEmpty() && !c.generations.empty()) {
            const qint64 newest = *c.generations.rbegin();
            c.generations = {newest};
        }
        return c;
    }
    if (name == QLatin1String("project_metadata.json"))
        return inspectAs<ProjectMetadata>(
            bytes, [&](auto& r) { return text(r.summary.value_or(QString())); }, [](auto& r) { return r.repoID; });
    // Any other name is reported as an error rather than read as an empty file.
    return {QStringLiteral("unknown file"), {}, 0, {}};
}

// The records a file must hold whatever generation it is at.
inline std::size_t expectedCount(const QString& name, qint64 generation)
{
    if (name == QLatin1String("commits.json"))
        return repoCount * commitsPerRepo;
    if (name == QLatin1String("sessions.json"))
        return sessionCount;
    if (name == QLatin1String("day_activity.json"))
        return dayCount;
    if (name == QLatin1String("repos.json"))
        return repoCount;
    if (name == QLatin1String("proposals.json"))
        return 1;
    // seed's 2000 entries plus one for each generation from 0 to gen: generation 5 expects 2006,
    // and from generation 2999 on the cap of 5000 applies.
    if (name == QLatin1String("agent_audit.json"))
        return std::min<std::size_t>(5000, auditSeed + 1 + std::size_t(generation));
    if (name == QLatin1String("project_metadata.json"))
        return otherCount;
    // Journals, reminders, accounts, remote repositories, mappings, branches, sync states and
    // health each hold one record per index below otherCount.
    return otherCount;
}

// Generation 0 of every file. The audit log and the metadata are written directly: the store has no
// bulk operation for the one and none at all for the other, whose generation therefore stays 0.
inline void seed(const QString& dir)
{
    // Writes bytes to dir/name, replacing any content; if the file cannot be opened, nothing is
    // written.
    auto put = [&](const char* name, const std::string& bytes) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes.data(), qint64(bytes.size()));
    };
    std::vector<AuditLogEntry> audit;
    // Ids numbered(0) to numbered(1999), each with detail "0", mark these entries as generation 0.
    for (int i = 0; i < auditSeed; ++i) {
        AuditLogEntry e;
        e.id = numbered(i).toString(QUuid::WithoutBraces);
        e.at = QDateTime::currentDateTimeUtc().addSecs(-3600);
        e.actor = QStringLiteral("claude");
        e.tool = QStringLiteral("seed");
        e.status = QStringLiteral("ok");
        e.detail = QStringLiteral("0");
        audit.push_back(e);
    }
    JsonWriter w;
    w.recordArray(audit);
    put("agent_audit.json", w.take());
    std::vector<ProjectMetadata> metadata;
    for (int i = 0; i < otherCount; ++i) {
        ProjectMetadata m;
        m.repoID = repo(i);
        m.summary = QStringLiteral("0");
        m.stack = {QStringLiteral("C++")};
        m.inferredAt = base();
        metadata.push_back(m);
    }
    JsonWriter mw;
    mw.recordArray(metadata);
    put("project_metadata.json", mw.take());
    // The raw files are on disk before the store is constructed and loaded. fillGeneration(0) and
    // flush then write every file the store itself manages.
    Store store(dir);
    store.load();
    fillGeneration(store, 0);
    store.flush();
}

} // namespace CrashStore
