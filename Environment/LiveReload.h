#pragma once

#include <QFlags>
#include <QObject>

#include <functional>

class AppEnvironment;

// Keeps one open screen's data current. A screen that shows scanned or synced data reloads when a
// scan or a GitHub sync finishes, wherever it was started (start-up, the timer, a menu, a
// toolbar, an agent), not only when its own toolbar started it. Requests that arrive together
// (a toolbar's own reload and the finish of the same run) make one reload.
//
// It is a child of its screen: it goes when the screen goes, and a reload it deferred goes with it.
class LiveReload : public QObject {
    Q_OBJECT

public:
    enum class Source {
        scans = 0x1,
        syncs = 0x2,
        // The pending proposal count changed (an agent filed one, the user decided one).
        proposals = 0x4,
    };
    Q_DECLARE_FLAGS(Sources, Source)
    using Reload = std::function<void()>;

    // Reloads `screen` through `reload` whenever one of `sources` reports new data.
    static LiveReload* attach(QObject* screen, AppEnvironment& env, Sources sources, Reload reload);
    // The instance attached to `screen`; none when it has none.
    static LiveReload* of(const QObject* screen);

    // A reload soon, at most one for the requests of one turn of the event loop.
    void request();
    // How many reloads have run: for tests.
    int reloadCount() const { return m_count; }

private:
    LiveReload(QObject* screen, Reload reload);

    Reload m_reload;
    bool m_pending = false;
    int m_count = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LiveReload::Sources)
