#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <optional>

class WatchQueue;

// Tells the owner when files change inside tracked repositories. One watcher covers every root;
// changes in ignored ground (see IgnoreRules) are dropped, each remaining change is filed under the
// deepest root that holds it, and a root is reported once it has been quiet for debounceInterval,
// on the thread the watcher lives on (the main thread), with the root and the time of the report.
//
// All watch state lives on a thread of the watcher's own: listing a large tree and reading a burst
// of events never hold up the main thread, which only waits briefly in start and stop.
class FileWatcher : public QObject {
    Q_OBJECT

public:
    using ActivityCallback = std::function<void(const QString& root, const QDateTime& at)>;

    // Seconds of quiet after a root's last change before it is reported.
    static constexpr double debounceInterval = 2.0;

    explicit FileWatcher(QObject* parent = nullptr);
    // Reports after `quietSeconds` instead: for tests, whose changes need no real pause to settle.
    explicit FileWatcher(double quietSeconds, QObject* parent = nullptr);
    // Stops a running watcher first, as stop() does.
    ~FileWatcher() override;

    // Watches `paths` (standardized; empty ones dropped) and reports to `onActivity`. Does nothing
    // when no path is left or when the watcher is already running: the owner stops it first to
    // change the roots or the callback. Returns before the trees are fully watched.
    void start(const QStringList& paths, ActivityCallback onActivity);
    // Drops every watch and every pending report. A report already on its way may still arrive.
    void stop();

    // True when a change at `path` is never reported.
    static bool isIgnored(const QString& path);
    // The first of `roots` (longest first) that is `path` or holds it; a root that is only a text
    // prefix (root /a/b, path /a/bc) does not hold it.
    static std::optional<QString> matchRepoID(const QString& path, const QStringList& roots);

private:
    QThread thread_;
    WatchQueue* queue_ = nullptr; // lives on thread_, deleted when it finishes
};
