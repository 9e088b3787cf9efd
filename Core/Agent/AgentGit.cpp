#include "AgentGit.h"

#include "Util/ShellQuote.h"

#include <QDir>
#include <QFileInfo>

namespace {

// What git itself drops when it enters another repository (`git rev-parse --local-env-vars`): any
// of them left set would point the command at another repository, index, object store or config.
const QStringList repositoryVariables{
    QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"),
    QStringLiteral("GIT_CONFIG"),
    QStringLiteral("GIT_CONFIG_PARAMETERS"),
    QStringLiteral("GIT_CONFIG_COUNT"),
    QStringLiteral("GIT_OBJECT_DIRECTORY"),
    QStringLiteral("GIT_DIR"),
    QStringLiteral("GIT_WORK_TREE"),
    QStringLiteral("GIT_IMPLICIT_WORK_TREE"),
    QStringLiteral("GIT_GRAFT_FILE"),
    QStringLiteral("GIT_INDEX_FILE"),
    QStringLiteral("GIT_NO_REPLACE_OBJECTS"),
    QStringLiteral("GIT_REPLACE_REF_BASE"),
    QStringLiteral("GIT_PREFIX"),
    QStringLiteral("GIT_INTERNAL_SUPER_PREFIX"),
    QStringLiteral("GIT_SHALLOW_FILE"),
    QStringLiteral("GIT_COMMON_DIR"),
};

// Tokens the application may hold in its environment for its own GitHub calls.
const QStringList tokenVariables{
    QStringLiteral("GITHUB_TOKEN"),
    QStringLiteral("GH_TOKEN"),
    QStringLiteral("GITHUB_ENTERPRISE_TOKEN"),
    QStringLiteral("GH_ENTERPRISE_TOKEN"),
};

struct KeyParts {
    QString section;
    QString subsection; // empty when there is none
    QString name;
};

KeyParts split(const QString& key)
{
    const qsizetype first = key.indexOf(QLatin1Char('.'));
    const qsizetype last = key.lastIndexOf(QLatin1Char('.'));
    if (first < 0)
        return {key, {}, {}};
    if (first == last)
        return {key.left(first), {}, key.mid(last + 1)};
    return {key.left(first), key.mid(first + 1, last - first - 1), key.mid(last + 1)};
}

enum class Treatment { none, replace, resetList, refuse };

// How a setting that names a program is made harmless. `neutral` is what takes the place of the
// repository's value when the user has set none.
struct ProgramKey {
    Treatment treatment = Treatment::none;
    QString neutral;
};

QString environmentValue(const char* name)
{
    return qEnvironmentVariable(name);
}

ProgramKey classify(const KeyParts& k)
{
    const auto is = [&](const char* section, const char* name) {
        return k.section == QLatin1String(section) && k.name == QLatin1String(name);
    };
    const bool top = k.subsection.isEmpty();
    if (is("remote", "uploadpack") || is("remote", "receivepack") || (top && is("core", "gitproxy")))
        return {Treatment::refuse, {}};
    if (is("credential", "helper"))
        return {Treatment::resetList, {}};
    if (top && is("core", "sshcommand")) {
        // git's own default: GIT_SSH run as a program, else "ssh".
        const QString plain = environmentValue("GIT_SSH");
        return {Treatment::replace, plain.isEmpty() ? QStringLiteral("ssh") : ShellQuote::quote(plain)};
    }
    if (top && is("core", "askpass"))
        return {Treatment::replace, environmentValue("SSH_ASKPASS")}; // git falls back to it when unset
    if (top && (is("core", "alternaterefscommand") || is("diff", "external")))
        return {Treatment::replace, {}};
    if (!top && (is("filter", "clean") || is("filter", "smudge") || is("filter", "process") || is("diff", "command") ||
                 is("diff", "textconv")))
        return {Treatment::replace, {}};
    if (k.section == QLatin1String("gpg") &&
        (k.name == QLatin1String("program") || k.name == QLatin1String("defaultkeycommand")))
        return {Treatment::replace, {}};
    return {};
}

bool isRepositoryScope(const QString& scope)
{
    return scope == QLatin1String("local") || scope == QLatin1String("worktree");
}

bool isUserScope(const QString& scope)
{
    return scope == QLatin1String("system") || scope == QLatin1String("global");
}

QString ceilingFor(const QString& allowedRoot)
{
    // git looks for a repository in a folder below a ceiling, never in the ceiling itself: the
    // ceiling is the root's parent, so that the root may be the repository.
    // git compares physical paths: a root reached through a symbolic link is resolved first.
    const QString resolved = QFileInfo(allowedRoot).canonicalFilePath();
    const QString root = resolved.isEmpty() ? QDir::cleanPath(allowedRoot) : resolved;
    if (root.isEmpty() || root == QLatin1String("/") || !QDir::isAbsolutePath(root))
        return {};
    return QFileInfo(root).path();
}

} // namespace

