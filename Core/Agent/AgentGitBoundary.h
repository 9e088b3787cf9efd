#pragma once

#include "AgentGit.h"
#include "Util/Landlock.h"

#include <memory>

// The kernel's boundary under every agent git, beneath the checks of AgentGit.h: those refuse a
// repository before anything is filed, with a hint that says why; this holds whatever route they
// did not name. The git and everything it starts (the other end of a local transport, remote
// helpers, ssh, credential helpers) may
// - read the system's folders, the user's own git and ssh configuration and the files that
//   configuration names, what the user's own credential helpers read (git's store files, a helper
//   program's own configuration folder), and everything inside the allowed roots;
// - write only what the action's review names, and to /dev/null: a fetch the repository's git
//   folders, a pull its work tree too, a push its git folders and, for another local repository,
//   that one's git folders as its check opened them (never its work tree);
// - start only git's own programs, a shell (git runs the other end of a local transport, and the
//   user's helpers, through one), ssh and the credential helpers and ssh command of the user's own
//   configuration.
// A git that only reads (the read tools, the checks' own git, discovery) writes nothing, starts
// git's own programs only (GitBoundary.h) and, where the kernel can, opens no TCP connection.
namespace AgentGit {

// The rules for one command in the prepared repository: writes in its pinned git folders only, its
// work tree where the command writes one (Prepared::writesWorkTree), and a push's receiving git
// folders. None when the kernel has no boundary, or when it
// cannot be built as drawn: `problem` then says why (also logged). Nothing of a failure is kept.
std::unique_ptr<Landlock::Ruleset> boundaryFor(const Prepared& prepared, QString& problem);

// The rules for a git that only reads: in `folders` (a repository's own folders), the system's and
// the user's own setup, and nothing else; only git's own programs start, and no TCP connection opens. The same answers
// as boundaryFor() when there is none.
std::unique_ptr<Landlock::Ruleset> readOnlyBoundaryFor(const QStringList& folders, QString& problem);

} // namespace AgentGit
