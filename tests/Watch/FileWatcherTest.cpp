#include "Watch/FileWatcher.h"

#include "TestFiles.h"
#include "TestRegistry.h"
#include "Watch/StandardizedPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Generous: a report is due about two seconds after the last change, but a loaded machine is slow.
constexpr int kReportTimeoutMs = 20000;
// Between changes meant as one burst.
constexpr int kEditGapMs = 200;
// Between a change no report may follow and one whose report ends the wait for it.
constexpr int kSettleGapMs = 500;

const QString kSentinel = QStringLiteral("sentinel");
// The quiet time of the watchers in the tests whose changes are not timed against it: a report
// comes as surely after it as after the real one, only sooner.
constexpr double kShortQuietSeconds = 0.5;

struct Report {
    QString root;
    QDateTime at;
};

// Collects reports; declared before the watcher in each test, so it outlives every delivery.
class Recorder {
public:
    FileWatcher::ActivityCallback callback()
    {
        return [this](const QString& root, const QDateTime& at) {
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            reports.push_back({root, at});
        };
    }

    // Reported roots relative to `base`, sorted, one entry per report.
    QStringList roots(const QString& base) const
    {
        QStringList result;
        for (const Report& report : reports)
            result.append(QDir(base).relativeFilePath(report.root));
        result.sort();
        return result;
    }

    bool reported(const QString& root) const
    {
        return std::any_of(reports.begin(), reports.end(), [&](const Report& r) { return r.root == root; });
    }

    qsizetype reportsOf(const QString& root) const
    {
        return std::count_if(reports.begin(), reports.end(), [&](const Report& r) { return r.root == root; });
    }

    std::vector<Report> reports;
    bool onMainThread = true;
};

quint64 inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The inotify descriptors this process holds.
QList<int> inotifyDescriptors()
{
    QList<int> result;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        if (::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1) > 0 &&
            qstrcmp(target, "anon_inode:inotify") == 0)
            result.append(fd.toInt());
    }
    return result;
}

// The folders the kernel watches for this process, by inode, read from the inotify descriptors'
// entries in /proc: what is really watched, whatever the watcher believes.
QSet<quint64> watchedInodes()
{
    QSet<quint64> inodes;
    for (int fd : inotifyDescriptors()) {
        QFile info(QStringLiteral("/proc/self/fdinfo/") + QString::number(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (!line.startsWith("inotify "))
                continue;
            for (const QByteArray& field : line.split(' '))
                if (field.startsWith("ino:"))
                    inodes.insert(field.mid(4).toULongLong(nullptr, 16));
        }
    }
    return inodes;
}

// Whether every inotify descriptor of this process has had its queued events read: the watcher
// has taken in every change made so far (it files what it reads before it serves a stop).
bool inotifyQueuesRead()
{
    const QList<int> fds = inotifyDescriptors();
    return std::all_of(fds.begin(), fds.end(), [](int fd) {
        int queued = 0;
        return ::ioctl(fd, FIONREAD, &queued) != 0 || queued == 0;
    });
}

bool allWatched(const QStringList& paths)
{
    const QSet<quint64> watched = watchedInodes();
    return std::all_of(paths.begin(), paths.end(), [&](const QString& p) { return watched.contains(inodeOf(p)); });
}

QStringList under(const QString& base, const QStringList& relative)
{
    QStringList result;
    for (const QString& path : relative)
        result.append(base + u'/' + path);
    return result;
}

// The folders of `folders` and `roots` that lie inside a root and outside ignored ground: the ones
// the watcher must watch.
QStringList expectedWatched(const QStringList& roots, const QStringList& folders)
{
    QStringList result;
    for (const QString& folder : roots + folders) {
        const bool inRoot = std::any_of(roots.begin(), roots.end(), [&](const QString& root) {
            return folder == root || folder.startsWith(root + u'/');
        });
        if (inRoot && !FileWatcher::isIgnored(folder + u'/'))
            result.append(folder);
    }
    return result;
}

// Changes the sentinel root twice, the second time once the first change has been reported, and
// waits for both reports. The watcher reads changes in the order they were made, so a root changed
// before the first mark had its quiet time start no later than the mark's; the second mark's quiet
// time starts after the first one's ended. By the second report a root changed before has been
// reported, or never will be: however long the watcher's thread waits to run, and without a pause
// timed against the quiet time.
bool settle(const Recorder& recorder, const QString& base)
{
    const QString sentinel = base + u'/' + kSentinel;
    for (int mark = 1; mark <= 2; ++mark) {
        const qsizetype before = recorder.reportsOf(sentinel);
        TestFiles::writeFile(sentinel + QStringLiteral("/mark"), "change\n", TestFiles::Write::append);
        if (!QTest::qWaitFor([&] { return recorder.reportsOf(sentinel) > before; }, kReportTimeoutMs)) {
            qWarning("the sentinel root's change %d was not reported within %d ms", mark, kReportTimeoutMs);
            return false;
        }
    }
    return true;
}

QStringList withoutSentinel(QStringList roots)
{
    roots.removeAll(kSentinel);
    return roots;
}

} // namespace

