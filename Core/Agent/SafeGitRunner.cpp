#include "SafeGitRunner.h"

#include "AgentGit.h"
#include "Sync/RepoMapper.h"
#include "Util/PathHelpers.h"

#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <algorithm>

namespace {

const QString endOfOptions = QStringLiteral("--end-of-options");

// Tried in this order; the first hit decides. Entries holding a blank match as plain text, the
// others only as a whole blank-separated word.
const QStringList dangerousTokens{
    QStringLiteral("--force"),     QStringLiteral("-f"),         QStringLiteral("+"),
    QStringLiteral("reset"),       QStringLiteral("--hard"),     QStringLiteral("clean"),
    QStringLiteral("rebase"),      QStringLiteral("merge"),      QStringLiteral("checkout"),
    QStringLiteral("branch -d"),   QStringLiteral("rm "),        QStringLiteral("filter-branch"),
    QStringLiteral("reflog"),      QStringLiteral("gc"),         QStringLiteral("prune"),
    QStringLiteral("stash drop"),  QStringLiteral("update-ref"), QStringLiteral("--delete"),
    QStringLiteral("cherry-pick"), QStringLiteral("revert"),
};

SafeGitOutcome failure(const SafeGitAction& action, const QString& code, const QString& hint)
{
    SafeGitOutcome outcome;
    outcome.errorCode = code;
    outcome.hint = hint;
    outcome.actionName = action.actionName();
    return outcome;
}

// git's rules for the name of a reference (check-ref-format), applied to refs/heads/<name>.
bool breaksRefFormat(const QString& name)
{
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == u' ' || u == u'~' || u == u'^' || u == u':' || u == u'?' || u == u'*' ||
            u == u'[' || u == u'\\')
            return true;
    }
    if (name.contains(QLatin1String("..")) || name.contains(QLatin1String("@{")) || name == QLatin1String("@"))
        return true;
    if (name.endsWith(QLatin1Char('.')))
        return true;
    // Empty components also catch a leading or trailing "/" and "//".
    const QStringList components = name.split(QLatin1Char('/'));
    for (const QString& component : components)
        if (component.isEmpty() || component.startsWith(QLatin1Char('.')) || component.endsWith(QLatin1String(".lock")))
            return true;
    return false;
}

// The key's section, subsection (empty when there is none) and name, as git prints them: section
// and name lower case.
struct Key {
    QString section;
    QString subsection;
    QString name;
};

Key splitKey(const QString& key)
{
    const qsizetype first = key.indexOf(QLatin1Char('.'));
    const qsizetype last = key.lastIndexOf(QLatin1Char('.'));
    if (first < 0)
        return {key, {}, {}};
    return {key.left(first), first == last ? QString() : key.mid(first + 1, last - first - 1), key.mid(last + 1)};
}

// Sections whose settings say where a network action connects, how it checks the server, what it
// sends or what it changes here. Keys of other sections do not bear on a confirmed action (core's
// programs are replaced in every run, see AgentGit.h).
const QStringList networkSections{
    QStringLiteral("http"),       QStringLiteral("https"),    QStringLiteral("remote"),      QStringLiteral("url"),
    QStringLiteral("credential"), QStringLiteral("protocol"), QStringLiteral("transfer"),    QStringLiteral("fetch"),
    QStringLiteral("push"),       QStringLiteral("pack"),     QStringLiteral("submodule"),   QStringLiteral("filter"),
    QStringLiteral("ssh"),        QStringLiteral("gc"),       QStringLiteral("maintenance"),
};

