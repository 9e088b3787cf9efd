/*
 * Finds git repositories below the given roots and describes each one for matching against remote
 * projects. find() runs a bounded, non-recursive, depth-first Walk that reports folders holding a
 * ".git" entry, removes duplicate reports, and skips repositories whose git storage lies outside
 * the allowed roots. It then passes each remaining folder to inspect(), which gathers the origin
 * URL, a package name, a README title and recent commit hashes. One deadline covers both the walk
 * and the inspections, and running out of it, or reaching the folder cap, adds a note. Every git
 * process goes through runGit, which has fixed options, a pruned environment and, when the kernel
 * offers one, a read-only file-system boundary. With a non-blank query, the matches are scored and
 * only positive scores are kept, highest first.
 */
#include "LocalProjectFinder.h"

#include "AgentGitBoundary.h"
#include "AgentGitLocation.h"
#include "AllowedRoots.h"
#include "Git/GitCommand.h"
#include "Sync/RepoMapper.h"
#include "Util/PathHelpers.h"
#include "Util/Shell.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace {

// The limit for each git process that runGit starts.
constexpr double gitTimeoutSeconds = 15;

// Tried in this order; a later file is read only when an earlier one is missing, unreadable or has
// no "# " heading.
const QStringList readmeCandidates{QStringLiteral("README.md"), QStringLiteral("Readme.md"),
                                   QStringLiteral("readme.md"), QStringLiteral("README.markdown"),
                                   QStringLiteral("README")};

