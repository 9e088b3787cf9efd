#pragma once

#include "Util/Shell.h"

#include <QString>
#include <QStringList>

// Every git command of the scanner and of discovery goes through here. Discovery hands us
// repositories nobody vetted, and their own configuration must neither run programs nor change
// the user's repository behind their back:
// - core.fsmonitor=false: a repository's config could name any program as its fsmonitor hook,
//   which "status" would run;
// - log.showSignature=false: with it, "log" runs the configured gpg.program on signed commits;
// - --no-optional-locks (what GIT_OPTIONAL_LOCKS=0 does): "status" must not rewrite the index
//   while the user's own git works in the same repository;
// - core.quotePath=false: names with non-ASCII characters come out as they are, not as octal
//   escapes that no longer name a file.
// Callers put "--end-of-options" before any value that could begin with "-".
namespace GitCommand {

inline const QString executable = QStringLiteral("/usr/bin/git");

// The options placed before the subcommand.
QStringList safetyOptions();

// Runs git with the safety options and `args` in `folder` (a leading "~" expanded), without
// standard input. A step has succeeded only when exitCode is 0.
ShellResult run(const QString& folder, const QStringList& args, double timeoutSeconds);

} // namespace GitCommand
