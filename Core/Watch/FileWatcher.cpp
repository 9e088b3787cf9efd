#include "Watch/FileWatcher.h"

#include "Watch/IgnoreRules.h"
#include "Watch/InotifyTree.h"
#include "Watch/StandardizedPath.h"

#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// Folders listed per turn of the watcher's thread: a few milliseconds, so that a stop waits at
// most that long even while a large tree is being watched.
constexpr int kFoldersPerSlice = 256;

// After reading, the watcher lets events gather this long before it reads again. A burst (a build,
// a checkout) then costs a few wake-ups a second instead of one per file, while the first change
// after a quiet spell is still read at once. Short enough that the kernel's queue (16384 events by
// default) does not overflow under a fast writer.
constexpr std::chrono::milliseconds kGatherTime{50};

} // namespace

// The watcher's own thread and everything it owns: the inotify tree, the roots, the callback and
// the pending reports. Only this thread touches them, so nothing here takes a lock.
class WatchQueue : public QObject {
public:
    WatchQueue(FileWatcher* owner, double quietSeconds)
        : owner_(owner)
        , quietTime_(static_cast<int>(quietSeconds * 1000))
    {
    }

    void start(const QStringList& roots, FileWatcher::ActivityCallback onActivity)
    {
        if (tree_.isOpen())
            return;
        if (!tree_.open())
            return;
        watchedPaths_ = roots;
        onActivity_ = std::move(onActivity);
        notifier_ = std::make_unique<QSocketNotifier>(tree_.fd(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
        for (const QString& root : std::as_const(watchedPaths_))
            tree_.addRoot(root);
        scheduleWalk();
    }

    void stop()
    {
        if (!tree_.isOpen())
            return;
        notifier_.reset();
        tree_.close();
        onActivity_ = nullptr;
        watchedPaths_.clear();
        qDeleteAll(pendingDebounce_);
        pendingDebounce_.clear();
    }

private:
    void readEvents()
    {
        QSet<QString> roots;
        const auto note = [&](const QString& path) {
            // Event paths are built from standardized roots and plain entry names, so they are
            // standardized already.
            if (IgnoreRules::isIgnored(path))
                return;
            if (auto root = FileWatcher::matchRepoID(path, watchedPaths_))
                roots.insert(*root);
        };
        // Events were lost: any root may have changed.
        const auto overflowed = [&] {
            for (const QString& root : std::as_const(watchedPaths_))
                note(root);
        };
        tree_.readEvents(note, overflowed);
        for (const QString& root : std::as_const(roots))
            scheduleDebounced(root);
        scheduleWalk();

        notifier_->setEnabled(false);
        QTimer::singleShot(kGatherTime, this, [this] {
            if (notifier_)
                notifier_->setEnabled(true);
        });
    }

    // Trailing debounce: every change restarts the root's timer, so a root in continuous use is
    // reported once it has been quiet for the whole interval. One timer per root, kept until stop;
    // an idle timer is no pending report.
    void scheduleDebounced(const QString& root)
    {
        QTimer*& timer = pendingDebounce_[root];
        if (!timer) {
            timer = new QTimer(this);
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(quietTime_);
            QObject::connect(timer, &QTimer::timeout, this, [this, root] { report(root); });
        }
        timer->start();
    }

    void report(const QString& root)
    {
        // Handed to the owner's thread; the owner is only destroyed after this thread has stopped,
        // and a report still queued for a destroyed owner is discarded with it.
        QMetaObject::invokeMethod(
            owner_,
            [callback = onActivity_, root] {
                if (callback)
                    callback(root, QDateTime::currentDateTimeUtc());
            },
            Qt::QueuedConnection);
    }

    // Watches the next slice of queued folders in a later turn, so that events, timers and a stop
    // are served in between.
    void scheduleWalk()
    {
        if (walkScheduled_ || !tree_.hasPendingFolders())
            return;
        walkScheduled_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                walkScheduled_ = false;
                tree_.watchPending(kFoldersPerSlice);
                // A root that came back (a fresh clone in its place) changed as a whole, and a fast
                // clone may be done before its folders are watched.
                for (const QString& root : tree_.takeReturnedRoots())
                    scheduleDebounced(root);
                scheduleWalk();
            },
            Qt::QueuedConnection);
    }

    FileWatcher* owner_;
    const std::chrono::milliseconds quietTime_;
    InotifyTree tree_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QStringList watchedPaths_;
    FileWatcher::ActivityCallback onActivity_;
    QHash<QString, QTimer*> pendingDebounce_;
    bool walkScheduled_ = false;
};

FileWatcher::FileWatcher(QObject* parent)
    : FileWatcher(debounceInterval, parent)
{
}

FileWatcher::FileWatcher(double quietSeconds, QObject* parent)
    : QObject(parent)
{
    thread_.setObjectName(QStringLiteral("com.orvel.tarnwick.filewatcher"));
    queue_ = new WatchQueue(this, quietSeconds);
    queue_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, queue_, &QObject::deleteLater);
    thread_.start();
}

FileWatcher::~FileWatcher()
{
    stop();
    thread_.quit();
    thread_.wait();
}

void FileWatcher::start(const QStringList& paths, ActivityCallback onActivity)
{
    QStringList roots;
    for (const QString& path : paths) {
        QString root = standardizedPath(path);
        if (!root.isEmpty())
            roots.append(std::move(root));
    }
    if (roots.isEmpty())
        return;
    // Longest first, so that the first root holding a path is the deepest one.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QMetaObject::invokeMethod(
        queue_, [&] { queue_->start(roots, std::move(onActivity)); }, Qt::BlockingQueuedConnection);
}

void FileWatcher::stop()
{
    QMetaObject::invokeMethod(
        queue_, [this] { queue_->stop(); }, Qt::BlockingQueuedConnection);
}

bool FileWatcher::isIgnored(const QString& path)
{
    return IgnoreRules::isIgnored(path);
}

std::optional<QString> FileWatcher::matchRepoID(const QString& path, const QStringList& roots)
{
    for (const QString& root : roots) {
        if (path.size() == root.size()
                ? path == root
                : path.size() > root.size() && path[root.size()] == u'/' && path.startsWith(root))
            return root;
    }
    return std::nullopt;
}
