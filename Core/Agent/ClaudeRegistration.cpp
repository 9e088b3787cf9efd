/*
 * Finds the bridge executable, finds the claude command-line tool through a login shell, and
 * registers the bridge with it as an MCP server. binaryPathIn looks for the bridge first beside
 * the application, then in a build-tree sibling, then on absolute PATH entries, and finally falls
 * back to a fixed path. registerBridge checks the bridge, locates claude, removes any old entry
 * and adds a new one under the normalized scope, then summarizes the result as a JSON object with
 * sorted members. Every claude run goes through runClaude, which hands on the PATH that the login
 * shell reported, with a timeout.
 */
#include "ClaudeRegistration.h"

#include "Util/JsonWriter.h"
#include "Util/Shell.h"
#include "Util/ShellQuote.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

namespace {

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

ClaudeRegistrationResult registrationFailure(const QString& code, const QString& hint)
{
    ClaudeRegistrationResult result;
    result.errorCode = code;
    result.hint = hint;
    return result;
}

// PATH is overridden only when findClaude captured one; otherwise the environment's own PATH
// applies.
ShellResult runClaude(const ClaudeRegistration::ClaudeTool& claude, const QStringList& args)
{
    ShellEnvironment env;
    // Installed through npm, `claude` is a script that looks for node on the PATH it was found on.
    if (!claude.path.isEmpty())
        env.set.append({QStringLiteral("PATH"), claude.path});
    return Shell::run(claude.executable, args, env, std::nullopt, std::nullopt, ClaudeRegistration::timeoutSeconds);
}

// The error output when there is any, else the standard output, trimmed.
QString trimmedOutput(const ShellResult& result)
{
    return (result.stderrText.isEmpty() ? result.stdoutText : result.stderrText).trimmed();
}

// Quotes and escapes one string as a compact JSON string literal, so that jsonObject can join the
// pieces as text.
QString jsonString(const QString& text)
{
    JsonWriter writer(JsonWriter::Style::Compact);
    writer.value(text);
    return QString::fromStdString(writer.text());
}

} // namespace

