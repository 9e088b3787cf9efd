#pragma once

#include <QString>

// How a folder given by the user becomes the identity of a repository. The scanner and discovery
// must agree to the byte, or one repository would be tracked twice.
namespace RepoPath {

// The absolute path with the tilde expanded, symbolic links resolved and no trailing separator.
// For a path that does not exist, its longest existing ancestor is resolved and the rest appended
// as written (cleaned of "." and ".."), so a vanished repository keeps a stable id.
QString canonical(const QString& path);

} // namespace RepoPath
