#pragma once

#include <atomic>
#include <memory>

// Asks the work of one owner (the application's environment) to stop. Set once and never reset.
// Work that waits on the outside world looks at the token its thread works for: the process
// runner ends the process groups of its children and starts no new ones, an HTTP transfer is
// aborted, long loops stop between items. A thread works for a token while a Scope for it lives
// on that thread; a thread working for none is never cancelled, so tests and tools that run the
// engines directly are unaffected.
class CancelToken {
public:
    CancelToken();
    ~CancelToken();
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    // Safe from any thread, any number of times.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    // Readable from the moment of cancel() on, for poll(); -1 when the system refused one, and then
    // isCancelled() is the only sign.
    int wakeFd() const { return m_wakeFd; }

    // The token the calling thread works for, or none.
    static const CancelToken* current();
    // Whether the calling thread works for a token that was cancelled.
    static bool currentCancelled();

    // Makes the calling thread work for `token` until the scope ends (the thread's earlier token,
    // if any, is restored then). Holds the token alive meanwhile.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<const CancelToken> token);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<const CancelToken> m_token;
        const CancelToken* m_previous;
    };

private:
    std::atomic<bool> m_cancelled{false};
    int m_wakeFd = -1;
};