// Within those sections, the names (in any subsection) a confirmed action honours as the
// repository writes them, or that its command line overrides whatever they say.
const QHash<QString, QStringList> honouredNames{
    // The URLs are what the review shows; the rest is replaced by the command line's own remote.
    {QStringLiteral("remote"),
     {QStringLiteral("url"), QStringLiteral("pushurl"), QStringLiteral("fetch"), QStringLiteral("push"),
      QStringLiteral("tagopt"), QStringLiteral("prune"), QStringLiteral("prunetags"), QStringLiteral("promisor"),
      QStringLiteral("partialclonefilter"), QStringLiteral("skipdefaultupdate"), QStringLiteral("skipfetchall")}},
    // Buffer sizes and time-outs only.
    {QStringLiteral("http"),
     {QStringLiteral("postbuffer"), QStringLiteral("lowspeedlimit"), QStringLiteral("lowspeedtime"),
      QStringLiteral("maxrequests"), QStringLiteral("minsessions")}},
    // Stricter checks of what comes in.
    {QStringLiteral("transfer"), {QStringLiteral("fsckobjects")}},
    {QStringLiteral("fetch"),
     {QStringLiteral("fsckobjects"), QStringLiteral("prune"), QStringLiteral("prunetags"),
      QStringLiteral("recursesubmodules"), QStringLiteral("writecommitgraph"), QStringLiteral("parallel"),
      QStringLiteral("showforcedupdates"), QStringLiteral("output")}},
    // Overridden by the push's own options and refspec.
    {QStringLiteral("push"),
     {QStringLiteral("default"), QStringLiteral("followtags"), QStringLiteral("gpgsign"),
      QStringLiteral("recursesubmodules"), QStringLiteral("autosetupremote"), QStringLiteral("pushoption")}},
    // Every protocol.*.allow is outranked by the transports the run allows by name.
    {QStringLiteral("protocol"), {QStringLiteral("allow")}},
};

// Sections the command line switches off as a whole: no recursion into submodules, no automatic
// housekeeping after the action.
const QStringList overriddenSections{
    QStringLiteral("submodule"),
    QStringLiteral("gc"),
    QStringLiteral("maintenance"),
};

// The transport git uses for `url`, by the names GIT_ALLOW_PROTOCOL knows.
QString transportOf(const QString& url)
{
    if (AgentGit::isLocalURL(url))
        return QStringLiteral("file");
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return url.contains(QLatin1String("::")) ? QString() : QStringLiteral("ssh"); // host:path
    const QString name = url.left(scheme).toLower();
    if (name == QLatin1String("git+ssh") || name == QLatin1String("ssh+git"))
        return QStringLiteral("ssh");
    return name;
}

} // namespace

