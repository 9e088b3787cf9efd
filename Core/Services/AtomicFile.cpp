#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The mode a file made with open(2) and 0666 would get: the temporary file starts as 0600 and is
// given this before it takes the file's place, as the file an ordinary write would have made.
mode_t defaultFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return 0666 & ~mode_t(mask);
        }
    }
    return 0600;
}

// Every temporary file a save makes is named ".tarnwick-<file>.<six random letters or digits>.tmp"
// beside the file it replaces: a name no user file has, so the sweep at start can remove exactly
// these and leave "config.json.backup" or "sessions.json.old123" alone.
constexpr char tempPrefix[] = ".tarnwick-";
constexpr char tempSuffix[] = ".tmp";
constexpr int tempRandomLength = 6;

QByteArray tempTemplate(const QByteArray& target)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    return folder + tempPrefix + target.mid(slash + 1) + '.' + QByteArray(tempRandomLength, 'X') + tempSuffix;
}

// Past this many links the chain is taken for a loop, as the kernel does.
constexpr int maxLinkHops = 40;

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// None for a loop of links.
std::optional<QByteArray> resolveLinks(const QByteArray& path)
{
    QByteArray current = path;
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(current.constData(), target.data(), std::size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return current;
        target.truncate(n);
        current = target.startsWith('/') ? target : folderOf(current) + '/' + target;
    }
    return std::nullopt;
}

} // namespace

namespace AtomicFile {

Stream::Stream(const QString& path, Kind kind)
    : m_kind(kind)
    , m_path(QFile::encodeName(path))
{
}

Stream::~Stream()
{
    cancel();
}

bool Stream::fail(int code)
{
    m_error = systemError(code);
    cancel();
    return false;
}

bool Stream::open()
{
    cancel();
    m_error.clear();
    if (m_kind == Kind::privateData) {
        const std::optional<QByteArray> target = resolveLinks(m_path);
        if (!target)
            return fail(ELOOP);
        m_target = *target;
    } else {
        m_target = m_path;
    }
    m_temp = tempTemplate(m_target);
    // A fresh name of our own, created exclusively: nothing already there (a link planted under a
    // guessed name included) is ever opened.
    m_fd = ::mkostemps(m_temp.data(), int(sizeof(tempSuffix) - 1), O_CLOEXEC);
    if (m_fd < 0) {
        const int code = errno;
        m_temp.clear();
        return fail(code);
    }
    struct stat st {};
    const bool existing = ::lstat(m_target.constData(), &st) == 0 && S_ISREG(st.st_mode);
    mode_t mode = 0;
    if (m_kind == Kind::shared) {
        // An existing regular file keeps its mode; a new one (or one replacing a link) gets the usual.
        mode = existing ? st.st_mode & 07777 : defaultFileMode();
    } else {
        // The owner's bits of an existing file stay as the user set them (a read-only file stays
        // read-only); what others could do goes.
        mode = existing ? st.st_mode & 0700 : 0600 & defaultFileMode();
    }
    if (::fchmod(m_fd, mode) != 0)
        return fail(errno);
    return true;
}

bool Stream::write(const char* data, std::size_t size)
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the file is not open for writing");
        return false;
    }
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        data += n;
        size -= std::size_t(n);
        m_written += n;
    }
    return true;
}

bool Stream::commit()
{
    return sync() && publish();
}

void Stream::startWriteback()
{
    if (m_fd < 0 || m_written == m_writebackStarted)
        return;
    ::sync_file_range(m_fd, m_writebackStarted, m_written - m_writebackStarted, SYNC_FILE_RANGE_WRITE);
    m_writebackStarted = m_written;
}

bool Stream::sync()
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the file is not open for writing");
        return false;
    }
    // The data must be on disk before the rename publishes it, or a crash can leave an empty file.
    if (::fsync(m_fd) != 0)
        return fail(errno);
    m_synced = true;
    return true;
}

bool Stream::publish()
{
    if (m_fd < 0 || !m_synced) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the file is not on disk yet");
        return false;
    }
    const int fd = std::exchange(m_fd, -1);
    m_synced = false;
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(m_temp.constData(), m_target.constData()) != 0)
        return fail(errno);
    m_temp.clear();
    // The caller makes the renames in the file's own folder durable; one made through a link, in
    // some other folder, is made durable here.
    if (m_target != m_path && folderOf(m_target) != folderOf(m_path))
        syncFolder(QFile::decodeName(folderOf(m_target)));
    return true;
}

void Stream::cancel()
{
    m_synced = false;
    m_written = m_writebackStarted = 0;
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
}

void Stream::syncFolder(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool write(const QString& path, QByteArrayView bytes, QString* error, Kind kind)
{
    Stream file(path, kind);
    const bool written = file.open() && file.write(bytes.data(), std::size_t(bytes.size())) && file.commit();
    if (!written) {
        if (error)
            *error = file.error();
        return false;
    }
    Stream::syncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool makePrivateFolder(const QString& dir)
{
    const QString absolute = QDir::cleanPath(QDir(dir).absolutePath());
    QString current;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(current);
        struct stat st {};
        if (::stat(name.constData(), &st) == 0)
            continue;
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(QFile::encodeName(absolute).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString linkTarget(const QString& path)
{
    return QFile::decodeName(resolveLinks(QFile::encodeName(path)).value_or(QFile::encodeName(path)));
}

bool isTemporaryName(QStringView name, QStringView fileName)
{
    const QLatin1String prefix(tempPrefix);
    const QLatin1String suffix(tempSuffix);
    if (name.size() != prefix.size() + fileName.size() + 1 + tempRandomLength + suffix.size() ||
        !name.startsWith(prefix) || !name.endsWith(suffix) || name.mid(prefix.size(), fileName.size()) != fileName ||
        name[prefix.size() + fileName.size()] != QLatin1Char('.'))
        return false;
    const QStringView random = name.mid(prefix.size() + fileName.size() + 1, tempRandomLength);
    return std::all_of(random.begin(), random.end(),
                       [](QChar c) { return c.unicode() < 128 && std::isalnum(c.unicode()); });
}

namespace {

// Removes the temporary files listed in `dir` whose name has the form of ours for a file that
// `isOurs` accepts, when they are regular files of this user.
int removeTemporaries(const QDir& dir, const QString& pattern, const std::function<bool(QStringView fileName)>& isOurs)
{
    const qsizetype prefixLength = QLatin1String(tempPrefix).size();
    const qsizetype tailLength = 1 + tempRandomLength + QLatin1String(tempSuffix).size();
    int removed = 0;
    for (const QString& name : dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.size() <= prefixLength + tailLength)
            continue;
        const QStringView fileName = QStringView(name).mid(prefixLength, name.size() - prefixLength - tailLength);
        if (!isTemporaryName(name, fileName) || !isOurs(fileName))
            continue;
        const QByteArray native = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (::unlink(native.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace

int removeLeftovers(const QString& path)
{
    const QFileInfo file(linkTarget(path));
    const QString fileName = file.fileName();
    const QString pattern = QLatin1String(tempPrefix) + fileName + QStringLiteral(".*") + QLatin1String(tempSuffix);
    return removeTemporaries(file.absoluteDir(), pattern, [&](QStringView name) { return name == fileName; });
}

int removeLeftoversIn(const QString& dir, const std::function<bool(QStringView fileName)>& isOurs)
{
    return removeTemporaries(QDir(dir), QLatin1String(tempPrefix) + QStringLiteral("*") + QLatin1String(tempSuffix),
                             isOurs);
}

} // namespace AtomicFile