// git for folders nobody vetted. The repository's configuration must not start anything: hooks,
// an fsmonitor program, a gpg.program behind log.showSignature, or a transport (a partial clone
// would fetch missing objects). The variables that point git at another repository than the one
// named by -C are dropped, so the answer is about that folder whatever our own environment says.
ShellResult runGit(const QString& folder, const QStringList& args)
{
    // Each "-c" pair overrides one setting for this invocation only; --no-optional-locks keeps
    // read-only commands from taking git's optional locks.
    static const QStringList options = {
        QStringLiteral("--no-optional-locks"),      QStringLiteral("-c"),
        QStringLiteral("core.fsmonitor=false"),     QStringLiteral("-c"),
        QStringLiteral("core.hooksPath=/dev/null"), QStringLiteral("-c"),
        QStringLiteral("protocol.allow=never"),     QStringLiteral("-c"),
        QStringLiteral("log.showSignature=false"),
    };
    // Built once and copied into `confined` on each call, so setting a per-call ruleset never
    // changes the shared value.
    static const ShellEnvironment environment{
        .removed = {QStringLiteral("GIT_DIR"), QStringLiteral("GIT_WORK_TREE"), QStringLiteral("GIT_COMMON_DIR"),
                    QStringLiteral("GIT_INDEX_FILE"), QStringLiteral("GIT_OBJECT_DIRECTORY"),
                    QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"), QStringLiteral("GIT_CEILING_DIRECTORIES")},
        .set = {{QStringLiteral("GIT_ALLOW_PROTOCOL"), QString()}},
        .drops = &GitCommand::isSecretVariable,
        .inheritedFds = {},
        .workingFolderFd = -1,
        .landlockRuleset = -1,
        .endsWithApplication = true};
    // Under the kernel's boundary too, reading the repository's own folders only.
    ShellEnvironment confined = environment;
    // Owns the ruleset whose descriptor is handed to Shell::run; it stays alive until this
    // function returns, after the child has been started.
    std::unique_ptr<Landlock::Ruleset> boundary;
    if (AgentGit::kernelBoundary().available) {
        const AgentGitLocation::Found found = AgentGitLocation::locate(folder, {QStringLiteral("/")});
        // Readable folders: the canonical folder, plus its git, common and worktree folders when
        // they are located. Entries left empty are removed before the boundary is built.
        QStringList readable{AllowedRoots::canonical(folder)};
        if (found.outcome == AgentGitLocation::Outcome::found)
            readable << found.location.gitDir << found.location.commonDir << found.location.workTree;
        readable.removeAll(QString());
        QString problem;
        boundary = AgentGit::readOnlyBoundaryFor(readable, problem);
        // No git runs without the boundary once the kernel offers one; the caller gets exit code
        // 128, which inspect() treats like any other failed lookup.
        if (!boundary)
            return {QString(), QStringLiteral("fatal: the file-system boundary for git cannot be built: ") + problem,
                    128};
        confined.landlockRuleset = boundary->fd();
    }
    return Shell::run(QStringLiteral("/usr/bin/git"), options + QStringList{QStringLiteral("-C"), folder} + args,
                      confined, std::nullopt, std::nullopt, gitTimeoutSeconds);
}

// "remote get-url origin", read from the configuration file where that gives git's answer: one
// git process fewer for each repository looked at.
ShellResult originURL(const QString& folder)
{
    // An empty URL means the file shows no origin, so git's error and exit code are imitated. A
    // missing value means the file cannot answer, so git is asked. The trailing newline matches
    // git's output, which inspect() trims.
    const AgentGitLocation::Found found = AgentGitLocation::locate(folder, {QStringLiteral("/")});
    if (found.outcome == AgentGitLocation::Outcome::found)
        if (const std::optional<QString> url = AgentGitLocation::plainOriginURL(found.location))
            return url->isEmpty() ? ShellResult{QString(), QStringLiteral("error: No such remote 'origin'\n"), 2}
                                  : ShellResult{*url + QLatin1Char('\n'), QString(), 0};
    return runGit(folder, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")});
}

// A slash is added only when missing: "/a/" and "/a" both give "/a/b" for "b".
QByteArray joinPath(const QByteArray& folder, const QByteArray& name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path.append('/');
    path.append(name);
    return path;
}

QString joinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// ".git" as a folder or a file (linked worktrees, submodules); a link counts when its target exists.
bool hasGitEntry(const QByteArray& folder)
{
    struct stat st {};
    return ::fstatat(AT_FDCWD, joinPath(folder, QByteArrayLiteral(".git")).constData(), &st, 0) == 0;
}

// Pieces between line feeds and carriage returns, empty ones dropped.
QList<QStringView> splitLines(QStringView text)
{
    // The loop runs one step past the end so the last piece is flushed. "a\r\nb" gives "a" and
    // "b", because the empty piece between \r and \n is dropped.
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
            if (i > start)
                lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// Spaces and tabs only: a query's other white space is part of it.
QString trimBlanks(const QString& text)
{
    // "  x\n " gives "x\n": the newline is kept because only blanks and tabs are trimmed.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

// A read cut at the size cap may end inside a character; drop that piece rather than call the
// whole file malformed.
void dropCutCharacter(QByteArray& bytes)
{
    // Example: the bytes end E2 82. At back 1, 82 is a continuation byte; at back 2, E2 starts a
    // 3-byte character, and 3 > 2 chops both. Ending E2 82 AC, the lead byte is found at back 3
    // with length 3, so the complete character stays.
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead byte
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back)
            bytes.chop(back);
        return;
    }
}

// A folder file as UTF-8 text; a file that is not valid UTF-8 counts as unreadable.
std::optional<QString> readFolderText(const QString& dir, const QString& name)
{
    std::optional<QByteArray> bytes = LocalProjectFinder::readFolderFile(dir, name);
    if (!bytes)
        return std::nullopt;
    // Only a read that reached the cap can be cut short.
    if (bytes->size() >= LocalProjectFinder::maxFileBytes)
        dropCutCharacter(*bytes);
    // Stateless, so an unfinished sequence at the end counts as an error instead of waiting for
    // more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> jsonName(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return std::nullopt;
    // Parsing without exceptions gives a discarded value on bad JSON, which fails the object test.
    const nlohmann::json doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!doc.is_object())
        return std::nullopt;
    const auto name = doc.find("name");
    if (name == doc.end() || !name->is_string())
        return std::nullopt;
    const std::string& text = name->get_ref<const std::string&>();
    // An empty name counts as none, so packageName() goes on to the next source.
    if (text.empty())
        return std::nullopt;
    return QString::fromStdString(text);
}

// The value of the first line that begins with "name" and holds "=", quotes around it dropped.
// Sections are not considered.
std::optional<QString> tomlName(const QString& text)
{
    // For example, `name = "tool"` gives tool; quotes are stripped repeatedly from both ends.
    for (QStringView line : splitLines(text)) {
        line = line.trimmed();
        if (!line.startsWith(u"name") || !line.contains(u'='))
            continue;
        QStringView value = line.mid(line.indexOf(u'=') + 1).trimmed();
        while (!value.isEmpty() && (value.front() == u'"' || value.front() == u'\''))
            value = value.mid(1);
        while (!value.isEmpty() && (value.back() == u'"' || value.back() == u'\''))
            value.chop(1);
        if (!value.isEmpty())
            return value.toString();
    }
    return std::nullopt;
}

QString lastComponent(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        return parts.last();
    return path.isEmpty() ? QString() : QStringLiteral("/");
}

// The walk over all roots of one find(): depth first in listing order, without recursion (a deep
// tree must not exhaust the stack), bounded by the depth, the folder cap and the deadline.
class Walk {
public:
    Walk(QSet<QByteArray> skip, qint64 maxDepth, qint64 maxFolders, const QDeadlineTimer& deadline)
        : m_skip(std::move(skip))
        , m_maxDepth(maxDepth)
        , m_maxFolders(maxFolders)
        , m_deadline(deadline)
    {
    }

    void run(const QByteArray& root, const std::function<void(const QByteArray&)>& onRepo)
    {
        // The root counts against the folder cap too, so once the cap is reached, later roots are
        // not walked at all.
        if (!take())
            return;
        m_pending.push_back({root, 0});
        while (!m_pending.empty()) {
            if (m_deadline.hasExpired()) {
                m_timedOut = true;
                m_pending.clear();
                return;
            }
            // The stack's top is taken, which makes the walk depth first.
            Pending folder = std::move(m_pending.back());
            m_pending.pop_back();
            if (hasGitEntry(folder.path)) {
                onRepo(folder.path); // a repository's own folders are never searched
                continue;
            }
            // Roots are depth 0. With maxDepth 2, grandchildren are checked for ".git" but never
            // listed; with 0, only the roots themselves are checked.
            if (folder.depth >= m_maxDepth)
                continue;
            list(folder);
        }
    }

    bool capped() const { return m_capped; }
    bool timedOut() const { return m_timedOut; }

private:
    struct Pending {
        QByteArray path;
        qint64 depth;
    };

    // Counts one more folder against the cap; false once the cap is reached.
    bool take()
    {
        if (m_taken >= m_maxFolders) {
            m_capped = true;
            return false;
        }
        ++m_taken;
        return true;
    }

    void list(const Pending& folder)
    {
        // A root may itself be a link the user named; below it the listing saw real folders, and
        // O_NOFOLLOW keeps one swapped for a link since then from being followed.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (folder.depth > 0 ? O_NOFOLLOW : 0);
        const int fd = ::open(folder.path.constData(), flags);
        if (fd < 0)
            return;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        std::vector<QByteArray> children;
        qint64 seen = 0;
        while (const dirent* e = ::readdir(dir)) {
            // The clock is read only every 256 entries; children collected before the deadline are
            // still queued below.
            if (++seen % 256 == 0 && m_deadline.hasExpired()) {
                m_timedOut = true;
                break;
            }
            const char* name = e->d_name;
            // Hidden names are never walked, and the skip set matches exact names. fromRawData
            // looks the name up without copying it.
            if (name[0] == '.' || m_skip.contains(QByteArray::fromRawData(name, qsizetype(std::strlen(name)))))
                continue;
            if (!isRealFolder(fd, name, e->d_type))
                continue;
            // Folders count against the cap when they are queued, not when they are visited, so
            // reaching the cap stops this listing at once.
            if (!take())
                break;
            children.emplace_back(name);
        }
        ::closedir(dir);
        // Reversed onto the stack, so the first listed is walked first.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            m_pending.push_back({joinPath(folder.path, *it), folder.depth + 1});
    }

    // A folder, and not a link to one. Attributes that cannot be read count as "no link".
    static bool isRealFolder(int dirFd, const char* name, unsigned char type)
    {
        // Some file systems leave d_type as DT_UNKNOWN. Then one fstatat follows the entry to test
        // for a folder, and a second, without following, rejects a link.
        if (type == DT_DIR)
            return true;
        if (type != DT_UNKNOWN)
            return false; // links (DT_LNK) and everything that is no folder
        struct stat st {};
        if (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISDIR(st.st_mode))
            return false;
        return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode);
    }

    const QSet<QByteArray> m_skip;
    const qint64 m_maxDepth;
    const qint64 m_maxFolders;
    const QDeadlineTimer m_deadline;
    std::vector<Pending> m_pending;
    qint64 m_taken = 0;
    bool m_capped = false;
    bool m_timedOut = false;
};

} // namespace

