/*
 * Builds git repositories whose own files or configuration make plain git run a program, hang on a
 * FIFO or fail partway, so tests can check what scanning code does in them. Each builder sets the
 * repository up through GitFixture and GitRepo; where a program is involved, requireRuns then
 * proves that plain git really runs the marker program before the repository is returned. Marker
 * scripts live in the fixture's folder, while FIFOs and the hanging ssh's pid file live in the
 * repository's git folder. Any setup step that does not work throws std::runtime_error, as a
 * failing git call does.
 */
#include "HostileRepos.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace HostileRepos {

namespace {

QString arg(const char* text)
{
    return QString::fromLatin1(text);
}

// Throwing rather than returning keeps a builder from handing back a repository that proves
// nothing.
void require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(what);
}

// Plain git, as a user would run it, must run the program: otherwise the repository proves nothing.
void requireRuns(const GitRepo& repo, const QStringList& args, const QString& marker)
{
    // Any marker from before is removed so that only this git run can create it, and it is removed
    // again afterwards so the test starts with none.
    QFile::remove(marker);
    // The exit code is ignored: the marker program exits 1, so git may well fail, and only the
    // marker counts.
    repo.tryGit(args);
    require(QFile::exists(marker), "plain git did not run the repository's program");
    QFile::remove(marker);
}

// The same content with a time the index has not seen: status has to read the file again,
// through its filter.
void touchLater(const GitRepo& repo, const QString& relative)
{
    // Shared by every repository in the process, so each call gives a time one hour later than any
    // before, e.g. the default date plus 1 h, then plus 2 h; a second touch of the same file is
    // still a time the index has not seen.
    static int hours = 0;
    repo.setModified(relative, GitRepo::defaultDate().addSecs(3600 * ++hours));
}

} // namespace

QString markerProgram(const GitFixture& fx, const QString& marker)
{
    // Keyed by qHash of the marker path, so different markers get their own script, and the same
    // marker rewrites the same one.
    const QString program = fx.path(QStringLiteral("marker-%1.sh").arg(qHash(marker)));
    QFile f(program);
    require(f.open(QIODevice::WriteOnly), "cannot write the marker program");
    // The marker path is single-quoted so the shell takes it literally; the exit code 1 makes git
    // treat the program as having failed.
    f.write("#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\nexit 1\n");
    f.close();
    // Owner read, write and execute, so git can start the script directly as a program.
    require(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
            "cannot make the marker program executable");
    return program;
}

HangingSsh hangingSsh(const GitFixture& fx, const GitRepo& repo)
{
    HangingSsh ssh{fx.path(QStringLiteral("slow-ssh")), repo.filePath(QStringLiteral(".git/ssh.pid"))};
    const QString never = repo.filePath(QStringLiteral(".git/never"));
    // Nobody opens this FIFO for writing, so the script's input redirection blocks in open and the
    // script never ends on its own.
    require(::mkfifo(QFile::encodeName(never).constData(), 0600) == 0, "cannot make the ssh's FIFO");
    QFile script(ssh.program);
    require(script.open(QIODevice::WriteOnly), "cannot write the hanging ssh");
    // $$ is the shell's own pid, written before it blocks; startedPid reads it back.
    script.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(ssh.pidFile) + "'\nread line < '" +
                 QFile::encodeName(never) + "'\n");
    script.close();
    require(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
            "cannot make the hanging ssh executable");
    return ssh;
}

pid_t startedPid(const HangingSsh& ssh, int timeoutMs)
{
    // Waits for content rather than mere existence, since the shell creates the file before echo
    // writes to it; a timeout gives 0.
    if (!QTest::qWaitFor([&] { return QFile(ssh.pidFile).size() > 0; }, timeoutMs))
        return 0;
    QFile text(ssh.pidFile);
    if (!text.open(QIODevice::ReadOnly))
        return 0;
    bool numeric = false;
    // Trimmed to drop echo's newline; text that is not a number gives 0, as a timeout does.
    const pid_t pid = pid_t(text.readAll().trimmed().toInt(&numeric));
    return numeric ? pid : 0;
}

GitRepo partialCloneMissingTree(const GitFixture& fx, const QString& relative, const QString& marker)
{
    const GitRepo origin = fx.initBare(relative + QStringLiteral("-origin.git"));
    const GitRepo repo = fx.init(relative);
    repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"));
    repo.git({arg("remote"), arg("add"), arg("origin"), origin.path()});
    // Format version 1 makes git honour extensions.partialClone, which with the promisor flag
    // names origin as the remote to fetch missing objects from.
    repo.git({arg("config"), arg("core.repositoryformatversion"), arg("1")});
    repo.git({arg("config"), arg("extensions.partialClone"), arg("origin")});
    repo.git({arg("config"), arg("remote.origin.promisor"), arg("true")});
    // A fetch of a missing object would run the marker program in place of upload-pack.
    repo.git({arg("config"), arg("remote.origin.uploadpack"), markerProgram(fx, marker)});
    // Even a user's own allowance of the transport must not let a scan fetch.
    repo.git({arg("config"), arg("protocol.file.allow"), arg("always")});
    // A loose object lives at objects/<first two hex digits>/<rest>, so a tree sha beginning
    // "ab12" is found at objects/ab/12….
    const QString tree = repo.git({arg("rev-parse"), arg("HEAD^{tree}")}).trimmed();
    // The freshly made tree is loose; if it were packed the removal fails and so does the builder.
    require(QFile::remove(repo.filePath(QStringLiteral(".git/objects/%1/%2").arg(tree.left(2), tree.mid(2)))),
            "the tree object was not loose");
    // Status needs the missing tree, so plain git asks the promisor remote for it and runs the
    // marker.
    requireRuns(repo, {arg("status"), arg("--porcelain")}, marker);
    return repo;
}

