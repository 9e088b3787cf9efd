#pragma once

#include "AppEnvironment.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

// The values of one scan run, from its start to its end. Lives on the main thread; the children
// get copies of what they need.
struct ScanRun {
    AppEnvironment::Done done;
    QDateTime start;
    QDateTime dayStart;
    QString dayKey;
    // How long ago a repository's previous snapshot may lie for its open session to take in this
    // run's activity (see WorkSessionEngine::watchedGapLimit).
    double watchedGap = 0;
    // The tracked repositories as they stood when the run started, in configuration order.
    std::vector<RepoConfig> tracked;
    std::size_t nextChild = 0;
    int inFlight = 0;
    QHash<QString, AppEnvironment::RepoScan> results;
    // Results not yet written, in the order they came back; one is written at a time.
    std::deque<QString> arrived;
    bool writing = false;
    // Repositories were enrolled: the configuration is saved with the remote URLs, once per run.
    bool enrolled = false;
    // New origin URLs by repository id; an entry without a URL clears the configured one.
    QHash<QString, std::optional<QString>> remoteUpdates;
    // The snapshots written, by their position in `tracked`, in the order they were written.
    std::vector<std::pair<std::size_t, RepoSnapshot>> written;
    // The snapshots written, in configuration order, once every one is.
    std::vector<RepoSnapshot> collected;
    std::vector<ReminderEvent> emitted;
};
