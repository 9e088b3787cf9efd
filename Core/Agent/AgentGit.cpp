#include "AgentGit.h"

#include "AllowedRoots.h"
#include "Util/ShellQuote.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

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

bool isSchemeCharacter(QChar c, bool first)
{
    const char16_t u = c.unicode();
    const bool alnum = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
    return alnum || (!first && (u == u'+' || u == u'-' || u == u'.'));
}

// The program git starts at the other end of a local transport, through a shell and followed by
// the quoted path of that repository: git itself with that repository's hooks and configured
// programs switched off, since nothing of our configuration reaches it.
QString otherEnd(const char* command)
{
    return AgentGit::executable +
           QStringLiteral(" -c core.hooksPath=/dev/null -c core.fsmonitor=false -c core.alternateRefsCommand= "
                          "-c protocol.ext.allow=never ") +
           QLatin1String(command);
}

bool isTrue(const std::optional<QString>& value)
{
    if (!value)
        return true; // a key without "=" is true
    const QString v = value->trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("on"))
        return true;
    bool number = false;
    const int n = v.toInt(&number);
    return number && n != 0;
}

// The outermost of `physicalRoots` that holds `path`: git may find the repository up to it.
QString outermostRootHolding(const QString& path, const QStringList& physicalRoots)
{
    QString holding;
    for (const QString& root : physicalRoots)
        if (AgentGitLocation::isInside(path, {root}) && (holding.isEmpty() || root.size() < holding.size()))
            holding = root;
    return holding;
}

