#pragma once

#include <QString>

// A service that writes a summary from a system text and a prompt. Implementations are immutable
// values made for one request; they hold no connection between calls.
class AIProvider {
public:
    virtual ~AIProvider() = default;

    // The answer text. Blocks until the exchange with the service ends (up to its time-out): call
    // it from a worker thread, never the main thread. Every failure throws a TarnwickError of kind
    // msg whose text says what went wrong; nothing is retried and nothing is logged.
    virtual QString summarize(const QString& system, const QString& prompt, qint64 maxTokens) const = 0;
};
