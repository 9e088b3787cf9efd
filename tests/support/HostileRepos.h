#pragma once

#include "GitFixture.h"

#include <QString>

#include <sys/types.h>

#include <functional>

// Repositories whose own configuration makes plain git run a program during a status, a log or a
// rev-list. Each program creates `marker` (and fails), so a test sees whether it ran. Every
// builder checks that plain git does run it, so a scan that leaves no marker means something.
namespace HostileRepos {

// A partial clone whose HEAD tree is missing; fetching it runs the remote's upload-pack program.
GitRepo partialCloneMissingTree(const GitFixture& fx, const QString& relative, const QString& marker);

// A modified-looking file whose `.gitattributes` filter driver runs a program to clean it, the
// driver given by `setting` ("clean" or "process") under the name `driverName`.
GitRepo filterDriver(const GitFixture& fx, const QString& relative, const QString& marker,
                     const QString& setting = QStringLiteral("clean"),
                     const QString& driverName = QStringLiteral("mark"));

// A repository with one checked-out submodule holding a modified file; the submodule's own
// configuration names an fsmonitor hook and a clean filter driver, both the marker program.
GitRepo submoduleWithItsOwnPrograms(const GitFixture& fx, const QString& relative, const QString& marker);

// A repository with one commit whose `.git/<file>` is replaced by a FIFO nobody writes to.
GitRepo withFifo(const GitFixture& fx, const QString& relative, const QString& file);

// A repository with one commit whose configuration includes a FIFO nobody writes to: every git
// command in it waits for ever on reading its configuration.
GitRepo withIncludedFifo(const GitFixture& fx, const QString& relative);
// Makes every git command in `repo` wait for ever the same way.
void includeFifo(const GitRepo& repo);

// A repository with three commits, "First" to "Third", made at `when`, `when` + 1 minute and
// `when` + 2 minutes, whose first commit's object is gone: "git log" prints "Third" and then fails.
GitRepo withMissingAncestor(const GitFixture& fx, const QString& relative, const QDateTime& when);

// An executable shell script that creates `marker` and exits 1.
QString markerProgram(const GitFixture& fx, const QString& marker);

// An ssh program that never answers, for a push or fetch in `repo` that must hang: it writes its pid
// to `pidFile` in the repository's git folder and waits on a FIFO there that nobody opens. It runs
// only the shell's built-ins and writes only in that folder, as agent git allows. The test names
// `program` as the user's core.sshCommand.
struct HangingSsh {
    QString program;
    QString pidFile;
};
HangingSsh hangingSsh(const GitFixture& fx, const GitRepo& repo);
// The pid the hanging ssh wrote once it started; 0 when it did not start within `timeoutMs`.
pid_t startedPid(const HangingSsh& ssh, int timeoutMs = 60000);

// Runs `work` and answers whether anything opened the FIFO for reading meanwhile. A reader blocks
// in its open until a writer comes, so it is seen for certain; the writer's open lets it go on at
// once (it reads end of file), so no FIFO holds up the work.
bool fifoReadDuring(const QString& fifo, const std::function<void()>& work);

} // namespace HostileRepos
