#pragma once

#include <QString>

#include <optional>

// Start at login on the Linux desktop: an XDG autostart entry for this program. The entry is the
// truth the settings show; the configuration's flag only follows it.
namespace StartAtLogin {

// "$XDG_CONFIG_HOME/autostart/tarnwick.desktop", with "~/.config" for an unset or relative variable.
QString entryPath();

// Whether the entry exists and the desktop would start it (not hidden, not switched off).
bool isEnabled();

// Writes the entry (atomically) for `executable`, or removes it. Answers the reason on failure.
std::optional<QString> apply(bool on, const QString& executable);

// The entry's text for `executable`; none when the path cannot be written into an entry.
std::optional<QByteArray> entryText(const QString& executable);

} // namespace StartAtLogin
