#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>

// One inotify instance watching every folder below a set of roots, except folders in ignored
// ground and anything reached through a symbolic link below a root. inotify watches single folders,
// so the tree is kept complete by hand: folders that appear (made or moved in) are watched and
// listed, folders that move away take their watches with them. A root that is missing (not made yet,
// or removed or moved away, as when a repository is cloned afresh in its place) is awaited through a
// watch on the nearest folder above it that exists, and watched again once it is back.
//
// Not thread-safe: one thread owns it. Listing a large tree is split into slices
// (watchPending) so that the owner can read events and honour a stop in between.
class InotifyTree {
public:
    InotifyTree() = default;
    ~InotifyTree();
    InotifyTree(const InotifyTree&) = delete;
    InotifyTree& operator=(const InotifyTree&) = delete;

    // Creates the inotify instance (non-blocking, close-on-exec); false when the system refuses.
    bool open();
    // Drops every watch, every queued folder and the roots.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Queues the tree below `root` for watching; a root in ignored ground is not watched at all.
    void addRoot(const QString& root);
    bool hasPendingFolders() const { return !pending_.empty(); }
    // Watches and lists up to `budget` queued folders.
    void watchPending(int budget);
    // The roots watched again since the last call after having been missing: their arrival is
    // itself a change, and the files written before their listing went unseen.
    QStringList takeReturnedRoots() { return std::exchange(returnedRoots_, {}); }

    // Reads what the kernel has queued: calls `onPath` for each changed path (a folder's own events
    // carry the folder's path), queues new folders and forgets vanished ones. After an overflow the
    // trees are listed again, since folders made meanwhile went unseen, and `onOverflow` is called.
    void readEvents(const std::function<void(const QString&)>& onPath, const std::function<void()>& onOverflow);

    qsizetype watchCount() const { return pathsByWd_.size(); }

private:
    struct PendingFolder {
        QString path;
        bool isRoot = false; // a root may itself be a symbolic link; nothing below one is followed
        bool relist = false; // list it even when it is already watched
    };

    // Waits for a root that is missing; its arrival is seen through the nearest folder above it.
    struct Sentinel {
        QString path;
        QStringList roots;
    };

    void watchFolder(const PendingFolder& folder);
    void awaitRoot(const QString& root);
    void dropSentinel(const QString& root);
    void sentinelEvent(int wd, uint32_t mask, const QString& name);
    // Forgets the tree at `path`, which left its place, and awaits the roots it held.
    void treeLeft(const QString& path);
    void remember(int wd, const QString& path);
    void forgetWatch(int wd);
    void forgetTree(const QString& path);

    int fd_ = -1;
    QStringList roots_;
    std::deque<PendingFolder> pending_;
    // Usually one path per watch; more when one folder is reachable under two roots.
    QHash<int, QStringList> pathsByWd_;
    // Ordered so that a folder's subtree is one range of keys.
    std::map<QString, int> wdByPath_;
    QHash<int, Sentinel> sentinels_;
    QSet<QString> missingRoots_;
    QStringList returnedRoots_;
    bool limitLogged_ = false;
};
