#pragma once

#include "MCPViewModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AgentServerWatch;
class AppEnvironment;
class BusyIndicator;
class GlassPill;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The MCP tab: the agent server switch, the permission level, the allowed roots, the Claude Code
// registration and the newest audit entries. The first three show the live configuration and
// change it through the model.
class MCPScreen : public QWidget {
    Q_OBJECT

public:
    // The folder dialog and the second question before a very wide root; tests replace them.
    using ChooseFolders = std::function<QStringList(QWidget* parent)>;
    using ConfirmWideRoot = std::function<bool(QWidget* parent, const QString& path)>;

    explicit MCPScreen(AppEnvironment& env, QWidget* parent = nullptr);

    MCPViewModel& model() { return m_vm; }
    void setChooseFolders(ChooseFolders choose) { m_chooseFolders = std::move(choose); }
    void setConfirmWideRoot(ConfirmWideRoot confirm) { m_confirmWideRoot = std::move(confirm); }

    static QString levelLabel(AgentPermissionLevel level);
    static QString levelDescription(AgentPermissionLevel level);
    // "/" and the home folder, however written: a root there opens nearly every file to agents.
    static bool isWideRoot(const QString& path);

    // Adds the folders the dialog gives, in its order, asking again before a wide one.
    void addRootViaPanel();
    // The folders the one-click button adds: the scan folders not listed yet (a user's projects
    // are where the agent is expected to look), or the home folder while no scan folder is set.
    // `available` is false when every one of them is listed already.
    struct Suggestion {
        QStringList paths;
        bool available = true;
    };
    static Suggestion suggestedRoots(const QStringList& scanFolders, const QStringList& roots, const QString& home);
    // Adds the suggested folders, asking again before a wide one.
    void addSuggestedRoots();

private:
    QWidget* serverCard();
    QWidget* permissionCard();
    QWidget* allowedRootsCard();
    QWidget* registrationCard();
    QWidget* auditCard();
    void addRoots(const QStringList& paths);
    static void addRootsFrom(QPointer<MCPScreen> self, QStringList paths, qsizetype index);
    void renderConfig();
    void renderModel();
    // Starts or stops the server as the switch now asks, unless the configuration already says so.
    void applySwitch(bool on);

    AppEnvironment& m_env;
    MCPViewModel m_vm;
    ChooseFolders m_chooseFolders;
    ConfirmWideRoot m_confirmWideRoot;

    GlassPill* m_serverPill = nullptr;
    QLabel* m_lastCall = nullptr;
    AgentServerWatch* m_agentServer = nullptr;
    QVBoxLayout* m_serverPillSlot = nullptr;
    QCheckBox* m_toggle = nullptr;
    // The switch's last change is still being applied (the server starting or stopping).
    bool m_switching = false;
    // A press that came while switching, applied when the switch is done.
    std::optional<bool> m_wanted;
    QLabel* m_socket = nullptr;
    QComboBox* m_level = nullptr;
    QLabel* m_levelDescription = nullptr;
    QVBoxLayout* m_roots = nullptr;
    QPushButton* m_suggestButton = nullptr;
    QPushButton* m_register = nullptr;
    QPushButton* m_checkStatus = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_claudeStatus = nullptr;
    QLabel* m_auditCount = nullptr;
    QVBoxLayout* m_auditBody = nullptr;
};
