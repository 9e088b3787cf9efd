/*
 * Builds throwaway git repositories for tests under one temporary root. GitFixture points HOME at
 * a folder in that root, writes a fixed global git configuration there, and clears git's
 * environment overrides, restoring each variable it touched on destruction. GitRepo runs git in
 * one folder with fixed commit dates. trackedClone either copies a once-per-process template or
 * makes origin, seed and clone with git. GitProcessCounter listens on a Unix socket named in
 * GIT_TRACE2_EVENT and counts git processes from their trace "start" events.
 */
#include "GitFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

const QString gitExe = QStringLiteral("/usr/bin/git");

// Saves a variable's value only on its first change, so after several changes to one name the
// destructor still puts back what was there before the fixture.
void saveAndSet(QHash<QByteArray, std::optional<QByteArray>>& saved, const char* name,
                const std::optional<QByteArray>& value)
{
    if (!saved.contains(name))
        saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

void restore(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

// The machine-independent global configuration every fixture starts with. A push into a fixture's
// bare repository would otherwise start git's background clean-up after it, a process more each time.
const QByteArray fixtureGlobalConfig = "[user]\n\tname = Tess Tarn\n\temail = tess@example.org\n"
                                       "[init]\n\tdefaultBranch = main\n"
                                       "[commit]\n\tgpgsign = false\n"
                                       "[core]\n\tautocrlf = false\n"
                                       "[advice]\n\tdetachedHead = false\n"
                                       "[protocol \"file\"]\n\tallow = always\n"
                                       "[receive]\n\tautogc = false\n";

// Copies a folder tree, keeping each file's permissions (git's objects are read-only) but not its
// times: the copy looks as new as a repository just made. In files of `rewritten` (paths relative to
// `from`, or folders whose files all are), `oldText` becomes `newText`.
void copyTree(const QString& from, const QString& to, const QStringList& rewritten, const QByteArray& oldText,
              const QByteArray& newText)
{
    if (!QDir().mkpath(to))
        throw std::runtime_error("cannot create " + to.toStdString());
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // `from` is a canonical path without a trailing slash, so dropping its length plus one
        // leaves the path below it: from "/t/seed" and source "/t/seed/.git/HEAD" give
        // ".git/HEAD".
        const QString relative = source.mid(from.size() + 1);
        const QString target = to + QLatin1Char('/') + relative;
        const QFileInfo info = it.fileInfo();
        // Tested before isDir because QFileInfo follows links: a link to a folder would otherwise
        // be recreated as a real folder.
        if (info.isSymLink() || !(info.isDir() || info.isFile()))
            throw std::runtime_error("the repository template holds more than folders and files: " +
                                     source.toStdString());
        if (info.isDir()) {
            if (!QDir().mkpath(target))
                throw std::runtime_error("cannot create " + target.toStdString());
            continue;
        }
        const bool rewrite = std::any_of(rewritten.cbegin(), rewritten.cend(), [&](const QString& r) {
            // A match is the exact path or anything below it as a folder: ".git/logs" covers
            // ".git/logs/HEAD" but not ".git/logsx".
            return relative == r || relative.startsWith(r + QLatin1Char('/'));
        });
        if (!rewrite) {
            if (!QFile::copy(source, target))
                throw std::runtime_error("cannot copy " + source.toStdString());
            continue;
        }
        QFile in(source);
        QFile out(target);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot copy " + source.toStdString());
        const QByteArray text = in.readAll().replace(oldText, newText);
        // Written through QFile, the new file gets default permissions, so the source's are copied
        // over by hand; read-only object files stay read-only.
        if (out.write(text) != text.size() || !out.setPermissions(in.permissions()))
            throw std::runtime_error("cannot write " + target.toStdString());
    }
}

// One tracked clone, its origin and seed, made once per test process and copied for every fixture
// that asks for one: making them takes a dozen git processes (init, commit, push, clone, and those
// push and clone start), copying none. Only fixtures whose git setup is still the one every fixture
// starts with use it, so the copies are what those git commands would have made.
class TrackedTemplate {
public:
    static const TrackedTemplate* get()
    {
        // Made on the first call only. A make() returning false leaves nullptr, so every later
        // call also returns nullptr and fixtures fall back to running git. If make() throws, the
        // static stays uninitialised and the next call tries again.
        static const std::unique_ptr<TrackedTemplate> made = [] {
            auto t = std::make_unique<TrackedTemplate>();
            return t->make() ? std::move(t) : nullptr;
        }();
        return made.get();
    }

    QString origin() const { return base() + QStringLiteral("/origin.git"); }
    QString seed() const { return base() + QStringLiteral("/seed"); }
    QString clone() const { return base() + QStringLiteral("/clone"); }

private:
    // Resolved, as the fixtures' own paths are: the clone's configuration holds it as written.
    QString base() const { return QFileInfo(m_dir.path()).canonicalFilePath(); }

    bool make()
    {
        // Only an unusable temporary folder returns false here; a failing git command below throws
        // out of get() instead.
        if (!m_dir.isValid())
            return false;
        QDir().mkpath(seed());
        QDir().mkpath(origin());
        const GitRepo origin(this->origin());
        const GitRepo seed(this->seed());
        origin.git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"),
                    QStringLiteral("main")});
        seed.git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        seed.commitFile(QStringLiteral("README"), "seed\n", QStringLiteral("Seed"));
        seed.git({QStringLiteral("push"), QStringLiteral("-q"), origin.path(), QStringLiteral("main")});
        // The clone's configuration records origin's path as given, which is why trackedClone
        // rewrites that path in each copy.
        GitRepo(base()).git({QStringLiteral("clone"), QStringLiteral("-q"), origin.path(), clone()});
        return true;
    }

    QTemporaryDir m_dir;
};

