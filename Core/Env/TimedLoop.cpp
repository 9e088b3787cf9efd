/*
 * A QObject loop that waits on a WakeTimer, runs its action, and starts the next wait only when
 * the action's done callback is called. A run counter tags queued waits and callbacks, so those of
 * a cancelled or restarted run are dropped.
 */
#include "TimedLoop.h"

#include "WakeTimer.h"

#include <QMetaObject>
#include <QPointer>

TimedLoop::TimedLoop(WaitLength waitLength, Action action, QObject* parent)
    : QObject(parent)
    , m_waitLength(std::move(waitLength))
    , m_action(std::move(action))
    , m_timer(new WakeTimer(this))
{
    connect(m_timer, &WakeTimer::timeout, this, &TimedLoop::act);
}

TimedLoop::~TimedLoop() = default;

void TimedLoop::start()
{
    cancel();
    m_running = true;
    // cancel() has just bumped m_run, so the queued wait carries the new run's value.
    const quint64 run = m_run;
    QMetaObject::invokeMethod(
        this, [this, run] { beginWait(run); }, Qt::QueuedConnection);
}

void TimedLoop::cancel()
{
    ++m_run;
    m_running = false;
    m_acting = false;
    m_timer->stop();
}

bool TimedLoop::isWaiting() const
{
    return m_timer->isActive();
}

void TimedLoop::beginWait(quint64 run)
{
    if (run != m_run || !m_running)
        return;
    const std::chrono::milliseconds length = m_waitLength();
    m_timer->start(length);
    Q_EMIT waitStarted(length.count());
}

void TimedLoop::act()
{
    if (!m_running)
        return;
    m_acting = true;
    const quint64 run = m_run;
    QPointer<TimedLoop> self(this);
    m_action([self, run] {
        // QPointer catches a done arriving after the loop is destroyed; m_acting stops a second
        // call of the same done.
        if (!self || self->m_run != run || !self->m_acting)
            return;
        self->m_acting = false;
        self->beginWait(run);
    });
}