// What needs no waiting, and the single reports of a start, a stop and a second start.
class FileWatcherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ignoredPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ignored");
        QTest::newRow("git's own files") << "/w/app/.git/index" << true;
        QTest::newRow("the .git folder itself") << "/w/app/.git" << false;
        QTest::newRow("inside node_modules") << "/w/app/node_modules/left-pad/index.js" << true;
        QTest::newRow("the node_modules folder itself") << "/w/app/node_modules" << false;
        QTest::newRow("inside .build") << "/w/app/.build/debug/app.o" << true;
        QTest::newRow("inside dist") << "/w/app/dist/bundle.js" << true;
        QTest::newRow("name only starting like dist") << "/w/app/distro/notes.md" << false;
        QTest::newRow("case matters") << "/w/app/Dist/bundle.js" << false;
        QTest::newRow("vendor is watched") << "/w/app/vendor/lib.c" << false;
        QTest::newRow("root below an ignored folder") << "/w/dist/app/src/main.c" << true;
    }

    void ignoredPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, ignored);
        QCOMPARE(FileWatcher::isIgnored(path), ignored);
    }

    void deepestRootHoldsThePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("root"); // empty: no root holds it
        QTest::newRow("inside the nested root") << "/w/app/vendor-lib/src/x.c"
                                                << "/w/app/vendor-lib";
        QTest::newRow("inside the outer root") << "/w/app/src/x.c"
                                               << "/w/app";
        QTest::newRow("the root itself") << "/w/app"
                                         << "/w/app";
        QTest::newRow("the nested root itself") << "/w/app/vendor-lib"
                                                << "/w/app/vendor-lib";
        QTest::newRow("sibling sharing a prefix") << "/w/apple/x.c"
                                                  << "";
        QTest::newRow("folder sharing the nested prefix") << "/w/app/vendor-library/x.c"
                                                          << "/w/app";
        QTest::newRow("outside every root") << "/v/x.c"
                                            << "";
    }

    void deepestRootHoldsThePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, root);
        const QStringList roots{QStringLiteral("/w/app/vendor-lib"), QStringLiteral("/w/app")};
        QCOMPARE(FileWatcher::matchRepoID(path, roots).value_or(QString()), root);
    }

    void pathsAreStandardized_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("standard");
        const QString home = QDir::homePath();
        QTest::newRow("repeated separators, dots, trailing separator") << "/a//b/./c/"
                                                                       << "/a/b/c";
        QTest::newRow("parent folders in an absolute path") << "/a/b/../c"
                                                            << "/a/c";
        QTest::newRow("parent of the file system root") << "/../a"
                                                        << "/a";
        QTest::newRow("file system root") << "/"
                                          << "/";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("tilde alone") << "~" << home;
        QTest::newRow("tilde and trailing separator") << "~/code/app/" << home + "/code/app";
        QTest::newRow("another user's tilde") << "~root/x"
                                              << "/root/x";
        QTest::newRow("relative path keeps its parents") << "rel/./x//../y/"
                                                         << "rel/x/../y";
    }

    void pathsAreStandardized()
    {
        QFETCH(QString, path);
        QFETCH(QString, standard);
        QCOMPARE(standardizedPath(path), standard);
    }

    void ignoredFoldersAreNeverWatched()
    {
        QTemporaryDir dir;
        const QString app = dir.path() + QStringLiteral("/app");
        const QStringList watched = under(app, {"", "src/a/b", "vendor/z", ".github/workflows", "distro"});
        QStringList ignored =
            under(app, {".git", ".git/objects/ab", "dist", "dist/js", ".build", ".build/debug", "node_modules"});
        for (int i = 0; i < 20; ++i)
            ignored += under(
                app, {QStringLiteral("node_modules/pkg%1").arg(i), QStringLiteral("node_modules/pkg%1/lib").arg(i)});
        for (const QString& folder : watched + ignored)
            QVERIFY(QDir().mkpath(folder));

        Recorder recorder;
        FileWatcher watcher;
        watcher.start({app}, recorder.callback());
        QTRY_VERIFY_WITH_TIMEOUT(allWatched(watched), kReportTimeoutMs);
        // A report comes after two quiet seconds on the watcher's thread, long after any listing
        // still queued when the folders above were first seen.
        TestFiles::writeFile(app + QStringLiteral("/src/a/b/x.c"), "change\n", TestFiles::Write::append);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.size(), size_t(1), kReportTimeoutMs);

        const QSet<quint64> inodes = watchedInodes();
        for (const QString& folder : watched)
            QVERIFY2(inodes.contains(inodeOf(folder)), qPrintable(folder));
        for (const QString& folder : ignored)
            QVERIFY2(!inodes.contains(inodeOf(folder)), qPrintable(folder));
    }

    void stopDropsPendingReports()
    {
        QTemporaryDir dir;
        const QString app = dir.path() + QStringLiteral("/app");
        const QString lib = dir.path() + QStringLiteral("/lib");
        QVERIFY(QDir().mkpath(app) && QDir().mkpath(lib));

        Recorder stopped;
        Recorder restarted;
        FileWatcher watcher;
        watcher.start({app}, stopped.callback());
        QTRY_VERIFY_WITH_TIMEOUT(allWatched({app}), kReportTimeoutMs);
        TestFiles::writeFile(app + QStringLiteral("/x.c"), "change\n", TestFiles::Write::append);
        // Read by the watcher, so the stop finds app's report pending.
        QTRY_VERIFY_WITH_TIMEOUT(inotifyQueuesRead(), kReportTimeoutMs);
        watcher.stop();
        QVERIFY(!allWatched({app}));

        // Stopped is not spent: a new start watches and reports again. A report of app kept
        // through the stop would fall due before lib's, on the same thread, so it would arrive
        // first, to either callback.
        watcher.start({lib}, restarted.callback());
        QTRY_VERIFY_WITH_TIMEOUT(allWatched({lib}), kReportTimeoutMs);
        TestFiles::writeFile(lib + QStringLiteral("/y.c"), "change\n", TestFiles::Write::append);
        QTRY_VERIFY_WITH_TIMEOUT(restarted.reported(lib), kReportTimeoutMs);
        QCOMPARE(restarted.roots(dir.path()), QStringList{"lib"});
        QCOMPARE(stopped.reports.size(), size_t(0));
    }

    void runningWatcherKeepsItsFirstRootsAndCallback()
    {
        QTemporaryDir dir;
        const QString app = dir.path() + QStringLiteral("/app");
        const QString lib = dir.path() + QStringLiteral("/lib");
        QVERIFY(QDir().mkpath(app) && QDir().mkpath(lib));

        Recorder first;
        Recorder later;
        FileWatcher watcher;
        watcher.start({app}, first.callback());
        watcher.start({}, later.callback());
        watcher.start({QString(), QString()}, later.callback());
        watcher.start({lib}, later.callback());
        QTRY_VERIFY_WITH_TIMEOUT(allWatched({app}), kReportTimeoutMs);

        TestFiles::writeFile(lib + QStringLiteral("/x.c"), "change\n", TestFiles::Write::append);
        QTest::qWait(kSettleGapMs);
        TestFiles::writeFile(app + QStringLiteral("/x.c"), "change\n", TestFiles::Write::append);
        QTRY_VERIFY_WITH_TIMEOUT(first.reported(app), kReportTimeoutMs);
        QCOMPARE(first.roots(dir.path()), QStringList{"app"});
        QCOMPARE(later.reports.size(), size_t(0));
        QVERIFY(!watchedInodes().contains(inodeOf(lib)));
    }

    void rootIsReportedInItsStandardSpelling_data()
    {
        QTest::addColumn<QString>("spelling"); // "<tmp>" stands for the temporary folder
        QTest::addColumn<QString>("reported");
        QTest::newRow("tilde and trailing separator") << "~/app/"
                                                      << "<tmp>/app";
        QTest::newRow("symbolic link") << "<tmp>/link-to-app"
                                       << "<tmp>/link-to-app";
    }

    void rootIsReportedInItsStandardSpelling()
    {
        QFETCH(QString, spelling);
        QFETCH(QString, reported);

        QTemporaryDir dir;
        const QString app = dir.path() + QStringLiteral("/app");
        QVERIFY(QDir().mkpath(app));
        QVERIFY(QFile::link(app, dir.path() + QStringLiteral("/link-to-app")));
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(dir.path()));
        const auto restoreHome = qScopeGuard([&] { qputenv("HOME", home); });

        Recorder recorder;
        FileWatcher watcher;
        watcher.start({spelling.replace(QStringLiteral("<tmp>"), dir.path())}, recorder.callback());
        QTRY_VERIFY_WITH_TIMEOUT(allWatched({app}), kReportTimeoutMs);
        TestFiles::writeFile(app + QStringLiteral("/x.c"), "change\n", TestFiles::Write::append);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.reports.size(), size_t(1), kReportTimeoutMs);
        QCOMPARE(recorder.reports.front().root, reported.replace(QStringLiteral("<tmp>"), dir.path()));
    }
};

