#include "Store.h"

#include "Services/ArrayPieces.h"
#include "Services/AtomicFile.h"
#include "Services/Quarantine.h"
#include "Services/StoreFiles.h"
#include "Services/StoreInternal.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"
#include "Util/Log.h"

#include <QScopeGuard>

namespace {

const QString reposFile = QStringLiteral("repos.json");
const QString commitsFile = QStringLiteral("commits.json");
const QString sessionsFile = QStringLiteral("sessions.json");
const QString dayActivityFile = QStringLiteral("day_activity.json");
const QString journalsFile = QStringLiteral("journals.json");
const QString remindersFile = QStringLiteral("reminders.json");
const QString accountsFile = QStringLiteral("accounts.json");
const QString remoteReposFile = QStringLiteral("remote_repos.json");
const QString mappingsFile = QStringLiteral("mappings.json");
const QString branchesFile = QStringLiteral("branches.json");
const QString syncStatesFile = QStringLiteral("sync_states.json");
const QString healthFile = QStringLiteral("health.json");
const QString proposalsFile = QStringLiteral("proposals.json");
const QString auditFile = QStringLiteral("agent_audit.json");
const QString metadataFile = QStringLiteral("project_metadata.json");

constexpr qint64 auditMaxAgeSeconds = 90 * 86400;
constexpr std::size_t auditMaxEntries = 5000;

constexpr std::size_t writeChunkBytes = 1 << 20;

// Files of at least two pieces are read a segment at a time, in pieces of about this size, on
// several threads. Small pieces keep each reader's parser within its processor's cache.
constexpr std::size_t pieceBytes = 128 << 10;
constexpr std::size_t segmentBytes = 8 << 20;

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

// Nothing is written here: a store that is going away has no say over the files.
Store::~Store() = default;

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
    const bool moved = ::quarantine(pathOf(fileName));
    qCCritical(Log::store).noquote() << QStringLiteral("%1 unreadable — quarantined: %2").arg(fileName, error);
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
        return true;
    }
    return false;
}

void Store::keepUnreadable(const QString& fileName, const QString& why)
{
    m_keptFiles.insert(fileName);
    qCCritical(Log::store).noquote() << QStringLiteral("%1 could not be read, kept as it is: %2").arg(fileName, why);
}

template <class R, class Collection, class Add>
void Store::loadFile(LoadContext& context, const QString& fileName, Collection& target, Add add)
{
    StoreFiles::InputFile file;
    if (!openFile(fileName, file))
        return;
    const auto done = qScopeGuard([&] { context.fileDone(); });
    std::optional<std::vector<std::vector<R>>> pieces;
    if (file.size() >= 2 * pieceBytes && context.buffer.reserve(ArrayPieces::segmentsBytes(segmentBytes)))
        pieces = ArrayPieces::readSegments<R>(context.buffer.data(), segmentBytes, pieceBytes,
                                              [&](char* to, std::size_t count) { return file.read(to, count); });
    if (!pieces) {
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
        pieces.emplace();
        pieces->push_back(std::move(whole).value());
    }
    // Built aside and swapped in whole: a file that fails half-way leaves the collection as it was.
    Collection out;
    std::size_t count = 0;
    for (const auto& piece : *pieces)
        count += piece.size();
    out.reserve(static_cast<decltype(out.size())>(count));
    for (auto& piece : *pieces)
        add(out, std::move(piece));
    target = std::move(out);
}

template <class R, class KeyOf>
void Store::loadMap(LoadContext& context, const QString& fileName, QHash<QString, R>& map, KeyOf keyOf)
{
    loadFile<R>(context, fileName, map, [&](QHash<QString, R>& out, std::vector<R>&& piece) {
        for (R& record : piece) {
            QString key = keyOf(record);
            out.emplace(std::move(key), std::move(record));
        }
    });
}

