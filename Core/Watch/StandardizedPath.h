#pragma once

#include <QString>

// The one spelling of a folder the watcher keeps, matches and reports: a leading "~" or "~user"
// expanded, repeated separators and "." components removed, ".." resolved textually in absolute
// paths, no trailing separator. Symbolic links are left as they are: the owner gets back the
// spelling it gave, and events are named after the watched spelling anyway.
QString standardizedPath(const QString& path);
