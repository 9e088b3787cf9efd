#include "Store.h"

#include "Services/ArrayPieces.h"
#include "Services/AtomicFile.h"
#include "Services/Quarantine.h"
#include "Services/StoreFiles.h"
#include "Services/StoreInternal.h"
#include "Util/HeapRelease.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"
#include "Util/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

using namespace StoreInternal;

namespace {

constexpr qint64 auditMaxAgeSeconds = 90 * 86400;
// Journaled entries after which a grouped write rewrites the log's file instead.
constexpr std::size_t auditJournalMaxEntries = 1000;
// How long the grouped audit writer waits without an entry before it hands back what a rewrite of
// the log let go of.
constexpr std::chrono::seconds auditIdleRelease{2};

constexpr std::size_t writeChunkBytes = 1 << 20;
// Collections of at least this many records are encoded on several threads, so many at a time.
constexpr std::size_t parallelEncodeRecords = 8192;
constexpr std::size_t encodeRunRecords = 1024;

// Files of at least two pieces are read a segment at a time, in pieces of about this size, on
// several threads. Small pieces keep each reader's parser within its processor's cache. The two
// segments' buffer lives through the whole load, on top of the records: it is kept small enough
// for the load's peak memory to hold the running activity totals as well.
constexpr std::size_t pieceBytes = 128 << 10;
constexpr std::size_t segmentBytes = 4 << 20;

// A long history makes files of tens of megabytes; one of this size is not ours, and reading it
// would hold start-up, and a shutdown asked for meanwhile, for minutes.
constexpr std::size_t maxFileBytes = std::size_t(2) << 30;

} // namespace

const std::vector<QString>& Store::fileNames()
{
    static const std::vector<QString> names{reposFile,     commitsFile,   sessionsFile,   dayActivityFile,
                                            journalsFile,  remindersFile, accountsFile,   remoteReposFile,
                                            mappingsFile,  branchesFile,  syncStatesFile, healthFile,
                                            proposalsFile, auditFile,     metadataFile};
    return names;
}

Store::Store(QString dir, Clock clock)
    : m_dir(std::move(dir))
    , m_clock(std::move(clock))
{
    // A failure shows later, as failed writes.
    AtomicFile::makePrivateFolder(m_dir);
}

// Nothing is written here: a store that is going away has no say over the files. Grouped audit
// entries not yet written are left to the final flush, which has run by now in a normal exit.
Store::~Store()
{
    stopAuditWriter();
}

QDateTime Store::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

QString Store::pathOf(const QString& fileName) const
{
    return m_dir + QLatin1Char('/') + fileName;
}

void Store::quarantine(const QString& path)
{
    ::quarantine(path);
}

void Store::quarantineLocked(const QString& fileName, const QString& error)
{
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    const bool moved = ::quarantine(pathOf(fileName), seconds);
    qCCritical(Log::store).noquote() << QStringLiteral("%1 unreadable — quarantined: %2").arg(fileName, error);
    if (moved)
        m_setAside.push_back(
            {pathOf(fileName), pathOf(fileName) + QLatin1String(".corrupt-") + QString::number(seconds)});
    // A rename that failed leaves the only copy of that data under the file's own name.
    if (!moved) {
        m_keptFiles.insert(fileName);
        qCCritical(Log::store).noquote() << QStringLiteral("%1 could not be moved aside, kept as it is").arg(fileName);
    }
}

// What one load() shares between its files: the read buffer, the parser and the shared texts.
// The buffers are kept for the next file up to the room two segments take; after a large file read
// whole they go at once, so that they do not sit on top of the records of the files that follow.
struct Store::LoadContext {
    static constexpr std::size_t keptBufferBytes = ArrayPieces::segmentsBytes(segmentBytes);

    StoreFiles::ReadBuffer buffer;
    simdjson::ondemand::parser parser;
    JsonTextPool texts;

    void fileDone()
    {
        if (buffer.capacity() <= keptBufferBytes)
            return;
        buffer.release();
        parser = simdjson::ondemand::parser();
    }
};

struct Store::PendingFile {
    QString fileName;
    std::unique_ptr<StoreFiles::AtomicStream> stream;
};

