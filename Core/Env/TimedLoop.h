#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class WakeTimer;

// A long-lived loop that waits first and acts after each wait, on the thread that owns it. The
// next wait begins only when the action reports it is done, so the loop never overlaps itself and
// the time between two actions is the wait plus the action's length. Cancelling ends a wait in
// progress at once, and the loop ends without acting.
class TimedLoop : public QObject {
    Q_OBJECT

public:
    // Asked before every wait, so a wait can follow settings that change between actions.
    using WaitLength = std::function<std::chrono::milliseconds()>;
    // Called once per action with the action's end; the loop stays quiet until `done` is called
    // (on the loop's thread). A `done` of an action that outlived its loop or its run does nothing.
    using Done = std::function<void()>;
    using Action = std::function<void(Done done)>;

    TimedLoop(WaitLength waitLength, Action action, QObject* parent = nullptr);
    ~TimedLoop() override;

    // (Re)starts the loop with a whole wait; the wait begins once control is back in the event loop.
    void start();
    // Ends the loop. An action already running finishes, but no wait follows it.
    void cancel();

    bool isRunning() const { return m_running; }
    bool isWaiting() const;
    bool isActing() const { return m_acting; }

Q_SIGNALS:
    // For observers that follow the loop: a wait of this length has begun.
    void waitStarted(qint64 milliseconds);

private:
    void beginWait(quint64 run);
    void act();

    WaitLength m_waitLength;
    Action m_action;
    WakeTimer* m_timer;
    // Counts starts and cancels, so that queued steps and late `done` calls of an earlier run are
    // recognised and dropped.
    quint64 m_run = 0;
    bool m_running = false;
    bool m_acting = false;
};
