#pragma once

#include <QString>

#include <optional>

// Where the user's files are. Computed from the environment and the password database alone, without
// QStandardPaths, so that a program without Qt (the agent bridge) derives the very same paths.
namespace PathHelpers {

// $HOME when it is an absolute path, else the home folder of the password database, else "/". A
// relative HOME would put the data and the reports below whatever folder Tarnwick was started in.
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

// Why the system cannot open `path` whatever is on disk, or none when it can: the whole path is longer
// than PATH_MAX allows, or one of its names longer than NAME_MAX. Either failure otherwise reads as a
// folder that is not there.
std::optional<QString> tooLongForTheSystem(const QString& path);

} // namespace PathHelpers
