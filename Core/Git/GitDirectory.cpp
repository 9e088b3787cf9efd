/*
 * Answers quick questions about a working tree by reading git's own files with POSIX calls instead
 * of running git. resolve() turns a work tree into a per-worktree folder and a shared folder,
 * following a "gitdir:" file and a "commondir" file. The other functions either take those Folders
 * or call resolve() themselves. Every file read goes through readRegular(), which reads only
 * regular files and bounds how much it reads. Whatever cannot be settled comes back as none or
 * false, or as yes for mayHaveRef. operationInProgress() feeds both branchName() and
 * branchState().
 */
#include "GitDirectory.h"

#include "Util/PathHelpers.h"

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace GitDirectory {

namespace {

// smallFile's cap: a file of 65536 bytes is read, and one of 65537 bytes is refused.
constexpr qint64 smallGitFileLimit = 64 * 1024;
// How many bytes from the end of logs/HEAD lastHeadMove reads; the last entry is taken from within
// them.
constexpr qint64 reflogTail = 4096;

QByteArray pathUnder(const QByteArray& base, const QByteArray& text)
{
    // An absolute target is kept as it is, and a relative one is joined without being normalised:
    // "../x" under "/w" gives "/w/../x".
    return text.startsWith('/') ? text : base + '/' + text;
}

bool ownedByUs(const QByteArray& path)
{
    struct stat st {};
    // stat follows symlinks, so a link is judged by its target's owner, and a failed stat counts
    // as not ours.
    return ::stat(path.constData(), &st) == 0 && st.st_uid == ::geteuid();
}

bool isFolderAt(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool entryExists(const QByteArray& path)
{
    struct stat st {};
    // lstat does not follow links, so a dangling symlink still counts as an entry.
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace

namespace {

// Up to `limit` bytes of a regular file from `offset` on (a negative offset counts from the end).
// A FIFO or device in a repository is never read: opening does not wait, and only regular files
// are read from.
std::optional<QByteArray> readRegular(const QByteArray& path, qint64 offset, qint64 limit)
{
    // O_NOFOLLOW makes a symlink at the last component fail to open, giving none; O_NONBLOCK keeps
    // the open of a FIFO from blocking.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> content;
    // fstat on the open descriptor checks the very file that is read; anything but a regular file
    // leaves content empty, so the result is none.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Worked example: for size 10000 and offset -4096, start is 5904; for size 1000 and offset
        // -4096, start clamps to 0; a positive offset past the end clamps to the size, giving an
        // empty read.
        const qint64 start =
            offset >= 0 ? std::min<qint64>(offset, st.st_size) : std::max<qint64>(0, st.st_size + offset);
        QByteArray bytes(static_cast<qsizetype>(std::min<qint64>(limit, st.st_size - start)), Qt::Uninitialized);
        qsizetype done = 0;
        while (done < bytes.size()) {
            // pread reads at an absolute position and the loop covers short reads; a zero or
            // failed read stops early and keeps what was read.
            const ssize_t n = ::pread(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done), start + done);
            if (n <= 0)
                break;
            done += n;
        }
        // Shrinks the buffer to the bytes actually read, for example when the file shrank
        // meanwhile.
        bytes.resize(done);
        content = std::move(bytes);
    }
    ::close(fd);
    return content;
}

} // namespace

std::optional<QByteArray> smallFile(const QByteArray& path)
{
    struct stat st {};
    // This size check is what makes a larger file none rather than cut at the limit by
    // readRegular.
    if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > smallGitFileLimit)
        return std::nullopt;
    return readRegular(path, 0, smallGitFileLimit);
}

std::optional<Folders> resolve(const QString& workTree)
{
    const QByteArray root = QFile::encodeName(PathHelpers::expandTilde(workTree));
    const QByteArray dotGit = root + "/.git";
    struct stat st {};
    // stat follows links, so a ".git" symlink to a folder counts as a folder.
    if (::stat(dotGit.constData(), &st) != 0)
        return std::nullopt;
    Folders folders;
    if (S_ISDIR(st.st_mode)) {
        folders.gitDir = dotGit;
    } else if (S_ISREG(st.st_mode)) {
        // A linked worktree or a submodule: ".git" names the real folder.
        const QByteArray content = smallFile(dotGit).value_or(QByteArray());
        // The prefix must match exactly, with a single space; the mid(8) below skips these eight
        // characters, and trimmed() drops the line end.
        if (!content.startsWith("gitdir: "))
            return std::nullopt;
        const QByteArray target = content.mid(8).trimmed();
        if (target.isEmpty())
            return std::nullopt;
        // A relative "gitdir:" target is resolved against the work-tree root.
        folders.gitDir = pathUnder(root, target);
    } else {
        return std::nullopt;
    }
    // The default is that both folders are the same; a "commondir" file in gitDir names the shared
    // folder, relative to gitDir.
    folders.commonDir = folders.gitDir;
    if (const auto common = smallFile(folders.gitDir + "/commondir")) {
        const QByteArray text = common->trimmed();
        if (text.isEmpty())
            return std::nullopt;
        folders.commonDir = pathUnder(folders.gitDir, text);
    } else if (entryExists(folders.gitDir + "/commondir")) {
        return std::nullopt;
    }
    return folders;
}

bool isPlain(const QString& workTree, const Folders& folders)
{
    const QByteArray root = QFile::encodeName(PathHelpers::expandTilde(workTree));
    // All four paths must belong to the effective user.
    if (!ownedByUs(root) || !ownedByUs(root + "/.git") || !ownedByUs(folders.gitDir) || !ownedByUs(folders.commonDir))
        return false;
    struct stat st {};
    // lstat keeps a symlinked HEAD from passing.
    if (::lstat((folders.gitDir + "/HEAD").constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!isFolderAt(folders.commonDir + "/objects") || !isFolderAt(folders.commonDir + "/refs"))
        return false;
    const QByteArray configPath = folders.commonDir + "/config";
    const auto config = smallFile(configPath);
    // A missing config is acceptable; one that exists but cannot be read is not.
    if (!config)
        return !entryExists(configPath);
    // A case-insensitive substring test: any "[extensions" text, such as "[Extensions]", makes the
    // repository not plain.
    return !config->toLower().contains("[extensions");
}

std::optional<QByteArray> symbolicTarget(const QByteArray& content)
{
    if (!content.startsWith("ref:"))
        return std::nullopt;
    // "ref: refs/heads/main\n" gives "refs/heads/main", and "ref:" alone gives none.
    const QByteArray target = content.mid(4).trimmed();
    if (target.isEmpty())
        return std::nullopt;
    return target;
}

bool mayHaveRef(const Folders& folders, const QByteArray& name)
{
    // A loose ref in either folder counts, whatever kind of entry it is.
    if (entryExists(folders.gitDir + '/' + name) || entryExists(folders.commonDir + '/' + name))
        return true;
    const QByteArray packedPath = folders.commonDir + "/packed-refs";
    if (!entryExists(packedPath))
        return false;
    const auto packed = readRegular(packedPath, 0, std::numeric_limits<qint64>::max());
    // An unreadable packed-refs counts as yes. The name must follow a space and end its line, so
    // "refs/heads/main" does not match "refs/heads/main2".
    return !packed || packed->contains(' ' + name + '\n') || packed->contains(' ' + name + '\r');
}

std::optional<ReflogEntry> lastHeadMove(const Folders& folders)
{
    const auto read = readRegular(folders.gitDir + "/logs/HEAD", -reflogTail, reflogTail);
    if (!read || read->isEmpty())
        return std::nullopt;
    QByteArray tail = *read;
    // Trailing line feeds are dropped so that the text after the last remaining one is the last
    // entry; with no line feed, lastIndexOf gives -1 and the whole tail is used.
    while (tail.endsWith('\n'))
        tail.chop(1);
    const QByteArray line = tail.mid(tail.lastIndexOf('\n') + 1);
    const qsizetype tab = line.indexOf('\t');
    // Only the part before the tab is split. Fields are counted from the end because the name may
    // hold spaces: "a b N M <e> 123 +0100" gives newOid "b" and seconds 123.
    const QList<QByteArray> fields = (tab >= 0 ? line.left(tab) : line).split(' ');
    if (fields.size() < 4)
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = fields[fields.size() - 2].toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ReflogEntry{fields[1], seconds};
}

std::optional<Operation> operationInProgress(const QString& workTree)
{
    const std::optional<Folders> folders = resolve(workTree);
    if (!folders)
        return std::nullopt;
    // rebase-merge is checked before rebase-apply; the kind stays at its default, rebase.
    for (const char* folder : {"/rebase-merge", "/rebase-apply"}) {
        const QByteArray base = folders->gitDir + folder;
        if (!entryExists(base))
            continue;
        // "rebase-apply" is also where "git am" works; it leaves an "applying" marker there.
        if (entryExists(base + "/applying"))
            continue;
        Operation op;
        const QByteArray head = smallFile(base + "/head-name").value_or(QByteArray()).trimmed();
        // Only a local branch gets a name: "refs/heads/feature" gives "feature".
        if (head.startsWith("refs/heads/"))
            op.branch = QString::fromUtf8(head.mid(11));
        return op;
    }
    // Checked in order, and the first marker found wins, so MERGE_HEAD goes before
    // CHERRY_PICK_HEAD.
    const struct {
        const char* marker;
        Operation::Kind kind;
    } markers[] = {{"/MERGE_HEAD", Operation::Kind::merge},
                   {"/CHERRY_PICK_HEAD", Operation::Kind::cherryPick},
                   {"/REVERT_HEAD", Operation::Kind::revert}};
    for (const auto& m : markers)
        if (entryExists(folders->gitDir + m.marker))
            return Operation{m.kind, {}};
    return std::nullopt;
}

QString branchName(const QString& branch, const QString& workTree)
{
    // A given branch, or an empty work tree, is returned without reading any file.
    if (!branch.isEmpty() || workTree.isEmpty())
        return branch;
    const std::optional<Operation> op = operationInProgress(workTree);
    return op ? op->branch : QString();
}

bool headDetached(const QString& workTree)
{
    const std::optional<Folders> folders = resolve(workTree);
    if (!folders)
        return false;
    // A missing or unreadable HEAD trims to empty, which gives false; any non-empty content not
    // starting with "ref:" counts as detached.
    const QByteArray head = smallFile(folders->gitDir + "/HEAD").value_or(QByteArray()).trimmed();
    return !head.isEmpty() && !symbolicTarget(head);
}

QString branchState(const QString& branch, const QString& workTree)
{
    const std::optional<Operation> op = workTree.isEmpty() ? std::nullopt : operationInProgress(workTree);
    if (!op)
        return branch;
    QString what;
    switch (op->kind) {
    case Operation::Kind::rebase:
        what = QCoreApplication::translate("BranchText", "rebase in progress");
        break;
    case Operation::Kind::merge:
        what = QCoreApplication::translate("BranchText", "merge in progress");
        break;
    case Operation::Kind::cherryPick:
        what = QCoreApplication::translate("BranchText", "cherry-pick in progress");
        break;
    case Operation::Kind::revert:
        what = QCoreApplication::translate("BranchText", "revert in progress");
        break;
    }
    // The given branch is preferred: "main · merge in progress"; a rebase of an unknown branch
    // gives just "rebase in progress".
    const QString name = branch.isEmpty() ? op->branch : branch;
    return name.isEmpty() ? what : name + QStringLiteral(" · ") + what;
}

} // namespace GitDirectory
