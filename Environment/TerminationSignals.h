#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP as a Qt signal on the main thread: each asks for the same orderly
// end. SIGHUP is what a closing terminal or session sends; a program started under nohup (SIGHUP
// ignored) goes on ignoring it. A signal handler may do almost nothing, so it only writes the
// signal's number into a pipe; the event loop reads the pipe and emits received(). One object per
// process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Installs the handlers; false (with errno set) when the pipe cannot be made.
    bool install();

Q_SIGNALS:
    void received(int signalNumber);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> m_notifier;
};