TARNWICK_TEST(FileWatcherTest)

// The slow cases each wait out the quiet time at least once; they are classes of their own so
// that they run side by side.
class FileWatcherReportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changedRootsReportOnceWhenQuiet_data()
    {
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QStringList>("folders"); // made before the watcher starts
        QTest::addColumn<QStringList>("links");   // "link>target", made before the watcher starts
        QTest::addColumn<QStringList>("edits");   // written one after another, kEditGapMs apart
        QTest::addColumn<QStringList>("reported");

        QTest::newRow("file in the root") << QStringList{"app"} << QStringList{} << QStringList{}
                                          << QStringList{"app/README.md"} << QStringList{"app"};
        // Twelve changes spread over more than the quiet time, each well within it of the last.
        QStringList burst;
        for (int i = 0; i < 12; ++i)
            burst.append(QStringLiteral("app/src/deep/file%1.c").arg(i));
        QTest::newRow("burst in a subfolder")
            << QStringList{"app"} << QStringList{"app/src/deep"} << QStringList{} << burst << QStringList{"app"};
        QTest::newRow("two roots") << QStringList{"app", "lib"} << QStringList{} << QStringList{}
                                   << QStringList{"app/a.txt", "lib/b.txt", "app/c.txt"} << QStringList{"app", "lib"};
        QTest::newRow("nested repository")
            << QStringList{"app", "app/vendor-lib"} << QStringList{"app/src", "app/vendor-lib/src"} << QStringList{}
            << QStringList{"app/vendor-lib/src/x.c"} << QStringList{"app/vendor-lib"};
        QTest::newRow("ignored folders")
            << QStringList{"app", "w/dist/app"}
            << QStringList{"app/.git/objects/ab", "app/node_modules/pkg/lib", "app/dist/js", "app/.build/debug",
                           "w/dist/app/src"}
            << QStringList{}
            << QStringList{"app/.git/objects/ab/obj", "app/.git/index",     "app/node_modules/pkg/lib/i.js",
                           "app/dist/js/o.js",        "app/.build/debug/o", "w/dist/app/src/x.c"}
            << QStringList{};
        QTest::newRow("folder linked into the root")
            << QStringList{"app"} << QStringList{"outside/src"} << QStringList{"app/link>../outside"}
            << QStringList{"outside/src/x.c"} << QStringList{};
    }

    void changedRootsReportOnceWhenQuiet()
    {
        QFETCH(QStringList, roots);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, links);
        QFETCH(QStringList, edits);
        QFETCH(QStringList, reported);

        QTemporaryDir dir;
        const QString base = dir.path();
        for (const QString& folder : roots + folders + QStringList{kSentinel})
            QVERIFY(QDir().mkpath(base + u'/' + folder));
        for (const QString& link : links) {
            const QStringList parts = link.split(u'>');
            QVERIFY(QFile::link(parts[1], base + u'/' + parts[0]));
        }

        Recorder recorder;
        FileWatcher watcher;
        const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-1);
        watcher.start(under(base, roots + QStringList{kSentinel}), recorder.callback());
        QTRY_VERIFY_WITH_TIMEOUT(allWatched(expectedWatched(under(base, roots), under(base, folders))),
                                 kReportTimeoutMs);

        for (qsizetype i = 0; i < edits.size(); ++i) {
            if (i > 0)
                QTest::qWait(kEditGapMs);
            TestFiles::writeFile(base + u'/' + edits[i], "change\n", TestFiles::Write::append);
        }
        QVERIFY(settle(recorder, base));

        QCOMPARE(withoutSentinel(recorder.roots(base)), reported);
        QVERIFY(recorder.onMainThread);
        for (const Report& report : recorder.reports)
            QVERIFY(report.at >= started && report.at.timeSpec() == Qt::UTC);
    }
};

