// What watching costs while a build-like burst lands in a tracked repository: 20,000 files written
// into 100 new folders of a repository that also holds a 50,000-file node_modules. Prints the CPU
// time of this process (the watcher's thread and the main thread; the files are written by a child
// process so that their cost is not counted), the inotify watches in use as the kernel lists them,
// and the number of reports. Fails when a watch lies inside an ignored folder or the burst is not
// reported exactly once.

#include "Watch/FileWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBurstFolders = 100;
constexpr int kBurstFiles = 20000;
constexpr int kPackages = 1000;
constexpr int kFilesPerPackage = 50; // 10 beside package.json's place, 40 in lib/

bool writeSmallFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "x\n", 2) == 2;
    ::close(fd);
    return ok;
}

// The child: the burst itself, as a compiler or generator would write it.
int makeFiles(const std::string& root, int count)
{
    ::mkdir(root.c_str(), 0755);
    const int perFolder = count / kBurstFolders;
    for (int d = 0; d < kBurstFolders; ++d) {
        const std::string folder = root + "/d" + std::to_string(d);
        ::mkdir(folder.c_str(), 0755);
        for (int f = 0; f < perFolder; ++f)
            if (!writeSmallFile(folder + "/f" + std::to_string(f) + ".o"))
                return 1;
    }
    return 0;
}

bool makeTree(const QString& repo)
{
    QDir().mkpath(repo);
    if (QProcess::execute(QStringLiteral("/usr/bin/git"), {QStringLiteral("init"), QStringLiteral("-q"), repo}) != 0)
        QDir().mkpath(repo + QStringLiteral("/.git/objects"));
    for (int d = 0; d < 20; ++d) {
        const QString folder = repo + QStringLiteral("/src/m%1").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < 10; ++f)
            if (!writeSmallFile(QFile::encodeName(folder + QStringLiteral("/f%1.c").arg(f)).toStdString()))
                return false;
    }
    for (int p = 0; p < kPackages; ++p) {
        const QString package = repo + QStringLiteral("/node_modules/pkg%1").arg(p);
        QDir().mkpath(package + QStringLiteral("/lib"));
        for (int f = 0; f < kFilesPerPackage; ++f) {
            const QString file =
                f < 10 ? package + QStringLiteral("/f%1.js").arg(f) : package + QStringLiteral("/lib/f%1.js").arg(f);
            if (!writeSmallFile(QFile::encodeName(file).toStdString()))
                return false;
        }
    }
    return true;
}

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Inodes of the folders this process's inotify instances watch, as the kernel lists them.
QList<quint64> watchedInodes()
{
    QList<quint64> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        if (::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1) <= 0 ||
            std::strcmp(target, "anon_inode:inotify") != 0)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("inotify "))
                for (const QByteArray& field : line.split(' '))
                    if (field.startsWith("ino:"))
                        inodes.append(field.mid(4).toULongLong(nullptr, 16));
    }
    return inodes;
}

QSet<quint64> folderInodes(const QString& top)
{
    QSet<quint64> inodes;
    QDirIterator it(top, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList folders{top};
    while (it.hasNext())
        folders.append(it.next());
    for (const QString& folder : folders) {
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) == 0)
            inodes.insert(st.st_ino);
    }
    return inodes;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--make-files") == 0)
        return makeFiles(argv[2], std::atoi(argv[3]));

    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString repo = tmp.path() + QStringLiteral("/repo");
    if (!tmp.isValid() || !makeTree(repo)) {
        std::fprintf(stderr, "bench watcher: cannot build the repository\n");
        return 1;
    }
    const QSet<quint64> ignored =
        folderInodes(repo + QStringLiteral("/node_modules")) + folderInodes(repo + QStringLiteral("/.git"));

    const double cpuBefore = cpuMs();
    int reports = 0;
    FileWatcher watcher;
    watcher.start({repo}, [&](const QString&, const QDateTime&) { ++reports; });

    QProcess writer;
    QEventLoop burst;
    QObject::connect(&writer, &QProcess::finished, &burst, &QEventLoop::quit);
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--make-files"), repo + QStringLiteral("/gen"), QString::number(kBurstFiles)});
    burst.exec();
    if (writer.exitStatus() != QProcess::NormalExit || writer.exitCode() != 0) {
        std::fprintf(stderr, "bench watcher: the writer failed\n");
        return 1;
    }

    // The report is due two quiet seconds after the last file; the wait after it would catch a
    // second one.
    QElapsedTimer waited;
    waited.start();
    while (reports == 0 && waited.elapsed() < 30000)
        spin(50);
    spin(static_cast<int>(FileWatcher::debounceInterval * 1000) + 1000);
    const double cpu = cpuMs() - cpuBefore;

    const QList<quint64> watched = watchedInodes();
    int watchedIgnored = 0;
    for (const quint64 inode : watched)
        watchedIgnored += ignored.contains(inode) ? 1 : 0;
    watcher.stop();

    std::printf("bench watcher cpu_ms=%.0f watches=%lld reports=%d\n", cpu, static_cast<long long>(watched.size()),
                reports);
    if (watchedIgnored != 0 || reports != 1) {
        std::fprintf(stderr, "bench watcher: target missed (%d watches inside ignored folders, %d reports)\n",
                     watchedIgnored, reports);
        return 1;
    }
    return 0;
}
