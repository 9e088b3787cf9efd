#include "RepoDiscovery.h"

#include "Git/GitCommand.h"
#include "Git/GitDirectory.h"
#include "Git/GitRemoteURL.h"
#include "Git/GitScanner.h"
#include "Git/RepoPath.h"
#include "Sync/RepoMapper.h"
#include "Util/Log.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThreadPool>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double gitLineTimeout = 15;

// The same names as skipNames(), as bytes: the walk compares every entry of every folder.
constexpr const char* skippedFolders[] = {"node_modules", ".build", "Pods", "DerivedData", ".git",
                                          "vendor",       ".venv",  "dist", "Library"};

bool isSkipped(const char* name)
{
    if (name[0] == '.')
        return true; // hidden, and "." and ".."
    for (const char* skip : skippedFolders) {
        if (std::strcmp(name, skip) == 0)
            return true;
    }
    return false;
}

// The first line git printed; none when git printed more than `limit` bytes.
std::optional<QString> gitLine(const QString& folder, const QStringList& args, qsizetype limit = -1)
{
    const ShellResult r = GitCommand::run(folder, {}, args, gitLineTimeout, 0, limit);
    if (r.exitCode != 0 || r.outputCut)
        return std::nullopt;
    for (QStringView line : QStringView(r.stdoutText).tokenize(u'\n', Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed().toString();
        if (trimmed.isEmpty())
            return std::nullopt;
        return trimmed;
    }
    return std::nullopt;
}

QByteArray join(const QByteArray& folder, const char* name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path.append('/');
    path.append(name);
    return path;
}

// One discover() call: the repositories found so far and the ids already reported, shared by the
// walks of all its folders.
class DiscoveryWalk {
public:
    DiscoveryWalk(int maxDepth, const QSet<QString>& known, RepoDiscovery::Progress* progress)
        : m_maxDepth(maxDepth)
        , m_known(known)
        , m_progress(progress)
    {
        m_pool.setMaxThreadCount(RepoDiscovery::maxInFlight);
    }

    bool cancelled() const { return m_progress && m_progress->cancelled.load(std::memory_order_relaxed); }

    void walkFolder(const QByteArray& folder)
    {
        if (m_maxDepth <= 0) {
            checkLeaf(AT_FDCWD, folder, folder);
            return;
        }
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            checkLeaf(AT_FDCWD, folder, folder);
            return;
        }
        walkOpen(fd, folder);
    }

    QList<DiscoveredRepo> takeRepos() { return std::move(m_repos); }

private:
    // A folder at depth maxDepth (or one that cannot be opened) is a repository when it holds a
    // .git, and is not listed.
    void checkLeaf(int parentFd, const QByteArray& relative, const QByteArray& path)
    {
        struct stat st {};
        if (::fstatat(parentFd, join(relative, ".git").constData(), &st, 0) == 0)
            found(path);
    }

    // One open folder below maxDepth whose sub-folders are being walked.
    struct Level {
        DIR* dir = nullptr;
        QByteArray path;
        int depth = 0;
        std::vector<std::string> children;
        std::size_t next = 0;
    };

    // Lists the open folder `fd` (the walk takes ownership of it). A folder holding .git is a
    // repository, reported at once, and none of its entries is entered: no level then.
    std::optional<Level> open(int fd, const QByteArray& path, int depth)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return std::nullopt;
        }
        if (m_progress)
            m_progress->folders.fetch_add(1, std::memory_order_relaxed);
        // The .git test and the listing are one pass.
        bool isRepo = false;
        Level level{dir, path, depth, {}, 0};
        while (const dirent* e = ::readdir(dir)) {
            const char* name = e->d_name;
            if (std::strcmp(name, ".git") == 0) {
                struct stat st {};
                // An item named .git exists: a folder, or a file as in linked worktrees.
                isRepo = isRepo || (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) || ::fstatat(fd, name, &st, 0) == 0;
                continue;
            }
            if (isSkipped(name))
                continue;
            if (e->d_type == DT_DIR) {
                level.children.emplace_back(name);
            } else if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(fd, name, &st, 0) != 0 || !S_ISDIR(st.st_mode))
                    continue;
                // Linked folders are never entered; unreadable attributes do not stop the walk.
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                    continue;
                level.children.emplace_back(name);
            }
            // DT_LNK: a symbolic link, never entered. Anything else is not a folder.
        }
        if (isRepo) {
            ::closedir(dir);
            found(path);
            return std::nullopt;
        }
        return level;
    }

    // Walks below the open folder `fd` at depth 0, depth first, with a stack of its own rather
    // than recursion: a deep tree and a large maximum depth cannot exhaust the call stack.
    void walkOpen(int fd, const QByteArray& path)
    {
        std::vector<Level> stack;
        if (auto first = open(fd, path, 0))
            stack.push_back(std::move(*first));
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.next == level.children.size() || cancelled()) {
                ::closedir(level.dir);
                stack.pop_back();
                continue;
            }
            const std::string& child = level.children[level.next++];
            const int parentFd = ::dirfd(level.dir);
            const QByteArray childPath = join(level.path, child.c_str());
            if (level.depth + 1 >= m_maxDepth) {
                checkLeaf(parentFd, QByteArray(child.c_str()), childPath);
                continue;
            }
            // O_NOFOLLOW: a folder swapped for a link since the listing is not followed either.
            const int childFd = ::openat(parentFd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0) {
                const int depth = level.depth + 1;
                if (auto next = open(childFd, childPath, depth))
                    stack.push_back(std::move(*next)); // `level` may dangle from here on
            } else if (errno != ELOOP && errno != ENOTDIR) {
                checkLeaf(parentFd, QByteArray(child.c_str()), childPath);
            }
        }
    }

    void found(const QByteArray& nativePath)
    {
        const QString path = QFile::decodeName(nativePath);
        if (!RepoPath::survivesAsText(nativePath)) {
            qCWarning(Log::app).noquote() << "Not listing" << path
                                          << "because its folder name is not valid UTF-8; rename it to track it";
            return;
        }
        const QString id = RepoPath::canonical(path);
        // Checked before asking git: a repository reached twice costs nothing the second time.
        if (m_seen.contains(id) || cancelled())
            return;
        m_seen.insert(id);
        if (m_known.contains(id)) {
            DiscoveredRepo light;
            light.repoID = id;
            light.localPath = id;
            light.name = QFileInfo(id).fileName();
            light.defaultBranch = QStringLiteral("main");
            const QMutexLocker lock(&m_mutex);
            m_repos.append(std::move(light));
            m_described.append(true);
            if (m_progress)
                m_progress->repositories.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (const auto file = GitCommand::irregularRepositoryFile(path)) {
            qCInfo(Log::app).noquote() << "Not listing" << id << "because" << *file << "is not a regular file";
            return;
        }
        // git is waited on: several repositories are described at once while the walk goes on.
        // Each keeps its place in the list, so the result does not depend on which ends first.
        qsizetype slot = 0;
        {
            const QMutexLocker lock(&m_mutex);
            slot = m_repos.size();
            m_repos.append(DiscoveredRepo{});
            m_described.append(false);
        }
        m_pool.start([this, path, slot] {
            if (cancelled())
                return;
            DiscoveredRepo repo = RepoDiscovery::makeRepo(path);
            const QMutexLocker lock(&m_mutex);
            m_repos[slot] = std::move(repo);
            m_described[slot] = true;
            if (m_progress)
                m_progress->repositories.fetch_add(1, std::memory_order_relaxed);
        });
    }

public:
    // Waits for the repositories being described; those a cancel kept from starting are left out.
    void finish()
    {
        m_pool.waitForDone();
        QList<DiscoveredRepo> repos;
        for (qsizetype i = 0; i < m_repos.size(); ++i) {
            if (m_described[i])
                repos.append(std::move(m_repos[i]));
        }
        m_repos = std::move(repos);
    }

private:
    const int m_maxDepth;
    const QSet<QString>& m_known;
    RepoDiscovery::Progress* const m_progress;
    QSet<QString> m_seen;
    // The slots of m_repos and m_described are made by the walk and filled by the pool's threads.
    QMutex m_mutex;
    QList<DiscoveredRepo> m_repos;
    QList<bool> m_described;
    QThreadPool m_pool;
};

} // namespace

