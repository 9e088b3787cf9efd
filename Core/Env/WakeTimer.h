#pragma once

#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;
class QTimer;

// A single-shot timer whose wait goes on while the computer sleeps. QTimer counts on the monotonic
// clock, which stands still during suspend, so a wait until the evening review could end hours
// late after the lid was closed; this one counts on the boot clock (a timerfd on CLOCK_BOOTTIME),
// and a deadline passed during sleep fires as soon as the machine wakes. Where the kernel offers no
// such timer it falls back to a QTimer. Lives on the thread that made it, which needs an event loop.
class WakeTimer : public QObject {
    Q_OBJECT

public:
    explicit WakeTimer(QObject* parent = nullptr);
    ~WakeTimer() override;

    // Starts a new wait, replacing one in progress: its deadline is now plus `wait`, no tolerance.
    void start(std::chrono::milliseconds wait);
    // Ends a wait in progress without a timeout.
    void stop();
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void timeout();

private:
    void fire();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_fallback;
    bool m_active = false;
};
