#include "ConfigService.h"

#include "Services/AtomicFile.h"
#include "Services/Quarantine.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"
#include "Util/Log.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Far beyond any configuration (ten thousand repositories take a few megabytes): a file this size
// is not ours, and reading it would hold start-up, and a shutdown asked for meanwhile, for minutes.
constexpr qint64 maxConfigBytes = 64 << 20;

struct FileBytes {
    enum class State { missing, unreadable, oversized, read } state;
    std::string bytes;
    QString error;
};

FileBytes readFailure(int code)
{
    return {FileBytes::State::unreadable, {}, QString::fromLocal8Bit(std::strerror(code))};
}

FileBytes readWholeFile(const QString& path)
{
    // Non-blocking open: a FIFO in the file's place would otherwise wait for a writer forever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return {FileBytes::State::missing, {}, {}};
        return readFailure(errno);
    }
    FileBytes out{FileBytes::State::read, {}, {}};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out = readFailure(errno);
    } else if (!S_ISREG(st.st_mode)) {
        out = {FileBytes::State::unreadable, {}, QStringLiteral("not a regular file")};
    } else if (st.st_size > maxConfigBytes) {
        out = {FileBytes::State::oversized, {},
               QStringLiteral("%1 bytes, far beyond any configuration").arg(qint64(st.st_size))};
    } else {
        // Settings hold account names and paths: an older version's 0644 file is kept to its owner.
        if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
            ::fchmod(fd, st.st_mode & 0700);
        out.bytes.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                out.bytes.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                out = readFailure(errno);
                break;
            }
        }
    }
    ::close(fd);
    return out;
}

// An object with keys, none of them ours: the layout of some other version or program. Read
// leniently it would be the defaults, and the next save would replace the user's settings with them.
bool holdsNothingKnown(std::string_view bytes)
{
    simdjson::padded_string text(bytes);
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    simdjson::ondemand::object object;
    if (parser.iterate(text).get(doc) || doc.get_object().get(object))
        return false;
    bool anyKey = false;
    for (auto member : object) {
        std::string_view key;
        if (member.unescaped_key().get(key))
            return false;
        if (AppConfig::isKey(key))
            return false;
        anyKey = true;
    }
    return anyKey;
}

void logWriteFailed(const QString& why)
{
    qCCritical(Log::store).noquote() << QStringLiteral("config.json write failed: %1").arg(why);
}

std::string_view withoutByteOrderMark(std::string_view bytes)
{
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(byteOrderMark))
        bytes.remove_prefix(byteOrderMark.size());
    return bytes;
}

} // namespace

ConfigService::ConfigService(QString fileURL)
    : m_fileURL(std::move(fileURL))
{
    // A failure shows up, and is logged, at the first save.
    AtomicFile::makePrivateFolder(QFileInfo(m_fileURL).absolutePath());
}

Result<AppConfig> ConfigService::decode(std::string_view bytes)
{
    return Json::decode<AppConfig>(withoutByteOrderMark(bytes));
}

bool ConfigService::quarantine(const QString& path)
{
    return ::quarantine(path);
}

AppConfig ConfigService::load()
{
    std::lock_guard lock(m_mutex);
    FileBytes file = readWholeFile(m_fileURL);
    switch (file.state) {
    case FileBytes::State::missing: {
        m_keepExistingFile = false;
        // The first launch leaves a complete file with every key.
        AppConfig defaults;
        saveLocked(defaults);
        return defaults;
    }
    case FileBytes::State::unreadable:
        // Unlike undecodable content, these bytes may be perfectly good (a permission or I/O
        // problem): leave them where the user expects them and write nothing over them.
        m_keepExistingFile = true;
        qCCritical(Log::store).noquote()
            << QStringLiteral("config.json could not be read — running on defaults, the file is left as it is: %1")
                   .arg(file.error);
        return AppConfig();
    case FileBytes::State::oversized:
        return setAside(file.error);
    case FileBytes::State::read:
        break;
    }

    Result<AppConfig> decoded = decode(file.bytes);
    if (!decoded.ok())
        return setAside(decoded.error());
    if (holdsNothingKnown(withoutByteOrderMark(file.bytes)))
        return setAside(QStringLiteral("no setting this version knows (a layout of another version?)"));
    m_keepExistingFile = false;
    return std::move(decoded).value();
}

AppConfig ConfigService::setAside(const QString& why)
{
    const bool moved = quarantine(m_fileURL);
    qCCritical(Log::store).noquote()
        << QStringLiteral("config.json unreadable — quarantined, running on defaults: %1").arg(why);
    m_keepExistingFile = !moved;
    if (!moved) {
        qCCritical(Log::store).noquote() << QStringLiteral(
            "config.json could not be moved aside — it is left as it is and not overwritten");
    }
    return AppConfig();
}

bool ConfigService::save(const AppConfig& config)
{
    std::lock_guard lock(m_mutex);
    return saveLocked(config);
}

bool ConfigService::saveLocked(const AppConfig& config)
{
    if (m_keepExistingFile) {
        logWriteFailed(QStringLiteral("the file on disk could not be read or moved aside and is kept as it is"));
        return false;
    }
    JsonWriter writer(JsonWriter::Style::Pretty);
    config.toJson(writer);
    // A reader would reject the whole file for one bad number, so such a file is never written.
    if (!writer.ok()) {
        logWriteFailed(writer.error());
        return false;
    }
    QString error;
    if (!AtomicFile::write(m_fileURL, QByteArrayView(writer.text().data(), qsizetype(writer.text().size())), &error,
                           AtomicFile::Kind::privateData)) {
        logWriteFailed(error);
        return false;
    }
    return true;
}
