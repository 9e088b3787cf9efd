#pragma once

#include "AppEnvironment.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// The values of one scan run, from its start to its end. Lives on the main thread; the children
// get copies of what they need.
struct ScanRun {
    AppEnvironment::Done done;
    // Callers who asked for a scan while this one read the repositories: it reads each of them
    // again for them, and answers them when it ends.
    std::vector<AppEnvironment::Done> joined;
    // The run's "now": when it began reading, or when the latest caller joined it. Children
    // launched from then on read the repositories as of this time.
    QDateTime start;
    QDateTime dayStart;
    // How long ago a repository's previous snapshot may lie for its open session to take in this
    // run's activity (see WorkSessionEngine::watchedGapLimit).
    double watchedGap = 0;
    // The tracked repositories as they stood when the run started, in configuration order.
    std::vector<RepoConfig> tracked;
    // Positions in `tracked` waiting for a child, in the order they are to start.
    std::deque<std::size_t> queued;
    // Repositories a child is reading; among them those a joined caller wants read once more.
    QSet<QString> inFlight;
    // Those of them whose git did not answer in their previous scan.
    QSet<QString> stalledInFlight;
    QSet<QString> again;
    // Every repository is read and written: only the run's closing steps are left.
    bool closing = false;
    // What a child returned, with the request it was given; the newest per repository.
    struct Arrival {
        AppEnvironment::ScanRequest request;
        AppEnvironment::RepoScan scan;
    };
    QHash<QString, Arrival> results;
    // Results not yet written, in the order they came back; one is written at a time.
    std::deque<QString> arrived;
    bool writing = false;
    // Repositories were enrolled: the configuration is saved with the remote URLs, once per run.
    bool enrolled = false;
    // New origin URLs by repository id; an entry without a URL clears the configured one.
    QHash<QString, std::optional<QString>> remoteUpdates;
    // The latest snapshot written per position in `tracked`.
    std::map<std::size_t, RepoSnapshot> written;
    // The snapshots written, in configuration order, once every one is.
    std::vector<RepoSnapshot> collected;
    std::vector<ReminderEvent> emitted;
};