GitRepo filterDriver(const GitFixture& fx, const QString& relative, const QString& marker, const QString& setting,
                     const QString& driverName)
{
    const GitRepo repo = fx.init(relative);
    repo.write(QStringLiteral(".gitattributes"), "*.txt filter=" + driverName.toUtf8() + "\n");
    repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"));
    // Set after the commit, so committing a.txt went through no driver; the key is e.g.
    // filter.mark.clean.
    repo.git({arg("config"), QStringLiteral("filter.%1.%2").arg(driverName, setting), markerProgram(fx, marker)});
    // The first touch makes status read a.txt through the filter; the second gives the test a time
    // the index again lacks, whatever the check's status recorded.
    touchLater(repo, QStringLiteral("a.txt"));
    requireRuns(repo, {arg("status"), arg("--porcelain")}, marker);
    touchLater(repo, QStringLiteral("a.txt"));
    return repo;
}

GitRepo submoduleWithItsOwnPrograms(const GitFixture& fx, const QString& relative, const QString& marker)
{
    const GitRepo library = fx.init(relative + QStringLiteral("-library"));
    library.write(QStringLiteral(".gitattributes"), "*.txt filter=inner\n");
    library.commitFile(QStringLiteral("lib.txt"), "lib\n", QStringLiteral("Library"));
    const GitRepo repo = fx.init(relative);
    repo.commitFile(QStringLiteral("main.txt"), "main\n", QStringLiteral("Main"));
    // The submodule is cloned into "lib" from the library repository, whose attributes name a
    // filter that nothing configures yet.
    repo.git({arg("submodule"), arg("add"), arg("-q"), library.path(), arg("lib")});
    repo.commit(QStringLiteral("Add the library"));
    const GitRepo sub(repo.filePath(QStringLiteral("lib")));
    const QString program = markerProgram(fx, marker);
    // Run inside the submodule's working tree, these settings go into the submodule's own
    // configuration, not the superproject's.
    sub.git({arg("config"), arg("core.fsmonitor"), program});
    sub.git({arg("config"), arg("filter.inner.clean"), program});
    sub.write(QStringLiteral("lib.txt"), "LIB\n");
    touchLater(sub, QStringLiteral("lib.txt"));
    // Status in the superproject recurses into the submodule, where the modified lib.txt triggers
    // its own programs.
    requireRuns(repo, {arg("status"), arg("--porcelain")}, marker);
    return repo;
}

GitRepo withFifo(const GitFixture& fx, const QString& relative, const QString& file)
{
    const GitRepo repo = fx.init(relative);
    repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"));
    const QString path = repo.filePath(QStringLiteral(".git/") + file);
    // Removed first because mkfifo fails on a path that exists.
    QFile::remove(path);
    require(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0, "cannot make the FIFO");
    return repo;
}

GitRepo withIncludedFifo(const GitFixture& fx, const QString& relative)
{
    const GitRepo repo = fx.init(relative);
    repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"));
    includeFifo(repo);
    return repo;
}

void includeFifo(const GitRepo& repo)
{
    // The include path is relative to the configuration file, so "blocked" resolves to this FIFO
    // in the git folder.
    require(::mkfifo(QFile::encodeName(repo.filePath(QStringLiteral(".git/blocked"))).constData(), 0600) == 0,
            "cannot make the FIFO");
    // Written by hand: git itself would wait on the FIFO it is told to include.
    QFile config(repo.filePath(QStringLiteral(".git/config")));
    // Appending keeps the existing settings and puts the include last.
    require(config.open(QIODevice::Append), "cannot open the repository's configuration");
    require(config.write("[include]\n\tpath = blocked\n") > 0, "cannot write the repository's configuration");
}

GitRepo withMissingAncestor(const GitFixture& fx, const QString& relative, const QDateTime& when)
{
    const GitRepo repo = fx.init(relative);
    const QString first = repo.commitFile(QStringLiteral("a.txt"), "1\n", QStringLiteral("First"), when);
    repo.commitFile(QStringLiteral("a.txt"), "2\n", QStringLiteral("Second"), when.addSecs(60));
    repo.commitFile(QStringLiteral("a.txt"), "3\n", QStringLiteral("Third"), when.addSecs(120));
    // Only the newest commits' objects remain, so a log walking back from "Third" breaks on
    // reaching "First".
    require(QFile::remove(repo.filePath(QStringLiteral(".git/objects/%1/%2").arg(first.left(2), first.mid(2)))),
            "cannot remove the first commit's object");
    QString printed;
    // Both conditions are checked: a non-zero exit alone could mean log failed before printing
    // anything.
    require(repo.tryGit({arg("log"), arg("--pretty=%s")}, &printed) != 0 && printed.contains(QLatin1String("Third")),
            "plain git log does not print the newest commit and then fail");
    return repo;
}

bool fifoReadDuring(const QString& fifo, const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::atomic<bool> opened{false};
    const QByteArray name = QFile::encodeName(fifo);
    std::thread watcher([&] {
        while (!done) {
            // A non-blocking open for writing succeeds only while some process has the FIFO open
            // for reading, so success proves a reader.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            // Polls every 2 ms; a reader stays blocked in its open until this loop reaches it, so
            // none is missed.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    work();
    done = true;
    // Joined before returning because the thread refers to this function's locals.
    watcher.join();
    return opened;
}

} // namespace HostileRepos
