#pragma once

#include "Models/AgentPermissionLevel.h"
#include "Models/AuditLogEntry.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AppEnvironment;

// The MCP screen's own state: the newest audit entries, the Claude Code status and the last
// registration message. The server switch, the level and the allowed roots live in the live
// configuration, which the operations change and then save. Lives on the main thread; a reply
// arriving after the model is gone is dropped.
class MCPViewModel : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 auditLimit = 100;

    explicit MCPViewModel(QObject* parent = nullptr);

    const std::vector<AuditLogEntry>& audit() const { return m_audit; }
    bool didLoad() const { return m_didLoad; }
    bool isBusy() const { return m_busyCount > 0; }
    const QString& claudeStatus() const { return m_claudeStatus; }
    const std::optional<QString>& registrationMessage() const { return m_registrationMessage; }

    using Done = std::function<void()>;
    void load(AppEnvironment& env, Done done = {});
    void refreshClaudeStatus(AppEnvironment& env, Done done = {});
    void setEnabled(bool on, AppEnvironment& env, Done done = {});
    void setPermissionLevel(AgentPermissionLevel level, AppEnvironment& env, Done done = {});
    void addAllowedRoot(const QString& path, AppEnvironment& env, Done done = {});
    void removeAllowedRoot(qsizetype index, AppEnvironment& env, Done done = {});
    void registerBridge(AppEnvironment& env, Done done = {});

    // The registration command for the bridge as the user could paste it into a shell.
    static QString registrationCommand();
    // The line saying that agent git runs on the application's checks alone, where the kernel
    // offers no file-system boundary for it; none where it does.
    static std::optional<QString> kernelBoundaryNotice();

Q_SIGNALS:
    void changed();

private:
    void setBusy(bool busy);
    // Writes the whole live configuration to its file, then `done`.
    void save(AppEnvironment& env, Done done);

    std::vector<AuditLogEntry> m_audit;
    bool m_didLoad = false;
    int m_busyCount = 0;
    QString m_claudeStatus = QStringLiteral("Not checked yet.");
    std::optional<QString> m_registrationMessage;
    quint64 m_loadGeneration = 0;
};
