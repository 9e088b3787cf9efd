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

} // namespace PathHelpers
