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

// The stored bytes, or nothing when the item is absent or the service cannot be reached.
std::optional<std::string> lookup(const std::string& service, const std::string& account,
                                  std::chrono::milliseconds timeout);

// Creates the item in the default collection or replaces the bytes of the existing one.
bool store(const std::string& service, const std::string& account, const std::string& secret,
           std::chrono::milliseconds timeout);

// Removes the item; an absent item or an unreachable service is not reported.
void clear(const std::string& service, const std::string& account, std::chrono::milliseconds timeout);

} // namespace SecretServiceBackend