namespace ClaudeRegistration {

// For example, with folder "/opt/t/App" it tries "/opt/t/App/<bridge>", then
// "/opt/t/bridge/<bridge>". With a PATH of "bin:/usr/bin::/opt" only "/usr/bin" and "/opt" are
// searched.
QString binaryPathIn(const QString& folder, const QString& searchPath)
{
    if (!folder.isEmpty()) {
        const QString beside = folder + QLatin1Char('/') + bridgeFileName;
        if (isExecutableFile(beside))
            return beside;
        // Run from its build tree the application sits in <build>/App and the bridge in <build>/bridge.
        const QDir app(folder);
        if (app.dirName() == QLatin1String("App")) {
            const QString built = QDir::cleanPath(folder + QStringLiteral("/../bridge/") + bridgeFileName);
            if (isExecutableFile(built))
                return built;
        }
    }
    // Only absolute PATH entries: a relative one would name a different file in each working folder.
    QStringList folders;
    for (const QString& entry : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(entry))
            folders.append(entry);
    // Qt's findExecutable searches the system PATH when given an empty list, hence the guard that
    // skips the search when no absolute entry is left.
    const QString onPath = folders.isEmpty() ? QString() : QStandardPaths::findExecutable(bridgeFileName, folders);
    if (!onPath.isEmpty() && isExecutableFile(onPath))
        return onPath;
    return fallbackBridgePath;
}

QString binaryPathIn(const QString& folder)
{
    return binaryPathIn(folder, qEnvironmentVariable("PATH"));
}

QString binaryPath()
{
    // With no application object there is no application folder, so only the PATH and the fallback
    // are tried.
    return binaryPathIn(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
}

// Matches case-insensitively and falls back to "user" for anything else: "Project" becomes
// "project", and "global" becomes "user".
QString normalizedScope(const QString& scope)
{
    const QString lower = scope.toLower();
    if (lower == QLatin1String("local") || lower == QLatin1String("project") || lower == QLatin1String("user"))
        return lower;
    return QStringLiteral("user");
}

// Produces a shell-quoted command line for a person to paste. registerBridge itself passes the
// bridge path as a separate argument, without quoting.
QString addCommandFor(const QString& scope, const QString& bridgePath)
{
    return QStringLiteral("claude mcp add --scope ") + normalizedScope(scope) + QLatin1Char(' ') + serverName +
           QStringLiteral(" -- ") + ShellQuote::quote(bridgePath);
}

QString addCommand(const QString& scope)
{
    return addCommandFor(scope, binaryPath());
}

// Because of the "&&", the shell exits nonzero when claude is not found. The last line before the
// NUL is taken as the path. For example, "hi\n/usr/local/bin/claude\0/usr/bin:/bin" gives
// "/usr/local/bin/claude" and "/usr/bin:/bin".
std::optional<ClaudeTool> findClaude()
{
    // The PATH comes back too, after a NUL: whatever the profile prints comes before both.
    const ShellResult result = Shell::loginShell(
        QStringLiteral("c=$(command -v claude) && printf '%s\\0%s' \"$c\" \"$PATH\""), std::nullopt, timeoutSeconds);
    if (result.exitCode != 0)
        return std::nullopt;
    const qsizetype nul = result.stdoutText.lastIndexOf(QChar(0));
    if (nul < 0)
        return std::nullopt;
    QString found = result.stdoutText.left(nul);
    found = found.mid(found.lastIndexOf(QLatin1Char('\n')) + 1).trimmed();
    // An alias or a function is no program we can start without the shell.
    if (found.isEmpty() || !found.startsWith(QLatin1Char('/')) || !isExecutableFile(found))
        return std::nullopt;
    return ClaudeTool{found, result.stdoutText.mid(nul + 1)};
}

ClaudeRegistrationResult registerBridge(const QString& scope)
{
    return registerBridge(scope, binaryPath());
}

// The bridge path is checked before claude is searched for, so a missing bridge fails without
// starting a shell.
ClaudeRegistrationResult registerBridge(const QString& scope, const QString& bridgePath)
{
    if (!isExecutableFile(bridgePath))
        return registrationFailure(QStringLiteral("not_found"), QStringLiteral("tarnwick-mcp binary not found at ") +
                                                                    bridgePath +
                                                                    QStringLiteral(" — build/install Tarnwick first."));
    const std::optional<ClaudeTool> claude = findClaude();
    if (!claude)
        return registrationFailure(QStringLiteral("not_found"),
                                   QStringLiteral("`claude` CLI not found on PATH — install Claude Code, then retry."));

    const QString s = normalizedScope(scope);
    // Fails when there is nothing to remove; registering again replaces the entry either way.
    runClaude(*claude, {QStringLiteral("mcp"), QStringLiteral("remove"), QStringLiteral("--scope"), s, serverName});
    const ShellResult added =
        runClaude(*claude, {QStringLiteral("mcp"), QStringLiteral("add"), QStringLiteral("--scope"), s, serverName,
                            QStringLiteral("--"), bridgePath});
    if (added.exitCode != 0) {
        const QString output = trimmedOutput(added);
        return registrationFailure(
            QStringLiteral("register_failed"),
            output.isEmpty() ? QStringLiteral("`claude mcp add` exited ") + QString::number(added.exitCode) : output);
    }
    ClaudeRegistrationResult result;
    result.ok = true;
    // The value "true" is the string "true", not a JSON boolean, since jsonObject only takes
    // string values. The command field repeats the add command for the normalized scope.
    result.json = jsonObject({{QStringLiteral("binary"), bridgePath},
                              {QStringLiteral("command"), addCommandFor(s, bridgePath)},
                              {QStringLiteral("output"), added.stdoutText.trimmed()},
                              {QStringLiteral("registered"), QStringLiteral("true")},
                              {QStringLiteral("scope"), s}});
    return result;
}

// Returns readable text in every case rather than an error code. A failing list shows claude's own
// output, or its exit code when that output is empty.
QString status()
{
    const std::optional<ClaudeTool> claude = findClaude();
    if (!claude)
        return QStringLiteral("claude CLI not found on PATH — install Claude Code to register Tarnwick.");
    const ShellResult listed = runClaude(*claude, {QStringLiteral("mcp"), QStringLiteral("list")});
    if (listed.exitCode != 0) {
        const QString output = trimmedOutput(listed);
        return output.isEmpty() ? QStringLiteral("claude mcp list exited ") + QString::number(listed.exitCode) : output;
    }
    const QString output = listed.stdoutText.trimmed();
    return output.isEmpty() ? QStringLiteral("(no MCP servers configured)") : output;
}

// Sorting the "key":value texts makes the member order independent of the input order. A duplicate
// key is kept twice.
QString jsonObject(const QList<std::pair<QString, QString>>& members)
{
    QStringList texts;
    for (const auto& [key, value] : members)
        texts.append(jsonString(key) + QLatin1Char(':') + jsonString(value));
    std::sort(texts.begin(), texts.end());
    return QLatin1Char('{') + texts.join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace ClaudeRegistration
