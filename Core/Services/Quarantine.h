#pragma once

#include <QString>

// Moves a file whose content does not decode out of the way, so the application can start over on
// defaults or empty data while the user's bytes survive for inspection. The file is renamed in its
// own folder to its name followed by ".corrupt-" and the Unix time in whole seconds, for example
// "config.json.corrupt-1767225600"; its content is untouched.
//
// Answers whether the file moved. Nothing is logged. A file that stayed in place (no permission,
// or a file of that quarantine name already exists, which is never replaced) must not be written
// over afterwards: its bytes would be lost.
bool quarantine(const QString& path);

// The same, at a given time (seconds since 1970, UTC).
bool quarantine(const QString& path, qint64 unixSeconds);