// Whether git, run now, would make the same repositories as when the template was made: the
// fixture's global configuration untouched and nothing in the environment that changes it.
bool gitSetupIsPristine(const QString& home)
{
    // Any of these, if set, could redirect configuration, repository location, identity or hash,
    // so git might now make bytes different from the template's.
    for (const char* name : {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
                             "GIT_TEMPLATE_DIR", "GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY",
                             "GIT_INDEX_FILE", "XDG_CONFIG_HOME", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
                             "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "GIT_DEFAULT_HASH"})
        if (qEnvironmentVariableIsSet(name))
            return false;
    // These are the values GitFixture's constructor sets. A test that moved HOME or re-enabled the
    // system configuration gets the slow path.
    if (qgetenv("HOME") != QFile::encodeName(home) || qgetenv("GIT_CONFIG_NOSYSTEM") != "1")
        return false;
    QFile config(home + QStringLiteral("/.gitconfig"));
    // Compared byte for byte: any edit of the global configuration, even one appended setting,
    // makes trackedClone run git instead of copying.
    return config.open(QIODevice::ReadOnly) && config.readAll() == fixtureGlobalConfig;
}

} // namespace

QString GitRepo::filePath(const QString& relative) const
{
    return m_path + QLatin1Char('/') + relative;
}

// Returns -1 when git ran past 60 seconds or did not exit normally, otherwise git's exit code.
// Only in the latter case are `output` and `errors` filled.
int GitRepo::tryGit(const QStringList& args, QString* output, const QDateTime& when, QString* errors) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both dates come from `when` in UTC, so commits made with the same tree, parents, message and
    // identity get the same hash on every run.
    const QString date = when.toUTC().toString(Qt::ISODate);
    env.insert(QStringLiteral("GIT_AUTHOR_DATE"), date);
    env.insert(QStringLiteral("GIT_COMMITTER_DATE"), date);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_path);
    p.setProgram(gitExe);
    // The repositories a test makes are small and short-lived: a commit, merge or fetch starting
    // git's background upkeep after it would only cost a process more each time.
    p.setArguments(QStringList{QStringLiteral("-c"), QStringLiteral("maintenance.auto=false")} + args);
    // Standard input is the null device, so a git command that asks for input reads end of input
    // instead of the test's own stdin.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
        // A stuck or crashed git is killed and waited for before returning, so no process outlives
        // the call.
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    const QByteArray err = p.readAllStandardError();
    // A caller passing `errors` takes stderr and handles failures itself; otherwise a nonzero exit
    // is logged along with git's stderr.
    if (errors)
        *errors = QString::fromUtf8(err);
    else if (p.exitCode() != 0)
        qWarning("git %s in %s: %s", qPrintable(args.join(QLatin1Char(' '))), qPrintable(m_path), err.constData());
    return p.exitCode();
}

QString GitRepo::git(const QStringList& args, const QDateTime& when) const
{
    QString out;
    // Any nonzero result, including the -1 for a timeout or crash, becomes an exception; only
    // success returns stdout.
    if (tryGit(args, &out, when) != 0)
        throw std::runtime_error("git " + args.join(QLatin1Char(' ')).toStdString() + " failed");
    return out;
}

void GitRepo::write(const QString& relative, const QByteArray& content, const std::optional<QDateTime>& mtime) const
{
    const QString file = filePath(relative);
    // Parent folders are created first, so "a/b/c.txt" can be written into an empty repository.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw std::runtime_error("cannot write " + file.toStdString());
    f.close();
    // The time is set after close, so no later write can move it again.
    if (mtime)
        setModified(relative, *mtime);
}

