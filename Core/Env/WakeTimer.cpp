/*
 * Implements a single-shot timer on a non-blocking timerfd counting on CLOCK_BOOTTIME. A socket
 * notifier watches the descriptor and is enabled only while a wait is armed. When the descriptor
 * cannot be made, a precise single-shot QTimer takes its place. Both paths end in fire(), which
 * emits timeout only while m_active is set, so a stop() also silences a notification that was
 * already queued.
 */
#include "WakeTimer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

WakeTimer::WakeTimer(QObject* parent)
    : QObject(parent)
{
    // TFD_NONBLOCK makes a read after a disarm fail at once instead of blocking the event loop.
    m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        m_notifier->setEnabled(false);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
            std::uint64_t expirations = 0;
            // Reading clears the descriptor's readiness; a stop that came first left nothing to read.
            if (::read(m_fd, &expirations, sizeof expirations) == sizeof expirations && expirations > 0)
                fire();
        });
    } else {
        m_fallback = std::make_unique<QTimer>();
        m_fallback->setSingleShot(true);
        m_fallback->setTimerType(Qt::PreciseTimer);
        connect(m_fallback.get(), &QTimer::timeout, this, [this] { fire(); });
    }
}

WakeTimer::~WakeTimer()
{
    // The notifier is destroyed before its descriptor is closed, so it never watches a closed
    // number.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void WakeTimer::start(std::chrono::milliseconds wait)
{
    m_active = true;
    if (m_fallback) {
        m_fallback->start(std::max(wait, std::chrono::milliseconds(0)));
        return;
    }
    // An all-zero value would disarm the timer: the shortest wait is one nanosecond.
    const qint64 ms = std::max<qint64>(wait.count(), 0);
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(ms / 1000);
    // A wait of 1500 ms gives 1 s and 500000000 ns.
    spec.it_value.tv_nsec = long(ms % 1000) * 1000000L;
    if (ms == 0)
        spec.it_value.tv_nsec = 1;
    ::timerfd_settime(m_fd, 0, &spec, nullptr);
    m_notifier->setEnabled(true);
}

void WakeTimer::stop()
{
    m_active = false;
    if (m_fallback) {
        m_fallback->stop();
        return;
    }
    const itimerspec disarm{};
    ::timerfd_settime(m_fd, 0, &disarm, nullptr);
    m_notifier->setEnabled(false);
}

void WakeTimer::fire()
{
    if (!m_active)
        return;
    m_active = false;
    if (m_notifier)
        m_notifier->setEnabled(false);
    Q_EMIT timeout();
}
