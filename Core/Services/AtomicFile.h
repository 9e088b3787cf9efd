#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <functional>

namespace AtomicFile {

// What a replacement makes of the file it replaces.
enum class Kind {
    // A file for others to read (a report, an autostart entry): an existing regular file keeps its
    // mode, a new one gets the usual (0666 less the umask). Whatever has the name, a symbolic link
    // included, is replaced: the content never goes through a link to some other file.
    shared,
    // The application's own data (settings, history, confirmation tokens): owner-only, 0600, or
    // narrower where the user made it so; access is never widened. A symbolic link (a dotfiles
    // manager's) is written through: its target is replaced, atomically, in the target's folder,
    // and the link stays.
    privateData,
};

// Replaces a file atomically with content written in pieces: into a new temporary file beside it,
// flushed and synced to disk, then renamed over the file. A reader, or the next start after a
// crash, finds the old file or the new one, whole.
class Stream {
public:
    explicit Stream(const QString& path, Kind kind = Kind::shared);
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // Drops what was written unless commit() succeeded.
    ~Stream();

    bool open();
    bool write(const char* data, std::size_t size);
    // Publishes the new content; on failure the old file stays. The same as sync() then publish().
    bool commit();
    // Asks the kernel to start writing what has been written so far, without waiting for it: the
    // disk then works while the caller goes on (encoding the next file, say), and sync() has less
    // left to wait for. Advice only.
    void startWriteback();
    // The first half of commit(): the new content on disk, not yet under the file's name. Several
    // streams may sync at once from different threads, and the disk then serves them together.
    bool sync();
    // The second half: only after sync() succeeded, renames the new content over the file.
    bool publish();
    // Drops everything written; the old file stays.
    void cancel();
    QString error() const { return m_error; }

    // Makes the renames done in `dir` durable: without it a power cut can bring back the old
    // directory entry. One call covers every file committed there before it.
    static void syncFolder(const QString& dir);

private:
    bool fail(int code);

    const Kind m_kind;
    QByteArray m_path;
    // Where the content goes: m_path, or for private data the file its links lead to.
    QByteArray m_target;
    QByteArray m_temp;
    int m_fd = -1;
    bool m_synced = false;
    // Bytes written so far, and how many of them startWriteback() has handed to the kernel.
    qint64 m_written = 0;
    qint64 m_writebackStarted = 0;
    QString m_error;
};

// Replaces the file at `path` with `bytes` through a Stream, and makes the rename durable. On
// failure the file keeps its previous content and `error` (when given) says why.
bool write(const QString& path, QByteArrayView bytes, QString* error = nullptr, Kind kind = Kind::shared);

// The file a chain of symbolic links at `path` ends on (which need not exist yet); `path` itself
// when it is no link or the links loop. Relative links are taken from the folder that holds them.
QString linkTarget(const QString& path);

// Whether `name` has the form of a Stream's temporary file for the file called `fileName`:
// ".tarnwick-" + fileName + "." + six letters or digits + ".tmp". No other name is ever ours.
bool isTemporaryName(QStringView name, QStringView fileName);

// Removes the temporary files that saves of the file at `path` left behind when they were cut
// short (a crash, a kill): regular files of ours whose name has the form isTemporaryName() accepts,
// in the folder where saves of the file land (the folder of its link target for a link). Nothing
// else is touched; called at start, before anyone saves. Answers how many went.
int removeLeftovers(const QString& path);

// As removeLeftovers, for every file of `dir` whose name `isOurs` accepts: for a folder whose files
// are named by the day (the reports), where a save cut short may have been of any of them.
int removeLeftoversIn(const QString& dir, const std::function<bool(QStringView fileName)>& isOurs);

// Creates `dir` and every missing folder above it with mode 0700: our folders hold private history
// and confirmation tokens. An existing folder keeps its mode. True when `dir` is a folder afterwards.
bool makePrivateFolder(const QString& dir);

} // namespace AtomicFile
