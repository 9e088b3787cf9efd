#pragma once

// Settings of the process's own environment, made once at start-up before any thread or child
// exists; every git the application starts inherits them.
namespace ProcessSetup {

// GIT_TERMINAL_PROMPT=0: a git that wants credentials fails at once instead of waiting on the
// terminal for an answer nobody gives. GIT_DIR, GIT_WORK_TREE and GIT_INDEX_FILE removed: when
// Tarnwick is started from a git hook or an editor's terminal they would point every scan at that
// one repository.
void prepareGitEnvironment();

} // namespace ProcessSetup
