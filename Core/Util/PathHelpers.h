#pragma once

#include <QString>

// Where the user's files are. Computed from the environment and the password database alone, without
// QStandardPaths, so that a program without Qt (the agent bridge) derives the very same paths.
namespace PathHelpers {

// $HOME when set and not empty, else the home folder of the password database, else "/".
QString homeDir();

// "~" and "~/x" become the home folder (and "x" below it), "~user" and "~user/x" that user's home
// folder. Anything else, and a "~user" with no such user, is returned unchanged.
QString expandTilde(const QString& path);

// The application's own data folder, holding "config.json", the store files and the agent socket:
// $XDG_DATA_HOME (when set and absolute, trailing slashes dropped), else homeDir() + "/.local/share",
// followed by "/Tarnwick". Missing folders on the way are created with mode 0700; a failure to create
// them is ignored (callers find out when they write). An existing "Tarnwick" folder of ours that
// others may use loses their access (the owner's bits stay), and the change is logged. Every call
// answers the same path.
QString appSupportDir();

} // namespace PathHelpers
