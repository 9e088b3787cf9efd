#pragma once

#include "Agent/AgentEnvAccess.h"
#include "Agent/AgentService.h"
#include "Services/Store.h"

#include <QDateTime>
#include <QList>
#include <QTemporaryDir>

#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

// An agent service over a store in a temporary folder, a configuration held in memory and a clock
// that stands still, so a tool's whole reply can be compared with an expected file.
namespace ToolHarness {

// Wednesday 2025-03-12, 10:00 in Berlin.
QDateTime fixedNow();

// The environment as the service sees it: the configuration lives here, every change is applied
// and "saved" unless a test says saving fails.
class FakeEnv : public AgentEnvAccess {
public:
    AppConfig config;
    bool saveFails = false;
    int changes = 0;

    std::optional<AppConfig> currentConfig() override { return config; }
    bool applyConfigChange(ConfigChange change) override;
    std::optional<QStringList> rescanNow() override { return QStringList{}; }
    std::optional<RemoteSyncSummary> syncRemoteNow() override { return std::nullopt; }
};

struct Harness {
    QTemporaryDir dir;
    Store store;
    FakeEnv env;
    AgentService service;

    // Agent on at level `level`, the temporary folder's "roots" child the only allowed root.
    explicit Harness(AgentPermissionLevel level = AgentPermissionLevel::safeGit);

    QString reportsDir() const { return dir.filePath(QStringLiteral("reports")); }
    QString rootsDir() const { return dir.filePath(QStringLiteral("roots")); }

    // The reply as one text: the tool's JSON on success, else {"error":{"code","hint"}}.
    QString call(const QString& tool, const nlohmann::json& args = nlohmann::json::object());
    AgentResult result(const QString& tool, const nlohmann::json& args = nlohmann::json::object());
    // A gated call as the Agent Review window confirms it: filed, approved, repeated with the
    // token. Answers the first reply when nothing was filed.
    AgentResult confirmedResult(const QString& tool, nlohmann::json args);
};

// A fixture file of tests/fixtures/agent, without its final line feed. With TARNWICK_WRITE_FIXTURES
// set, `actual` (when given) is written there first, for a person to review before committing.
QString expected(const QString& name, const std::optional<QString>& actual = std::nullopt);

// `text` with every proposal id replaced by <id>, and each pair's first text by its second.
QString normalized(QString text, const QList<std::pair<QString, QString>>& replacements = {});

// Records for the fixture store.
RepoConfig repo(const QString& id, const QString& name, const QString& localPath);
RemoteRepository remote(const QString& account, const QString& owner, const QString& name);
RepoSnapshot snapshot(const QString& repoID, qint64 dirty, qint64 ahead, qint64 behind, bool upstream = true);

} // namespace ToolHarness
