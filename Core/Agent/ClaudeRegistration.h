#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The outcome of a registration, shaped like an agent tool's result: on success `json` is the
// one-line object describing it; on failure `json` is "{}" and errorCode and hint say why.
struct ClaudeRegistrationResult {
    bool ok = false;
    QString json = QStringLiteral("{}");
    std::optional<QString> errorCode;
    std::optional<QString> hint;
};

// Makes the tarnwick-mcp bridge known to Claude Code as an MCP server through Claude Code's own
// `claude` command-line tool. `claude` is looked up once per operation through the user's login
// shell (a fixed command line, so the PATH of the user's profile applies) and then run directly
// with an argument vector and that PATH: no path or scope text ever reaches a shell. Stateless;
// every call blocks its (worker) thread for the child processes, at most 60 s each.
namespace ClaudeRegistration {

inline const QString serverName = QStringLiteral("tarnwick");
inline const QString bridgeFileName = QStringLiteral("tarnwick-mcp");
// Where an installed bridge lives when none is found beside the running executable, in its build
// tree or on PATH.
inline const QString fallbackBridgePath = QStringLiteral("/usr/local/bin/tarnwick-mcp");
inline constexpr double timeoutSeconds = 60;

// The first executable bridge of: beside the running executable; where the same build tree puts it
// (the executable in <build>/App, the bridge in <build>/bridge, as `make run` leaves them); on PATH.
// Else the fallback.
QString binaryPath();
// The same rule for an executable living in `folder`, with `searchPath` as PATH.
QString binaryPathIn(const QString& folder, const QString& searchPath);
QString binaryPathIn(const QString& folder);

// "local", "project" or "user" (any case); anything else is "user".
QString normalizedScope(const QString& scope);

// The add command line for the bridge of binaryPath(), as the user could paste it into a shell.
QString addCommand(const QString& scope);
QString addCommandFor(const QString& scope, const QString& bridgePath);

// `claude` as the login shell finds it, with the login shell's PATH to run it under.
struct ClaudeTool {
    QString executable;
    QString path;
};
std::optional<ClaudeTool> findClaude();

// Replaces any earlier registration in the scope by one for the bridge of binaryPath().
ClaudeRegistrationResult registerBridge(const QString& scope);
ClaudeRegistrationResult registerBridge(const QString& scope, const QString& bridgePath);

// What `claude mcp list` says, or why it could not be asked; shown as it stands.
QString status();

// A one-line JSON object of string members, in ascending order of their texts.
QString jsonObject(const QList<std::pair<QString, QString>>& members);

} // namespace ClaudeRegistration