void GitRepo::setModified(const QString& relative, const QDateTime& mtime) const
{
    QFile f(filePath(relative));
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(mtime, QFileDevice::FileModificationTime))
        throw std::runtime_error("cannot date " + relative.toStdString());
}

QString GitRepo::commit(const QString& message, const QDateTime& when, const QString& authorName,
                        const QString& authorEmail) const
{
    // "add -A" stages new, changed and deleted files alike. --allow-empty lets the commit succeed
    // when nothing changed, and the -c identity overrides the global configuration for this one
    // commit.
    git({QStringLiteral("add"), QStringLiteral("-A")}, when);
    git({QStringLiteral("-c"), QStringLiteral("user.name=") + authorName, QStringLiteral("-c"),
         QStringLiteral("user.email=") + authorEmail, QStringLiteral("commit"), QStringLiteral("-q"),
         QStringLiteral("--allow-empty"), QStringLiteral("-m"), message},
        when);
    return head();
}

QString GitRepo::commitFile(const QString& relative, const QByteArray& content, const QString& message,
                            const QDateTime& when) const
{
    write(relative, content);
    return commit(message, when);
}

QString GitRepo::head() const
{
    // trimmed drops rev-parse's trailing newline, leaving the bare hash.
    return git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
}

QDateTime GitRepo::defaultDate()
{
    return QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
}
QString GitRepo::defaultAuthorName()
{
    return QStringLiteral("Tess Tarn");
}
QString GitRepo::defaultAuthorEmail()
{
    return QStringLiteral("tess@example.org");
}

GitFixture::GitFixture()
{
    // With no usable temporary folder, nothing is saved or changed, so the destructor restores
    // nothing.
    if (!m_dir.isValid())
        return;
    // Resolve the temporary folder once: ids computed by the code under test are resolved paths.
    const QString home = path(QStringLiteral("home"));
    QDir().mkpath(home);
    saveAndSet(m_savedEnv, "HOME", QFile::encodeName(home));
    saveAndSet(m_savedEnv, "GIT_CONFIG_NOSYSTEM", QByteArray("1"));
    // Stops git's search for an enclosing repository at the root's parent folder, so a command run
    // in a fixture folder that is not a repository fails instead of finding one outside.
    saveAndSet(m_savedEnv, "GIT_CEILING_DIRECTORIES", QFile::encodeName(QFileInfo(root()).canonicalPath()));
    for (const char* name :
         {"XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE",
          "GIT_OBJECT_DIRECTORY", "GIT_COMMON_DIR", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "GIT_AUTHOR_NAME",
          "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "GIT_TRACE2_EVENT"})
        saveAndSet(m_savedEnv, name, std::nullopt);

    QFile config(home + QStringLiteral("/.gitconfig"));
    // A failed write is not reported here; gitSetupIsPristine then finds the configuration
    // differs, and trackedClone runs git instead of copying.
    if (config.open(QIODevice::WriteOnly))
        config.write(fixtureGlobalConfig);
}

GitFixture::~GitFixture()
{
    // Each name was saved once, so the arbitrary QHash order cannot restore a stale value.
    for (auto it = m_savedEnv.cbegin(); it != m_savedEnv.cend(); ++it)
        restore(it.key().constData(), it.value());
}

QString GitFixture::path(const QString& relative) const
{
    return QFileInfo(root()).canonicalFilePath() + QLatin1Char('/') + relative;
}

QString GitFixture::home() const
{
    return path(QStringLiteral("home"));
}

QString GitFixture::mkdir(const QString& relative) const
{
    const QString p = path(relative);
    QDir().mkpath(p);
    return p;
}

GitRepo GitFixture::init(const QString& relative, const QString& branch) const
{
    GitRepo repo(mkdir(relative));
    repo.git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), branch});
    return repo;
}

GitRepo GitFixture::initBare(const QString& relative) const
{
    GitRepo repo(mkdir(relative));
    repo.git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"),
              QStringLiteral("main")});
    return repo;
}

GitRepo GitFixture::clone(const GitRepo& origin, const QString& relative) const
{
    // Run from the root with an absolute target, since the target folder does not exist until the
    // clone makes it.
    GitRepo parent(root());
    parent.git({QStringLiteral("clone"), QStringLiteral("-q"), origin.path(), path(relative)});
    return GitRepo(path(relative));
}