bool Store::openFile(const QString& fileName, StoreFiles::InputFile& file)
{
    QString why;
    switch (file.open(pathOf(fileName), why)) {
    case StoreFiles::ReadStatus::absent:
        return false;
    case StoreFiles::ReadStatus::unreadable:
        keepUnreadable(fileName, why);
        return false;
    case StoreFiles::ReadStatus::read:
        break;
    }
    if (file.size() > maxFileBytes) {
        quarantineLocked(fileName, QStringLiteral("%1 bytes, far beyond any history").arg(qulonglong(file.size())));
        return false;
    }
    file.keepToOwner();
    return true;
}

void Store::keepUnreadable(const QString& fileName, const QString& why)
{
    m_keptFiles.insert(fileName);
    qCCritical(Log::store).noquote() << QStringLiteral("%1 could not be read, kept as it is: %2").arg(fileName, why);
}

template <class R, class Digest, class Collection, class Add>
void Store::loadFile(LoadContext& context, const QString& fileName, Collection& target, Add add,
                     std::optional<std::vector<Digest>>* digests)
{
    // Until the file is read, a digest can stand only for a collection that holds nothing.
    if (digests) {
        digests->reset();
        if (target.empty())
            digests->emplace();
    }
    StoreFiles::InputFile file;
    if (!openFile(fileName, file))
        return;
    const auto done = qScopeGuard([&] { context.fileDone(); });
    std::vector<Digest> learnt;
    // Built aside and swapped in whole: a file that fails half-way leaves the collection as it was.
    Collection out;
    std::size_t count = 0;
    bool reserved = false;
    bool wholeFile = false;
    auto take = [&](std::vector<std::vector<R>>&& pieces) {
        std::size_t added = 0;
        for (const auto& piece : pieces)
            added += piece.size();
        if (!reserved) {
            // Room for the whole file, reckoned from the first segment's share of it: a table's
            // index is then laid out once rather than grown again and again.
            reserved = true;
            const std::size_t segments = wholeFile ? 1 : file.size() / segmentBytes + 1;
            out.reserve(static_cast<decltype(out.size())>(added * segments));
        }
        count += added;
        for (auto& piece : pieces) {
            add(out, std::move(piece));
            // Each piece's memory goes as soon as its records have moved on: a list does not hold
            // its records twice over at the end.
            std::vector<R>().swap(piece);
        }
    };
    bool read = false;
    if (file.size() >= 2 * pieceBytes && context.buffer.reserve(ArrayPieces::segmentsBytes(segmentBytes))) {
        read = ArrayPieces::readSegmentsInto<R, Digest>(
            context.buffer.data(), segmentBytes, pieceBytes, [&](char* to, std::size_t n) { return file.read(to, n); },
            take, digests ? &learnt : nullptr);
        if (!read) {
            out = Collection();
            count = 0;
            reserved = false;
        }
    }
    if (!read) {
        // One document: what fails here is what the file holds, and its error is the one reported.
        QString why;
        if (!context.buffer.readAll(file, why)) {
            keepUnreadable(fileName, why);
            return;
        }
        auto whole = Json::readArray<R>(context.parser, context.buffer.view(), &context.texts);
        if (!whole) {
            quarantineLocked(fileName, whole.error());
            return;
        }
        std::vector<std::vector<R>> pieces;
        pieces.push_back(std::move(whole).value());
        if (digests) {
            learnt.clear();
            learnt.emplace_back().add(pieces.front());
        }
        wholeFile = true;
        take(std::move(pieces));
    }
    target = std::move(out);
    // A key the file holds twice keeps one record of the two: the digest, which saw both, no
    // longer stands for the collection.
    if (digests && static_cast<std::size_t>(target.size()) == count)
        *digests = std::move(learnt);
    else if (digests)
        digests->reset();
}

template <class R, class KeyOf>
void Store::loadMap(LoadContext& context, const QString& fileName, QHash<QString, R>& map, KeyOf keyOf)
{
    loadFile<R, ArrayPieces::NoDigest>(
        context, fileName, map,
        [&](QHash<QString, R>& out, std::vector<R>&& piece) {
            for (R& record : piece) {
                QString key = keyOf(record);
                out.emplace(std::move(key), std::move(record));
            }
        },
        nullptr);
}