// Matched against exact child names during the walk.
const QStringList& LocalProjectFinder::defaultSkips()
{
    static const QStringList names{QStringLiteral("node_modules"), QStringLiteral(".build"),  QStringLiteral("Pods"),
                                   QStringLiteral("DerivedData"),  QStringLiteral("Library"), QStringLiteral(".Trash"),
                                   QStringLiteral("vendor"),       QStringLiteral(".venv"),   QStringLiteral("venv"),
                                   QStringLiteral("dist"),         QStringLiteral(".git")};
    return names;
}

LocalProjectFinder::FindResult LocalProjectFinder::find(const QStringList& roots, const std::optional<QString>& query,
                                                        qint64 maxDepth, const QStringList& excludes) const
{
    return find(roots, query, maxDepth, excludes, Limits{});
}

LocalProjectFinder::FindResult LocalProjectFinder::find(const QStringList& roots, const std::optional<QString>& query,
                                                        qint64 maxDepth, const QStringList& excludes,
                                                        const Limits& limits) const
{
    // One deadline, shared by the walk and the inspection loop below.
    const QDeadlineTimer deadline(limits.timeBudget);
    QSet<QByteArray> skip;
    for (const QStringList* names : {&defaultSkips(), &excludes})
        for (const QString& name : *names)
            skip.insert(QFile::encodeName(name));

    // A negative depth becomes 0, and one above maxDepthLimit is lowered to it.
    Walk walk(std::move(skip), std::clamp<qint64>(maxDepth, 0, maxDepthLimit), limits.maxFolders, deadline);
    QList<QString> folders;
    // Overlapping roots such as "~" and "~/code" reach the same repository twice; it is reported
    // once, in the order first seen.
    QSet<QByteArray> seen;
    const auto onRepo = [&](const QByteArray& path) {
        if (!seen.contains(path)) {
            seen.insert(path);
            folders.append(QFile::decodeName(path));
        }
    };
    for (const QString& root : roots)
        walk.run(QFile::encodeName(PathHelpers::expandTilde(root)), onRepo);

    FindResult result;
    bool inspectionsCut = false;
    // When repositoryRoots is given, it, and not the searched roots, bounds where a repository's
    // storage may lie.
    const QStringList inside = limits.repositoryRoots.isEmpty() ? roots : limits.repositoryRoots;
    const QStringList physicalInside = AgentGitLocation::physicalRoots(inside);
    for (const QString& folder : std::as_const(folders)) {
        if (deadline.hasExpired()) {
            inspectionsCut = true;
            break;
        }
        // git reads the repository a ".git" file or link leads to: one that lies outside is not
        // looked at, so nothing of it is read.
        const AgentGitLocation::Found found = AgentGitLocation::locate(folder, inside);
        // Only an outside location, or found storage outside the physical roots, is skipped; other
        // outcomes are still inspected.
        if (found.outcome == AgentGitLocation::Outcome::outside ||
            (found.outcome == AgentGitLocation::Outcome::found &&
             !AgentGitLocation::storageInside(found.location, physicalInside)))
            continue;
        if (std::optional<LocalProjectMatch> match = inspect(folder))
            result.matches.append(std::move(*match));
    }
    // The cap's note takes precedence over the time note when both happen.
    if (walk.capped()) {
        result.note = QStringLiteral("Search stopped early after %1 folders; name a narrower rootPath or a smaller "
                                     "maxDepth to see everything.")
                          .arg(limits.maxFolders);
    } else if (walk.timedOut() || inspectionsCut) {
        result.note = QStringLiteral("Search stopped early after %1 s; name a narrower rootPath or a smaller maxDepth "
                                     "to see everything.")
                          .arg(std::chrono::duration_cast<std::chrono::seconds>(limits.timeBudget).count());
    }
    result.stoppedEarly = !result.note.isEmpty();

    // A blank query returns every match in walk order. Otherwise the lower-cased but untrimmed
    // query is scored, so its surrounding blanks are part of what must match.
    if (!query || trimBlanks(*query).isEmpty())
        return result;
    const QString q = query->toLower();
    QList<std::pair<qint64, LocalProjectMatch>> scored;
    for (LocalProjectMatch& match : result.matches) {
        const qint64 score = queryScore(match, q);
        // Matches that score zero are removed from the result.
        if (score > 0)
            scored.append({score, std::move(match)});
    }
    // Stable, so equal scores keep walk order.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    result.matches.clear();
    for (auto& entry : scored)
        result.matches.append(std::move(entry.second));
    return result;
}

