#pragma once

#include "ConfigEditor.h"
#include "Models/SettingsSection.h"

#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

// The state and the actions of one settings screen, whatever its section: the view state of the
// scan folders and repositories cards, the AI key draft and the actions that go beyond a field
// change (folders, discovery, re-scan, start at login, the key, the agent server and its roots).
// A screen owns one; it dies with the screen, and the work it started runs on without it.
class SettingsModel : public ConfigEditor {
    Q_OBJECT

public:
    SettingsModel(AppEnvironment& env, SettingsSection section, QObject* parent = nullptr);

    SettingsSection section() const { return m_section; }

    // --- General ---
    void setScanInterval(qint64 minutes);
    // What the autostart entry says.
    static bool startAtLogin();
    void setStartAtLogin(bool on);

    // --- Scan folders ---
    bool isRescanning() const { return m_isRescanning; }
    bool isDiscovering() const { return m_isDiscovering; }
    const std::optional<QString>& discoverMessage() const { return m_discoverMessage; }
    // Folders and repositories the running discovery has walked and found so far.
    qint64 discoveryFolders() const;
    qint64 discoveryRepositories() const;
    void addFolders(const QStringList& chosen);
    void removeFolder(qsizetype index);
    void discover();
    void cancelDiscovery();
    void rescan();
    void dismissNewRepos();

    // --- Repositories ---
    const QString& repoSearch() const { return m_repoSearch; }
    void setRepoSearch(const QString& text);
    bool showTrackedOnly() const { return m_showTrackedOnly; }
    void setShowTrackedOnly(bool on);
    // Positions in the configuration's repositories that the filter lets through, ascending.
    std::vector<std::size_t> visiblePositions() const;
    static std::vector<std::size_t> visiblePositions(const std::vector<RepoConfig>& repos, const QString& search,
                                                     bool trackedOnly);
    // The field of the repository at `position`, when it is still there.
    template <class T> static Field<T> repoField(std::size_t position, T RepoConfig::*member)
    {
        return [position, member](AppConfig& c) -> T* {
            return position < c.repositories.size() ? &(c.repositories[position].*member) : nullptr;
        };
    }

    // --- AI key ---
    const QString& apiKeyDraft() const { return m_apiKeyDraft; }
    void setApiKeyDraft(const QString& draft);
    bool apiKeySaved() const { return m_apiKeySaved; }
    const QString& apiKeyError() const { return m_apiKeyError; }
    void saveAPIKey();

    // --- Agent ---
    void setAgentEnabled(bool on);
    void addRoot(const QString& path);
    void removeRoot(qsizetype index);
    static QString homeFolder();

Q_SIGNALS:
    // View state changed: busy flags, messages, filter, key draft.
    void stateChanged();
    void discoveryProgressed();

private:
    void setBusy(bool& flag, bool on);

    const SettingsSection m_section;
    bool m_isRescanning = false;
    bool m_isDiscovering = false;
    std::optional<QString> m_discoverMessage;
    std::shared_ptr<RepoDiscovery::Progress> m_discovery;
    QTimer m_progressTimer;
    QString m_repoSearch;
    bool m_showTrackedOnly = false;
    QString m_apiKeyDraft;
    bool m_apiKeySaved = false;
    QString m_apiKeyError;
};