template <class R, class Digest>
void Store::loadList(LoadContext& context, const QString& fileName, std::vector<R>& list,
                     std::optional<std::vector<Digest>>* digests)
{
    loadFile<R, Digest>(
        context, fileName, list,
        [](std::vector<R>& out, std::vector<R>&& piece) {
            out.insert(out.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
        },
        digests);
}

template <class R, class Key, class Digest>
void Store::loadTable(LoadContext& context, const QString& fileName, RecordTable<R, Key>& table,
                      std::optional<std::vector<Digest>>* digests)
{
    loadFile<R, Digest>(
        context, fileName, table,
        [](RecordTable<R, Key>& out, std::vector<R>&& piece) { out.append(std::move(piece)); }, digests);
}

void Store::load()
{
    std::scoped_lock lock(m_mutex);
    if (m_loaded)
        return;
    // Set before the first read and never cleared: a store whose files were all missing or bad
    // still counts as loaded, so its next flush writes fresh files.
    m_loaded = true;

    // The running totals of commits and sessions are gathered by the threads that read those
    // files, from each piece they have just read; only joining and sorting them is left here.
    // When a file cannot tell them (a key it holds twice), the first query builds them instead.
    LoadContext context;
    std::optional<std::vector<ActivityIndex::Part>> commitTotals;
    std::optional<std::vector<ActivityIndex::Part>> sessionTotals;
    loadMap(context, reposFile, m_snapshots, [](const RepoSnapshot& s) { return s.repoID; });
    loadTable(context, commitsFile, m_commitsByID, &commitTotals);
    loadList(context, sessionsFile, m_sessionList, &sessionTotals);
    m_activityIndex.reset();
    if (commitTotals && sessionTotals) {
        std::vector<ActivityIndex::Part> parts = std::move(*commitTotals);
        parts.insert(parts.end(), std::make_move_iterator(sessionTotals->begin()),
                     std::make_move_iterator(sessionTotals->end()));
        m_activityIndex = ActivityIndex::fromParts(std::move(parts));
    }
    loadTable(context, dayActivityFile, m_dayActivityByID);
    loadMap(context, journalsFile, m_journalByKey, [](const DailyJournal& j) { return j.dateKey; });
    loadList(context, remindersFile, m_reminderList);
    loadMap(context, accountsFile, m_accountsByID, [](const GitHubAccount& a) { return a.id; });
    loadMap(context, remoteReposFile, m_remoteReposByID, [](const RemoteRepository& r) { return r.id; });
    loadMap(context, mappingsFile, m_mappingsByID, [](const RepositoryMapping& m) { return m.id; });
    loadMap(context, branchesFile, m_branchesByID, [](const BranchRecord& b) { return b.id; });
    loadMap(context, syncStatesFile, m_syncStatesByID, [](const SyncState& s) { return s.id; });
    loadMap(context, healthFile, m_healthByID, [](const ProjectHealthSnapshot& h) { return h.id; });
    loadMap(context, proposalsFile, m_proposalsByID, [](const PendingProposal& p) { return p.id; });
    std::vector<AuditLogEntry> audit;
    loadList(context, auditFile, audit);
    m_auditLog.assign(std::make_move_iterator(audit.begin()), std::make_move_iterator(audit.end()));
    loadAuditJournal();
    m_auditLoadedCount = m_auditLog.size();
    // Age first, then count: an old burst must not push recent entries out of the newest 5000.
    pruneAuditLocked(auditMaxAgeSeconds);
    if (m_auditLog.size() > auditMaxEntries) {
        m_auditLog.erase(m_auditLog.begin(), m_auditLog.end() - auditMaxEntries);
        m_auditLoadedCount = auditMaxEntries;
        changed(auditFile);
    }
    loadMap(context, metadataFile, m_metadataByRepoID, [](const ProjectMetadata& m) { return m.repoID; });
}

void Store::pruneAudit(qint64 olderThanDays)
{
    std::scoped_lock lock(m_mutex);
    pruneAuditLocked(StoreInternal::secondsInDays(olderThanDays));
}

void Store::pruneAuditLocked(qint64 maxAgeSeconds)
{
    takeAuditIntakeLocked();
    const std::optional<QDateTime> reference = StoreInternal::ageReference(
        now(), m_auditLog, [](const AuditLogEntry& e) { return std::optional<QDateTime>(e.at); }, maxAgeSeconds);
    if (!reference)
        return;
    const QDateTime cutoff = reference->addSecs(-maxAgeSeconds);
    const auto old = [&](const AuditLogEntry& e) { return e.at < cutoff; };
    const auto loadedEnd = m_auditLog.begin() + std::ptrdiff_t(std::min(m_auditLoadedCount, m_auditLog.size()));
    m_auditLoadedCount -= std::size_t(std::count_if(m_auditLog.begin(), loadedEnd, old));
    if (std::erase_if(m_auditLog, old) > 0)
        changed(auditFile);
}

void Store::finalFlush()
{
    std::scoped_lock lock(m_mutex);
    flushLocked();
    m_closed = true;
}

void Store::flush()
{
    std::scoped_lock lock(m_mutex);
    flushLocked();
}

void Store::flushLocked()
{
    if (m_closed)
        return;
    if (!m_loaded) {
        qCCritical(Log::store).noquote() << QStringLiteral(
            "flush() before load() — refusing to overwrite existing data with empty collections");
        return;
    }
    // Held for the whole flush: the grouped audit writer must not replace the log's file, nor
    // journal entries this flush then drops with the journal, between this write and its commit.
    std::scoped_lock auditFileLock(m_auditFileMutex);
    // Every file that needs it is written first, its writing to disk started, while the next one
    // is encoded; then all are synced together and renamed in order. The disk works while the
    // processor encodes, and the files share the waits a sync costs instead of taking turns.
    Batch batch;
    write(m_journalByKey, journalsFile, &batch);
    write(m_sessionList, sessionsFile, &batch);
    write(m_snapshots, reposFile, &batch);
    write(m_commitsByID, commitsFile, &batch);
    write(m_dayActivityByID, dayActivityFile, &batch);
    write(m_reminderList, remindersFile, &batch);
    write(m_accountsByID, accountsFile, &batch);
    write(m_remoteReposByID, remoteReposFile, &batch);
    write(m_mappingsByID, mappingsFile, &batch);
    write(m_branchesByID, branchesFile, &batch);
    write(m_syncStatesByID, syncStatesFile, &batch);
    write(m_healthByID, healthFile, &batch);
    write(m_proposalsByID, proposalsFile, &batch);
    takeAuditIntakeLocked();
    WriteOutcome audit = write(m_auditLog, auditFile, &batch);
    write(m_metadataByRepoID, metadataFile, &batch);
    const QSet<QString> replaced = commitBatch(batch);
    if (!replaced.isEmpty())
        StoreFiles::AtomicStream::syncFolder(m_dir);
    if (audit == WriteOutcome::pending)
        audit = replaced.contains(auditFile) ? WriteOutcome::replaced : WriteOutcome::failed;
    auditFileFlushed(audit);
}

void Store::changed(const QString& fileName)
{
    m_fileStates[fileName].changed = true;
    if (fileName == auditFile)
        ++m_auditGeneration;
}

namespace {
std::optional<FileIdentity> identityOf(const QByteArray& path);
} // namespace

bool Store::writeProposalsLocked()
{
    changed(proposalsFile);
    const WriteOutcome outcome = write(m_proposalsByID, proposalsFile);
    if (outcome == WriteOutcome::replaced)
        StoreFiles::AtomicStream::syncFolder(m_dir);
    return outcome != WriteOutcome::failed;
}

// Callers arriving while a write runs wait for it and are then written together by one of them, as
// one line appended to the journal and synced: small and cheap whatever the log's size, so a busy
// agent is not held up by rewriting thousands of entries. Every caller still returns only once its
// entry is on disk. Once the journal has grown long, the group rewrites the log's file instead and
// drops the journal. Both happen outside the lock, so readers of the store are not held up.
void Store::writeAuditGrouped(std::unique_lock<std::mutex>& lock, quint64 entry)
{
    while (m_auditWritten < entry) {
        if (m_auditWriting) {
            m_auditWriteDone.wait(lock);
            continue;
        }
        m_auditWriting = true;
        const quint64 upTo = m_auditAppended;
        const quint64 generation = m_auditGeneration;
        const bool allowed = !m_closed && m_loaded && !m_keptFiles.contains(auditFile);
        std::deque<AuditLogEntry> batch = std::exchange(m_auditUnjournaled, {});
        const bool rewrite = allowed && m_auditJournalEntries + batch.size() >= auditJournalMaxEntries;
        std::deque<AuditLogEntry> snapshot;
        if (rewrite)
            snapshot = m_auditLog;
        lock.unlock();
        bool replaced = false;
        bool journaled = false;
        if (allowed) {
            std::scoped_lock file(m_auditFileMutex);
            if (rewrite) {
                replaced = replaceFile(snapshot, auditFile);
                if (replaced) {
                    StoreFiles::AtomicStream::syncFolder(m_dir);
                    removeAuditJournal();
                }
            }
            if (!replaced)
                journaled = appendAuditJournal(batch);
            if (replaced || !batch.empty())
                ++m_auditFileWrites;
        }
        if (rewrite) {
            // The copy of the whole log and its text were made on the thread writing, often one of
            // the agent's workers: handed back to the system, not kept in that thread's arena, but
            // not now: a rewrite comes in the middle of a burst, and the walk over the arenas
            // would hold up every request allocating meanwhile.
            snapshot = {};
            HeapRelease::releaseWhenIdle();
        }
        lock.lock();
        if (replaced) {
            // A flush or another change may have come between the copy and the write: only a file
            // that holds the log as it still stands counts as up to date.
            FileState& state = m_fileStates[auditFile];
            state.identity = identityOf(QFile::encodeName(pathOf(auditFile)));
            state.changed = generation != m_auditGeneration;
            m_auditJournalEntries = 0;
        } else if (journaled) {
            // The file itself stays behind the log: the next flush folds the journal into it.
            m_auditJournalEntries += batch.size();
        } else if (!m_closed) {
            // Refused or failed: the refusal is logged the same way as any other write the store
            // refuses, and the entries stay in memory for the next flush.
            write(m_auditLog, auditFile);
        }
        m_auditWriting = false;
        m_auditWritten = upTo;
        m_auditWriteDone.notify_all();
    }
}

bool Store::scheduleAuditWriteLocked()
{
    if (m_auditWriterStopping)
        return false;
    if (!m_auditWriter.joinable()) {
        try {
            m_auditWriter = std::thread([this] { runAuditWriter(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    if (!m_auditDue) {
        m_auditDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(auditGroupDelayMs);
        m_auditWriterWake.notify_one();
    }
    return true;
}

// Waits for the first grouped entry, lets the delay pass so that the entries of a busy moment go
// together, and writes them as any caller of appendAudit() would. The delay runs from the first
// entry, not the last: a steady stream of reads cannot hold its entries off the disk. It waits
// under a lock of its own, never the store's: an entry that wakes it must not queue behind a
// write that holds the store.
void Store::runAuditWriter()
{
    std::unique_lock writer(m_auditWriterMutex);
    const auto entryDue = [&] { return m_auditWriterStopping || m_auditDue.has_value(); };
    const auto outsideWriterLock = [&](auto&& work) {
        writer.unlock();
        work();
        writer.lock();
    };
    for (;;) {
        // Memory a rewrite let go of goes back once the entries stop for a while, should nothing
        // else (the agent socket) have found an idle moment first.
        if (HeapRelease::releaseAsked() && !m_auditWriterWake.wait_for(writer, auditIdleRelease, entryDue))
            outsideWriterLock([] { HeapRelease::releaseIfAsked(); });
        m_auditWriterWake.wait(writer, entryDue);
        if (m_auditWriterStopping)
            return;
        const auto due = *m_auditDue;
        if (m_auditWriterWake.wait_until(writer, due, [&] { return m_auditWriterStopping; }))
            return;
        m_auditDue.reset();
        outsideWriterLock([&] {
            {
                std::unique_lock lock(m_mutex);
                takeAuditIntakeLocked();
                writeAuditGrouped(lock, m_auditAppended);
            }
            // A busy stretch has no idle moment: the writer, which no request waits for, hands
            // back what the process let go of once it has grown enough for that to matter.
            HeapRelease::releaseIfGrown();
        });
    }
}

void Store::stopAuditWriter()
{
    {
        std::scoped_lock writer(m_auditWriterMutex);
        m_auditWriterStopping = true;
    }
    m_auditWriterWake.notify_all();
    if (m_auditWriter.joinable())
        m_auditWriter.join();
}

namespace {

// The regular file at `path` as it stands, through a link as writes go; none for anything else
// (nothing there, a folder).
std::optional<FileIdentity> identityOf(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    id.changedNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return id;
}

// The records' array text from several threads, each encoding runs of encodeRunRecords records,
// handed to `sink` in order by the calling thread while the others go on. Runs wait for their turn
// only a few per thread, so memory stays bounded however long the array. The text is the one a
// single writer makes. Nothing when no thread could be started (nothing has been sunk then).
template <class Records, class Sink> std::optional<bool> encodeInRuns(const Records& records, JsonWriter& w, Sink& sink)
{
    using R = std::remove_cvref_t<decltype(*std::begin(records))>;
    std::vector<const R*> order;
    order.reserve(static_cast<std::size_t>(records.size()));
    for (const auto& record : records)
        order.push_back(&record);
    const std::size_t runs = (order.size() + encodeRunRecords - 1) / encodeRunRecords;
    const std::size_t window = 4 * ArrayPieces::readerThreads();

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<std::string>> texts(runs);
    std::size_t next = 0; // the next run a thread takes
    std::size_t sunk = 0; // runs handed to the sink
    bool stop = false;
    QString failure;
    auto encode = [&] {
        for (;;) {
            std::size_t run = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || next >= runs || next < sunk + window; });
                if (stop || next >= runs)
                    return;
                run = next++;
            }
            JsonWriter rw(w.style());
            rw.resumeArray(run > 0);
            bool encoded = true;
            try {
                const std::size_t end = std::min(order.size(), (run + 1) * encodeRunRecords);
                for (std::size_t i = run * encodeRunRecords; i < end && rw.ok(); ++i)
                    order[i]->toJson(rw);
            } catch (const std::bad_alloc&) {
                encoded = false;
            }
            std::scoped_lock lock(mutex);
            if (!encoded || !rw.ok()) {
                if (failure.isEmpty())
                    failure = encoded ? rw.error() : QStringLiteral("out of memory");
                stop = true;
            } else {
                texts[run] = rw.take();
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::min(ArrayPieces::readerThreads(), runs); ++t) {
        try {
            threads.emplace_back(encode);
        } catch (const std::system_error&) {
            break; // fewer threads, same text
        }
    }
    if (threads.empty())
        return std::nullopt;
    const auto joinAll = qScopeGuard([&] {
        {
            std::scoped_lock lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : threads)
            t.join();
    });

    w.beginArray();
    bool going = sink(w.text().data(), w.text().size());
    w.clearText();
    for (std::size_t run = 0; going && run < runs; ++run) {
        std::string text;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stop || texts[run].has_value(); });
            if (!texts[run])
                break;
            text = std::move(*texts[run]);
            texts[run].reset();
            sunk = run + 1;
        }
        changed.notify_all();
        going = sink(text.data(), text.size());
        if (run + 1 == runs) {
            JsonWriter close(w.style());
            close.resumeArray(true);
            close.endArray();
            return going && sink(close.text().data(), close.text().size());
        }
    }
    std::scoped_lock lock(mutex);
    if (!failure.isEmpty())
        w.fail(failure);
    return false;
}

// Writes the records' file text to `sink` in pieces of about writeChunkBytes (sink(data, size):
// false stops). True when the whole text was made and taken; w.ok() tells a value JSON cannot hold
// from a sink that stopped. A long history is encoded on several threads: the disk is then busy
// while the text is made rather than after.
template <class Records, class Sink> bool encodeInChunks(const Records& records, JsonWriter& w, Sink sink)
{
    if (static_cast<std::size_t>(records.size()) >= parallelEncodeRecords && ArrayPieces::readerThreads() > 1)
        if (const std::optional<bool> done = encodeInRuns(records, w, sink))
            return *done;
    w.reserve(writeChunkBytes + writeChunkBytes / 4);
    bool going = true;
    auto drain = [&] {
        going = going && sink(w.text().data(), w.text().size());
        w.clearText();
    };
    w.beginArray();
    for (const auto& record : records) {
        record.toJson(w);
        if (w.text().size() >= writeChunkBytes)
            drain();
        if (!going || !w.ok())
            return false;
    }
    w.endArray();
    drain();
    return going && w.ok();
}

} // namespace

// Whether the file, still the one `identity` describes, holds exactly the records' text. Compared
// a piece at a time as the text is made: neither the text nor the file is ever held whole.
template <class Records>
bool Store::fileHolds(const Records& records, const QString& path, const FileIdentity& identity)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_ino != identity.inode || st.st_dev != identity.device)
        return false;
    std::vector<char> fileBytes;
    auto readExactly = [&](std::size_t count) {
        fileBytes.resize(count);
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(fd, fileBytes.data() + done, count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    };
    JsonWriter w(JsonWriter::Style::Pretty);
    const bool same = encodeInChunks(records, w, [&](const char* data, std::size_t size) {
        return readExactly(size) && std::memcmp(fileBytes.data(), data, size) == 0;
    });
    char after = 0;
    return same && ::read(fd, &after, 1) == 0;
}

template <class Records> Store::WriteOutcome Store::write(const Records& records, const QString& fileName, Batch* batch)
{
    // After the final flush nothing reaches the disk: a late worker must not rewrite a file.
    if (m_closed)
        return WriteOutcome::unchanged;
    // The write-through operations can run before load(); they must not replace a file whose
    // content this store has never seen.
    if (!m_loaded) {
        failWrite(fileName, QStringLiteral("the store has not been loaded — refusing to overwrite existing data"));
        return WriteOutcome::failed;
    }
    if (m_keptFiles.contains(fileName)) {
        failWrite(fileName, QStringLiteral("the file on disk could not be read or moved aside at load; it is kept"));
        return WriteOutcome::failed;
    }
    // Before anything is compared: a file by that name in a folder that is no longer ours says
    // nothing of ours.
    if (folderRefuses(fileName))
        return WriteOutcome::failed;
    const QString path = pathOf(fileName);
    const QByteArray encodedPath = QFile::encodeName(path);
    FileState& state = m_fileStates[fileName];
    if (const std::optional<FileIdentity> onDisk = identityOf(encodedPath)) {
        if (!state.changed && state.identity == onDisk) {
            noteWritten(fileName, false);
            return WriteOutcome::unchanged;
        }
        if (fileHolds(records, path, *onDisk)) {
            state = {false, onDisk};
            noteWritten(fileName, false);
            return WriteOutcome::unchanged;
        }
    }

    if (batch) {
        std::unique_ptr<StoreFiles::AtomicStream> file = writeReplacement(records, fileName);
        if (!file)
            return WriteOutcome::failed;
        batch->push_back({fileName, std::move(file)});
        return WriteOutcome::pending;
    }
    if (!replaceFile(records, fileName))
        return WriteOutcome::failed;
    state = {false, identityOf(encodedPath)};
    return WriteOutcome::replaced;
}

template <class Records>
std::unique_ptr<StoreFiles::AtomicStream> Store::writeReplacement(const Records& records, const QString& fileName) const
{
    if (folderRefuses(fileName))
        return nullptr;
    // Encoded and written in pieces through one small buffer: a file of many megabytes never
    // needs a second copy of itself in memory.
    auto file = std::make_unique<StoreFiles::AtomicStream>(pathOf(fileName), AtomicFile::Kind::privateData);
    if (!file->open()) {
        failWrite(fileName, file->error());
        return nullptr;
    }
    JsonWriter w(JsonWriter::Style::Pretty);
    // A value JSON or our date form cannot hold (a number that is not finite, a date past year
    // 9999) fails the whole file, which then keeps its old content.
    const bool encoded = encodeInChunks(records, w, [&](const char* data, std::size_t size) {
        if (!file->write(data, size))
            return false;
        file->startWriteback();
        return true;
    });
    if (!encoded) {
        file->cancel();
        failWrite(fileName, !w.ok() ? w.error() : file->error());
        return nullptr;
    }
    return file;
}

template <class Records> bool Store::replaceFile(const Records& records, const QString& fileName) const
{
    const std::unique_ptr<StoreFiles::AtomicStream> file = writeReplacement(records, fileName);
    if (!file)
        return false;
    if (!file->commit()) {
        failWrite(fileName, file->error());
        return false;
    }
    noteWritten(fileName);
    return true;
}

QSet<QString> Store::commitBatch(Batch& batch)
{
    // Each file's sync on a thread of its own, the last on this one: the disk then has all of
    // them at once. A thread that cannot be started leaves its file to this one.
    std::vector<std::thread> syncing;
    std::vector<char> synced(batch.size(), 0);
    std::size_t started = 0;
    for (; started + 1 < batch.size(); ++started) {
        try {
            syncing.emplace_back([&batch, &synced, started] { synced[started] = batch[started].stream->sync(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    for (std::size_t i = started; i < batch.size(); ++i)
        synced[i] = batch[i].stream->sync();
    for (std::thread& t : syncing)
        t.join();

    QSet<QString> replaced;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        PendingFile& pending = batch[i];
        if (!synced[i] || !pending.stream->publish()) {
            failWrite(pending.fileName, pending.stream->error());
            continue;
        }
        m_fileStates[pending.fileName] = {false, identityOf(QFile::encodeName(pathOf(pending.fileName)))};
        replaced.insert(pending.fileName);
        noteWritten(pending.fileName);
    }
    batch.clear();
    return replaced;
}

void Store::auditFileFlushed(WriteOutcome outcome)
{
    // The file now holds every entry of the log, the journaled ones included. An entry a grouped
    // write has taken but not yet journaled is journaled anyway; loading keeps one.
    if (outcome == WriteOutcome::failed)
        return;
    m_auditUnjournaled.clear();
    // A grouped write under way has journaled its entries already (the file lock orders the two)
    // or journals them after this: the file holds them either way. The folder was synced after
    // the file was renamed.
    if (m_auditJournalEntries > 0 || m_auditWriting) {
        removeAuditJournal();
        m_auditJournalEntries = 0;
    } else {
        // An append that failed lost nothing the file now holds: its failure is over too, or the
        // program would end saying the audit log was not saved.
        noteWritten(auditJournalFile, false);
    }
}

void Store::failWrite(const QString& fileName, const QString& error) const
{
    qCCritical(Log::store).noquote() << QStringLiteral("write %1 failed: %2").arg(fileName, error);
    std::unique_lock lock(m_writeStateMutex);
    const auto known = m_failedWrites.constFind(fileName);
    if (known != m_failedWrites.cend() && *known == error)
        return;
    m_failedWrites.insert(fileName, error);
    lock.unlock();
    writeStateChanged();
}

bool Store::folderRefuses(const QString& fileName) const
{
    if (!m_folderCheck)
        return false;
    const std::optional<QString> why = m_folderCheck();
    if (why)
        failWrite(fileName, *why);
    return why.has_value();
}

void Store::noteWritten(const QString& fileName, bool wrote) const
{
    std::unique_lock lock(m_writeStateMutex);
    const bool failureOver = m_failedWrites.remove(fileName) > 0;
    const std::function<void()> written = wrote ? m_writtenListener : std::function<void()>();
    lock.unlock();
    if (failureOver)
        writeStateChanged();
    if (written)
        written();
}

void Store::writeStateChanged() const
{
    std::function<void()> listener;
    {
        std::scoped_lock lock(m_writeStateMutex);
        listener = m_writeStateListener;
    }
    if (listener)
        listener();
}

std::vector<Store::WriteFailure> Store::writeFailures() const
{
    std::vector<WriteFailure> out;
    std::scoped_lock lock(m_writeStateMutex);
    // The journal of the audit log is the one file outside the table; it comes last.
    QStringList names = StoreInternal::allFiles();
    names.append(StoreInternal::auditJournalFile);
    for (const QString& name : names)
        if (const auto found = m_failedWrites.constFind(name); found != m_failedWrites.cend())
            out.push_back(WriteFailure{pathOf(name), *found});
    return out;
}

std::optional<Store::WriteFailure> Store::writeFailure() const
{
    std::vector<WriteFailure> failures = writeFailures();
    if (failures.empty())
        return std::nullopt;
    return std::move(failures.front());
}

bool Store::losesAuditEntries(const WriteFailure& failure)
{
    return QFileInfo(failure.path).fileName() == StoreInternal::auditJournalFile;
}

bool Store::holdsAuditLog(const WriteFailure& failure)
{
    const QString name = QFileInfo(failure.path).fileName();
    return name == StoreInternal::auditFile || name == StoreInternal::auditJournalFile;
}

std::vector<Store::SetAside> Store::setAsideFiles() const
{
    std::scoped_lock lock(m_mutex);
    return m_setAside;
}

void Store::setWriteStateListener(std::function<void()> listener)
{
    std::scoped_lock lock(m_writeStateMutex);
    m_writeStateListener = std::move(listener);
}

void Store::setWrittenListener(std::function<void()> listener)
{
    std::scoped_lock lock(m_writeStateMutex);
    m_writtenListener = std::move(listener);
}
