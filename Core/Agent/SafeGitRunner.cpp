#include "SafeGitRunner.h"

#include "AgentGit.h"
#include "AllowedRoots.h"
#include "Git/GitRemoteURL.h"
#include "StoredText.h"
#include "Util/PathHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <sys/stat.h>

#include <algorithm>
#include <array>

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

// `text` with every folder git was given as /proc/self/fd/N named by its path, as the check found it.
QString withFolderPaths(QString text, const AgentGit::Prepared& prepared)
{
    const AgentGit::PinnedFolders* pins = prepared.pinned.get();
    if (!pins)
        return text;
    const AgentGitLocation::Location& at = prepared.location;
    for (const auto& [fd, path] : {std::pair{pins->workTree, at.workTree}, std::pair{pins->gitDir, at.gitDir},
                                   std::pair{pins->commonDir, at.commonDir}}) {
        if (fd < 0 || path.isEmpty())
            continue;
        // Not followed by another digit: /proc/self/fd/2 is no prefix of /proc/self/fd/22.
        const QRegularExpression given(QRegularExpression::escape(AgentGit::PinnedFolders::path(fd)) +
                                       QStringLiteral("(?![0-9])"));
        text.replace(given, path);
    }
    return text;
}

// The folder an absolute local URL names, as it is now (physical path, device and inode); none for
// a URL of another kind or a folder that is not there.
std::optional<SafeGitRunner::SafeGitPlan::LocalFolder> localFolderOf(const QString& url)
{
    const QString path = GitRemoteURL::parse(url).localPath();
    struct stat st {};
    if (!path.startsWith(QLatin1Char('/')) || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return SafeGitRunner::SafeGitPlan::LocalFolder{url, AllowedRoots::canonical(path), static_cast<quint64>(st.st_dev),
                                                   static_cast<quint64>(st.st_ino)};
}

// Whether a label mixes writing systems beyond the mixes names in Chinese, Japanese and Korean
// are written in (with Latin letters among them, as in many such names).
bool mixesScripts(QStringView label)
{
    QList<QChar::Script> scripts;
    for (const char32_t c : label.toUcs4()) {
        const QChar::Script script = QChar::script(c);
        if (script != QChar::Script_Common && script != QChar::Script_Inherited && script != QChar::Script_Unknown &&
            !scripts.contains(script))
            scripts.append(script);
    }
    if (scripts.size() <= 1)
        return false;
    static const std::array<QList<QChar::Script>, 3> together{
        QList<QChar::Script>{QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hiragana, QChar::Script_Katakana},
        QList<QChar::Script>{QChar::Script_Latin, QChar::Script_Han, QChar::Script_Bopomofo},
        QList<QChar::Script>{QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hangul},
    };
    return std::none_of(together.cbegin(), together.cend(), [&](const QList<QChar::Script>& allowed) {
        return std::all_of(scripts.cbegin(), scripts.cend(),
                           [&](QChar::Script script) { return allowed.contains(script); });
    });
}

// `text` with every character that hides text, and every character outside ASCII when
// `nonASCII`, written as <U+XXXX>.
QString escaped(const QString& text, bool nonASCII = false)
{
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if (StoredText::hidesText(c) || (nonASCII && c >= 0x80))
            out += QStringLiteral("<U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')) +
                   QLatin1Char('>');
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// How the URL of a repository's remote is put before the person who confirms a git call. The URL
// comes from the repository's configuration, which whoever can write the repository controls: a
// character that draws nothing or turns the text around, or a host that mixes writing systems so
// that it reads as another host, would let the review say one place while git goes to another.
// Why `url` cannot be put before the user as git reads it, or none: the same rule as an agent's own
// arguments, no label of its host may mix writing systems, and git must reach it by a transport a
// confirmed action uses (`allowed`, GIT_ALLOW_PROTOCOL's names; a local remote is checked apart).
std::optional<QString> urlProblem(const GitRemoteURL& url, const QStringList& allowed)
{
    if (url.tooLong())
        return QStringLiteral("the remote's URL is not read: ") + GitRemoteURL::tooLongProblem();
    const QString plain = url.withoutSecrets();
    // Checked as written and as git reads it: percent escapes can spell such a character too.
    if (StoredText::hasHiddenCharacters(plain) || StoredText::hasHiddenCharacters(url.reviewText()))
        return QStringLiteral("the remote's URL holds control, invisible or text-direction characters: ") +
               escaped(StoredText::hasHiddenCharacters(plain) ? plain : url.reviewText());
    if (!url.problem().isEmpty())
        return QStringLiteral("git cannot reach the remote's URL as written, ") + escaped(url.problem()) +
               QStringLiteral(": ") + escaped(plain);
    if (url.form() == GitRemoteURL::Form::helper || !url.isGitsOwnTransport())
        return QStringLiteral("the remote's URL is handed to the remote helper git-remote-") +
               escaped(url.transport()) + QStringLiteral(", which a confirmed action never starts: ") + escaped(plain);
    if (!url.isLocal() && !allowed.contains(url.transport()))
        return QStringLiteral("the remote's URL uses the transport ") + url.transport() +
               QStringLiteral(", which a confirmed action does not use (it uses ") +
               allowed.join(QStringLiteral(", ")) + QStringLiteral("): ") + escaped(plain);
    // git hands the path to the other end's command line and refuses one that reads as an option.
    const QString passed = url.isLocal()                               ? url.localPath()
                           : url.form() == GitRemoteURL::Form::scpLike ? url.path()
                                                                       : QString();
    if (passed.startsWith(QLatin1Char('-')))
        return QStringLiteral("git blocks the remote's path '") + escaped(passed) +
               QStringLiteral("' as an option (strange pathname): ") + escaped(plain);
    const QString host = url.host();
    if (host.isEmpty())
        return std::nullopt;
    const QList<QStringView> labels = QStringView(host).split(u'.');
    if (std::any_of(labels.cbegin(), labels.cend(), mixesScripts))
        return QStringLiteral("the remote's host mixes writing systems, so it may read as another host: ") +
               escaped(host, true) +
               (url.asciiHost().isEmpty() ? QString() : QStringLiteral(", in ASCII ") + url.asciiHost()) +
               QStringLiteral(" (URL ") + escaped(plain, true) + QLatin1Char(')');
    if (url.asciiHost().isEmpty())
        return QStringLiteral("the remote's host has no ASCII form: ") + escaped(host, true);
    return std::nullopt;
}

// git's words of a run that failed: its standard error, else its standard output, trimmed.
QString gitText(const ShellResult& result)
{
    return (result.stderrText.trimmed().isEmpty() ? result.stdoutText : result.stderrText).trimmed();
}

// git's own words about a run, with what the reviewed URLs hold of secrets masked as the review
// masks them (git leaves a query's values in its messages).
QString withSecretsMasked(QString text, const QStringList& urls)
{
    for (const QString& url : urls)
        text = GitRemoteURL::parse(url).maskedIn(text);
    return text;
}

// Why a remote that names no URL is refused. git takes a name it knows no remote by as a URL: for
// a misspelt name it fails ("does not appear to be a git repository"), for a URL written where a
// remote's name belongs it fetches into FETCH_HEAD alone. Neither is a remote the review can name.
QString unresolvedRemoteHint(const AgentGit::RemoteTarget& target)
{
    const QString name = escaped(GitRemoteURL::parse(target.name).withoutSecrets());
    const QString namedBy = target.namedBy.isEmpty() ? QString() : QStringLiteral(", named by ") + target.namedBy;
    const bool looksLikeURL = target.name.contains(QLatin1Char('/')) || target.name.contains(QLatin1Char(':'));
    if (looksLikeURL)
        return QStringLiteral("fatal: '") + name + QStringLiteral("' is a URL, not a configured remote") + namedBy +
               QStringLiteral(": a confirmed action talks only to a remote the repository configures (add it with "
                              "`git remote add <name> <url>` and name that remote instead)");
    return QStringLiteral("fatal: '") + name + QStringLiteral("' does not appear to be a git repository: no remote '") +
           name + QStringLiteral("' is configured") + namedBy;
}

// The user's credential helpers run inside the kernel's boundary, which lets them read only the
// files it knows they read: a helper that reads another one fails, and git says only "Permission
// denied". The reply then says which helpers work and where a secret must be kept.
const QString helpersUnderTheBoundary = QStringLiteral(
    "Credential helpers run inside Tarnwick's file boundary: git's store helper reads ~/.git-credentials, or the "
    "file it names with `store --file <path>`, and a helper program (gh, git-credential-<name>) reads its own "
    "folder ~/.config/<name>; any other file a helper reads (a shell function that reads a token file) is denied. "
    "Keep such a token in a file named with `credential.helper = store --file <path>` (one "
    "https://user:token@host line).");

bool helperMayHaveBeenDenied(const SafeGitRunner::SafeGitPlan& plan, const QString& output)
{
    if (!AgentGit::kernelBoundary().available || !output.contains(QLatin1String("Permission denied")))
        return false;
    // Only where git then found no credential: a file of its own it could not write (FETCH_HEAD, a
    // ref) is no helper's doing.
    static const QRegularExpression noCredential(
        QStringLiteral("could not read (Username|Password)|Authentication failed|terminal prompts disabled"));
    if (!output.contains(noCredential))
        return false;
    return std::any_of(plan.pinned.cbegin(), plan.pinned.cend(), [](const std::pair<QString, QString>& setting) {
        return setting.first.startsWith(QLatin1String("credential.")) &&
               setting.first.endsWith(QLatin1String(".helper")) && !setting.second.isEmpty();
    });
}

// The device and inode of an open folder, as "device:inode"; empty when it cannot be read.
QString folderIdentity(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return {};
    return QString::number(static_cast<quint64>(st.st_dev)) + QLatin1Char(':') +
           QString::number(static_cast<quint64>(st.st_ino));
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
    // The review shows the name: one that hides or turns text around would read as another.
    if (StoredText::hasHiddenCharacters(branch))
        return true;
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
                       QStringLiteral("unsafe branch name: ") + escaped(action.branch.value_or(QString())));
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
        // The commit reviewed, not whatever the branch names when git reads it.
        const QString ref = QStringLiteral("refs/heads/") + plan.branch;
        return prefix + QStringList{QStringLiteral("push"),
                                    QStringLiteral("--no-recurse-submodules"),
                                    QStringLiteral("--no-follow-tags"),
                                    QStringLiteral("--no-signed"),
                                    QStringLiteral("--no-atomic"),
                                    QStringLiteral("--receive-pack=") + program("receivepack", "git-receive-pack"),
                                    endOfOptions,
                                    remote,
                                    plan.tip + QLatin1Char(':') + ref};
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
    if (!QFileInfo::exists(path + QStringLiteral("/.git"))) {
        // A bare repository has no work tree for a confirmation to bring: said before anything is
        // filed. A folder that is no repository (yet) is answered once confirmed.
        if (!AgentGitLocation::commonDirOf(AllowedRoots::canonical(path)))
            return refuse(QStringLiteral("not_found"), QStringLiteral("no .git at ") + path);
        plan.refusedBeforeFiling = true;
        return refuse(QStringLiteral("not_found"),
                      QStringLiteral("no .git at ") + path +
                          QStringLiteral(" (it is a bare repository: a confirmed action runs in a work tree)"));
    }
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
        // git cannot read the repository's configuration (an include cycle, a file it would wait
        // on): no confirmation changes that.
        plan.refusedBeforeFiling = true;
        gitFailed(preparation.failure);
        plan.refusal->hint = withFolderPaths(plan.refusal->hint, preparation.prepared);
        return plan;
    case AgentGit::Verdict::tooLarge:
        plan.refusedBeforeFiling = true;
        return refuse(QStringLiteral("error"), preparation.failure.stderrText.trimmed());
    case AgentGit::Verdict::notARepository:
        return gitFailed({QString(), QStringLiteral("fatal: not a git repository: ") + path, 128});
    case AgentGit::Verdict::notOwned:
        // git's own reason, before anything is filed: no confirmation makes git take the repository.
        gitFailed(preparation.failure);
        plan.refusedBeforeFiling = true;
        return plan;
    case AgentGit::Verdict::notOwnFolders:
        if (preparation.ownFolders.reason.isEmpty()) {
            // git's own refusal of the repository, before anything is filed.
            plan.refusedBeforeFiling = true;
            return refuse(QStringLiteral("error"), gitText(preparation.failure));
        }
        return refuse(QStringLiteral("dangerous_blocked"), preparation.ownFolders.hint());
    }
    plan.prepared = preparation.prepared;
    const AgentGitOwnFolders::Own& own = *plan.prepared.own;
    if (own.layout == AgentGitOwnFolders::Layout::movedWorkTree)
        plan.movedWorkTree = own.workTree;
    if (own.layout == AgentGitOwnFolders::Layout::linkedWorktree)
        plan.sharedWith = own.sharedWith;
    // What the user confirms is this work tree and this git folder: the ones git was given here.
    const AgentGit::PinnedFolders& held = *plan.prepared.pinned;
    plan.workTreeIdentity = folderIdentity(held.workTree);
    plan.gitDirIdentity = folderIdentity(held.gitDir);
    plan.commonDirIdentity = folderIdentity(held.commonDir >= 0 ? held.commonDir : held.gitDir);
    // A pull writes the work tree; a fetch and a push write the git folders only.
    plan.prepared.writesWorkTree = action.kind == SafeGitAction::Kind::pullFFOnly;
    // git takes whatever HEAD names for the checked-out branch: a tag or a remote-tracking ref there
    // would be what a pull merges into, and what a fetch moves under the work tree.
    if (const std::optional<QByteArray> head =
            AgentGitLocation::smallFileLine(held.view(plan.prepared.location).gitDir + QStringLiteral("/HEAD"));
        head && head->startsWith("ref:")) {
        const QString ref = QString::fromUtf8(head->mid(4).trimmed());
        if (!ref.startsWith(QLatin1String("refs/heads/"))) {
            plan.refusedBeforeFiling = true;
            return refuse(QStringLiteral("error"),
                          QStringLiteral("fatal: HEAD names ") + escaped(ref) +
                              QStringLiteral(", which is not a branch: git would act on it as the checked-out branch. "
                                             "Check out a branch first (git switch <branch>)"));
        }
    }

    // Push names its remote; fetch and pull take the current branch's, else origin.
    const bool push = action.kind == SafeGitAction::Kind::push || action.kind == SafeGitAction::Kind::setUpstreamPush;
    const AgentGit::RemoteTarget target =
        AgentGit::remoteTarget(preparation, push ? QStringLiteral("origin") : QString(), push, timeoutSeconds);
    // What the review would name must be a place git goes to, and read as the place it is.
    const auto refuseBeforeFiling = [&](const QString& code, const QString& hint) {
        plan.refusedBeforeFiling = true;
        return refuse(code, hint);
    };
    if (target.failure)
        return refuseBeforeFiling(QStringLiteral("error"), gitText(*target.failure));
    // git refuses a repository whose format it does not know (an unknown extensions.* key), and
    // then lists none of its settings: the copy the run reads would hide that. git is asked here,
    // from the repository's own file, before anything is filed.
    AgentGit::Prepared formatCheck = plan.prepared;
    formatCheck.snapshot.reset();
    formatCheck.reach = AgentGit::Reach::local;
    formatCheck.allowedProtocols.reset();
    const ShellResult format =
        AgentGit::run(formatCheck, {QStringLiteral("rev-parse"), QStringLiteral("--git-dir")}, timeoutSeconds);
    if (format.exitCode != 0)
        return refuseBeforeFiling(QStringLiteral("error"), gitText(format));
    if (!target.resolved)
        return refuseBeforeFiling(QStringLiteral("error"), unresolvedRemoteHint(target));
    // Each URL read once, as git will read it: what is checked is what the review names.
    const QStringList allowed = plan.prepared.allowedProtocols.value_or(QString()).split(u':', Qt::SkipEmptyParts);
    QStringList shown;
    for (const QString& url : target.urls) {
        const GitRemoteURL read = GitRemoteURL::parse(url);
        if (const std::optional<QString> problem = urlProblem(read, allowed))
            return refuseBeforeFiling(QStringLiteral("dangerous_blocked"),
                                      QStringLiteral("refusing a confirmed git action: ") + *problem);
        shown.append(read.reviewText());
    }
    plan.remoteURL = shown.join(QStringLiteral(", "));
    // A local remote is another repository on this machine: a push writes there, a fetch copies
    // its objects here.
    const AgentGit::LocalRemotes local = AgentGit::checkLocalRemotes(target.urls, plan.prepared, push, timeoutSeconds);
    if (local.refusedKey)
        return refuse(QStringLiteral("dangerous_blocked"),
                      QStringLiteral("refusing git in a repository whose configuration names its own program: ") +
                          *local.refusedKey);
    if (!local.refusal.isEmpty())
        return refuseBeforeFiling(local.refusalCode, local.refusal);
    if (local.updatesWorkTree)
        return refuseBeforeFiling(
            QStringLiteral("dangerous_blocked"),
            QStringLiteral("refusing a push to the local repository ") + *local.updatesWorkTree +
                QStringLiteral(": it checks a pushed branch out into its work tree (receive.denyCurrentBranch="
                               "updateInstead), which would run its own filters there. Push to a bare repository, "
                               "or set receive.denyCurrentBranch to refuse in that repository"));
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
    for (const QString& url : std::as_const(plan.urls))
        if (const auto folder = localFolderOf(url))
            plan.localFolders.append(*folder);
    plan.remoteConfigured = target.resolved;
    // A partial clone stays one: what its remote leaves out is still left out.
    for (const AgentGit::ConfigEntry& entry : entries)
        for (const char* name : {"promisor", "partialclonefilter"})
            if (entry.key == QStringLiteral("remote.") + target.name + QLatin1Char('.') + QLatin1String(name))
                plan.remoteSettings.append({QLatin1String(name), entry.value.value_or(QStringLiteral("true"))});
    const QString current = AgentGitLocation::currentBranch(plan.prepared.pinned->view(plan.prepared.location));
    if (push) {
        const bool fromHead = action.branch.value_or(QString()).isEmpty();
        plan.branch = fromHead ? current : *action.branch;
        if (plan.branch.isEmpty())
            return refuseBeforeFiling(QStringLiteral("error"),
                                      QStringLiteral("fatal: You are not currently on a branch: HEAD is detached, so a "
                                                     "push names the branch to push."));
        // HEAD is the repository's to write: the branch it names meets the rule an agent's own
        // branch meets, or "refs/heads/*" would make the push's refspec a pattern that publishes
        // every branch, and a direction character would turn the review's line around.
        if (fromHead && isUnsafeBranchName(plan.branch))
            return refuseBeforeFiling(
                QStringLiteral("dangerous_blocked"),
                QStringLiteral("unsafe branch name: ") + escaped(plan.branch) +
                    (StoredText::hasHiddenCharacters(plan.branch)
                         ? QStringLiteral(" (the branch HEAD names holds control, invisible or text-direction "
                                          "characters)")
                         : QStringLiteral(" (the branch HEAD names: a push names one branch, by a name git "
                                          "accepts for a branch, never a pattern, an option or a revision)")));
        // The commit the review names is the one pushed: read once, here, from the repository's own refs.
        const QString ref = QStringLiteral("refs/heads/") + plan.branch;
        const ShellResult tip = AgentGit::run(formatCheck,
                                              {QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                               QStringLiteral("--quiet"), ref + QStringLiteral("^{commit}")},
                                              timeoutSeconds);
        plan.tip = tip.stdoutText.trimmed();
        if (tip.exitCode != 0 || !QRegularExpression(QStringLiteral("^[0-9a-f]{40,64}$")).match(plan.tip).hasMatch())
            return refuseBeforeFiling(QStringLiteral("error"), QStringLiteral("fatal: there is no branch '") +
                                                                   escaped(plan.branch) +
                                                                   QStringLiteral("' here to push"));
        // What of it the remote lacks, as far as its remote-tracking refs tell.
        const ShellResult count =
            AgentGit::run(formatCheck,
                          {QStringLiteral("rev-list"), QStringLiteral("--count"), plan.tip, QStringLiteral("--not"),
                           QStringLiteral("--glob=refs/remotes/") + target.name + QStringLiteral("/*")},
                          timeoutSeconds);
        bool counted = false;
        plan.commitsToPush = count.stdoutText.trimmed().toLongLong(&counted);
        if (count.exitCode != 0 || !counted)
            return refuseBeforeFiling(QStringLiteral("error"),
                                      QStringLiteral("fatal: the commits to push from '") + escaped(plan.branch) +
                                          QStringLiteral("' cannot be counted: ") + gitText(count));
    } else if (action.kind == SafeGitAction::Kind::pullFFOnly) {
        // The upstream branch the checked-out one merges, as the repository says; only a branch.
        const QString mergeKey = QStringLiteral("branch.") + current + QStringLiteral(".merge");
        for (const AgentGit::ConfigEntry& entry : entries)
            if (!current.isEmpty() && entry.key == mergeKey)
                plan.branch = entry.value.value_or(QString());
        if (plan.branch.isEmpty())
            return refuseBeforeFiling(QStringLiteral("error"),
                                      QStringLiteral("There is no tracking information for the current branch."));
        if (!plan.branch.startsWith(QLatin1String("refs/heads/")) ||
            isUnsafeBranchName(plan.branch.mid(QStringLiteral("refs/heads/").size())))
            return refuse(QStringLiteral("dangerous_blocked"),
                          QStringLiteral("refusing a pull whose upstream is no branch: ") + mergeKey);
    }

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
                    {QStringLiteral("push.pushOption"), QString()},
                    // The server the review names is the one git talks to: a redirect elsewhere
                    // ends the action instead.
                    {QStringLiteral("http.followRedirects"), QStringLiteral("false")}};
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
        if (GitRemoteURL::parse(url).transport() != QLatin1String("https"))
            continue;
        // An entry for the URL itself: no user's entry for it, or for any part of it, outranks this.
        plan.pinned.append(
            {QStringLiteral("http.") + url + QStringLiteral(".followRedirects"), QStringLiteral("false")});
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
    // The refspec names the branch in full; a name the checks refused never reaches it.
    const bool push =
        plan.action.kind == SafeGitAction::Kind::push || plan.action.kind == SafeGitAction::Kind::setUpstreamPush;
    if (push && (plan.branch.isEmpty() || isUnsafeBranchName(plan.branch)))
        return failure(plan.action, QStringLiteral("dangerous_blocked"),
                       QStringLiteral("unsafe branch name: ") + escaped(plan.branch));
    if (push && plan.tip.isEmpty())
        return failure(plan.action, QStringLiteral("error"),
                       QStringLiteral("fatal: nothing ran: no reviewed commit of '") + escaped(plan.branch) +
                           QStringLiteral("' to push"));
    // A run that would do nothing because nothing resolved is no success (plan() refuses it first).
    if (!plan.remoteConfigured)
        return failure(plan.action, QStringLiteral("error"),
                       QStringLiteral("fatal: nothing ran: the remote '") + escaped(plan.remoteName) +
                           QStringLiteral("' resolves to no URL"));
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
    // The reviewed URLs are what the user's rewriting rules already made of the repository's: each
    // is its own longest rule, so that no rule (one whose replacement starts with its own prefix)
    // rewrites it again.
    for (const QString& url : plan.urls)
        for (const char* rule : {".insteadOf", ".pushInsteadOf"})
            prepared.config.append({QStringLiteral("url.") + url + QLatin1String(rule), url});
    // Only the transports of the reviewed URLs (no git proxy for a remote that is not git://).
    if (prepared.allowedProtocols) {
        QStringList used;
        for (const QString& url : plan.urls)
            used.append(GitRemoteURL::parse(url).transport());
        QStringList allowed = prepared.allowedProtocols->split(QLatin1Char(':'), Qt::SkipEmptyParts);
        allowed.removeIf([&](const QString& name) { return !used.contains(name); });
        prepared.allowedProtocols = allowed.join(QLatin1Char(':'));
    }
    // "-C" names the pinned folder too: a path would be looked up again when git starts.
    const AgentGit::PinnedFolders& pins = *plan.prepared.pinned;
    const QString path = AgentGit::PinnedFolders::path(pins.workTree >= 0 ? pins.workTree : pins.gitDir);
    ShellResult result = AgentGit::run(prepared, runArguments(plan, remote, path), timeoutSeconds);
    result.stdoutText = withSecretsMasked(result.stdoutText, plan.urls);
    result.stderrText = withSecretsMasked(result.stderrText, plan.urls);
    outcome.stdoutText = result.stdoutText;
    outcome.stderrText = result.stderrText;
    if (result.exitCode != 0) {
        const QString& output = result.stderrText.isEmpty() ? result.stdoutText : result.stderrText;
        outcome.errorCode = QStringLiteral("error");
        outcome.hint = withFolderPaths(output.trimmed(), plan.prepared);
        // git names no reason of its own when the kernel kept it out of a folder swapped in since.
        for (const SafeGitPlan::LocalFolder& checked : plan.localFolders) {
            const auto now = localFolderOf(checked.url);
            if (now && now->folder == checked.folder && now->device == checked.device && now->inode == checked.inode)
                continue;
            outcome.hint = QStringLiteral("fatal: the local remote ") + checked.url +
                           QStringLiteral(" is no longer the repository the check found (") + checked.folder +
                           QStringLiteral("): git was given nothing of what it leads to now\n") + outcome.hint;
            break;
        }
        if (helperMayHaveBeenDenied(plan, output))
            outcome.hint += QStringLiteral("\n") + helpersUnderTheBoundary;
        static const QRegularExpression redirected(QStringLiteral("The requested URL returned error: 30[1278]"));
        if (output.contains(redirected))
            outcome.hint += QStringLiteral("\nThe server answered with a redirect to another address, and a confirmed "
                                           "action follows none: it talks only to the server its review names. Set the "
                                           "remote's URL to the address the server redirects to, then propose the "
                                           "action again.");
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
                const QString why = (set.stderrText.isEmpty() ? set.stdoutText : set.stderrText).trimmed();
                outcome.errorCode = QStringLiteral("error");
                outcome.hint = QStringLiteral("The push went through, but the upstream of '") + plan.branch +
                               QStringLiteral("' was not recorded in ") + plan.prepared.location.commonDir +
                               QStringLiteral("/config") +
                               (why.isEmpty() ? QString() : QStringLiteral(": ") + withFolderPaths(why, plan.prepared));
                return outcome;
            }
        }
        outcome.stdoutText +=
            QStringLiteral("branch '%1' set up to track '%2/%1'.\n").arg(plan.branch, plan.remoteName);
    }
    outcome.ok = true;
    return outcome;
}

QString withFolderPaths(const QString& text, const AgentGit::Prepared& prepared)
{
    return ::withFolderPaths(text, prepared);
}

SafeGitOutcome execute(const SafeGitAction& action, const QString& repoPath, const QStringList& allowedRoots)
{
    return run(plan(action, repoPath, allowedRoots));
}

} // namespace SafeGitRunner