TARNWICK_TEST(FileWatcherReportTest)

class FileWatcherMoveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void foldersAreFollowedToTheirNewPlace_data()
    {
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QStringList>("folders"); // made before the watcher starts
        QTest::addColumn<QString>("from");        // moved to `to`; empty: `to` is made afresh
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("reportedFirst"); // for the move itself
        QTest::addColumn<QString>("edit");              // then a change inside the folder's new place
        QTest::addColumn<QStringList>("reported");

        QTest::newRow("made after start")
            << QStringList{"app"} << QStringList{} << ""
            << "app/new/deeper/deepest" << QStringList{"app"} << "app/new/deeper/deepest/x.c" << QStringList{"app"};
        QTest::newRow("moved in from outside")
            << QStringList{"app"} << QStringList{"outside/tree/sub"} << "outside/tree"
            << "app/tree" << QStringList{"app"} << "app/tree/sub/x.c" << QStringList{"app"};
        QTest::newRow("moved to another root")
            << QStringList{"app", "lib"} << QStringList{"app/pkg/sub"} << "app/pkg"
            << "lib/pkg" << QStringList{"app", "lib"} << "lib/pkg/sub/x.c" << QStringList{"lib"};
        QTest::newRow("renamed into an ignored name")
            << QStringList{"app"} << QStringList{"app/src/sub"} << "app/src"
            << "app/dist" << QStringList{"app"} << "app/dist/sub/x.c" << QStringList{};
    }

    void foldersAreFollowedToTheirNewPlace()
    {
        QFETCH(QStringList, roots);
        QFETCH(QStringList, folders);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, reportedFirst);
        QFETCH(QString, edit);
        QFETCH(QStringList, reported);

        QTemporaryDir dir;
        const QString base = dir.path();
        for (const QString& folder : roots + folders + QStringList{kSentinel})
            QVERIFY(QDir().mkpath(base + u'/' + folder));

        Recorder recorder;
        FileWatcher watcher(kShortQuietSeconds);
        watcher.start(under(base, roots + QStringList{kSentinel}), recorder.callback());
        QTRY_VERIFY_WITH_TIMEOUT(allWatched(expectedWatched(under(base, roots), under(base, folders))),
                                 kReportTimeoutMs);

        if (from.isEmpty())
            QVERIFY(QDir().mkpath(base + u'/' + to));
        else
            QVERIFY(QDir().rename(base + u'/' + from, base + u'/' + to));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.roots(base), reportedFirst, kReportTimeoutMs);
        recorder.reports.clear();

        TestFiles::writeFile(base + u'/' + edit, "change\n", TestFiles::Write::append);
        QVERIFY(settle(recorder, base));
        QCOMPARE(withoutSentinel(recorder.roots(base)), reported);
    }
};

