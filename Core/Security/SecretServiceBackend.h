#pragma once

// The freedesktop Secret Service, reached through libsecret. Plain C++ on purpose: glib's headers
// and Qt's cannot meet in one translation unit, so libsecret stays behind this interface.
//
// Items are identified by the pair (service, account), the two attributes every call matches on.
// Every call blocks on D-Bus and may wait for an unlock prompt; after `timeout` it gives up, so a
// hung daemon or a bus that never answers cannot stall the caller for good.

#include <chrono>
#include <optional>
#include <string>

namespace SecretServiceBackend {

// Whether the secret store could be asked at all. An absent item is `reachable`: only the other two
// leave open that the item exists.
enum class Access {
    reachable,
    missing, // no Secret Service on the session bus, no bus, or no answer before the time-out
    locked,  // the item's collection is locked and stayed locked (the unlock prompt was refused or failed)
};

struct Lookup {
    Access access = Access::reachable;
    std::optional<std::string> bytes; // only when reachable and the item exists
};

// The stored bytes, asking the user to unlock the collection when it is locked.
Lookup lookup(const std::string& service, const std::string& account, std::chrono::milliseconds timeout);

// Creates the item in the default collection or replaces the bytes of the existing one.
bool store(const std::string& service, const std::string& account, const std::string& secret,
           std::chrono::milliseconds timeout);

// Removes the item; an absent item or an unreachable service is not reported.
void clear(const std::string& service, const std::string& account, std::chrono::milliseconds timeout);

} // namespace SecretServiceBackend