GitFixture::Tracked GitFixture::trackedClone(const QString& relative) const
{
    // Origin and seed live apart, so that a walk of the clone's folder does not meet them.
    const QString name = QString(relative).replace(QLatin1Char('/'), QLatin1Char('_'));
    if (gitSetupIsPristine(home())) {
        if (const TrackedTemplate* made = TrackedTemplate::get()) {
            const GitRepo origin(path(QStringLiteral("remotes/") + name + QStringLiteral(".git")));
            copyTree(made->origin(), origin.path(), {}, {}, {});
            copyTree(made->seed(), path(QStringLiteral("remotes/") + name + QStringLiteral("-seed")), {}, {}, {});
            // The clone names its origin by path in its configuration and its reflogs.
            copyTree(made->clone(), path(relative), {QStringLiteral(".git/config"), QStringLiteral(".git/logs")},
                     QFile::encodeName(made->origin()), QFile::encodeName(origin.path()));
            return {origin, GitRepo(path(relative))};
        }
    }
    // The slow path builds the same layout with git: a bare origin, a seed with one README commit
    // pushed to main, and a clone.
    const GitRepo origin = initBare(QStringLiteral("remotes/") + name + QStringLiteral(".git"));
    const GitRepo seed = init(QStringLiteral("remotes/") + name + QStringLiteral("-seed"));
    seed.commitFile(QStringLiteral("README"), "seed\n", QStringLiteral("Seed"));
    seed.git({QStringLiteral("push"), QStringLiteral("-q"), origin.path(), QStringLiteral("main")});
    return {origin, clone(origin, relative)};
}

GitProcessCounter::GitProcessCounter()
{
    m_saved = qEnvironmentVariableIsSet("GIT_TRACE2_EVENT") ? std::optional(qgetenv("GIT_TRACE2_EVENT")) : std::nullopt;
    const QByteArray socketPath = QFile::encodeName(m_dir.filePath(QStringLiteral("events")));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL; the zero-initialised address supplies it after
    // memcpy.
    if (static_cast<size_t>(socketPath.size()) >= sizeof address.sun_path)
        throw std::runtime_error("GitProcessCounter: socket path too long: " + socketPath.toStdString());
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    // Non-blocking, so collect's accept and read loops return at once when nothing is waiting.
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Each git connects once and writes its events into its own connection's buffer, so nothing
    // needs to read them before it ends; the backlog holds the connections not yet taken.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, SOMAXCONN) != 0)
        throw std::runtime_error("GitProcessCounter: cannot listen on " + socketPath.toStdString());
    // Every git started from here on with this environment sends its trace2 events as JSON lines
    // to this socket.
    qputenv("GIT_TRACE2_EVENT", "af_unix:stream:" + socketPath);
}

GitProcessCounter::~GitProcessCounter()
{
    // The variable is restored before the sockets close, so later git processes no longer aim at
    // them.
    restore("GIT_TRACE2_EVENT", m_saved);
    for (const auto& stream : m_streams)
        if (stream.first >= 0)
            ::close(stream.first);
    if (m_listener >= 0)
        ::close(m_listener);
}

void GitProcessCounter::collect() const
{
    // Takes every waiting connection until accept fails with nothing pending; each connection
    // belongs to one git process.
    for (int fd; (fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
        m_streams.emplace_back(fd, QByteArray());
    for (auto& [fd, events] : m_streams) {
        char buffer[4096];
        ssize_t n = 0;
        // Reads until the stream is empty for now or ended; an interrupted read is retried.
        while (fd >= 0 && ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0)
                events.append(buffer, n);
        // End of stream: that git has ended. Otherwise it still runs, and its later events come later.
        if (fd >= 0 && n == 0) {
            ::close(fd);
            // -1 marks the stream as finished, so later calls skip it; the events already read are
            // kept.
            fd = -1;
        }
    }
}

QStringList GitProcessCounter::commandLines() const
{
    collect();
    QStringList lines;
    for (const auto& stream : m_streams) {
        // Each whole buffer is parsed anew on every call: a line cut off mid-write parses to an
        // empty object and is skipped, then counted once complete.
        for (const QByteArray& line : stream.second.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.value(QStringLiteral("event")).toString() != QStringLiteral("start"))
                continue;
            QStringList argv;
            for (const QJsonValue& arg : event.value(QStringLiteral("argv")).toArray())
                argv.append(arg.toString());
            // The arguments are joined by single spaces, so an argument that itself holds a space
            // cannot be told apart in the result.
            lines.append(argv.join(QLatin1Char(' ')));
        }
    }
    return lines;
}

int GitProcessCounter::started() const
{
    // One "start" event per process, so a git command that runs further git processes counts once
    // for each of them.
    return static_cast<int>(commandLines().size());
}

char* toString(const GitFileCounts& c)
{
    // qstrdup allocates with new[], which QTest frees after printing the values of a failed
    // comparison.
    return qstrdup(QStringLiteral("modified=%1 staged=%2 untracked=%3 deleted=%4 renamed=%5")
                       .arg(c.modified)
                       .arg(c.staged)
                       .arg(c.untracked)
                       .arg(c.deleted)
                       .arg(c.renamed)
                       .toUtf8()
                       .constData());
}
