#pragma once

#include "Util/Landlock.h"

#include <QString>
#include <QStringList>

#include <memory>

// The kernel's boundary for a git that only reads: the scanner's and discovery's, and the agent's
// read tools (AgentGitBoundary.h builds theirs on the same rules). Such a git needs no program but
// git's own and no network, so its child may start only git itself, the programs of git's exec
// path and their loader, and, where the kernel has Landlock's network rules, opens no TCP
// connection: a filter, fsmonitor, pager or ssh named by a configuration that changed after it was
// checked starts nothing.
namespace GitBoundary {

// The program word of a command line as configuration files give it ("ssh -i key" gives "ssh").
QString firstWordOf(const QString& commandLine);
// The program a path leads to when it can be started, else empty.
QString startableFile(const QString& path);
// The same for a name looked up on the children's PATH (a name with a "/" as it stands).
QString startableOnPath(const QString& name);
// What the kernel opens to start `program` besides the program itself: an ELF interpreter, or a
// script's "#!" interpreter (and the program "#!/usr/bin/env" names). Those need the right to
// execute too.
QStringList programLoaders(const QString& program);

// git's exec path, where its own programs live: GIT_EXEC_PATH when set, else what git answers to
// --exec-path (asked once, again only while it gave no answer); empty when git gave none.
QString gitExecPath();

// Lets the confined git start git's own programs, and nothing else. False, with `problem` saying
// why, when git's exec path is unknown or is no folder, git itself cannot be started, or the
// kernel refused a rule.
bool allowGitsOwnPrograms(Landlock::Ruleset& rules, QString& problem);

// The scanner's rules: read everywhere it reads today (alternates and worktrees elsewhere are
// legitimate), write nothing but /dev/null, start only git's own programs, no network. Built once
// it could be built, and again when git or its loader is another file than the one the rules hold
// (a package upgrade renames the new one over the old); none when the kernel has no boundary (the
// scanner's own options then stand alone), or, with `problem` saying why (and logged), when it
// cannot be built as drawn: the next call tries again.
std::shared_ptr<const Landlock::Ruleset> scannerRules(QString* problem = nullptr);

} // namespace GitBoundary
