#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// How a folder given by the user becomes the identity of a repository. The scanner and discovery
// must agree to the byte, or one repository would be tracked twice.
namespace RepoPath {

// The absolute path with the tilde expanded, symbolic links resolved and no trailing separator.
// For a path that does not exist, its longest existing ancestor is resolved and the rest appended
// as written (cleaned of "." and ".."), so a vanished repository keeps a stable id.
QString canonical(const QString& path);

// Paths are kept as text. A folder whose name on disk is not valid UTF-8 reads as text with its
// undecodable bytes replaced, and that text leads nowhere: such a folder cannot be tracked by its
// name, and must never be taken for one that is gone.
//
// Whether a path on disk survives being read as text and written back, byte for byte.
bool survivesAsText(const QByteArray& nativePath);
// For a path that leads nowhere: the path on disk it was read from, when a folder on the way has a
// name that is not valid UTF-8 and reads as this text.
std::optional<QByteArray> undecodableOrigin(const QString& path);

} // namespace RepoPath