namespace AgentGit {

QStringList fixedOptions(Reach reach)
{
    QStringList options{
        QStringLiteral("--no-optional-locks"),           QStringLiteral("-c"),
        QStringLiteral("core.fsmonitor=false"),          QStringLiteral("-c"),
        QStringLiteral("core.hooksPath=/dev/null"),      QStringLiteral("-c"),
        QStringLiteral("protocol.ext.allow=never"),      QStringLiteral("-c"),
        QStringLiteral("submodule.recurse=false"),       QStringLiteral("-c"),
        QStringLiteral("fetch.recurseSubmodules=false"), QStringLiteral("-c"),
        QStringLiteral("push.recurseSubmodules=no"),
    };
    if (reach == Reach::local)
        options << QStringLiteral("-c") << QStringLiteral("protocol.allow=never");
    return options;
}

ShellEnvironment environment(const QString& allowedRoot, Reach reach)
{
    ShellEnvironment env;
    env.removed = repositoryVariables + tokenVariables;
    env.set.append({QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")});
    const QString ceiling = ceilingFor(allowedRoot);
    if (!ceiling.isEmpty())
        env.set.append({QStringLiteral("GIT_CEILING_DIRECTORIES"), ceiling});
    if (reach == Reach::local)
        env.set.append({QStringLiteral("GIT_ALLOW_PROTOCOL"), QString()});
    return env;
}

QList<ConfigEntry> parseConfigList(const QByteArray& output)
{
    // Records of "scope" NUL "key" [LF "value"] NUL.
    QList<ConfigEntry> entries;
    const QList<QByteArray> fields = output.split('\0');
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        ConfigEntry entry;
        entry.scope = QString::fromUtf8(fields[i]);
        const QByteArray& pair = fields[i + 1];
        const qsizetype lf = pair.indexOf('\n');
        if (lf < 0) {
            entry.key = QString::fromUtf8(pair);
        } else {
            entry.key = QString::fromUtf8(pair.left(lf));
            entry.value = QString::fromUtf8(pair.mid(lf + 1));
        }
        entries.append(entry);
    }
    return entries;
}

Neutralization neutralize(const QList<ConfigEntry>& entries)
{
    Neutralization result;
    QStringList replaced;
    bool helpersReset = false;
    for (const ConfigEntry& entry : entries) {
        if (!isRepositoryScope(entry.scope))
            continue;
        const ProgramKey program = classify(split(entry.key));
        // A key that is not valid UTF-8 cannot be named back to git byte for byte.
        if (program.treatment != Treatment::none && entry.key.contains(QChar::ReplacementCharacter)) {
            result.refusedKey = entry.key;
            return result;
        }
        switch (program.treatment) {
        case Treatment::none:
            break;
        case Treatment::refuse:
            result.refusedKey = entry.key;
            return result;
        case Treatment::replace: {
            if (replaced.contains(entry.key))
                break;
            replaced.append(entry.key);
            QString value = program.neutral;
            for (const ConfigEntry& user : entries)
                if (isUserScope(user.scope) && user.key == entry.key)
                    value = user.value.value_or(QString());
            result.config.append({entry.key, value});
            break;
        }
        case Treatment::resetList:
            if (helpersReset)
                break;
            helpersReset = true;
            // An empty helper empties the list gathered so far, the repository's entries with it;
            // the user's own helpers are then given again, in their order.
            result.config.append({QStringLiteral("credential.helper"), QString()});
            for (const ConfigEntry& user : entries)
                if (isUserScope(user.scope) && classify(split(user.key)).treatment == Treatment::resetList)
                    result.config.append({user.key, user.value.value_or(QString())});
            break;
        }
    }
    return result;
}

Run run(const QString& repoPath, const QStringList& args, Reach reach, const QString& allowedRoot,
        double timeoutSeconds)
{
    ShellEnvironment env = environment(allowedRoot, reach);
    const ShellResult listing =
        Shell::run(executable,
                   fixedOptions(Reach::local) + QStringList{QStringLiteral("-C"), repoPath, QStringLiteral("config"),
                                                            QStringLiteral("--list"), QStringLiteral("--show-scope"),
                                                            QStringLiteral("--includes"), QStringLiteral("-z")},
                   environment(allowedRoot, Reach::local), repoPath, std::nullopt, timeoutSeconds);
    if (listing.exitCode != 0)
        return {listing, std::nullopt};

    const Neutralization neutral = neutralize(parseConfigList(listing.stdoutText.toUtf8()));
    if (neutral.refusedKey)
        return {ShellResult{}, neutral.refusedKey};
    // In the environment rather than as "-c key=value": a subsection may hold "=", which "-c"
    // would split at. git passes these on to every git it starts, as it does "-c".
    if (!neutral.config.isEmpty()) {
        env.set.append({QStringLiteral("GIT_CONFIG_COUNT"), QString::number(neutral.config.size())});
        for (qsizetype i = 0; i < neutral.config.size(); ++i) {
            env.set.append({QStringLiteral("GIT_CONFIG_KEY_%1").arg(i), neutral.config[i].first});
            env.set.append({QStringLiteral("GIT_CONFIG_VALUE_%1").arg(i), neutral.config[i].second});
        }
    }
    return {Shell::run(executable, fixedOptions(reach) + args, env, repoPath, std::nullopt, timeoutSeconds),
            std::nullopt};
}

} // namespace AgentGit
