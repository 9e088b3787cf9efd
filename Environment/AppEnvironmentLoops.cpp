#include "AppEnvironment.h"
#include "Env/LoopActions.h"
#include "Env/LoopSchedule.h"

#include <cmath>

// The three timed loops. Each is a TimedLoop owned by the environment: it waits first, acts after
// the wait, and begins its next wait only once the action is over; cancelling it ends a wait at
// once without the action. The loops die with the environment, so none ever outlives it.

std::chrono::milliseconds AppEnvironment::loopWait(std::chrono::milliseconds wait) const
{
    return m_loopWait ? m_loopWait(wait) : wait;
}

void AppEnvironment::startPeriodicScanning()
{
    cancelLoop(m_scanTask);
    if (m_lifecycle != Lifecycle::running)
        return;
    // Read once: a changed interval counts from the next start of the loop.
    const std::chrono::milliseconds interval =
        std::chrono::minutes(LoopSchedule::scanIntervalMinutes(m_config.scanIntervalMinutes));
    m_scanTask = new TimedLoop([this, interval] { return loopWait(interval); },
                               [this](TimedLoop::Done done) { scanNow(std::move(done)); }, this);
    m_scanTask->start();
}

void AppEnvironment::startPeriodicSync()
{
    cancelLoop(m_syncTask);
    const std::optional<qint64> minutes = SyncPrefs::periodMinutes(m_config.sync.interval);
    if (!minutes || m_lifecycle != Lifecycle::running)
        return;
    const std::chrono::milliseconds interval = std::chrono::minutes(*minutes);
    m_syncTask =
        new TimedLoop([this, interval] { return loopWait(interval); },
                      [this](TimedLoop::Done done) {
                          hasSyncableAccount([this, done = std::move(done)](bool syncable) {
                              // Read at the wake-up, not at the start: the setting and the
                              // network may have changed since.
                              if (!LoopActions::syncWakeShouldRun(syncable, m_config.sync.wifiOnly, m_pathMetered())) {
                                  done();
                                  return;
                              }
                              syncNow(false, [done](const RemoteSyncSummary&) { done(); });
                          });
                      },
                      this);
    m_syncTask->start();
}

void AppEnvironment::startDailyReviewScheduling()
{
    cancelLoop(m_dayReviewTask);
    if (m_lifecycle != Lifecycle::running)
        return;
    // The review time is read before every wait, so a changed time counts from the next wait on.
    m_dayReviewTask = new TimedLoop(
        [this] { return loopWait(std::chrono::milliseconds(qint64(std::ceil(secondsUntilNextReview() * 1000.0)))); },
        [this](TimedLoop::Done done) { fireDayReviewIfEnabled(std::move(done)); }, this);
    m_dayReviewTask->start();
}

void AppEnvironment::hasSyncableAccount(std::function<void(bool)> done)
{
    onStore([store = &m_store] { return LoopActions::hasSyncableAccount(*store); },
            [done = std::move(done)](bool syncable) {
                if (done)
                    done(syncable);
            });
}

double AppEnvironment::secondsUntilNextReview() const
{
    return LoopSchedule::secondsUntilNextReview(m_config.dailyReviewTime, m_clock());
}

void AppEnvironment::fireDayReviewIfEnabled(Done done)
{
    if (!m_config.reminders.endDayReview) {
        if (done)
            done();
        return;
    }
    onStore(
        [this, store = &m_store, clock = m_clock] {
            return LoopActions::fireDayReviewIfEnabled(*store, true, clock, [this](const ReminderEvent& reminder) {
                // Posted from the main thread, queued before the flush that follows.
                QMetaObject::invokeMethod(
                    this, [this, reminder] { m_notify(reminder); }, Qt::QueuedConnection);
            });
        },
        [this, done = std::move(done)](std::optional<std::vector<ReminderEvent>> unresolved) {
            if (unresolved)
                setUnresolvedReminders(std::move(*unresolved));
            if (done)
                done();
        });
}

void AppEnvironment::startLoopsAndSyncOnStart(Done done)
{
    startPeriodicScanning();
    startPeriodicSync();
    startDailyReviewScheduling();
    if (!m_config.sync.syncOnStart) {
        done();
        return;
    }
    hasSyncableAccount([this, done = std::move(done)](bool syncable) {
        // Started, not awaited: start-up is over while this sync runs.
        if (syncable)
            QMetaObject::invokeMethod(
                this, [this] { syncNow(false); }, Qt::QueuedConnection);
        done();
    });
}