std::optional<LocalProjectMatch> LocalProjectFinder::inspect(const QString& path) const
{
    const QString p = PathHelpers::expandTilde(path);
    // Without a ".git" entry the folder is no repository, and it gets no match.
    if (!hasGitEntry(QFile::encodeName(p)))
        return std::nullopt;

    LocalProjectMatch match;
    match.path = p;
    const ShellResult origin = originURL(p);
    // A missing origin and a git failure are recorded alike.
    if (origin.exitCode != 0) {
        match.evidence.append(QStringLiteral("no git remote origin"));
    } else {
        const QString url = origin.stdoutText.trimmed();
        // Only an address that ownerRepo() recognizes gives remoteOwnerRepo, which
        // detectDuplicates and queryScore both use.
        if (const std::optional<OwnerRepo> ownerRepo = RepoMapper::ownerRepo(url)) {
            match.remoteOwnerRepo = ownerRepo->owner + QLatin1Char('/') + ownerRepo->name;
            match.evidence.append(QStringLiteral("remote origin \u2192 ") + *match.remoteOwnerRepo);
        } else if (!url.isEmpty()) {
            // An origin URL can carry a password or token; the agent gets the address only.
            match.evidence.append(QStringLiteral("remote origin (non-GitHub): ") + RepoMapper::withoutCredentials(url));
        }
    }

    match.pkgName = packageName(p);
    if (match.pkgName)
        match.evidence.append(QStringLiteral("package name: ") + *match.pkgName);
    match.readmeTitle = readmeTitle(p);
    if (match.readmeTitle)
        match.evidence.append(QStringLiteral("README title: ") + *match.readmeTitle);

    // Up to the 20 newest commit hashes; if git fails, the match simply has none.
    const ShellResult log =
        runGit(p, {QStringLiteral("log"), QStringLiteral("-n"), QStringLiteral("20"), QStringLiteral("--pretty=%H")});
    if (log.exitCode == 0) {
        for (QStringView line : splitLines(log.stdoutText)) {
            const QString sha = trimBlanks(line.toString());
            if (!sha.isEmpty())
                match.recentShas.append(sha);
        }
        if (!match.recentShas.isEmpty())
            match.evidence.append(QString::number(match.recentShas.size()) + QStringLiteral(" recent commits"));
    }
    // Always 0 at this point; inspect() does not compute a confidence.
    match.confidence = 0;
    return match;
}

