#include "Watch/InotifyTree.h"

#include "Util/Log.h"
#include "Watch/IgnoreRules.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What counts as a change: entries made, removed, written, renamed or with changed attributes, and
// the folder itself removed or moved. IN_EXCL_UNLINK keeps an unlinked file that a program still
// writes to from reporting under its old name.
constexpr uint32_t kChanges =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// What a folder above a missing root is watched for: an entry on the way to the root arriving, or
// the folder itself going (the root is then awaited further up). Added to a watch the tree may
// already hold on that folder, never replacing it.
constexpr uint32_t kArrivals = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// Reads per wake-up: a stream of events that never pauses must not keep the thread from its
// timers and from a stop; the notifier fires again while the queue holds more.
constexpr int kReadsPerWakeUp = 16;

bool isFolder(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry right below `ancestor` on the way down to `path`.
QString stepToward(const QString& ancestor, const QString& path)
{
    const qsizetype start = ancestor == u"/" ? 1 : ancestor.size() + 1;
    const qsizetype end = path.indexOf(u'/', start);
    return end < 0 ? path : path.left(end);
}

} // namespace

InotifyTree::~InotifyTree()
{
    close();
}

bool InotifyTree::open()
{
    if (fd_ >= 0)
        return true;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        qCWarning(Log::app).noquote() << "File watcher: cannot create an inotify instance:" << std::strerror(errno);
        return false;
    }
    limitLogged_ = false;
    return true;
}

void InotifyTree::close()
{
    // Closing the instance drops all of its watches at once.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    roots_.clear();
    pending_.clear();
    pathsByWd_.clear();
    wdByPath_.clear();
    sentinels_.clear();
    missingRoots_.clear();
    returnedRoots_.clear();
}

void InotifyTree::addRoot(const QString& root)
{
    if (fd_ < 0 || IgnoreRules::isIgnored(root + u'/'))
        return;
    roots_.append(root);
    pending_.push_back({root, true, false});
}

void InotifyTree::watchPending(int budget)
{
    while (budget-- > 0 && !pending_.empty()) {
        const PendingFolder folder = std::move(pending_.front());
        pending_.pop_front();
        watchFolder(folder);
    }
}

void InotifyTree::watchFolder(const PendingFolder& folder)
{
    // Nested and repeated roots, and folders both listed and announced by an event, arrive twice.
    if (!folder.relist && wdByPath_.count(folder.path) != 0)
        return;

    const QByteArray native = QFile::encodeName(folder.path);
    const uint32_t followFlag = folder.isRoot ? 0 : IN_DONT_FOLLOW;
    const int wd = inotify_add_watch(fd_, native.constData(), kChanges | IN_ONLYDIR | IN_EXCL_UNLINK | followFlag);
    if (wd < 0) {
        if (folder.isRoot && (errno == ENOENT || errno == ENOTDIR)) {
            awaitRoot(folder.path);
            return;
        }
        // A folder that vanished or is not readable is simply left out. When the watch limit is
        // reached, the watches in place keep working; its subtree is skipped instead of failing
        // once per folder.
        if (errno == ENOSPC && !limitLogged_) {
            limitLogged_ = true;
            qCWarning(Log::app).noquote()
                << "File watcher: the inotify watch limit (fs.inotify.max_user_watches) is reached;" << folder.path
                << "and further folders are not watched";
        }
        return;
    }
    remember(wd, folder.path);
    if (folder.isRoot) {
        dropSentinel(folder.path);
        if (missingRoots_.remove(folder.path))
            returnedRoots_.append(folder.path);
    }

    // Listed only after the watch exists: a sub-folder made in between is then seen by one or the
    // other, never by neither.
    const int dirFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.isRoot ? 0 : O_NOFOLLOW));
    if (dirFd < 0)
        return;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isDir)
            continue;
        QString child = folder.path + u'/' + QFile::decodeName(name);
        if (IgnoreRules::isIgnored(QString(child + u'/')))
            continue;
        pending_.push_back({std::move(child), false, folder.relist});
    }
    closedir(dir);
}

void InotifyTree::awaitRoot(const QString& root)
{
    dropSentinel(root);
    missingRoots_.insert(root);
    QString ancestor = root;
    int wd = -1;
    while (wd < 0) {
        const qsizetype slash = ancestor.lastIndexOf(u'/');
        if (slash < 0 || ancestor == u"/")
            return;
        ancestor = slash == 0 ? QStringLiteral("/") : ancestor.left(slash);
        wd = inotify_add_watch(fd_, QFile::encodeName(ancestor).constData(), kArrivals | IN_ONLYDIR | IN_MASK_ADD);
        // Anything but a missing folder (no permission, the watch limit) leaves the root unwatched.
        if (wd < 0 && errno != ENOENT && errno != ENOTDIR)
            return;
    }
    Sentinel& sentinel = sentinels_[wd];
    sentinel.path = ancestor;
    sentinel.roots.append(root);
    // The next step down may have been made between the failed watch and this one, unseen by both.
    if (isFolder(stepToward(ancestor, root)))
        pending_.push_back({root, true, true});
}

