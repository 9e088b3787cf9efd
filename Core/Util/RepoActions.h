#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Opening a repository folder in the user's desktop tools. Every launch returns at once: the tool
// is not awaited, gets no pipes and no time-out, inherits the application's environment and
// standard streams. Never through a shell.
namespace RepoActions {

// Called on the reaping thread with the tool's exit code (the signal number when a signal ended it).
using OnExit = std::function<void(int exitCode)>;

// Starts `program` (a path, or a name looked up in PATH) with `args`, in `cwd` when given, in a
// session of its own so that a Ctrl-C in the terminal the application was started from does not
// reach it. A background thread reaps it when it ends and then calls `onExit`, when given. False
// when it could not be started.
bool startDetached(const QString& program, const QStringList& args, const std::optional<QString>& cwd = std::nullopt,
                   OnExit onExit = {});

// "xdg-open" with `args`.
void runOpen(const QStringList& args);

// Shows the folder (a leading "~" expanded) in the user's file manager.
void openFolder(const QString& path);

// Opens the user's terminal emulator ($TERMINAL, else x-terminal-emulator) in the folder (a leading
// "~" expanded). With a command, the terminal runs it there ("-e" and the command's words, the
// convention x-terminal-emulator promises); without one, the user's shell. False when neither
// could be started.
bool openInTerminal(const QString& path, const QStringList& command = {});

} // namespace RepoActions
