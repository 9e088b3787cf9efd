#pragma once

#include <atomic>

// Whether the current network connection is metered, for the sync loop's "Wi-Fi only" setting.
// One instance for the process, created on first use and never destroyed. The flag follows Qt's
// network information backend; it reads false until the backend has answered and for good when no
// backend that knows about metered connections loads (no NetworkManager, no session bus).
class NetworkPathObserver {
public:
    static NetworkPathObserver& shared();

    // Safe from any thread; never waits.
    bool metered() const { return m_metered.load(std::memory_order_relaxed); }

private:
    NetworkPathObserver();
    void start();

    std::atomic<bool> m_metered{false};
};
