#pragma once

#include "Models/AppConfig.h"
#include "Services/DataFileProblems.h"
#include "Util/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

// Owns the configuration file: reads it into an AppConfig, writes the whole AppConfig back, and
// moves a file that does not decode aside so the application runs on defaults instead of failing.
// Never fails to its callers; failures are logged on the "store" category and kept for the
// environment to tell the user, as the store's are (writeFailure(), setAsideFile()).
//
// Calls are serialized one at a time and block on file I/O (including an fsync): the environment
// calls them from a worker thread, never from the main thread.
class ConfigService {
public:
    // Creates the folder that holds the file, owner-only, with any missing folders above it.
    explicit ConfigService(QString fileURL);

    const QString& fileURL() const { return m_fileURL; }

    // Always a complete configuration: the file's, or the defaults when it is missing (then saved
    // at once), undecodable (moved aside, not saved) or unreadable (left alone, not saved).
    AppConfig load();

    // Replaces the whole file atomically; on failure the file keeps its previous content. Answers
    // whether the file now holds the configuration.
    bool save(const AppConfig& config);

    // Asked before each save: none while the file's folder may be written, else why not, which
    // fails the save (see Store::setFolderCheck). Set before the service is used.
    void setFolderCheck(std::function<std::optional<QString>()> check) { m_folderCheck = std::move(check); }

    // Why the latest save failed, naming the file; none once a save has succeeded since. Safe from
    // any thread, and never waits for a save under way.
    std::optional<FileWriteFailure> writeFailure() const;
    // The settings load() found holding values they cannot hold, each named by its place in the
    // file and why ("agent.permissionLevel: no permission level -1"); each took its default.
    QStringList valuesPassedOver() const;
    // Where load() moved an undecodable file; none when it moved none.
    std::optional<FileSetAside> setAsideFile() const;

    // The configuration a file's content holds (the file's reader passes over a byte-order mark
    // before this; see StoreFiles::InputFile), as the records' readers say. A setting holding a
    // value it cannot hold takes its default, and is named in `passedOver` when given.
    static Result<AppConfig> decode(std::string_view bytes, QStringList* passedOver = nullptr);

    // The routine the store shares: see Services/Quarantine.h.
    static bool quarantine(const QString& path);

private:
    // Moves the file aside (kept from later saves when that fails) and answers the defaults.
    AppConfig setAside(const QString& why);
    bool saveLocked(const AppConfig& config);
    // Logs and keeps the failure; answers false.
    bool failWrite(const QString& why);

    const QString m_fileURL;
    std::mutex m_mutex;
    // Set while the file on disk could be neither read nor moved aside: a save would destroy the
    // user's only copy, so saves are refused until a load finds the file readable or gone.
    bool m_keepExistingFile = false;
    // Read from other threads while a save may be under way: a lock of their own.
    mutable std::mutex m_stateMutex;
    std::optional<FileWriteFailure> m_writeFailure;
    std::optional<FileSetAside> m_setAside;
    QStringList m_valuesPassedOver;
    std::function<std::optional<QString>()> m_folderCheck;
};
