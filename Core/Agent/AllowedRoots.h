#pragma once

#include <QString>
#include <QStringList>

// Where an agent's path argument really points, and whether that lies inside the allowed roots.
namespace AllowedRoots {

// The physical absolute path: "~" and "~/x" expanded to the home folder, symbolic links and ".."
// resolved by the file system for the part that exists; a missing tail is appended as written once
// "." and empty components are dropped. Empty (refused) for a relative path, a "~user" path, a
// missing tail that holds "..", or a path that cannot be resolved.
QString canonical(const QString& path);

// The canonical form of each root that has one, in order, each once: the roots as every tool
// judges and searches them.
QStringList canonicalRoots(const QStringList& roots);

// The canonical form of `path` when it equals, or lies below, the canonical form of one of `roots`;
// empty when it lies in none (or is refused, or there are no roots).
QString resolveInside(const QString& path, const QStringList& roots);

inline bool isInsideAllowedRoot(const QString& path, const QStringList& roots)
{
    return !resolveInside(path, roots).isEmpty();
}

} // namespace AllowedRoots
