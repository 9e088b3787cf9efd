/*
 * Builders for minimal store records, plus file helpers and a log capture for the store tests.
 * Each builder fills the fields a record needs, with fixed timestamps, and leaves the optional
 * fields at their defaults, so a test sets only what it varies. uuidNumber gives ids a test can
 * map back to a small number, and session and reminder use it. contentOf and putFile read and
 * write whole files. LogCapture swaps in a process-wide message handler while it is alive and
 * keeps the critical messages of the store's category. It goes through one static pointer, so only
 * one capture should be alive at a time.
 */
#pragma once

// Records, files and log capture for the store tests.

#include "Services/Store.h"
#include "Util/IsoDate.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

#include <optional>
#include <vector>

namespace StoreFixtures {

// Repository ids the tests file their records under.
inline const QString repoA = QStringLiteral("/src/a");
inline const QString repoB = QStringLiteral("/src/b");

// Dereferences the parse result without a check, so the text must be a date IsoDate::parse
// accepts.
inline QDateTime at(const char* iso)
{
    return *IsoDate::parse(iso);
}

// n is padded with zeros to the twelve digits of the last group, so uuidNumber(3) ends in
// 000000000003. Tests recover n from the last one or two characters of the id's text.
inline QUuid uuidNumber(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// capturedAt is the same fixed moment for every snapshot, so snapshots of one repository differ
// only by branch unless a test sets more.
inline RepoSnapshot snapshot(const QString& repoID, const QString& branch = QStringLiteral("main"))
{
    RepoSnapshot s;
    s.repoID = repoID;
    s.capturedAt = at("2026-03-01T08:00:00Z");
    s.branch = branch;
    return s;
}

// shortSha is the first seven characters of sha. A short test sha such as "c1" is kept whole.
inline CommitRecord commit(const QString& repoID, const QString& sha, const QDateTime& committedAt,
                           const QString& message = QStringLiteral("Work"))
{
    CommitRecord c;
    c.repoID = repoID;
    c.sha = sha;
    c.shortSha = sha.left(7);
    c.message = message;
    c.authorName = QStringLiteral("Dev");
    c.authorEmail = QStringLiteral("dev@example.com");
    c.committedAt = committedAt;
    c.branch = QStringLiteral("main");
    return c;
}

// estimatedSeconds comes from start.secsTo(end), so 08:00 to 09:30 gives 5400, and equal ends give
// 0.
inline WorkSession session(int n, const QString& repoID, const QDateTime& start, const QDateTime& end,
                           bool open = false)
{
    WorkSession s;
    s.id = uuidNumber(n);
    s.repoID = repoID;
    s.startedAt = start;
    s.endedAt = end;
    s.estimatedSeconds = start.secsTo(end);
    s.isOpen = open;
    return s;
}

// commitCount defaults to one, so a record made without a count claims a single commit.
inline DayActivity dayActivity(const QString& repoID, const QString& dateKey, qint64 commitCount = 1)
{
    DayActivity a;
    a.repoID = repoID;
    a.dateKey = dateKey;
    a.commitCount = commitCount;
    return a;
}

// createdAt and updatedAt share one fixed moment, so two journals for a day differ only in the
// fields a test sets.
inline DailyJournal journal(const QString& dateKey, const QString& notes)
{
    DailyJournal j;
    j.dateKey = dateKey;
    j.manualNotes = notes;
    j.createdAt = at("2026-03-01T18:00:00Z");
    j.updatedAt = at("2026-03-01T18:00:00Z");
    return j;
}

// With no resolvedAt the reminder counts as unresolved, and reminders(true) returns it.
inline ReminderEvent reminder(int n, const QDateTime& triggeredAt, std::optional<QDateTime> resolvedAt = std::nullopt)
{
    ReminderEvent r;
    r.id = uuidNumber(n);
    r.repoID = QStringLiteral("/src/a");
    r.message = QStringLiteral("Push your work");
    r.triggeredAt = triggeredAt;
    r.resolvedAt = resolvedAt;
    return r;
}

// keychainRef is a fixed prefix followed by the id, so each account gets its own reference.
inline GitHubAccount account(const QString& id, const QString& displayName)
{
    GitHubAccount a;
    a.id = id;
    a.displayName = displayName;
    a.keychainRef = QStringLiteral("com.orvel.tarnwick.account.") + id;
    return a;
}

// The id joins the account, owner and name: remoteRepo("acc", "a") gives id "acc:dev/a" and
// fullName "dev/a".
inline RemoteRepository remoteRepo(const QString& accountID, const QString& name)
{
    RemoteRepository r;
    r.accountID = accountID;
    r.owner = QStringLiteral("dev");
    r.name = name;
    r.id = accountID + QLatin1Char(':') + r.owner + QLatin1Char('/') + name;
    r.fullName = r.owner + QLatin1Char('/') + name;
    r.defaultBranch = QStringLiteral("main");
    r.lastSyncedAt = at("2026-03-01T08:00:00Z");
    return r;
}

// localRepoID is optional, so a mapping can also be built with no local side.
inline RepositoryMapping mapping(const QString& id, std::optional<QString> localRepoID, double confidence = 1.0)
{
    RepositoryMapping m;
    m.id = id;
    m.localRepoID = std::move(localRepoID);
    m.confidence = confidence;
    m.createdAt = at("2026-03-01T08:00:00Z");
    return m;
}

// The id joins repo, name and a fixed suffix with '#': branch("/src/a", "main") gives
// "/src/a#main#L".
inline BranchRecord branch(const QString& repoID, const QString& name)
{
    BranchRecord b;
    b.id = repoID + QLatin1Char('#') + name + QStringLiteral("#L");
    b.repoID = repoID;
    b.name = name;
    b.isLocal = true;
    b.lastSyncedAt = at("2026-03-01T08:00:00Z");
    return b;
}

inline SyncState syncState(const QString& id, std::optional<QString> repoID)
{
    SyncState s;
    s.id = id;
    s.repoID = std::move(repoID);
    s.status = SyncState::Status::synced;
    s.calculatedAt = at("2026-03-01T08:00:00Z");
    return s;
}

// The id is the repository id itself, so there is one health record per repository.
inline ProjectHealthSnapshot health(const QString& repoID, qint64 score = 90)
{
    ProjectHealthSnapshot h;
    h.id = repoID;
    h.repoID = repoID;
    h.score = score;
    h.capturedAt = at("2026-03-01T08:00:00Z");
    return h;
}

// Every proposal is of the mapping kind with an empty JSON object as payload, unless the test
// changes them.
inline PendingProposal proposal(const QString& id, const QDateTime& createdAt,
                                PendingProposal::Status status = PendingProposal::Status::pending)
{
    PendingProposal p;
    p.id = id;
    p.kind = PendingProposal::Kind::mapping;
    p.title = QStringLiteral("Map ") + id;
    p.summary = QStringLiteral("Link the local clone to its remote");
    p.payloadJSON = QStringLiteral("{}");
    p.status = status;
    p.createdAt = createdAt;
    return p;
}

// argsSummary is set to an empty string here, so a test that leaves it alone writes an empty
// summary.
inline AuditLogEntry auditEntry(const QDateTime& when, const QString& id)
{
    AuditLogEntry e;
    e.id = id;
    e.at = when;
    e.actor = QStringLiteral("claude");
    e.tool = QStringLiteral("list_projects");
    e.argsSummary = QString();
    e.status = QStringLiteral("ok");
    return e;
}

inline ProjectMetadata metadata(const QString& repoID)
{
    ProjectMetadata m;
    m.repoID = repoID;
    m.stack = {QStringLiteral("C++")};
    m.inferredAt = at("2026-03-01T08:00:00Z");
    return m;
}

// When the file cannot be opened this returns a marker text rather than empty bytes. A missing
// file then never compares equal to an empty one.
inline QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// True only if the file opened and every byte went out. WriteOnly truncates any earlier content.
inline bool putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every name in the folder, sorted.
inline QStringList namesIn(const QString& dir)
{
    // System entries are listed as well, so hidden or special files left in the folder show up in
    // the names.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// Collects the messages of the store's log category while alive.
class LogCapture {
public:
    // The instance is set before the handler goes in, so the very first message routed here finds
    // it. The old handler is kept to be put back.
    LogCapture()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // The previous handler is put back first, so no message reaches the handler once the instance
    // is cleared.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    // Returns a copy taken under the lock, because the handler can append from whichever thread
    // logs.
    QStringList messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }
    // A pattern matches anywhere in a message unless it is anchored. Each matching message adds
    // one.
    int count(const QRegularExpression& pattern) const
    {
        int n = 0;
        for (const QString& m : messages())
            n += pattern.match(m).hasMatch() ? 1 : 0;
        return n;
    }
    int count(const QString& exact) const { return int(messages().count(exact)); }

private:
    // A function-local static holds the one live capture. A second LogCapture would overwrite it,
    // and its destructor would clear it.
    static LogCapture*& instance()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    // Only critical messages of the store's category are kept. Every other message is dropped here
    // and not passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (LogCapture* self = instance(); self && type == QtCriticalMsg && context.category &&
                                           qstrcmp(context.category, "net.orvelsoft.tarnwick.store") == 0) {
            QMutexLocker lock(&self->m_mutex);
            self->m_messages.push_back(message);
        }
    }
    // Mutable, so the const messages() can lock it.
    mutable QMutex m_mutex;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

// The ids of `records`, in their order.
template <class R> QStringList idsOf(const std::vector<R>& records)
{
    QStringList out;
    for (const R& r : records)
        out.push_back(r.id);
    return out;
}

} // namespace StoreFixtures