template <class R> void Store::loadList(LoadContext& context, const QString& fileName, std::vector<R>& list)
{
    loadFile<R>(context, fileName, list, [](std::vector<R>& out, std::vector<R>&& piece) {
        out.insert(out.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
    });
}

template <class R, class Key>
void Store::loadTable(LoadContext& context, const QString& fileName, RecordTable<R, Key>& table)
{
    loadFile<R>(context, fileName, table,
                [](RecordTable<R, Key>& out, std::vector<R>&& piece) { out.append(std::move(piece)); });
}

void Store::load()
{
    std::scoped_lock lock(m_mutex);
    if (m_loaded)
        return;
    // Set before the first read and never cleared: a store whose files were all missing or bad
    // still counts as loaded, so its next flush writes fresh files.
    m_loaded = true;

    LoadContext context;
    loadMap(context, reposFile, m_snapshots, [](const RepoSnapshot& s) { return s.repoID; });
    loadTable(context, commitsFile, m_commitsByID);
    loadList(context, sessionsFile, m_sessionList);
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
    loadList(context, auditFile, m_auditLog);
    // Age first, then count: an old burst must not push recent entries out of the newest 5000.
    pruneAuditLocked(now().addSecs(-auditMaxAgeSeconds));
    if (m_auditLog.size() > auditMaxEntries)
        m_auditLog.erase(m_auditLog.begin(), m_auditLog.end() - auditMaxEntries);
    loadMap(context, metadataFile, m_metadataByRepoID, [](const ProjectMetadata& m) { return m.repoID; });
}

void Store::pruneAudit(qint64 olderThanDays)
{
    std::scoped_lock lock(m_mutex);
    pruneAuditLocked(now().addSecs(-StoreInternal::secondsInDays(olderThanDays)));
}

void Store::pruneAuditLocked(const QDateTime& cutoff)
{
    std::erase_if(m_auditLog, [&](const AuditLogEntry& e) { return e.at < cutoff; });
}

void Store::flush()
{
    std::scoped_lock lock(m_mutex);
    if (!m_loaded) {
        qCCritical(Log::store).noquote() << QStringLiteral(
            "flush() before load() — refusing to overwrite existing data with empty collections");
        return;
    }
    write(m_journalByKey, journalsFile);
    write(m_sessionList, sessionsFile);
    write(m_snapshots, reposFile);
    write(m_commitsByID, commitsFile);
    write(m_dayActivityByID, dayActivityFile);
    write(m_reminderList, remindersFile);
    write(m_accountsByID, accountsFile);
    write(m_remoteReposByID, remoteReposFile);
    write(m_mappingsByID, mappingsFile);
    write(m_branchesByID, branchesFile);
    write(m_syncStatesByID, syncStatesFile);
    write(m_healthByID, healthFile);
    write(m_proposalsByID, proposalsFile);
    {
        std::scoped_lock file(m_auditFileMutex);
        write(m_auditLog, auditFile);
    }
    write(m_metadataByRepoID, metadataFile);
    StoreFiles::AtomicStream::syncFolder(m_dir);
}

void Store::writeProposalsLocked()
{
    if (write(m_proposalsByID, proposalsFile))
        StoreFiles::AtomicStream::syncFolder(m_dir);
}

// Callers arriving while a write runs wait for it and are then written together by one of them: the
// file is rewritten once per group rather than once per entry, outside the lock, so readers of the
// store are not held up by it, and still every caller returns only once its entry is on disk.
void Store::writeAuditGrouped(std::unique_lock<std::mutex>& lock, quint64 entry)
{
    while (m_auditWritten < entry) {
        if (m_auditWriting) {
            m_auditWriteDone.wait(lock);
            continue;
        }
        m_auditWriting = true;
        const quint64 upTo = m_auditAppended;
        const bool allowed = m_loaded && !m_keptFiles.contains(auditFile);
        std::vector<AuditLogEntry> snapshot;
        if (allowed)
            snapshot = m_auditLog;
        lock.unlock();
        if (allowed) {
            std::scoped_lock file(m_auditFileMutex);
            if (writeFile(snapshot, auditFile))
                StoreFiles::AtomicStream::syncFolder(m_dir);
            ++m_auditFileWrites;
        } else {
            // The refusal is logged the same way as any other write the store refuses.
            lock.lock();
            write(m_auditLog, auditFile);
            lock.unlock();
        }
        lock.lock();
        m_auditWriting = false;
        m_auditWritten = upTo;
        m_auditWriteDone.notify_all();
    }
}

template <class Records> bool Store::write(const Records& records, const QString& fileName)
{
    // The write-through operations can run before load(); they must not replace a file whose
    // content this store has never seen.
    if (!m_loaded) {
        failWrite(fileName, QStringLiteral("the store has not been loaded — refusing to overwrite existing data"));
        return false;
    }
    if (m_keptFiles.contains(fileName)) {
        failWrite(fileName, QStringLiteral("the file on disk could not be read or moved aside at load; it is kept"));
        return false;
    }
    return writeFile(records, fileName);
}

template <class Records> bool Store::writeFile(const Records& records, const QString& fileName) const
{
    // Encoded and written in pieces through one small buffer: a file of many megabytes never
    // needs a second copy of itself in memory.
    StoreFiles::AtomicStream file(pathOf(fileName));
    if (!file.open()) {
        failWrite(fileName, file.error());
        return false;
    }
    JsonWriter w(JsonWriter::Style::Pretty);
    w.reserve(writeChunkBytes + writeChunkBytes / 4);
    bool written = true;
    auto drain = [&] {
        written = written && file.write(w.text().data(), w.text().size());
        w.clearText();
    };
    w.beginArray();
    for (const auto& record : records) {
        record.toJson(w);
        if (w.text().size() >= writeChunkBytes)
            drain();
        if (!written || !w.ok())
            break;
    }
    w.endArray();
    drain();
    // A value JSON cannot hold (a number that is not finite) fails the whole file, which then
    // keeps its old content.
    if (!w.ok() || !written) {
        file.cancel();
        failWrite(fileName, !w.ok() ? w.error() : file.error());
        return false;
    }
    if (!file.commit()) {
        failWrite(fileName, file.error());
        return false;
    }
    return true;
}

void Store::failWrite(const QString& fileName, const QString& error) const
{
    qCCritical(Log::store).noquote() << QStringLiteral("write %1 failed: %2").arg(fileName, error);
}