qint64 LocalProjectFinder::queryScore(const LocalProjectMatch& match, const QString& query)
{
    // Example: query "tool" with folder "tool", remote "me/tool" and package "tool" scores 100 +
    // 60 (the remote contains it) + 80 (its last piece is equal) + 60 = 300. A folder named "t"
    // also scores 50, because the query contains it.
    const QString folder = lastComponent(match.path).toLower();
    qint64 score = 0;
    if (folder == query)
        score = 100;
    else if (folder.contains(query) || query.contains(folder))
        score = 50;
    if (match.remoteOwnerRepo) {
        const QString r = match.remoteOwnerRepo->toLower();
        if (r == query)
            score += 100;
        else if (r.contains(query))
            score += 60;
        const QStringList pieces = r.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty()) {
            if (pieces.last() == query)
                score += 80;
            else if (pieces.last().contains(query))
                score += 40;
        }
    }
    if (match.pkgName) {
        const QString name = match.pkgName->toLower();
        if (name == query)
            score += 60;
        else if (name.contains(query))
            score += 30;
    }
    if (match.readmeTitle && match.readmeTitle->toLower().contains(query))
        score += 20;
    return score;
}

// Sources in order: package.json, pyproject.toml, composer.json, then the first ".xcodeproj" entry
// in listing order. JSON is parsed from raw bytes, without the UTF-8 check that TOML text gets.
std::optional<QString> LocalProjectFinder::packageName(const QString& dir)
{
    if (std::optional<QString> name = jsonName(readFolderFile(dir, QStringLiteral("package.json"))))
        return name;
    if (const std::optional<QString> toml = readFolderText(dir, QStringLiteral("pyproject.toml")))
        if (std::optional<QString> name = tomlName(*toml))
            return name;
    if (std::optional<QString> name = jsonName(readFolderFile(dir, QStringLiteral("composer.json"))))
        return name;
    static const QString xcodeSuffix = QStringLiteral(".xcodeproj");
    // A folder that cannot be listed gives no entries.
    for (const QString& entry : entryNames(dir).value_or(QStringList{}))
        if (entry.endsWith(xcodeSuffix))
            return entry.chopped(xcodeSuffix.size());
    return std::nullopt;
}

