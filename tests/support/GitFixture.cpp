#include "GitFixture.h"

#include <QDir>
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

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

const QString gitExe = QStringLiteral("/usr/bin/git");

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

} // namespace

QString GitRepo::filePath(const QString& relative) const
{
    return m_path + QLatin1Char('/') + relative;
}

int GitRepo::tryGit(const QStringList& args, QString* output, const QDateTime& when) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString date = when.toUTC().toString(Qt::ISODate);
    env.insert(QStringLiteral("GIT_AUTHOR_DATE"), date);
    env.insert(QStringLiteral("GIT_COMMITTER_DATE"), date);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_path);
    p.setProgram(gitExe);
    // The repositories a test makes are small and short-lived: a commit, merge or fetch starting
    // git's background upkeep after it would only cost a process more each time.
    p.setArguments(QStringList{QStringLiteral("-c"), QStringLiteral("maintenance.auto=false")} + args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0)
        qWarning("git %s in %s: %s", qPrintable(args.join(QLatin1Char(' '))), qPrintable(m_path), err.constData());
    return p.exitCode();
}

QString GitRepo::git(const QStringList& args, const QDateTime& when) const
{
    QString out;
    if (tryGit(args, &out, when) != 0)
        throw std::runtime_error("git " + args.join(QLatin1Char(' ')).toStdString() + " failed");
    return out;
}

void GitRepo::write(const QString& relative, const QByteArray& content, const std::optional<QDateTime>& mtime) const
{
    const QString file = filePath(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw std::runtime_error("cannot write " + file.toStdString());
    f.close();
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
    if (!m_dir.isValid())
        return;
    // Resolve the temporary folder once: ids computed by the code under test are resolved paths.
    const QString home = path(QStringLiteral("home"));
    QDir().mkpath(home);
    saveAndSet(m_savedEnv, "HOME", QFile::encodeName(home));
    saveAndSet(m_savedEnv, "GIT_CONFIG_NOSYSTEM", QByteArray("1"));
    saveAndSet(m_savedEnv, "GIT_CEILING_DIRECTORIES", QFile::encodeName(QFileInfo(root()).canonicalPath()));
    for (const char* name :
         {"XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE",
          "GIT_OBJECT_DIRECTORY", "GIT_COMMON_DIR", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "GIT_AUTHOR_NAME",
          "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "GIT_TRACE2_EVENT"})
        saveAndSet(m_savedEnv, name, std::nullopt);

    QFile config(home + QStringLiteral("/.gitconfig"));
    if (config.open(QIODevice::WriteOnly)) {
        config.write("[user]\n\tname = Tess Tarn\n\temail = tess@example.org\n"
                     "[init]\n\tdefaultBranch = main\n"
                     "[commit]\n\tgpgsign = false\n"
                     "[core]\n\tautocrlf = false\n"
                     "[advice]\n\tdetachedHead = false\n"
                     "[protocol \"file\"]\n\tallow = always\n");
    }
}

GitFixture::~GitFixture()
{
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
    GitRepo parent(root());
    parent.git({QStringLiteral("clone"), QStringLiteral("-q"), origin.path(), path(relative)});
    return GitRepo(path(relative));
}

GitFixture::Tracked GitFixture::trackedClone(const QString& relative) const
{
    // Origin and seed live apart, so that a walk of the clone's folder does not meet them.
    const QString name = QString(relative).replace(QLatin1Char('/'), QLatin1Char('_'));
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
    if (static_cast<size_t>(socketPath.size()) >= sizeof address.sun_path)
        throw std::runtime_error("GitProcessCounter: socket path too long: " + socketPath.toStdString());
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Each git connects once and writes its events into its own connection's buffer, so nothing
    // needs to read them before it ends; the backlog holds the connections not yet taken.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, SOMAXCONN) != 0)
        throw std::runtime_error("GitProcessCounter: cannot listen on " + socketPath.toStdString());
    qputenv("GIT_TRACE2_EVENT", "af_unix:stream:" + socketPath);
}

GitProcessCounter::~GitProcessCounter()
{
    restore("GIT_TRACE2_EVENT", m_saved);
    for (const auto& stream : m_streams)
        if (stream.first >= 0)
            ::close(stream.first);
    if (m_listener >= 0)
        ::close(m_listener);
}

void GitProcessCounter::collect() const
{
    for (int fd; (fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
        m_streams.emplace_back(fd, QByteArray());
    for (auto& [fd, events] : m_streams) {
        char buffer[4096];
        ssize_t n = 0;
        while (fd >= 0 && ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0)
                events.append(buffer, n);
        // End of stream: that git has ended. Otherwise it still runs, and its later events come later.
        if (fd >= 0 && n == 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

QStringList GitProcessCounter::commandLines() const
{
    collect();
    QStringList lines;
    for (const auto& stream : m_streams) {
        for (const QByteArray& line : stream.second.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.value(QStringLiteral("event")).toString() != QStringLiteral("start"))
                continue;
            QStringList argv;
            for (const QJsonValue& arg : event.value(QStringLiteral("argv")).toArray())
                argv.append(arg.toString());
            lines.append(argv.join(QLatin1Char(' ')));
        }
    }
    return lines;
}

int GitProcessCounter::started() const
{
    return static_cast<int>(commandLines().size());
}

char* toString(const GitFileCounts& c)
{
    return qstrdup(QStringLiteral("modified=%1 staged=%2 untracked=%3 deleted=%4 renamed=%5")
                       .arg(c.modified)
                       .arg(c.staged)
                       .arg(c.untracked)
                       .arg(c.deleted)
                       .arg(c.renamed)
                       .toUtf8()
                       .constData());
}