namespace SafeGitRunner {

QStringList arguments(const SafeGitAction& action, const QString& repoPath)
{
    const QStringList prefix{QStringLiteral("-C"), repoPath};
    const QString branch = action.branch.value_or(QString());
    switch (action.kind) {
    case SafeGitAction::Kind::push:
        return prefix + QStringList{QStringLiteral("push"), endOfOptions, QStringLiteral("origin"),
                                    branch.isEmpty() ? QStringLiteral("HEAD") : branch};
    case SafeGitAction::Kind::setUpstreamPush:
        return prefix + QStringList{QStringLiteral("push"), QStringLiteral("-u"), endOfOptions,
                                    QStringLiteral("origin"), branch};
    case SafeGitAction::Kind::fetch:
        return prefix + QStringList{QStringLiteral("fetch"), QStringLiteral("--prune")};
    case SafeGitAction::Kind::pullFFOnly:
        return prefix + QStringList{QStringLiteral("pull"), QStringLiteral("--ff-only")};
    }
    return prefix;
}

QString commandText(const QStringList& arguments)
{
    // The path is not screened: a folder named after a git verb is no obstacle.
    QStringList words = arguments;
    if (words.size() >= 2 && words.first() == QLatin1String("-C"))
        words.remove(0, 2);
    words.removeAll(endOfOptions);
    return words.join(QLatin1Char(' '));
}

bool isDangerous(const QString& commandText)
{
    const QString text = QLatin1Char(' ') + commandText.toLower() + QLatin1Char(' ');
    if (text.contains(QLatin1String(" +")))
        return true;
    for (const QString& token : dangerousTokens) {
        const bool hit = token.contains(QLatin1Char(' ')) ? text.contains(token)
                                                          : text.contains(QLatin1Char(' ') + token + QLatin1Char(' '));
        if (hit)
            return true;
    }
    return false;
}

bool isUnsafeBranchName(const QString& branch)
{
    if (branch.isEmpty())
        return false;
    if (branch.startsWith(QLatin1Char('-')) || branch.startsWith(QLatin1Char('+')) ||
        branch.contains(QLatin1Char(':')) || branch.contains(QLatin1String("..")) || branch.contains(QLatin1Char(' ')))
        return true;
    // As a push source, "HEAD" and "@" are the current commit and "refs/..." a full reference name,
    // not the branch of that name.
    if (branch == QLatin1String("HEAD") || branch.startsWith(QLatin1String("refs/")))
        return true;
    return breaksRefFormat(branch);
}

std::optional<SafeGitOutcome> screen(const SafeGitAction& action)
{
    const QString text = commandText(arguments(action, QString()));
    if (isDangerous(text))
        return failure(action, QStringLiteral("dangerous_blocked"),
                       QStringLiteral("refusing unsafe git invocation: ") + text);
    const bool carriesBranch = action.kind == SafeGitAction::Kind::setUpstreamPush ||
                               (action.kind == SafeGitAction::Kind::push && action.branch.has_value());
    if (carriesBranch && isUnsafeBranchName(action.branch.value_or(QString())))
        return failure(action, QStringLiteral("dangerous_blocked"),
                       QStringLiteral("unsafe branch name: ") + action.branch.value_or(QString()));
    return std::nullopt;
}

std::optional<QString> unhonouredNetworkKey(const QList<AgentGit::ConfigEntry>& entries)
{
    for (const AgentGit::ConfigEntry& entry : entries) {
        if (!AgentGit::isRepositoryScope(entry.scope))
            continue;
        const Key k = splitKey(entry.key);
        const bool gitProxy =
            k.section == QLatin1String("core") && k.subsection.isEmpty() && k.name == QLatin1String("gitproxy");
        if (!gitProxy && !networkSections.contains(k.section))
            continue;
        if (overriddenSections.contains(k.section) || honouredNames.value(k.section).contains(k.name))
            continue;
        // A program every run replaces with the user's own or with nothing: credential helpers,
        // filter drivers.
        const AgentGit::Neutralization replaced = AgentGit::neutralize({entry});
        if (!replaced.refusedKey && !replaced.config.isEmpty())
            continue;
        return entry.key;
    }
    return std::nullopt;
}

QStringList runArguments(const SafeGitPlan& plan, const QString& remote, const QString& path)
{
    const QStringList prefix{QStringLiteral("-C"), path};
    // The program at the other end: ours for a local remote (see AgentGit::localTransport()), else
    // git's own, whatever remote.<name>.uploadpack the repository says when git reads it.
    const auto program = [&](const char* setting, const char* plain) {
        const QString key = QStringLiteral("remote.") + plan.remoteName + QLatin1Char('.') + QLatin1String(setting);
        QString value = QLatin1String(plain);
        for (const auto& [k, v] : plan.prepared.config)
            if (k == key)
                value = v;
        return value;
    };
    switch (plan.action.kind) {
    case SafeGitAction::Kind::push:
    case SafeGitAction::Kind::setUpstreamPush: {
        const QString ref = QStringLiteral("refs/heads/") + plan.branch;
        return prefix + QStringList{QStringLiteral("push"),
                                    QStringLiteral("--no-recurse-submodules"),
                                    QStringLiteral("--no-follow-tags"),
                                    QStringLiteral("--no-signed"),
                                    QStringLiteral("--no-atomic"),
                                    QStringLiteral("--receive-pack=") + program("receivepack", "git-receive-pack"),
                                    endOfOptions,
                                    remote,
                                    ref + QLatin1Char(':') + ref};
    }
    case SafeGitAction::Kind::fetch:
        return prefix + QStringList{QStringLiteral("fetch"),
                                    QStringLiteral("--prune"),
                                    QStringLiteral("--no-prune-tags"),
                                    QStringLiteral("--no-recurse-submodules"),
                                    QStringLiteral("--upload-pack=") + program("uploadpack", "git-upload-pack"),
                                    endOfOptions,
                                    remote};
    case SafeGitAction::Kind::pullFFOnly:
        return prefix + QStringList{QStringLiteral("pull"),
                                    QStringLiteral("--ff-only"),
                                    QStringLiteral("--no-rebase"),
                                    QStringLiteral("--no-autostash"),
                                    QStringLiteral("--no-recurse-submodules"),
                                    QStringLiteral("--upload-pack=") + program("uploadpack", "git-upload-pack"),
                                    remote,
                                    plan.branch};
    }
    return prefix;
}

SafeGitPlan plan(const SafeGitAction& action, const QString& repoPath, const QStringList& allowedRoots)
{
    SafeGitPlan plan;
    plan.action = action;
    const auto refuse = [&](const QString& code, const QString& hint) {
        plan.refusal = failure(action, code, hint);
        return plan;
    };
    const QString path = PathHelpers::expandTilde(repoPath);
    if (!QFileInfo::exists(path + QStringLiteral("/.git")))
        return refuse(QStringLiteral("not_found"), QStringLiteral("no .git at ") + path);
    if (std::optional<SafeGitOutcome> refusal = screen(action)) {
        plan.refusal = refusal;
        return plan;
    }

    // The repository itself is a root: git never looks above it.
    const AgentGit::Preparation preparation =
        AgentGit::prepare(path, QStringList{path} + allowedRoots, AgentGit::Reach::network, timeoutSeconds);
    const auto gitFailed = [&](const ShellResult& result) {
        SafeGitOutcome outcome =
            failure(action, QStringLiteral("error"),
                    (result.stderrText.isEmpty() ? result.stdoutText : result.stderrText).trimmed());
        outcome.stdoutText = result.stdoutText;
        outcome.stderrText = result.stderrText;
        plan.refusal = outcome;
        return plan;
    };
    switch (preparation.verdict) {
    case AgentGit::Verdict::ready:
        break;
    case AgentGit::Verdict::outside:
        return refuse(QStringLiteral("not_in_allowed_root"),
                      QStringLiteral("Add this folder to Allowed Roots in Tarnwick → MCP"));
    case AgentGit::Verdict::refused:
        return refuse(QStringLiteral("dangerous_blocked"),
                      QStringLiteral("refusing git in a repository whose configuration names its own program: ") +
                          preparation.refusedKey.value_or(QString()));
    case AgentGit::Verdict::failed:
        return gitFailed(preparation.failure);
    case AgentGit::Verdict::tooLarge:
        plan.refusedBeforeFiling = true;
        return refuse(QStringLiteral("error"), preparation.failure.stderrText.trimmed());
    case AgentGit::Verdict::notARepository:
        return gitFailed({QString(), QStringLiteral("fatal: not a git repository: ") + path, 128});
    }
    plan.prepared = preparation.prepared;

    // Push names its remote; fetch and pull take the current branch's, else origin.
    const bool push = action.kind == SafeGitAction::Kind::push || action.kind == SafeGitAction::Kind::setUpstreamPush;
    const AgentGit::RemoteTarget target =
        AgentGit::remoteTarget(preparation, push ? QStringLiteral("origin") : QString(), push, timeoutSeconds);
    QStringList shown;
    for (const QString& url : target.urls)
        shown.append(RepoMapper::withoutCredentials(url));
    plan.remoteURL = shown.join(QStringLiteral(", "));
    // A local remote is another repository on this machine: a push writes there, a fetch copies
    // its objects here.
    const AgentGit::LocalRemotes local = AgentGit::checkLocalRemotes(target.urls, plan.prepared, push, timeoutSeconds);
    if (local.refusedKey)
        return refuse(QStringLiteral("dangerous_blocked"),
                      QStringLiteral("refusing git in a repository whose configuration names its own program: ") +
                          *local.refusedKey);
    if (!local.inside)
        return refuse(QStringLiteral("not_in_allowed_root"),
                      QStringLiteral("The remote `") + target.name + QStringLiteral("` (") + plan.remoteURL +
                          QStringLiteral(") lies outside the allowed folders. Add its folder to Allowed Roots in "
                                         "Tarnwick → MCP"));
    const QList<AgentGit::ConfigEntry>& entries = preparation.entries;
    if (const std::optional<QString> key = unhonouredNetworkKey(entries))
        return refuse(QStringLiteral("dangerous_blocked"),
                      QStringLiteral("refusing a confirmed git action in a repository whose own configuration would "
                                     "change where git connects, how it checks the server or what it sends (move the "
                                     "setting to your own configuration or remove it): ") +
                          *key);

    // What the run is fixed to.
    plan.remoteName = target.name;
    plan.urls = target.urls;
    if (!push && !plan.urls.isEmpty())
        plan.urls = plan.urls.mid(0, 1); // a fetch talks to the first URL only
    const QString urlKey = QStringLiteral("remote.") + target.name + QStringLiteral(".url");
    plan.remoteConfigured =
        std::any_of(entries.cbegin(), entries.cend(), [&](const AgentGit::ConfigEntry& e) { return e.key == urlKey; });
    // A partial clone stays one: what its remote leaves out is still left out.
    for (const AgentGit::ConfigEntry& entry : entries)
        for (const char* name : {"promisor", "partialclonefilter"})
            if (entry.key == QStringLiteral("remote.") + target.name + QLatin1Char('.') + QLatin1String(name))
                plan.remoteSettings.append({QLatin1String(name), entry.value.value_or(QStringLiteral("true"))});
    const QString current = AgentGitLocation::currentBranch(plan.prepared.pinned->view(plan.prepared.location));
    if (push) {
        plan.branch = action.branch.value_or(QString()).isEmpty() ? current : *action.branch;
        if (plan.branch.isEmpty())
            return refuse(QStringLiteral("error"), QStringLiteral("fatal: You are not currently on a branch."));
    } else if (action.kind == SafeGitAction::Kind::pullFFOnly) {
        // The upstream branch the checked-out one merges, as the repository says; only a branch.
        const QString mergeKey = QStringLiteral("branch.") + current + QStringLiteral(".merge");
        for (const AgentGit::ConfigEntry& entry : entries)
            if (!current.isEmpty() && entry.key == mergeKey)
                plan.branch = entry.value.value_or(QString());
        if (plan.branch.isEmpty())
            return refuse(QStringLiteral("error"),
                          QStringLiteral("There is no tracking information for the current branch."));
        if (!plan.branch.startsWith(QLatin1String("refs/heads/")) ||
            isUnsafeBranchName(plan.branch.mid(QStringLiteral("refs/heads/").size())))
            return refuse(QStringLiteral("dangerous_blocked"),
                          QStringLiteral("refusing a pull whose upstream is no branch: ") + mergeKey);
    }
    if (!plan.remoteConfigured && action.kind != SafeGitAction::Kind::fetch)
        return refuse(QStringLiteral("error"),
                      QStringLiteral("fatal: no remote named '") + target.name + QStringLiteral("' is configured"));

    // Replaced in every run, not only where the repository named them at the check: the user's own
    // ssh command, askpass, credential helpers, alternate refs command and cookie file; no
    // housekeeping after the action and no push options.
    QList<AgentGit::ConfigEntry> probe;
    for (const AgentGit::ConfigEntry& entry : entries)
        if (!AgentGit::isRepositoryScope(entry.scope))
            probe.append(entry);
    for (const char* key : {"core.sshcommand", "core.askpass", "credential.helper", "core.alternaterefscommand",
                            "http.cookiefile", "http.savecookies"})
        probe.append({QStringLiteral("local"), QLatin1String(key), QString(), QString()});
    plan.pinned = AgentGit::neutralize(probe).config;
    plan.pinned += {{QStringLiteral("gc.auto"), QStringLiteral("0")},
                    {QStringLiteral("maintenance.auto"), QStringLiteral("false")},
                    {QStringLiteral("push.pushOption"), QString()}};
    // How an https remote is reached and its certificate checked, as the user has it where the
    // user has said nothing: an entry for the reviewed URL itself outranks any the repository's
    // file could add for it later.
    const auto userSets = [&](const char* name) {
        return std::any_of(entries.cbegin(), entries.cend(), [&](const AgentGit::ConfigEntry& e) {
            const Key k = splitKey(e.key);
            return !AgentGit::isRepositoryScope(e.scope) && k.section == QLatin1String("http") &&
                   k.name == QLatin1String(name);
        });
    };
    bool proxyFromEnvironment = false;
    for (const char* variable : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        proxyFromEnvironment = proxyFromEnvironment || qEnvironmentVariableIsSet(variable);
    for (const QString& url : std::as_const(plan.urls)) {
        if (transportOf(url) != QLatin1String("https"))
            continue;
        if (!userSets("sslverify") && !qEnvironmentVariableIsSet("GIT_SSL_NO_VERIFY"))
            plan.pinned.append({QStringLiteral("http.") + url + QStringLiteral(".sslVerify"), QStringLiteral("true")});
        if (!userSets("proxy") && !proxyFromEnvironment)
            plan.pinned.append({QStringLiteral("http.") + url + QStringLiteral(".proxy"), QString()});
    }
    return plan;
}

SafeGitOutcome run(const SafeGitPlan& plan)
{
    if (plan.refusal)
        return *plan.refusal;
    SafeGitOutcome outcome;
    outcome.actionName = plan.action.actionName();
    // No remote, nothing fetched: as git answers it.
    if (!plan.remoteConfigured) {
        outcome.ok = true;
        return outcome;
    }
    // A remote of the command line alone, under a name no configuration file can know in advance:
    // the reviewed URLs, the reviewed remote's tracking refs, nothing else of the repository's.
    const QString remote = QStringLiteral("tarnwick-") + QUuid::createUuid().toString(QUuid::Id128);
    AgentGit::Prepared prepared = plan.prepared;
    prepared.config += plan.pinned;
    for (const QString& url : plan.urls)
        prepared.config.append({QStringLiteral("remote.") + remote + QStringLiteral(".url"), url});
    prepared.config.append({QStringLiteral("remote.") + remote + QStringLiteral(".fetch"),
                            QStringLiteral("+refs/heads/*:refs/remotes/") + plan.remoteName + QStringLiteral("/*")});
    for (const auto& [name, value] : plan.remoteSettings)
        prepared.config.append({QStringLiteral("remote.") + remote + QLatin1Char('.') + name, value});
    // Only the transports of the reviewed URLs (no git proxy for a remote that is not git://).
    if (prepared.allowedProtocols) {
        QStringList used;
        for (const QString& url : plan.urls)
            used.append(transportOf(url));
        QStringList allowed = prepared.allowedProtocols->split(QLatin1Char(':'), Qt::SkipEmptyParts);
        allowed.removeIf([&](const QString& name) { return !used.contains(name); });
        prepared.allowedProtocols = allowed.join(QLatin1Char(':'));
    }
    // "-C" names the pinned folder too: a path would be looked up again when git starts.
    const AgentGit::PinnedFolders& pins = *plan.prepared.pinned;
    const QString path = AgentGit::PinnedFolders::path(pins.workTree >= 0 ? pins.workTree : pins.gitDir);
    const ShellResult result = AgentGit::run(prepared, runArguments(plan, remote, path), timeoutSeconds);
    outcome.stdoutText = result.stdoutText;
    outcome.stderrText = result.stderrText;
    if (result.exitCode != 0) {
        const QString& output = result.stderrText.isEmpty() ? result.stdoutText : result.stderrText;
        outcome.errorCode = QStringLiteral("error");
        outcome.hint = output.trimmed();
        return outcome;
    }
    if (plan.action.kind == SafeGitAction::Kind::setUpstreamPush) {
        // The upstream names the reviewed remote, not the command line's. Written under the push's
        // own boundary: git that only reads may write nothing in the repository.
        AgentGit::Prepared writer = plan.prepared;
        writer.allowedProtocols.reset();
        // Into the repository's own file, not the run's private copy of it.
        writer.snapshot.reset();
        const QString section = QStringLiteral("branch.") + plan.branch;
        const QList<std::pair<QString, QString>> upstream{
            {section + QStringLiteral(".remote"), plan.remoteName},
            {section + QStringLiteral(".merge"), QStringLiteral("refs/heads/") + plan.branch}};
        for (const auto& [key, value] : upstream) {
            const ShellResult set = AgentGit::run(writer, {QStringLiteral("config"), key, value}, timeoutSeconds);
            if (set.exitCode != 0) {
                outcome.errorCode = QStringLiteral("error");
                outcome.hint = (set.stderrText.isEmpty() ? set.stdoutText : set.stderrText).trimmed();
                return outcome;
            }
        }
        outcome.stdoutText +=
            QStringLiteral("branch '%1' set up to track '%2/%1'.\n").arg(plan.branch, plan.remoteName);
    }
    outcome.ok = true;
    return outcome;
}

SafeGitOutcome execute(const SafeGitAction& action, const QString& repoPath, const QStringList& allowedRoots)
{
    return run(plan(action, repoPath, allowedRoots));
}

} // namespace SafeGitRunner