std::optional<QString> LocalProjectFinder::readmeTitle(const QString& dir)
{
    for (const QString& candidate : readmeCandidates) {
        const std::optional<QString> text = readFolderText(dir, candidate);
        if (!text)
            continue;
        for (QStringView line : splitLines(*text)) {
            line = line.trimmed();
            // Only a level-one heading counts: "# Title" does, "#Title" and "## Title" do not.
            if (line.startsWith(u"# "))
                return line.mid(2).trimmed().toString();
        }
    }
    return std::nullopt;
}

// O_NOFOLLOW makes a link in the final name fail to open, so it is read as absent.
std::optional<QByteArray> LocalProjectFinder::readFolderFile(const QString& dir, const QString& name)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that never comes.
    const int fd = ::open(QFile::encodeName(joinPath(dir, name)).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // FIFOs, devices and folders that opened are rejected here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // The size is only a hint (files grow, some report 0); the cap is what bounds the read.
    QByteArray bytes;
    bytes.reserve(std::clamp<qint64>(st.st_size, 0, maxFileBytes));
    char chunk[65536];
    // Each read asks for at most what is left under the cap, so the result never exceeds
    // maxFileBytes. Reaching the cap exactly may mean the file was cut, which readFolderText
    // checks for.
    while (bytes.size() < maxFileBytes) {
        const ssize_t n = ::read(fd, chunk, size_t(std::min<qint64>(sizeof chunk, maxFileBytes - bytes.size())));
        // An interrupted read is retried; any other error makes the whole file unreadable.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(chunk, n);
    }
    ::close(fd);
    return bytes;
}

std::optional<QStringList> LocalProjectFinder::entryNames(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return std::nullopt;
    }
    QStringList names;
    while (const dirent* e = ::readdir(listing)) {
        // Only "." and ".." are dropped; hidden names are kept, in the order readdir returns them.
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.append(QFile::decodeName(e->d_name));
    }
    ::closedir(listing);
    return names;
}
