#pragma once

#include "Models/ApplyOutcome.h"
#include "Models/AuditLogEntry.h"
#include "Models/BranchRecord.h"
#include "Models/CommitRecord.h"
#include "Models/DailyJournal.h"
#include "Models/DayActivity.h"
#include "Models/GitHubAccount.h"
#include "Models/PendingProposal.h"
#include "Models/ProjectHealthSnapshot.h"
#include "Models/ProjectMetadata.h"
#include "Models/ReminderEvent.h"
#include "Models/RemoteRepository.h"
#include "Models/RepoSnapshot.h"
#include "Models/RepositoryMapping.h"
#include "Models/SyncState.h"
#include "Models/WorkSession.h"
#include "Services/AuditIntake.h"
#include "Services/DataFileProblems.h"
#include "Services/RecordTable.h"
#include "Services/StoreActivityIndex.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace AtomicFile {
class Stream;
}
namespace ArrayPieces {
struct NoDigest;
}
namespace StoreFiles {
class InputFile;
using AtomicStream = AtomicFile::Stream;
} // namespace StoreFiles

// Which file a path names, as far as a flush needs to know it has not been touched since.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The whole local history, held in memory and kept in fifteen JSON files of one folder.
//
// One object per process. Every call is safe from any thread: one mutex guards all state, so calls
// run one at a time and each runs to its end, file writes included. Records are copied in and out,
// never shared. Nothing reaches the disk until flush(), except the proposal operations, which
// rewrite their file at once, and appendAudit(); the store never flushes on its own.
//
// Lists that come "in no defined order" are a map's values in its iteration order; every sort is
// stable. A negative limit is taken as 0.
class Store {
public:
    using Clock = std::function<QDateTime()>;

    // The outcome of spending a confirmation token.
    struct ConsumeResult {
        enum class Case { ok, notApproved, notFound, expired };
        Case kind = Case::notFound;
        PendingProposal proposal; // for ok: the proposal as stored, now applied
        QString status;           // for notApproved: the raw value of the proposal's status

        static ConsumeResult ok(PendingProposal applied) { return {Case::ok, std::move(applied), {}}; }
        static ConsumeResult notApproved(QString status) { return {Case::notApproved, {}, std::move(status)}; }
        static ConsumeResult notFound() { return {Case::notFound, {}, {}}; }
        static ConsumeResult expired() { return {Case::expired, {}, {}}; }
    };