ShellResult notRun(const QString& message)
{
    ShellResult result;
    result.stderrText = message + QLatin1Char('\n');
    result.exitCode = 128;
    return result;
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

bool isLocalURL(const QString& url)
{
    // git's own order: "<helper>::<address>" goes to a remote helper, "<scheme>://" to the
    // transport of that scheme, "host:path" with no "/" before the ":" to ssh; the rest is a path.
    qsizetype end = 0;
    while (end < url.size() && isSchemeCharacter(url[end], end == 0))
        ++end;
    if (QStringView(url).mid(end).startsWith(u"::"))
        return false;
    if (url.startsWith(QLatin1String("file://")))
        return true;
    if (end > 0 && QStringView(url).mid(end).startsWith(u"://"))
        return false;
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    const qsizetype slash = url.indexOf(QLatin1Char('/'));
    return colon < 0 || (slash >= 0 && slash < colon);
}

LocalTransport localTransport(const QList<ConfigEntry>& entries, const QString& currentBranch)
{
    QStringList remotes;                              // in order of appearance
    QHash<QString, QStringList> urls;                 // url and pushurl values of each remote
    QList<std::pair<QString, QString>> insteadOf;     // (prefix, base)
    QList<std::pair<QString, QString>> pushInsteadOf; // (prefix, base)
    QString branchRemote;
    for (const ConfigEntry& entry : entries) {
        const KeyParts k = split(entry.key);
        const QString value = entry.value.value_or(QString());
        if (k.section == QLatin1String("remote") && !k.subsection.isEmpty() &&
            (k.name == QLatin1String("url") || k.name == QLatin1String("pushurl"))) {
            if (!remotes.contains(k.subsection))
                remotes.append(k.subsection);
            urls[k.subsection].append(value);
        } else if (k.section == QLatin1String("url") && !k.subsection.isEmpty() &&
                   k.name == QLatin1String("insteadof")) {
            insteadOf.append({value, k.subsection});
        } else if (k.section == QLatin1String("url") && !k.subsection.isEmpty() &&
                   k.name == QLatin1String("pushinsteadof")) {
            pushInsteadOf.append({value, k.subsection});
        } else if (k.section == QLatin1String("branch") && k.name == QLatin1String("remote") &&
                   !currentBranch.isEmpty() && k.subsection == currentBranch) {
            branchRemote = value;
        }
    }
    const auto rewritten = [](const QString& url, const QList<std::pair<QString, QString>>& rules) {
        qsizetype longest = -1;
        QString result = url;
        for (const auto& [prefix, base] : rules)
            if (url.startsWith(prefix) && prefix.size() > longest) {
                longest = prefix.size();
                result = base + url.mid(prefix.size());
            }
        return result;
    };

    LocalTransport transport;
    QStringList local;
    for (const QString& remote : std::as_const(remotes))
        for (const QString& url : std::as_const(urls[remote]))
            // Each spelling git could end up with: one local spelling is enough to count.
            if (isLocalURL(url) || isLocalURL(rewritten(url, insteadOf)) || isLocalURL(rewritten(url, pushInsteadOf))) {
                local.append(remote);
                break;
            }
    // The remote the command names or defaults to must be a configured one: an unconfigured name is
    // taken as a path, where nothing of ours would apply.
    QStringList used{QStringLiteral("origin")};
    if (!branchRemote.isEmpty())
        used.append(branchRemote);
    bool usedConfigured = true;
    for (const QString& remote : std::as_const(used))
        usedConfigured = usedConfigured && remotes.contains(remote);
    transport.fileAllowed = usedConfigured && !local.isEmpty();
    if (!transport.fileAllowed) {
        transport.config.append({QStringLiteral("protocol.file.allow"), QStringLiteral("never")});
        return transport;
    }
    for (const QString& remote : std::as_const(local)) {
        transport.config.append({QStringLiteral("remote.%1.uploadpack").arg(remote), otherEnd("upload-pack")});
        transport.config.append({QStringLiteral("remote.%1.receivepack").arg(remote), otherEnd("receive-pack")});
    }
    return transport;
}

Preparation prepare(const QString& path, const QStringList& roots, Reach reach, double timeoutSeconds)
{
    Preparation preparation;
    const AgentGitLocation::Found found = AgentGitLocation::locate(path, roots);
    if (found.outcome != AgentGitLocation::Outcome::found) {
        preparation.verdict =
            found.outcome == AgentGitLocation::Outcome::outside ? Verdict::outside : Verdict::notARepository;
        return preparation;
    }
    const QStringList inside = AgentGitLocation::physicalRoots(roots);
    Prepared& prepared = preparation.prepared;
    prepared.location = found.location;
    prepared.reach = reach;
    prepared.cwd = AllowedRoots::canonical(path);
    prepared.allowedRoot = outermostRootHolding(prepared.cwd, inside);

    // Once GIT_DIR is given, git skips its check of who owns the repository; it makes that check
    // itself for a repository that is not ours, and its safe.directory may still let it in.
    if (!AgentGitLocation::ownedByUs(prepared.location)) {
        Prepared discovery = prepared;
        discovery.location.gitDir.clear();
        const ShellResult owned =
            run(discovery, {QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")}, timeoutSeconds);
        if (owned.exitCode != 0) {
            preparation.verdict = Verdict::failed;
            preparation.failure = owned;
            return preparation;
        }
    }

    // A network command always reads the configuration: it needs the remotes, and the user's own
    // ssh command and credential helpers in place of the repository's.
    if (reach == Reach::local && AgentGitLocation::configIsPlain(prepared.location)) {
        preparation.verdict = Verdict::ready;
        return preparation;
    }
    Prepared reader = prepared;
    reader.reach = Reach::local;
    const ShellResult listing = run(reader,
                                    {QStringLiteral("config"), QStringLiteral("--list"), QStringLiteral("--show-scope"),
                                     QStringLiteral("--includes"), QStringLiteral("-z")},
                                    timeoutSeconds);
    if (listing.exitCode != 0) {
        preparation.verdict = Verdict::failed;
        preparation.failure = listing;
        return preparation;
    }
    const QList<ConfigEntry> entries = parseConfigList(listing.stdoutText.toUtf8());
    const Neutralization neutral = neutralize(entries);
    if (neutral.refusedKey) {
        preparation.verdict = Verdict::refused;
        preparation.refusedKey = neutral.refusedKey;
        return preparation;
    }
    prepared.config = neutral.config;

    // git reads core.bare and core.worktree from the repository's configuration, not for a linked
    // worktree, and honours core.worktree even where the ".git" folder was found elsewhere.
    if (prepared.location.gitDir == prepared.location.commonDir) {
        std::optional<bool> bare;
        std::optional<QString> workTree;
        for (const ConfigEntry& entry : entries) {
            if (!isRepositoryScope(entry.scope))
                continue;
            if (entry.key == QLatin1String("core.bare"))
                bare = isTrue(entry.value);
            else if (entry.key == QLatin1String("core.worktree"))
                workTree = entry.value.value_or(QString());
        }
        if (workTree) {
            const QString resolved = AllowedRoots::canonical(
                workTree->startsWith(QLatin1Char('/')) ? *workTree
                                                       : prepared.location.gitDir + QLatin1Char('/') + *workTree);
            if (!AgentGitLocation::isInside(resolved, inside)) {
                preparation.verdict = Verdict::outside;
                return preparation;
            }
            prepared.location.workTree = resolved;
        }
        if (bare.value_or(false))
            prepared.location.workTree.clear();
    }

    if (reach == Reach::network) {
        const LocalTransport transport = localTransport(entries, AgentGitLocation::currentBranch(prepared.location));
        prepared.config += transport.config;
        if (!transport.fileAllowed && qEnvironmentVariableIsSet("GIT_ALLOW_PROTOCOL")) {
            // The variable outranks every protocol.*.allow: the file transport leaves its list.
            QStringList allowed = qEnvironmentVariable("GIT_ALLOW_PROTOCOL").split(QLatin1Char(':'));
            allowed.removeAll(QStringLiteral("file"));
            allowed.removeAll(QStringLiteral("ext"));
            prepared.allowedProtocols = allowed.join(QLatin1Char(':'));
        }
    }
    preparation.verdict = Verdict::ready;
    return preparation;
}

ShellResult run(const Prepared& prepared, const QStringList& args, double timeoutSeconds)
{
    ShellEnvironment env = environment(prepared.allowedRoot, prepared.reach);
    // With no work tree, git finds the git folder itself (the walk ends there, see
    // AgentGitLocation): given as GIT_DIR, git would take the working folder as the work tree.
    if (!prepared.location.gitDir.isEmpty() && !prepared.location.workTree.isEmpty()) {
        env.set.append({QStringLiteral("GIT_DIR"), prepared.location.gitDir});
        env.set.append({QStringLiteral("GIT_WORK_TREE"), prepared.location.workTree});
    }
    if (prepared.allowedProtocols)
        env.set.append({QStringLiteral("GIT_ALLOW_PROTOCOL"), *prepared.allowedProtocols});
    // In the environment rather than as "-c key=value": a subsection may hold "=", which "-c"
    // would split at. git passes these on to every git it starts, as it does "-c".
    if (!prepared.config.isEmpty()) {
        env.set.append({QStringLiteral("GIT_CONFIG_COUNT"), QString::number(prepared.config.size())});
        for (qsizetype i = 0; i < prepared.config.size(); ++i) {
            env.set.append({QStringLiteral("GIT_CONFIG_KEY_%1").arg(i), prepared.config[i].first});
            env.set.append({QStringLiteral("GIT_CONFIG_VALUE_%1").arg(i), prepared.config[i].second});
        }
    }
    return Shell::run(executable, fixedOptions(prepared.reach) + args, env, prepared.cwd, std::nullopt, timeoutSeconds);
}

Run run(const QString& repoPath, const QStringList& args, Reach reach, const QString& allowedRoot,
        double timeoutSeconds)
{
    const Preparation preparation = prepare(repoPath, {allowedRoot}, reach, timeoutSeconds);
    switch (preparation.verdict) {
    case Verdict::ready:
        return {run(preparation.prepared, args, timeoutSeconds), std::nullopt, false};
    case Verdict::refused:
        return {ShellResult{}, preparation.refusedKey, false};
    case Verdict::failed:
        return {preparation.failure, std::nullopt, false};
    case Verdict::outside:
        return {notRun(QStringLiteral("fatal: the repository lies outside the allowed folders")), std::nullopt, true};
    case Verdict::notARepository:
        break;
    }
    return {notRun(QStringLiteral("fatal: not a git repository")), std::nullopt, false};
}

} // namespace AgentGit