TARNWICK_TEST(FileWatcherMoveTest)

class FileWatcherRootTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rootIsWatchedWheneverItIsThere_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("before"); // what becomes of the root after the start: "", "removed", "moved"
        QTest::newRow("missing at the start") << "app"
                                              << "";
        QTest::newRow("missing with its parents at the start") << "w/x/app"
                                                               << "";
        QTest::newRow("removed, then cloned afresh") << "app"
                                                     << "removed";
        QTest::newRow("moved away, then cloned afresh") << "app"
                                                        << "moved";
        QTest::newRow("parent removed, then made again") << "w/app"
                                                         << "parent removed";
    }

    void rootIsWatchedWheneverItIsThere()
    {
        QFETCH(QString, root);
        QFETCH(QString, before);

        QTemporaryDir dir;
        const QString base = dir.path();
        const QString app = base + u'/' + root;
        const QString moved = base + QStringLiteral("/moved-away");
        QVERIFY(QDir().mkpath(base + u'/' + kSentinel));
        if (!before.isEmpty())
            QVERIFY(QDir().mkpath(app + QStringLiteral("/src")));

        Recorder recorder;
        FileWatcher watcher(kShortQuietSeconds);
        watcher.start({app, base + u'/' + kSentinel}, recorder.callback());
        QTRY_VERIFY_WITH_TIMEOUT(allWatched({base + u'/' + kSentinel}), kReportTimeoutMs);
        if (!before.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(allWatched({app, app + QStringLiteral("/src")}), kReportTimeoutMs);
            if (before == u"removed")
                QVERIFY(QDir(app).removeRecursively());
            else if (before == u"moved")
                QVERIFY(QDir().rename(app, moved));
            else
                QVERIFY(QDir(QFileInfo(app).path()).removeRecursively());
            QVERIFY(settle(recorder, base));
            recorder.reports.clear();
        }

        // The clone: the folder and its first files appear at once, before anything is watched.
        TestFiles::writeFile(app + QStringLiteral("/src/main.c"), "change\n", TestFiles::Write::append);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.reported(app), kReportTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(allWatched({app, app + QStringLiteral("/src")}), kReportTimeoutMs);
        QVERIFY(settle(recorder, base));
        recorder.reports.clear();

        // Later work in the new clone is reported as usual; the tree moved away is nobody's now.
        TestFiles::writeFile(app + QStringLiteral("/src/main.c"), "change\n", TestFiles::Write::append);
        if (before == u"moved")
            TestFiles::writeFile(moved + QStringLiteral("/src/old.c"), "change\n", TestFiles::Write::append);
        QTRY_VERIFY2_WITH_TIMEOUT(recorder.reported(app), "the change in the new clone was never reported",
                                  kReportTimeoutMs);
        QVERIFY(settle(recorder, base));
        QCOMPARE(withoutSentinel(recorder.roots(base)), QStringList{root});
    }
};

TARNWICK_TEST(FileWatcherRootTest)

#include "FileWatcherTest.moc"