const QSet<QString>& RepoDiscovery::skipNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const char* name : skippedFolders)
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    return names;
}

QList<DiscoveredRepo> RepoDiscovery::discover(const QStringList& folders, int maxDepth,
                                              const QSet<QString>& knownRepoIDs, Progress* progress) const
{
    DiscoveryWalk walk(maxDepth, knownRepoIDs, progress);
    for (const QString& folder : folders) {
        if (walk.cancelled())
            break;
        const QByteArray path = QFile::encodeName(RepoPath::canonical(folder));
        struct stat st {};
        if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        walk.walkFolder(path);
    }
    walk.finish();
    QList<DiscoveredRepo> repos = walk.takeRepos();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(repos.begin(), repos.end(), [&](const DiscoveredRepo& a, const DiscoveredRepo& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return repos;
}

namespace {

// The current branch as "branch --show-current" prints it, from HEAD's file: the branch HEAD names,
// empty when HEAD is detached. None when git might say otherwise (a chain of symbolic refs, a
// target outside refs/heads, a name git would refuse).
std::optional<QString> currentBranchFromFiles(const GitDirectory::Folders& folders)
{
    const auto head = GitDirectory::smallFile(folders.gitDir + "/HEAD");
    if (!head)
        return std::nullopt;
    const auto target = GitDirectory::symbolicTarget(*head);
    if (!target)
        return head->startsWith("ref:") ? std::nullopt : std::optional<QString>(QString());
    static const QByteArray heads = "refs/heads/";
    if (!target->startsWith(heads) || target->size() == heads.size() || target->contains("..") ||
        target->contains("@{") || target->endsWith(".lock") || target->endsWith('/') || target->contains("//"))
        return std::nullopt;
    for (const char c : *target) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || QByteArrayView("~^:?*[\\").contains(c))
            return std::nullopt;
    }
    // The branch may itself be a symbolic ref, which git would follow.
    if (const auto branch = GitDirectory::smallFile(folders.commonDir + '/' + *target);
        branch && branch->startsWith("ref:"))
        return std::nullopt;
    return QString::fromUtf8(target->mid(heads.size()));
}

// What "symbolic-ref --short refs/remotes/origin/HEAD" prints, from its file: outer none when only
// git can tell, inner none when it is no symbolic ref (git fails).
std::optional<std::optional<QString>> originHeadFromFiles(const GitDirectory::Folders& folders)
{
    const QByteArray file = folders.commonDir + "/refs/remotes/origin/HEAD";
    struct stat st {};
    if (::lstat(file.constData(), &st) != 0)
        return std::optional<QString>(); // symbolic refs are never packed
    const auto content = GitDirectory::smallFile(file);
    if (!content)
        return std::nullopt;
    const auto target = GitDirectory::symbolicTarget(*content);
    if (!target)
        return content->startsWith("ref:") ? std::nullopt
                                           : std::optional<std::optional<QString>>(std::optional<QString>());
    static const QByteArray remotes = "refs/remotes/";
    if (!target->startsWith(remotes) || target->endsWith("/HEAD"))
        return std::nullopt;
    // git shortens to the part after refs/remotes/ unless a ref of an earlier rule shares it.
    const QByteArray shortName = target->mid(remotes.size());
    if (shortName.isEmpty() || shortName.contains(".."))
        return std::nullopt;
    for (const QByteArray& prefix :
         {QByteArray(), QByteArray("refs/"), QByteArray("refs/tags/"), QByteArray("refs/heads/")}) {
        if (GitDirectory::mayHaveRef(folders, prefix + shortName))
            return std::nullopt;
    }
    return std::optional<QString>(QString::fromUtf8(shortName));
}

QString defaultBranchFrom(const std::optional<QString>& originHead, const QString& fallback)
{
    if (originHead) {
        const qsizetype slash = originHead->indexOf(QLatin1Char('/'));
        const QString branch = slash >= 0 ? originHead->mid(slash + 1) : *originHead;
        if (!branch.isEmpty())
            return branch;
    }
    return fallback.isEmpty() ? QStringLiteral("main") : fallback;
}

// The description from one git process (the settings) and the repository's files; none when the
// files leave a doubt, and git is asked the long way.
std::optional<DiscoveredRepo> describeFromFiles(const QString& path, DiscoveredRepo repo)
{
    const auto folders = GitDirectory::resolve(path);
    if (!folders || !GitDirectory::isPlain(path, *folders))
        return std::nullopt;
    const auto branch = currentBranchFromFiles(*folders);
    const auto originHead = originHeadFromFiles(*folders);
    if (!branch || !originHead)
        return std::nullopt;
    const auto config = GitCommand::readScanConfig(path);
    if (!config)
        return std::nullopt;
    const auto url = GitScanner::originURL(path, *config);
    if (!url)
        return std::nullopt;
    repo.currentBranch = *branch;
    // One past the bound is no address anybody can use: the repository is described without it.
    if (*url && !GitRemoteURL::isTooLong(**url))
        repo.remoteURL = RepoMapper::withoutCredentials(**url);
    repo.defaultBranch = defaultBranchFrom(*originHead, repo.currentBranch);
    return repo;
}

} // namespace