void InotifyTree::dropSentinel(const QString& root)
{
    for (auto it = sentinels_.begin(); it != sentinels_.end(); ++it) {
        if (it->roots.removeAll(root) == 0)
            continue;
        if (it->roots.isEmpty()) {
            const int wd = it.key();
            sentinels_.erase(it);
            // The same folder may be watched as part of a tree; that watch stays.
            if (!pathsByWd_.contains(wd))
                inotify_rm_watch(fd_, wd);
        }
        return;
    }
}

void InotifyTree::sentinelEvent(int wd, uint32_t mask, const QString& name)
{
    const Sentinel sentinel = sentinels_.value(wd);
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        for (const QString& root : sentinel.roots)
            awaitRoot(root);
        return;
    }
    if (!(mask & (IN_CREATE | IN_MOVED_TO)) || name.isEmpty())
        return;
    const QString arrived = sentinel.path == u"/" ? u'/' + name : sentinel.path + u'/' + name;
    for (const QString& root : sentinel.roots) {
        if (stepToward(sentinel.path, root) == arrived)
            pending_.push_back({root, true, true});
    }
}

void InotifyTree::treeLeft(const QString& path)
{
    forgetTree(path);
    const QString prefix = path + u'/';
    for (const QString& root : std::as_const(roots_)) {
        if (root == path || root.startsWith(prefix))
            awaitRoot(root);
    }
}

void InotifyTree::remember(int wd, const QString& path)
{
    auto [slot, inserted] = wdByPath_.try_emplace(path, wd);
    if (!inserted && slot->second != wd) {
        // The path now names another folder; the old one is gone or about to be.
        auto old = pathsByWd_.find(slot->second);
        if (old != pathsByWd_.end())
            old->removeAll(path);
        slot->second = wd;
    }
    QStringList& paths = pathsByWd_[wd];
    if (!paths.contains(path))
        paths.append(path);
}

void InotifyTree::forgetWatch(int wd)
{
    const auto it = pathsByWd_.constFind(wd);
    if (it == pathsByWd_.cend())
        return;
    for (const QString& path : *it) {
        const auto entry = wdByPath_.find(path);
        if (entry != wdByPath_.end() && entry->second == wd)
            wdByPath_.erase(entry);
    }
    pathsByWd_.erase(it);
}

void InotifyTree::forgetTree(const QString& path)
{
    // A folder that moved keeps its watches but not its name: drop them so that its events are never
    // filed under the old path. If it moved to a watched place, the arrival lists it again there.
    std::vector<std::pair<QString, int>> gone;
    if (const auto exact = wdByPath_.find(path); exact != wdByPath_.end())
        gone.emplace_back(*exact);
    const QString prefix = path + u'/';
    for (auto it = wdByPath_.lower_bound(prefix); it != wdByPath_.end() && it->first.startsWith(prefix); ++it)
        gone.emplace_back(*it);

    for (const auto& [gonepath, wd] : gone) {
        wdByPath_.erase(gonepath);
        auto paths = pathsByWd_.find(wd);
        if (paths == pathsByWd_.end())
            continue;
        paths->removeAll(gonepath);
        if (paths->isEmpty()) {
            pathsByWd_.erase(paths);
            if (!sentinels_.contains(wd))
                inotify_rm_watch(fd_, wd);
        }
    }
}

void InotifyTree::readEvents(const std::function<void(const QString&)>& onPath, const std::function<void()>& onOverflow)
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (int reads = 0; reads < kReadsPerWakeUp && fd_ >= 0; ++reads) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return;

        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);

            if (event->mask & IN_Q_OVERFLOW) {
                // Missing roots are tried again too: their arrival may be among the lost events.
                for (const QString& root : std::as_const(roots_))
                    pending_.push_back({root, true, true});
                onOverflow();
                continue;
            }
            const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
            // One folder can be both above a missing root and part of a tree: the event serves both.
            if (sentinels_.contains(event->wd))
                sentinelEvent(event->wd, event->mask, name);

            const auto it = pathsByWd_.constFind(event->wd);
            if (it == pathsByWd_.cend())
                continue;
            const QStringList folders = *it; // forgetTree below may change the list
            // A root removed or moved away is awaited in its place, where a fresh clone may arrive;
            // its watches left on a moved tree would otherwise file that tree's events under it.
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                for (const QString& folder : folders) {
                    if (roots_.contains(folder))
                        treeLeft(folder);
                }
            }
            // The kernel dropped the watch (folder removed, file system unmounted, or our own rm_watch).
            if (event->mask & IN_IGNORED) {
                forgetWatch(event->wd);
                continue;
            }
            for (const QString& folder : folders) {
                const QString path = name.isEmpty() ? folder : folder + u'/' + name;
                if (event->mask & IN_ISDIR) {
                    if (event->mask & IN_MOVED_FROM)
                        treeLeft(path);
                    if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && !IgnoreRules::isIgnored(QString(path + u'/')))
                        pending_.push_back({path, false, false});
                }
                onPath(path);
            }
        }
    }
}
