#pragma once

// Settings of the process's own environment, made once at start-up before any thread or child
// exists; every git the application starts inherits them.
namespace ProcessSetup {

// Opens /dev/null in place of each of the standard descriptors 0, 1 and 2 that is closed. Called
// before anything else is opened: a program started with its output closed (">&-") would
// otherwise hand descriptor 1 to the first file it opens (the instance lock), and every line
// meant for standard output would be written into that file.
void openClosedStandardStreams();

// A write to a pipe whose reader is gone ("tarnwick 2>&1 | head -n 1") fails with EPIPE instead of
// ending the process: the log line is lost, nothing else. The children get SIGPIPE back (Shell).
void ignoreBrokenPipes();

// HOME from the password database (PathHelpers::homeDir()) when it is unset or empty, so that
// every part of the process, Qt's standard folders (the reports under Documents) included, and
// every git it starts use the home folder the data folder is found in, rather than "/".
void settleHome();

// GIT_TERMINAL_PROMPT=0: a git that wants credentials fails at once instead of waiting on the
// terminal for an answer nobody gives. GIT_DIR, GIT_WORK_TREE and GIT_INDEX_FILE removed: when
// Tarnwick is started from a git hook or an editor's terminal they would point every scan at that
// one repository.
void prepareGitEnvironment();

} // namespace ProcessSetup