    // Creates the folder if needed (a failure shows later as failed writes). Reads nothing.
    // `clock` gives "now" for pruning, resolving and token expiry; the system clock by default.
    explicit Store(QString dir, Clock clock = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    QString dir() const { return m_dir; }

    // Reads the files, once per object; later calls do nothing. Never fails to the caller: a missing
    // file leaves its collection empty, an undecodable one is quarantined.
    void load();
    // Brings all fifteen files up to date, only once load() has run: the folder then holds what
    // writing every file would leave, but a file whose content would not change is not written
    // (nor synced) again. Never fails to the caller.
    void flush();
    // The last flush of the process: flushes, then writes nothing to disk any more (later flushes
    // and write-through operations change memory only). A worker still running as the process
    // ends can then never rewrite a file behind the final flush.
    void finalFlush();
    // Removes the audit entries more than `days` days older than the newest entry, or than now when
    // that entry is dated later. Entries written more than the limit after the ones before them
    // count as the newest only once they themselves span the limit (StoreInternal::ageReference()):
    // a clock set ahead removes nothing by its jump, however many starts it lasts.
    void pruneAudit(qint64 olderThanDays);

    // Moves an undecodable file aside as "<name>.corrupt-<unix seconds>" in its folder.
    static void quarantine(const QString& path);

    // What the store could not put on disk: each file whose latest write failed, in file order
    // (the audit journal last), and why; a file leaves the list once it has been written (or
    // found current) since. writeFailure() is the first of them.
    using WriteFailure = FileWriteFailure;
    std::vector<WriteFailure> writeFailures() const;
    std::optional<WriteFailure> writeFailure() const;
    // Whether a failure is the one that leaves the audit entries just appended off the disk: the
    // journal each entry is appended to (the log file itself is rewritten from memory later).
    static bool losesAuditEntries(const WriteFailure& failure);
    // Whether a failure is of the audit log's files (the log or its journal).
    static bool holdsAuditLog(const WriteFailure& failure);
    // The files load() found undecodable and moved aside: the file, and where its copy now is.
    // Their collections started empty, and the next flush writes them so.
    using SetAside = FileSetAside;
    std::vector<SetAside> setAsideFiles() const;
    // Called whenever writeFailure() may have changed, on the thread that wrote and while the
    // store is busy: it may only hand the news on (post it), never call the store.
    void setWriteStateListener(std::function<void()> listener);
    // Called each time the store has written a file (or the audit journal) to the folder, on the
    // thread that wrote: a save that failed elsewhere in the folder can be tried again now. The same
    // rules as for the write-state listener.
    void setWrittenListener(std::function<void()> listener);
    // Asked before each file is written (or the audit journal appended to or removed): none while
    // the folder may be written, else why not, which fails the write as any failed write. The
    // process that locked the data folder gives one that tells whether the path still leads to
    // that folder. Set before the store is used from other threads.
    using FolderCheck = std::function<std::optional<QString>()>;
    void setFolderCheck(FolderCheck check) { m_folderCheck = std::move(check); }

    // The file names, in load order.
    static const std::vector<QString>& fileNames();

    // Snapshots: one per repository, the latest.
    std::optional<RepoSnapshot> latestSnapshot(const QString& repoID) const;
    std::vector<RepoSnapshot> allSnapshots() const;
    void upsertSnapshot(RepoSnapshot snapshot);

    // Commits, keyed by repoID + ":" + sha. Results newest first.
    std::vector<CommitRecord> commits(const QString& repoID, std::optional<qint64> limit = std::nullopt) const;
    std::vector<CommitRecord> commitsBetween(const QDateTime& from, const QDateTime& to) const;
    // Those of them whose hash more than one repository holds in that window (a folder renamed and
    // enrolled again, a linked worktree): all that the totals across repositories need to count
    // each commit once (Aggregator::CommitRepeats), without a copy of a long window's records.
    std::vector<CommitRecord> sharedCommitsBetween(const QDateTime& from, const QDateTime& to) const;
    void upsertCommits(std::vector<CommitRecord> commits);

    // Work sessions, a list in insertion order. Results newest start first.
    std::vector<WorkSession> sessions(const std::optional<QString>& repoID = std::nullopt,
                                      const std::optional<QDateTime>& since = std::nullopt) const;
    void upsertSessions(std::vector<WorkSession> sessions);
    std::optional<WorkSession> openSession(const QString& repoID) const;

    // What [start, end] (both ends included) holds of each repository's commits and sessions,
    // from running totals the store keeps beside them; nothing when the totals cannot stand in for
    // the records (see ActivityIndex::window()). load() gathers the totals as it reads the
    // records; they are kept up to date from then on.
    std::optional<std::vector<RepoWindowTotals>> activityTotals(const QDateTime& start, const QDateTime& end) const;

    // Day activity, keyed by repoID + "@" + dateKey.
    //
    // A stored commit counts on its day in the time zone in effect now, as Today, the summaries and
    // the reports count it, whatever zone the scan that recorded its day ran in: a record's commit
    // count is the number of the repository's stored commits on that day, and a day with stored
    // commits but no record is answered as a record of those commits alone, for a repository the
    // scans have recorded days of (one nothing tracks has no days). A record counting more
    // commits than the store holds of its repository anywhere that day could fall in any zone keeps
    // the count it was written with (a clock set ahead, commits a set-aside commits.json lost),
    // less those of its commits the zone now puts on a neighbouring day, which is answered with
    // them: each commit counts once. The records on disk stay as written.
    std::vector<DayActivity> dayActivities(const QString& dateKey) const;
    // first <= dateKey <= last, ascending dateKey; an empty `first` reaches back to the first day.
    std::vector<DayActivity> dayActivities(const QString& first, const QString& last) const;
    void upsertDayActivity(DayActivity activity);

    // Journals, one per day key.
    std::optional<DailyJournal> journal(const QString& dateKey) const;
    void upsertJournal(DailyJournal journal);

    // Reminders, a list in insertion order. Results newest trigger first.
    std::vector<ReminderEvent> reminders(bool unresolvedOnly) const;
    void upsertReminders(std::vector<ReminderEvent> reminders);
    void resolveReminders(const std::vector<QUuid>& ids);
    // Removes the reminders resolved more than `olderThanDays` days before the latest resolution, or
    // before now when that resolution is dated later, with the latest resolution found as the
    // audit log's newest entry is (pruneAudit()).
    void pruneResolvedReminders(qint64 olderThanDays);

    // GitHub accounts, ascending displayName by code point.
    std::vector<GitHubAccount> accounts() const;
    void upsertAccount(GitHubAccount account);
    void removeAccount(const QString& accountID);

    // Cached remote repositories.
    std::vector<RemoteRepository> remoteRepos(const std::optional<QString>& accountID = std::nullopt) const;
    void replaceRemoteRepos(const QString& accountID, std::vector<RemoteRepository> repos);

    // Repository mappings.
    std::vector<RepositoryMapping> mappings() const;
    void upsertMappings(std::vector<RepositoryMapping> mappings);
    void replaceMappings(std::vector<RepositoryMapping> mappings);

    // Branch records.
    std::vector<BranchRecord> branches(const std::optional<QString>& repoID = std::nullopt) const;
    void replaceBranches(const QString& repoID, std::vector<BranchRecord> branches);

    // Sync states.
    std::vector<SyncState> syncStates() const;
    void replaceSyncStates(std::vector<SyncState> states);

    // Removes a repository's snapshot, health, commits, sessions, day activity, sync states, branch
    // records and mappings. Journals, reminders and the rest stay.
    void purgeRepo(const QString& repoID);

    // Health snapshots, keyed by id (the repoID).
    std::vector<ProjectHealthSnapshot> health(const std::optional<QString>& repoID = std::nullopt) const;
    void upsertHealth(std::vector<ProjectHealthSnapshot> snapshots);

    // Proposals. The mutations write "proposals.json" at once when they changed a proposal.
    std::vector<PendingProposal> proposals(std::optional<PendingProposal::Status> status = std::nullopt) const;
    std::optional<PendingProposal> proposal(const QString& id) const;
    void upsertProposal(PendingProposal proposal);
    std::optional<PendingProposal> approveProposal(const QString& id, const QString& token, const QDateTime& expiresAt);
    // The user's confirmation: like approveProposal(), but only a proposal that is still pending is
    // approved; none otherwise, with nothing changed or written.
    std::optional<PendingProposal> approvePendingProposal(const QString& id, const QString& token,
                                                          const QDateTime& expiresAt);
    // Finds, checks and spends a token in one step: a token is accepted at most once.
    ConsumeResult consumeApprovedProposal(const QString& token);
    // Whether a rejection is on disk. One that could not be written is undone in memory too: the
    // proposal stays as the file holds it, as it will after a restart.
    enum class RejectOutcome { rejected, notFound, notWritten };
    RejectOutcome rejectProposal(const QString& id);
    void markProposalApplied(const QString& id);
    // Files new proposals, all or none, with a bound on what the file keeps: refused (nothing
    // changed) when they would make more than `maxPending` proposals pending, and answered `filed`
    // only once "proposals.json" holds them; when the file cannot be written they are not kept in
    // memory either. The same write drops settled proposals (rejected, applied, expired, or
    // approved with a token past its expiry) beyond the newest maxSettledProposals of them, newest
    // by the time each settled (see PendingProposal::settledSince). Pending proposals are never
    // dropped or expired here.
    enum class FileOutcome { filed, tooManyPending, notWritten };
    FileOutcome fileProposals(std::vector<PendingProposal> proposals, qsizetype maxPending);
    static constexpr qsizetype maxSettledProposals = 200;

    // The agent audit log: newest first, at most `limit`. Entries read back from disk have lost
    // their fraction of a second; within one second they keep the order they were made in.
    // appendAudit() keeps the newest 5000 entries and puts each on disk soon: appended to a journal
    // beside "agent_audit.json", which is rewritten by flush() or once the journal has grown long.
    std::vector<AuditLogEntry> auditEntries(std::optional<qint64> limit = std::nullopt) const;
    // When an appended entry must be on disk.
    enum class AuditDurability {
        // appendAudit() returns once the disk holds the entry: the record of a change.
        beforeReturn,
        // Within auditGroupDelay, written with whatever else arrives meanwhile, or by the final
        // flush: the record of a read, which a crash may lose within that window.
        grouped,
    };
    static constexpr int auditGroupDelayMs = 50;
    // Grouped entries waiting for a writer that has fallen behind (a flood of calls on a busy
    // machine) past which the caller that adds one takes them into the log itself.
    static constexpr std::size_t auditIntakeLimit = 20000;
    // Callers appending at the same time share one write; an entry written before its return also
    // takes every grouped entry appended before it.
    void appendAudit(AuditLogEntry entry, AuditDurability durability = AuditDurability::beforeReturn);
    // What became of each apply started from a spent token, by proposal id, as far as the log still
    // holds its start: running (in this process), succeeded, failed, or interrupted.
    QHash<QString, ApplyOutcome> applyOutcomes() const;
    // How many times appendAudit() has synced the log to disk so far (journal appends and rewrites).
    quint64 auditFileWrites() const { return m_auditFileWrites; }

    // Project metadata is loaded and flushed with the rest; the store offers no operation on it.

private:
    QDateTime now() const;
    QString pathOf(const QString& fileName) const;

    // File routines; the caller holds the mutex.
    struct LoadContext;
    bool openFile(const QString& fileName, StoreFiles::InputFile& file);
    void keepUnreadable(const QString& fileName, const QString& why);
    // With `digests`, what each reader thread learnt of the records it read (see
    // ArrayPieces::Readers), or nothing when that does not stand for the collection as loaded.
    template <class R, class Digest, class Collection, class Add>
    void loadFile(LoadContext& context, const QString& fileName, Collection& target, Add add,
                  std::optional<std::vector<Digest>>* digests);
    template <class R, class KeyOf>
    void loadMap(LoadContext& context, const QString& fileName, QHash<QString, R>& map, KeyOf keyOf);
    template <class R, class Digest = ArrayPieces::NoDigest>
    void loadList(LoadContext& context, const QString& fileName, std::vector<R>& list,
                  std::optional<std::vector<Digest>>* digests = nullptr);
    template <class R, class Key, class Digest = ArrayPieces::NoDigest>
    void loadTable(LoadContext& context, const QString& fileName, RecordTable<R, Key>& table,
                   std::optional<std::vector<Digest>>* digests = nullptr);
    // Replaces the file with the records' text unless it already holds exactly that text; a
    // failure is logged. With `batch`, a new text is only written to its temporary file and left
    // there (`pending`) for commitBatch() to put on disk and in place together with the others.
    enum class WriteOutcome { unchanged, replaced, failed, pending };
    struct PendingFile;
    using Batch = std::vector<PendingFile>;
    template <class Records>
    WriteOutcome write(const Records& records, const QString& fileName, Batch* batch = nullptr);
    // Syncs the batch's files at once, then renames each over its file in the batch's order.
    // Answers the names of the files replaced.
    QSet<QString> commitBatch(Batch& batch);
    template <class Records> bool fileHolds(const Records& records, const QString& path, const FileIdentity& identity);
    // Marks a collection as changed since its file was last written or compared.
    void changed(const QString& fileName);
    void flushLocked();
    void failWrite(const QString& fileName, const QString& error) const;
    // Fails the write of `fileName` when the folder check says the folder is not ours to write.
    bool folderRefuses(const QString& fileName) const;
    // The file holds what the store meant it to: a failure noted for it is over. `wrote`: the store
    // has just written to the folder (not only found the file current).
    void noteWritten(const QString& fileName, bool wrote = true) const;
    void writeStateChanged() const;
    void quarantineLocked(const QString& fileName, const QString& error);
    // The records of the days first..last with their commits counted by local day (see
    // dayActivities()); the store's lock held.
    std::vector<DayActivity> countedByLocalDayLocked(std::vector<DayActivity> records, const QString& first,
                                                     const QString& last) const;
    // Drops the entries more than `maxAgeSeconds` older than the newest one, as far as the entries
    // establish it, counted from no later than now (StoreInternal::ageReference()).
    void pruneAuditLocked(qint64 maxAgeSeconds);
    // Takes the entries waiting in the intake into the log, in the order they came; every reader
    // and writer of the log calls it first (the store's lock held).
    void takeAuditIntakeLocked();
    // One entry into the log (the store's lock held).
    void addAuditLocked(AuditLogEntry entry);
    // Whether the file now holds the proposals as they stand in memory (or the store is closed).
    bool writeProposalsLocked();
    // Approves the proposal with a new token; with `onlyPending`, only one still pending. Takes the lock.
    std::optional<PendingProposal> approveProposalWith(const QString& id, const QString& token,
                                                       const QDateTime& expiresAt, bool onlyPending);
    void writeAuditGrouped(std::unique_lock<std::mutex>& lock, quint64 entry);
    // Grouped entries: the writer that puts them on disk once the delay has passed. Started with
    // the first of them; a store that cannot start it writes each entry before returning instead.
    // Wakes the grouped writer (starting it the first time) unless it is due already; false once
    // it has stopped. Called with m_auditWriterMutex held.
    bool scheduleAuditWriteLocked();
    void runAuditWriter();
    void stopAuditWriter();
    template <class Records> bool replaceFile(const Records& records, const QString& fileName) const;
    // The records' text in a new temporary file beside `fileName`, its writing to disk under way;
    // none on a failure, which is logged.
    template <class Records>
    std::unique_ptr<StoreFiles::AtomicStream> writeReplacement(const Records& records, const QString& fileName) const;
    // What a flush does once the log's file is written (or found current): the journal goes.
    void auditFileFlushed(WriteOutcome outcome);
    // The audit journal; called with m_auditFileMutex held. An append that fails leaves the journal
    // as it was.
    bool appendAuditJournal(const std::deque<AuditLogEntry>& entries) const;
    void removeAuditJournal() const;
    // Entries of the journal that the log's file does not hold yet, appended to the log.
    void loadAuditJournal();

    // A commit is identified by its repository and hash (its id() joins the two), a day's
    // activity by its repository and day key. A seed other than 0 lets Qt take its fast hash
    // where the processor has one.
    static constexpr std::size_t keySeed = 0x9E3779B97F4A7C15u;
    struct CommitKey {
        static std::size_t hash(const CommitRecord& c) { return qHash(c.sha, keySeed) ^ qHash(c.repoID, ~keySeed); }
        static bool equal(const CommitRecord& a, const CommitRecord& b)
        {
            return a.sha == b.sha && a.repoID == b.repoID;
        }
    };
    struct DayActivityKey {
        static std::size_t hash(const DayActivity& a) { return qHash(a.dateKey, keySeed) ^ qHash(a.repoID, ~keySeed); }
        static bool equal(const DayActivity& a, const DayActivity& b)
        {
            return a.dateKey == b.dateKey && a.repoID == b.repoID;
        }
    };

    mutable std::mutex m_mutex;
    const QString m_dir;
    const Clock m_clock;
    bool m_loaded = false;
    bool m_closed = false; // after finalFlush()

    QHash<QString, RepoSnapshot> m_snapshots;
    RecordTable<CommitRecord, CommitKey> m_commitsByID;
    std::vector<WorkSession> m_sessionList;
    RecordTable<DayActivity, DayActivityKey> m_dayActivityByID;
    QHash<QString, DailyJournal> m_journalByKey;
    std::vector<ReminderEvent> m_reminderList;
    QHash<QString, GitHubAccount> m_accountsByID;
    QHash<QString, RemoteRepository> m_remoteReposByID;
    QHash<QString, RepositoryMapping> m_mappingsByID;
    QHash<QString, BranchRecord> m_branchesByID;
    QHash<QString, SyncState> m_syncStatesByID;
    QHash<QString, ProjectHealthSnapshot> m_healthByID;
    QHash<QString, PendingProposal> m_proposalsByID;
    // A deque: the full log drops its oldest entry on every append.
    std::deque<AuditLogEntry> m_auditLog;
    // Proposals whose apply this process has started and not yet ended, with the applying tool.
    QHash<QString, QString> m_appliesRunning;
    QHash<QString, ProjectMetadata> m_metadataByRepoID;
    mutable std::optional<ActivityIndex> m_activityIndex;

    // Files found at load that could not be read, or could not be moved aside: replacing them would
    // destroy data we never saw, so this run leaves them as they are.
    QSet<QString> m_keptFiles;
    std::vector<SetAside> m_setAside;

    // The files whose latest write failed, with the reason; a lock of its own, as the audit
    // journal is written without the store's.
    mutable std::mutex m_writeStateMutex;
    mutable QHash<QString, QString> m_failedWrites;
    std::function<void()> m_writeStateListener;
    std::function<void()> m_writtenListener;
    FolderCheck m_folderCheck;

    // What a flush knows of each file. A file is left alone when its collection has not changed
    // since the flush that wrote it (or found it equal), and the file is still the one that flush
    // saw: same inode, size and times. Anything else (a change, a file edited, replaced or removed
    // by someone else, the first flush after load) compares the text with the file first.
    struct FileState {
        bool changed = true;
        std::optional<FileIdentity> identity;
    };
    QHash<QString, FileState> m_fileStates;

    // Grouped audit writes: entries appended so far, entries known to be on disk, whether a caller
    // is writing for the group. The file lock keeps that writer and flush() from replacing the file
    // at the same moment.
    quint64 m_auditAppended = 0;
    quint64 m_auditWritten = 0;
    bool m_auditWriting = false;
    std::condition_variable m_auditWriteDone;
    mutable std::mutex m_auditFileMutex;
    std::atomic<quint64> m_auditFileWrites = 0;
    // Counts changes to the audit log, so a grouped write knows whether it wrote the latest one.
    quint64 m_auditGeneration = 0;
    // Entries appended but not yet taken by a grouped write, and how many entries the journal holds
    // that the log's file may not.
    std::deque<AuditLogEntry> m_auditUnjournaled;
    std::size_t m_auditJournalEntries = 0;
    // How many entries at the front of the log were read from disk (they stay a prefix: entries
    // are only appended at the back and removed in order).
    std::size_t m_auditLoadedCount = 0;
    // Grouped entries of plain calls wait here until the writer or a change's entry takes them
    // into the log: a busy agent's reads do not queue on the store's lock, where one holder put
    // off the processor held up every worker.
    AuditIntake m_auditIntake{auditIntakeLimit};
    // The grouped writer's schedule and thread; an entry that wakes it never waits for the store.
    // Lock order: m_mutex, then m_auditWriterMutex. The writer's lock is taken alone or with the
    // store's held, never the store's while the writer's is held (the writer lets its own go first).
    std::mutex m_auditWriterMutex;
    // The grouped writer: when the oldest grouped entry not yet written is due, and its thread.
    std::optional<std::chrono::steady_clock::time_point> m_auditDue;
    bool m_auditWriterStopping = false;
    std::condition_variable m_auditWriterWake;
    std::thread m_auditWriter;
};