DiscoveredRepo RepoDiscovery::makeRepo(const QString& path)
{
    DiscoveredRepo repo;
    repo.repoID = RepoPath::canonical(path);
    repo.localPath = repo.repoID;
    repo.name = QFileInfo(repo.repoID).fileName();
    // git runs in the walked path, not in the re-resolved one.
    if (auto quick = describeFromFiles(path, repo))
        return std::move(*quick);
    repo.currentBranch =
        gitLine(path, {QStringLiteral("branch"), QStringLiteral("--show-current")}).value_or(QString());
    repo.remoteURL = gitLine(path, {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")},
                             GitRemoteURL::maxBytes + 1);
    if (repo.remoteURL && GitRemoteURL::isTooLong(*repo.remoteURL))
        repo.remoteURL.reset();
    if (repo.remoteURL)
        repo.remoteURL = RepoMapper::withoutCredentials(*repo.remoteURL);
    repo.defaultBranch = detectDefaultBranch(path, repo.currentBranch);
    return repo;
}

QString RepoDiscovery::detectDefaultBranch(const QString& path, const QString& fallback)
{
    return defaultBranchFrom(gitLine(path, {QStringLiteral("symbolic-ref"), QStringLiteral("--short"),
                                            QStringLiteral("refs/remotes/origin/HEAD")}),
                             fallback);
}
