/*
 * Works out, from a repository's files alone, where git would find its git folder, common folder
 * and work tree, and whether what git would read or act on stays inside a set of allowed roots.
 * Every small file goes through readSmall, which opens without blocking and reads only regular
 * files under a size limit; a FIFO, device or oversized file counts as unreadable, and callers
 * treat that as a refusal. locate walks up from a path one folder at a time through lookAt, which
 * applies git's own test of a git folder (commonDirOfGitDirectory). The finished Location feeds
 * the other checks: storageInside follows links and alternates, configIsPlain scans config text
 * for words, and plainOriginURL reads origin's URL only when the config holds nothing that git
 * itself would need to interpret.
 */
#include "AgentGitLocation.h"

#include "AllowedRoots.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

namespace {

// The read limit for HEAD, commondir, ".git" files and gitdir lines; a larger file reads as
// unreadable, never as truncated.
constexpr qint64 smallFileLimit = 4096;
// A repository's configuration is a few KB; one this size is read by git rather than scanned here.
constexpr qint64 configLimit = 256 * 1024;

// missing is kept apart from unreadable because an absent commondir, alternates or config file is
// normal, while an unreadable one is refused.
enum class FileState { read, missing, unreadable };

// The content of a regular file of at most `limit` bytes, opened so that a FIFO or device cannot
// block us.
FileState readSmall(const QString& path, qint64 limit, QByteArray& content)
{
    content.clear();
    // O_NONBLOCK lets opening a FIFO return at once instead of waiting for a writer; O_NOCTTY
    // keeps a terminal device from becoming the controlling terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileState::missing : FileState::unreadable;
    struct stat st {};
    FileState state = FileState::unreadable;
    // A non-regular file or one over the limit stays unreadable; for example, a 5000-byte HEAD
    // read with the 4096 limit is refused.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit) {
        content.resize(st.st_size);
        qint64 done = 0;
        while (done < st.st_size) {
            // Short reads loop until the size from fstat is reached, and a read interrupted by a
            // signal (EINTR) is retried.
            const ssize_t n = ::read(fd, content.data() + done, static_cast<size_t>(st.st_size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        // If the file shrank after fstat, the shorter content is still reported as read.
        content.resize(done);
        state = FileState::read;
    }
    ::close(fd);
    return state;
}

// realpath resolves every link and ".." and requires the path to exist; the result is empty when
// it cannot be resolved.
QString physical(const QString& path)
{
    char resolved[PATH_MAX];
    return ::realpath(QFile::encodeName(path).constData(), resolved) ? QFile::decodeName(resolved) : QString();
}

bool isDirectory(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Absolute paths are kept as they are; relative ones are joined to base as text, with no cleaning.
QString below(const QString& base, const QString& path)
{
    return path.startsWith(QLatin1Char('/')) ? path : base + QLatin1Char('/') + path;
}

// "/a/b" gives "/a", "/a" gives "/", and "/" gives "/" again, so a walk upwards stops once parent
// equals folder.
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Only 40 or 64 lowercase hex digits pass, the lengths of SHA-1 and SHA-256 object names;
// uppercase is rejected.
bool isObjectName(const QByteArray& text)
{
    if (text.size() != 40 && text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// git's test of a git folder: a HEAD that names a reference or an object, and the objects and refs
// folders of its common folder. Gives the physical common folder, none when `dir` is no git folder.
std::optional<QString> commonDirOfGitDirectory(const QString& dir)
{
    const QString head = dir + QStringLiteral("/HEAD");
    struct stat st {};
    if (::lstat(QFile::encodeName(head).constData(), &st) != 0)
        return std::nullopt;
    // A HEAD that is a symlink passes only when its target text starts with "refs/".
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        // readlink does not terminate the text, so the length n is used directly and one byte is
        // kept spare.
        const ssize_t n = ::readlink(QFile::encodeName(head).constData(), target, sizeof target - 1);
        if (n <= 0 || !QByteArray(target, n).startsWith("refs/"))
            return std::nullopt;
    } else {
        QByteArray content;
        if (readSmall(head, smallFileLimit, content) != FileState::read)
            return std::nullopt;
        content = content.trimmed();
        // "ref: refs/heads/main", "ref:refs/heads/main" and a bare object name pass; "ref: HEAD"
        // or any other text is refused.
        if (!(content.startsWith("ref:") && content.mid(4).trimmed().startsWith("refs/")) && !isObjectName(content))
            return std::nullopt;
    }
    QString common = dir;
    QByteArray named;
    // A missing commondir leaves the common folder as dir itself; an unreadable one, such as a
    // FIFO, rejects the folder.
    const FileState state = readSmall(dir + QStringLiteral("/commondir"), smallFileLimit, named);
    if (state == FileState::unreadable)
        return std::nullopt;
    if (state == FileState::read && !named.trimmed().isEmpty())
        common = below(dir, QFile::decodeName(named.trimmed()));
    if (!isDirectory(common + QStringLiteral("/objects")) || !isDirectory(common + QStringLiteral("/refs")))
        return std::nullopt;
    const QString resolved = physical(common);
    return resolved.isEmpty() ? std::nullopt : std::optional<QString>(resolved);
}

enum class AtFolder { none, found, broken };

// What git finds in one folder of its walk: ".git" first, then the folder itself.
AtFolder lookAt(const QString& folder, AgentGitLocation::Location& location)
{
    // stat follows a link to learn what ".git" leads to; the lstat below records whether ".git" is
    // itself a link.
    const QString dotGit = below(folder, QStringLiteral(".git"));
    const QByteArray native = QFile::encodeName(dotGit);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0) {
        struct stat link {};
        const bool isLink = ::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode);
        if (S_ISDIR(st.st_mode)) {
            const QString gitDir = physical(dotGit);
            if (const auto common = gitDir.isEmpty() ? std::nullopt : commonDirOfGitDirectory(gitDir)) {
                // A ".git" folder reached through a link records that link as gitFile; a real
                // folder leaves gitFile empty.
                location = {gitDir, *common, folder, isLink ? dotGit : QString()};
                return AtFolder::found;
            }
            // Not a git folder: git goes on with the folder itself and then upwards.
        } else if (S_ISREG(st.st_mode)) {
            QByteArray content;
            // A ".git" file without the "gitdir: " prefix stops the whole walk (broken), the same
            // as an unreadable one.
            if (readSmall(dotGit, smallFileLimit, content) != FileState::read || !content.startsWith("gitdir: "))
                return AtFolder::broken;
            while (content.endsWith('\n') || content.endsWith('\r'))
                content.chop(1);
            // mid(8) drops the 8-byte "gitdir: " prefix; a relative target is resolved against the
            // folder that holds ".git".
            const QString gitDir = physical(below(folder, QFile::decodeName(content.mid(8))));
            const auto common = gitDir.isEmpty() ? std::nullopt : commonDirOfGitDirectory(gitDir);
            if (!common)
                return AtFolder::broken;
            location = {gitDir, *common, folder, dotGit};
            return AtFolder::found;
        } else {
            // A FIFO or device named ".git" would leave git waiting on it.
            return AtFolder::broken;
        }
    }
    // With no usable ".git", the folder itself is tested as a bare repository, which has no work
    // tree and no gitFile.
    if (const auto common = commonDirOfGitDirectory(folder)) {
        location = {folder, *common, QString(), QString()};
        return AtFolder::found;
    }
    return AtFolder::none;
}

// An empty path counts as owned, so a Location without a work tree or gitFile passes on those
// parts.
bool pathOwnedByUs(const QString& path, bool followLink)
{
    if (path.isEmpty())
        return true;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    const int r = followLink ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
    return r == 0 && st.st_uid == ::geteuid();
}

// git's name for a true boolean variable, as it reads GIT_CONFIG_NOSYSTEM.
bool environmentFlag(const char* name)
{
    // Case and surrounding spaces are ignored, so " TRUE " counts as set.
    const QByteArray value = qgetenv(name).trimmed().toLower();
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

// The user's and the system's configuration files, as git finds them.
QStringList userConfigFiles()
{
    QStringList files;
    // The system file comes first, and is left out entirely when GIT_CONFIG_NOSYSTEM is true.
    if (!environmentFlag("GIT_CONFIG_NOSYSTEM"))
        files.append(qEnvironmentVariableIsSet("GIT_CONFIG_SYSTEM") ? qEnvironmentVariable("GIT_CONFIG_SYSTEM")
                                                                    : QStringLiteral("/etc/gitconfig"));
    // GIT_CONFIG_GLOBAL replaces both of the user's files, so neither the XDG file nor
    // ~/.gitconfig is added.
    if (qEnvironmentVariableIsSet("GIT_CONFIG_GLOBAL")) {
        files.append(qEnvironmentVariable("GIT_CONFIG_GLOBAL"));
        return files;
    }
    const QString home = qEnvironmentVariable("HOME");
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    files.append((xdg.isEmpty() ? home + QStringLiteral("/.config") : xdg) + QStringLiteral("/git/config"));
    files.append(home + QStringLiteral("/.gitconfig"));
    return files;
}

// git's own unquoting of a quoted alternates entry; none for an escape git would not write.
std::optional<QByteArray> unquoteC(const QByteArray& quoted)
{
    // The text must end with a quote; only the bytes between the two quotes are decoded, and an
    // unescaped quote inside them refuses.
    if (quoted.size() < 2 || !quoted.endsWith('"'))
        return std::nullopt;
    QByteArray out;
    for (qsizetype i = 1; i + 1 < quoted.size(); ++i) {
        char c = quoted[i];
        if (c == '"')
            return std::nullopt;
        if (c == '\\') {
            // A backslash with nothing before the closing quote is refused.
            if (++i + 1 >= quoted.size())
                return std::nullopt;
            c = quoted[i];
            // Three octal digits starting 0 to 3 become one byte; for example "\101" gives 65,
            // 'A', and i then skips the two remaining digits.
            if (c >= '0' && c <= '3' && i + 3 < quoted.size()) {
                const QByteArray digits = quoted.mid(i, 3);
                bool number = false;
                const int value = digits.toInt(&number, 8);
                if (!number)
                    return std::nullopt;
                out.append(char(value));
                i += 2;
                continue;
            }
            // Single-letter escapes map by position from the first table to the second; any other
            // escaped character refuses.
            static const QByteArray from("abtnvfr\\\"");
            static const QByteArray to("\a\b\t\n\v\f\r\\\"");
            const qsizetype at = from.indexOf(c);
            if (at < 0)
                return std::nullopt;
            c = to[at];
        }
        out.append(c);
    }
    return out;
}

// git follows alternates this many files deep and ignores the rest (with an error); deeper ones
// are refused here rather than guessed at.
constexpr int maxAlternateDepth = 5;

// Recursively checks that an object folder and every folder its info/alternates names, at any
// depth, resolve inside the roots. visited stops cycles: a folder already seen passes without
// being read again.
bool alternatesInside(const QString& objectDir, const QStringList& physicalRoots, int depth, QStringList& visited)
{
    const QString base = physical(objectDir);
    if (base.isEmpty())
        return true; // no object folder, nothing to follow (git fails on such a repository)
    if (!AgentGitLocation::isInside(base, physicalRoots))
        return false;
    if (visited.contains(base))
        return true;
    visited.append(base);
    QByteArray content;
    const FileState state = readSmall(base + QStringLiteral("/info/alternates"), configLimit, content);
    if (state == FileState::missing)
        return true;
    // depth is 0 for the repository's own objects folder; a folder whose alternates file exists at
    // depth 6 or more is refused, while one with no file passes.
    if (state == FileState::unreadable || depth > maxAlternateDepth)
        return false;
    // Each line is one entry; blank lines and lines starting with '#' are skipped.
    for (QByteArray entry : content.split('\n')) {
        if (entry.isEmpty() || entry.startsWith('#'))
            continue;
        if (entry.startsWith('"')) {
            const std::optional<QByteArray> unquoted = unquoteC(entry);
            if (!unquoted)
                return false;
            entry = *unquoted;
        }
        // git puts a relative entry after the physical object folder and then folds "..", as text.
        const QString named = QFile::decodeName(entry);
        const QString path =
            QDir::cleanPath(named.startsWith(QLatin1Char('/')) ? named : base + QLatin1Char('/') + named);
        // For example, base "/r/.git/objects" with entry "../../o/.git/objects" cleans to
        // "/r/o/.git/objects", and canonical then resolves any links in it.
        const QString resolved = AllowedRoots::canonical(path);
        if (resolved.isEmpty() || !AgentGitLocation::isInside(resolved, physicalRoots))
            return false;
        if (!alternatesInside(resolved, physicalRoots, depth + 1, visited))
            return false;
    }
    return true;
}

} // namespace

namespace AgentGitLocation {

bool storageInside(const Location& location, const QStringList& physicalRoots)
{
    // What git opens by name inside a git folder; a link among them takes the read elsewhere.
    static const QStringList entries{
        QStringLiteral("HEAD"),
        QStringLiteral("config"),
        QStringLiteral("config.worktree"),
        QStringLiteral("commondir"),
        QStringLiteral("index"),
        QStringLiteral("objects"),
        QStringLiteral("refs"),
        QStringLiteral("packed-refs"),
        QStringLiteral("shallow"),
        QStringLiteral("info"),
        QStringLiteral("logs"),
        QStringLiteral("worktrees"),
        QStringLiteral("objects/info"),
        QStringLiteral("objects/pack"),
        QStringLiteral("objects/info/commit-graph"),
        QStringLiteral("objects/info/commit-graphs"),
        QStringLiteral("info/exclude"),
        QStringLiteral("info/attributes"),
        QStringLiteral("info/sparse-checkout"),
    };
    // The common folder is checked only when it differs from the git folder, so a plain repository
    // is scanned once.
    QStringList folders{location.gitDir};
    if (location.commonDir != location.gitDir)
        folders.append(location.commonDir);
    for (const QString& folder : std::as_const(folders))
        for (const QString& entry : entries) {
            const QString path = folder + QLatin1Char('/') + entry;
            struct stat st {};
            // Absent entries are skipped; each present one must resolve inside the roots, so a
            // link to anywhere else fails the check.
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            const QString resolved = physical(path);
            if (resolved.isEmpty() || !isInside(resolved, physicalRoots))
                return false;
        }
    QStringList visited;
    // Alternates are read from the common folder's objects, where a linked worktree keeps its
    // objects.
    return alternatesInside(location.commonDir + QStringLiteral("/objects"), physicalRoots, 0, visited);
}

QStringList physicalRoots(const QStringList& roots)
{
    QStringList resolved;
    for (const QString& root : roots) {
        // Unresolvable roots and duplicates after resolution are dropped.
        const QString r = AllowedRoots::canonical(root);
        if (!r.isEmpty() && !resolved.contains(r))
            resolved.append(r);
    }
    return resolved;
}

bool isInside(const QString& path, const QStringList& physicalRoots)
{
    if (path.isEmpty())
        return false;
    for (const QString& root : physicalRoots) {
        // A root of "/" contains every path.
        if (path == root || root == QLatin1String("/"))
            return true;
        // The '/' after the prefix keeps "/home/ab" from counting as inside "/home/a"; at() is in
        // range because path is longer than root here.
        if (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/'))
            return true;
    }
    return false;
}

Found locate(const QString& path, const QStringList& roots)
{
    const QStringList inside = physicalRoots(roots);
    QString folder = AllowedRoots::canonical(path);
    if (!isInside(folder, inside))
        return {Outcome::outside, {}};
    // A path that resolves but is no directory gives the default Found, notARepository.
    if (!isDirectory(folder))
        return {};
    Location location;
    while (true) {
        // broken ends the walk with no repository, since git stops at such a ".git" too.
        const AtFolder at = lookAt(folder, location);
        if (at == AtFolder::broken)
            return {};
        if (at == AtFolder::found)
            break;
        const QString parent = parentOf(folder);
        // git looks no higher than the roots (the runner's GIT_CEILING_DIRECTORIES says the same).
        if (parent == folder || !isInside(parent, inside))
            return {};
        folder = parent;
    }
    // Each folder found must lie inside the roots; an empty work tree (a bare repository) passes
    // that part.
    const bool within = isInside(location.gitDir, inside) && isInside(location.commonDir, inside) &&
                        (location.workTree.isEmpty() || isInside(location.workTree, inside));
    return {within ? Outcome::found : Outcome::outside, location};
}

bool configIsPlain(const Location& location)
{
    // Every key the runner replaces or refuses, include.path and includeIf.*.path, core.worktree:
    // key names are written out in full, so a file without these words sets none of them.
    static const QByteArrayList words{
        "uploadpack", "receivepack", "gitproxy", "helper",  "sshcommand", "askpass",  "alternaterefscommand",
        "external",   "clean",       "smudge",   "process", "command",    "textconv", "program",
        "path",       "worktree"};
    // Both config.worktree files are scanned whenever they exist, whether or not the worktree
    // extension is on.
    QStringList files{location.commonDir + QStringLiteral("/config"),
                      location.gitDir + QStringLiteral("/config.worktree")};
    if (location.commonDir != location.gitDir)
        files.append(location.commonDir + QStringLiteral("/config.worktree"));
    for (const QString& file : files) {
        QByteArray content;
        const FileState state = readSmall(file, configLimit, content);
        if (state == FileState::missing)
            continue;
        if (state == FileState::unreadable)
            return false;
        // The text is lowercased first, so "[Core] SSHCommand" matches "sshcommand".
        content = content.toLower();
        for (const QByteArray& word : words)
            if (content.contains(word))
                return false;
        // "bare = false" is what git itself writes; anything else about bareness is git's to read.
        if (content.replace("bare = false", "").contains("bare"))
            return false;
    }
    return true;
}

std::optional<QString> commonDirOf(const QString& dir)
{
    return commonDirOfGitDirectory(dir);
}

std::optional<QString> enclosingGitFolder(const QString& path)
{
    // A name ending in "/.git" is accepted without git's test; the walk stops after testing "/".
    for (QString at = path; !at.isEmpty(); at = parentOf(at)) {
        if (at.endsWith(QLatin1String("/.git")) || commonDirOfGitDirectory(at))
            return at;
        if (at == QLatin1String("/"))
            break;
    }
    return std::nullopt;
}

std::optional<QString> gitFolderNamedIn(const QString& folder)
{
    Location there;
    // Only a git folder reached through a ".git" entry counts; the folder tested as bare gives an
    // empty workTree and so none.
    if (lookAt(folder, there) != AtFolder::found || there.workTree.isEmpty())
        return std::nullopt;
    return there.gitDir;
}

std::optional<QByteArray> smallFileLine(const QString& path)
{
    QByteArray content;
    if (readSmall(path, smallFileLimit, content) != FileState::read)
        return std::nullopt;
    while (content.endsWith('\n') || content.endsWith('\r'))
        content.chop(1);
    return content;
}

std::optional<std::pair<QString, qint64>> oversizedConfig(const Location& location)
{
    QStringList files{location.commonDir + QStringLiteral("/config"),
                      location.gitDir + QStringLiteral("/config.worktree")};
    if (location.commonDir != location.gitDir)
        files.append(location.commonDir + QStringLiteral("/config.worktree"));
    for (const QString& file : files) {
        struct stat st {};
        // stat follows links, so a link to a large file is measured by its target; missing or
        // non-regular files are skipped.
        if (::stat(QFile::encodeName(file).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size > configSizeLimit)
            return std::make_pair(file, qint64(st.st_size));
    }
    return std::nullopt;
}

bool ownedByUs(const Location& location)
{
    // gitFile is checked without following it, so the owner of the link itself is what counts.
    return pathOwnedByUs(location.workTree, true) && pathOwnedByUs(location.gitFile, false) &&
           pathOwnedByUs(location.gitDir, true);
}

QString currentBranch(const Location& location)
{
    QByteArray head;
    if (readSmall(location.gitDir + QStringLiteral("/HEAD"), smallFileLimit, head) != FileState::read)
        return {};
    head = head.trimmed();
    if (!head.startsWith("ref:"))
        return {};
    const QByteArray ref = head.mid(4).trimmed();
    // "ref: refs/heads/feature/x" gives "feature/x"; a ref outside refs/heads gives empty.
    return ref.startsWith("refs/heads/") ? QString::fromUtf8(ref.mid(11)) : QString();
}

std::optional<QString> plainOriginURL(const Location& location)
{
    // Configuration passed through the environment could change the URL, so git is asked instead.
    if (qEnvironmentVariableIsSet("GIT_CONFIG_PARAMETERS") || qEnvironmentVariableIsSet("GIT_CONFIG_COUNT") ||
        !ownedByUs(location) || !configIsPlain(location))
        return std::nullopt;
    for (const QString& file : userConfigFiles()) {
        QByteArray content;
        const FileState state = readSmall(file, configLimit, content);
        // A missing user or system file reads as empty and passes; only an unreadable one defers
        // to git.
        if (state == FileState::unreadable)
            return std::nullopt;
        content = content.toLower();
        // Any mention of URL rewriting, remotes or includes at user or system level leaves the
        // answer to git.
        if (content.contains("insteadof") || content.contains("remote") || content.contains("include"))
            return std::nullopt;
    }
    QByteArray worktreeConfig;
    // Any config.worktree in the git folder, even a readable one, defers to git.
    if (readSmall(location.gitDir + QStringLiteral("/config.worktree"), configLimit, worktreeConfig) !=
        FileState::missing)
        return std::nullopt;
    QByteArray content;
    if (readSmall(location.commonDir + QStringLiteral("/config"), configLimit, content) != FileState::read ||
        content.toLower().contains("insteadof") || content.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;

    // Only the forms git itself writes: no quoting, escapes, continued lines or comments after a
    // value, which would each need git's own reading.
    static const QRegularExpression header(
        QStringLiteral(R"re(^\[([A-Za-z0-9-]+)(?:\s+"([^"\\]*)")?\]\s*(?:[#;].*)?$)re"));
    // Group 2 holds '=' or nothing; a key with no '=' is a boolean with no value.
    static const QRegularExpression keyLine(QStringLiteral(R"re(^([A-Za-z][A-Za-z0-9-]*)\s*(=?)(.*)$)re"));
    bool inOrigin = false;
    bool sawOrigin = false;
    for (QByteArray raw : content.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        // A line ending in a backslash continues onto the next one, which this reading does not
        // follow.
        if (raw.endsWith('\\'))
            return std::nullopt;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const QRegularExpressionMatch m = header.match(line);
            if (!m.hasMatch())
                return std::nullopt;
            // Section names compare case-insensitively and the subsection exactly, so only [remote
            // "origin"] sets inOrigin.
            inOrigin = m.captured(1).toLower() == QLatin1String("remote") && m.captured(2) == QLatin1String("origin");
            sawOrigin = sawOrigin || inOrigin;
            continue;
        }
        const QRegularExpressionMatch m = keyLine.match(line);
        if (!m.hasMatch())
            return std::nullopt;
        if (!inOrigin || m.captured(1).toLower() != QLatin1String("url"))
            continue;
        const QString value = m.captured(3).trimmed();
        // A url key with no '=', an empty value, or quotes, backslashes or comment characters
        // defers to git; "url = git@host:x.git" gives "git@host:x.git".
        if (m.captured(2).isEmpty() || value.isEmpty() || value.contains(QLatin1Char('"')) ||
            value.contains(QLatin1Char('\\')) || value.contains(QLatin1Char('#')) || value.contains(QLatin1Char(';')))
            return std::nullopt;
        // The first url line under origin is the answer; later lines are not read.
        return value;
    }
    // No origin at all, unless one of git's older remote files names it.
    if (sawOrigin)
        return std::nullopt;
    // Either legacy file existing, or an lstat failure other than ENOENT, defers to git.
    for (const char* legacy : {"/remotes/origin", "/branches/origin"}) {
        struct stat st {};
        if (::lstat(QFile::encodeName(location.commonDir + QLatin1String(legacy)).constData(), &st) == 0 ||
            errno != ENOENT)
            return std::nullopt;
    }
    // Empty text means the repository has no origin at all.
    return QString();
}

} // namespace AgentGitLocation
