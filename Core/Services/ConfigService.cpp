#include "ConfigService.h"

#include "Services/AtomicFile.h"
#include "Services/Quarantine.h"
#include "Services/StoreFiles.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"
#include "Util/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <string>

namespace {

// Far beyond any configuration (ten thousand repositories take a few megabytes): a file this size
// is not ours, and reading it would hold start-up, and a shutdown asked for meanwhile, for minutes.
constexpr qint64 maxConfigBytes = 64 << 20;

struct FileBytes {
    enum class State { missing, unreadable, oversized, read } state;
    QString error;
};

// Read as the store reads its files (a byte-order mark passed over, a FIFO or a folder in the
// file's place refused without waiting), into `buffer`.
FileBytes readWholeFile(const QString& path, StoreFiles::ReadBuffer& buffer)
{
    StoreFiles::InputFile file;
    QString why;
    switch (file.open(path, why)) {
    case StoreFiles::ReadStatus::absent:
        return {FileBytes::State::missing, {}};
    case StoreFiles::ReadStatus::unreadable:
        return {FileBytes::State::unreadable, why};
    case StoreFiles::ReadStatus::read:
        break;
    }
    if (file.size() > std::size_t(maxConfigBytes))
        return {FileBytes::State::oversized,
                QStringLiteral("%1 bytes, far beyond any configuration").arg(qulonglong(file.size()))};
    // Settings hold account names and paths: an older version's 0644 file is kept to its owner.
    file.keepToOwner();
    if (!buffer.readAll(file, why))
        return {FileBytes::State::unreadable, why};
    return {FileBytes::State::read, {}};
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

} // namespace

ConfigService::ConfigService(QString fileURL)
    : m_fileURL(std::move(fileURL))
{
    // A failure shows up, and is logged, at the first save.
    AtomicFile::makePrivateFolder(QFileInfo(m_fileURL).absolutePath());
}

Result<AppConfig> ConfigService::decode(std::string_view bytes, QStringList* passedOver)
{
    JsonValueNotes notes;
    Result<AppConfig> decoded = Json::decodeNoting<AppConfig>(bytes, notes);
    if (passedOver)
        for (const std::string& note : notes.notes)
            *passedOver << QString::fromStdString(note);
    return decoded;
}

bool ConfigService::quarantine(const QString& path)
{
    return ::quarantine(path);
}

AppConfig ConfigService::load()
{
    std::lock_guard lock(m_mutex);
    StoreFiles::ReadBuffer buffer;
    const FileBytes file = readWholeFile(m_fileURL, buffer);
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

    const std::string_view bytes(buffer.data(), buffer.length());
    // One value set wrongly (by hand, or by an older version's fault) costs that value alone.
    QStringList passedOver;
    Result<AppConfig> decoded = decode(bytes, &passedOver);
    if (!decoded.ok())
        return setAside(decoded.error());
    if (holdsNothingKnown(bytes))
        return setAside(QStringLiteral("no setting this version knows (a layout of another version?)"));
    m_keepExistingFile = false;
    for (const QString& note : std::as_const(passedOver))
        qCWarning(Log::store).noquote() << QStringLiteral("config.json: %1 — that setting takes its default").arg(note);
    {
        std::scoped_lock state(m_stateMutex);
        m_valuesPassedOver = passedOver;
    }
    return std::move(decoded).value();
}

AppConfig ConfigService::setAside(const QString& why)
{
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    const bool moved = ::quarantine(m_fileURL, seconds);
    qCCritical(Log::store).noquote()
        << QStringLiteral("config.json unreadable — quarantined, running on defaults: %1").arg(why);
    m_keepExistingFile = !moved;
    if (moved) {
        std::scoped_lock state(m_stateMutex);
        m_setAside = FileSetAside{m_fileURL, m_fileURL + QLatin1String(".corrupt-") + QString::number(seconds)};
    } else {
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

std::optional<FileWriteFailure> ConfigService::writeFailure() const
{
    std::scoped_lock state(m_stateMutex);
    return m_writeFailure;
}

QStringList ConfigService::valuesPassedOver() const
{
    std::scoped_lock state(m_stateMutex);
    return m_valuesPassedOver;
}

std::optional<FileSetAside> ConfigService::setAsideFile() const
{
    std::scoped_lock state(m_stateMutex);
    return m_setAside;
}

bool ConfigService::failWrite(const QString& why)
{
    qCCritical(Log::store).noquote() << QStringLiteral("config.json write failed: %1").arg(why);
    std::scoped_lock state(m_stateMutex);
    m_writeFailure = FileWriteFailure{m_fileURL, why};
    return false;
}

bool ConfigService::saveLocked(const AppConfig& config)
{
    if (m_keepExistingFile)
        return failWrite(QStringLiteral("the file on disk could not be read or moved aside and is kept as it is"));
    if (m_folderCheck)
        if (const std::optional<QString> why = m_folderCheck())
            return failWrite(*why);
    JsonWriter writer(JsonWriter::Style::Pretty);
    config.toJson(writer);
    // A reader would reject the whole file for one bad number, so such a file is never written.
    if (!writer.ok())
        return failWrite(writer.error());
    QString error;
    if (!AtomicFile::write(m_fileURL, QByteArrayView(writer.text().data(), qsizetype(writer.text().size())), &error,
                           AtomicFile::Kind::privateData))
        return failWrite(error);
    std::scoped_lock state(m_stateMutex);
    m_writeFailure.reset();
    return true;
}
