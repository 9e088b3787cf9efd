// The audit journal: entries appended by agent requests reach the disk as one short line per group
// of callers, long before "agent_audit.json" is rewritten with them.

#include "Services/AtomicFile.h"
#include "Services/Store.h"
#include "Services/StoreInternal.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"
#include "Util/Log.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace StoreInternal;

namespace {

// More than any journal a working store leaves behind (it is folded into the log's file every
// thousand entries and at every flush); a bigger file is not read whole.
constexpr qint64 journalReadLimit = 64 * 1024 * 1024;

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

bool Store::appendAuditJournal(const std::deque<AuditLogEntry>& entries) const
{
    if (entries.empty())
        return true;
    if (folderRefuses(auditJournalFile))
        return false;
    JsonWriter w(JsonWriter::Style::Compact);
    w.beginArray();
    for (const AuditLogEntry& entry : entries)
        entry.toJson(w);
    w.endArray();
    if (!w.ok()) {
        failWrite(auditJournalFile, w.error());
        return false;
    }
    std::string line(w.text());
    line += '\n';

    const QByteArray path = QFile::encodeName(pathOf(auditJournalFile));
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        failWrite(auditJournalFile, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        failWrite(auditJournalFile, QStringLiteral("not a regular file"));
        return false;
    }
    const bool created = st.st_size == 0;
    if (!writeAll(fd, line.data(), line.size()) || ::fdatasync(fd) != 0) {
        const int error = errno;
        // A torn line would swallow the next group's line too when the journal is read back.
        if (::ftruncate(fd, st.st_size) == 0)
            ::fdatasync(fd);
        failWrite(auditJournalFile, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    if (created)
        AtomicFile::Stream::syncFolder(m_dir);
    noteWritten(auditJournalFile);
    return true;
}

void Store::removeAuditJournal() const
{
    // Another process's journal, by now, when the folder is no longer ours.
    if (folderRefuses(auditJournalFile))
        return;
    const QByteArray path = QFile::encodeName(pathOf(auditJournalFile));
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        failWrite(auditJournalFile, QString::fromLocal8Bit(std::strerror(errno)));
    else
        noteWritten(auditJournalFile);
}

void Store::loadAuditJournal()
{
    // The log's file could not be read: nothing of the log is written until it can, the journal
    // included, so it stays as it is for that day.
    if (m_keptFiles.contains(auditFile))
        return;
    QFile file(pathOf(auditJournalFile));
    const QByteArray path = QFile::encodeName(file.fileName());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > journalReadLimit ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        qCWarning(Log::store).noquote() << QStringLiteral("%1 is not a journal this store reads; left as it is")
                                               .arg(auditJournalFile);
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QSet<QString> known;
    known.reserve(qsizetype(m_auditLog.size()));
    for (const AuditLogEntry& entry : m_auditLog)
        known.insert(entry.id);
    std::size_t journaled = 0;
    std::size_t added = 0;
    simdjson::ondemand::parser parser;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const simdjson::padded_string text(line.constData(), std::size_t(line.size()));
        auto entries = Json::readArray<AuditLogEntry>(parser, text);
        if (!entries) {
            // The last line of a write cut short by a crash; its callers were never answered.
            qCWarning(Log::store).noquote() << QStringLiteral("%1: a line that cannot be read was skipped: %2")
                                                   .arg(auditJournalFile, entries.error());
            continue;
        }
        for (AuditLogEntry& entry : entries.value()) {
            ++journaled;
            if (known.contains(entry.id))
                continue;
            known.insert(entry.id);
            m_auditLog.push_back(std::move(entry));
            ++added;
        }
    }
    // The next flush folds the journal into the file and removes it.
    m_auditJournalEntries = std::max<std::size_t>(journaled, 1);
    if (added > 0)
        changed(auditFile);
}
