/*
 * Exercises the quarantine routine and AtomicFile's replacement, sweep, link and folder helpers
 * against real files and symbolic links in temporary folders. The checks cover names, contents,
 * permission bits and what is left in each folder afterwards. Each slot makes its own
 * QTemporaryDir, so cases share no files. Data-driven slots pair a _data method that adds rows
 * with a body that fetches them by column name. The two local helpers read results back without
 * failing: contentOrUnreadable gives a marker for a file that can't be opened, and modeOf gives -1
 * when stat fails.
 */
#include "ConfigFiles.h"
#include "Services/AtomicFile.h"
#include "Services/Quarantine.h"
#include "TestRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Returns the file's bytes, or the fixed marker <unreadable> when it can't be opened. A missing
// file then shows up in QCOMPARE output as that marker instead of as an empty array.
QByteArray contentOrUnreadable(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Masks st_mode with 07777, which keeps the permission, setuid, setgid and sticky bits and drops
// the file-type bits. A regular file chmod-ed to 0640 therefore compares as 0640. stat follows
// links, so for a link this is the mode of the file it points to.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// Quarantine and whole-file replacement: the two routines every file of ours goes through.
class FileSafetyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With no time passed, quarantine stamps the new name with the current second. Reading the
    // clock before and after the call lets the check accept any second in that window; a call
    // spanning seconds 100 to 101 accepts a suffix of 100 or 101.
    void quarantineMovesTheFileAsideUntouched()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        putFile(path, "{\"cut off");
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY(quarantine(path));
        const qint64 after = QDateTime::currentSecsSinceEpoch();

        // Exactly one file must remain: the original name is gone and only the renamed file is
        // listed.
        const QStringList names = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(names.size(), 1);
        const QString prefix = QStringLiteral("config.json.corrupt-");
        QVERIFY2(names[0].startsWith(prefix), qPrintable(names[0]));
        bool digits = false;
        // toLongLong clears digits when the rest after the prefix is not a whole number, so a
        // suffix such as 100x fails the check.
        const qint64 seconds = names[0].mid(prefix.size()).toLongLong(&digits);
        QVERIFY(digits && seconds >= before && seconds <= after);
        // The truncated JSON must come through byte for byte: quarantine renames and never
        // rewrites.
        QCOMPARE(contentOrUnreadable(dir.filePath(names[0])), QByteArray("{\"cut off"));
    }

    // Passing the time explicitly makes the quarantine name collide with a file already there. The
    // call must return false and leave both files with their own contents.
    void quarantineNeverReplacesAnEarlierQuarantinedFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sessions.json"));
        const QString earlier = dir.filePath(QStringLiteral("sessions.json.corrupt-1767225600"));
        putFile(earlier, "first bad file");
        putFile(path, "second bad file");
        QVERIFY(!quarantine(path, 1767225600));
        QCOMPARE(contentOrUnreadable(earlier), QByteArray("first bad file"));
        QCOMPARE(contentOrUnreadable(path), QByteArray("second bad file"));
    }

    void quarantineOfAMissingFileDoesNothing()
    {
        QTemporaryDir dir;
        // A missing source returns false and creates nothing in the folder.
        QVERIFY(!quarantine(dir.filePath(QStringLiteral("absent.json"))));
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void writeCreatesAndReplacesWholeFiles_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("replaces a longer file") << true;
    }

    // The existing row starts from 10000 bytes. A write that reused the old file without
    // truncating it would leave trailing x bytes and fail the content check.
    void writeCreatesAndReplacesWholeFiles()
    {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        if (existing)
            putFile(path, QByteArray(10000, 'x'));
        QString error;
        QVERIFY2(AtomicFile::write(path, QByteArrayView("{}"), &error), qPrintable(error));
        QCOMPARE(contentOrUnreadable(path), QByteArray("{}"));
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("config.json")});
    }

    // A link in the file's place is replaced by the new file; the file it pointed to stays as it was.
    void writeReplacesALinkRatherThanWritingThroughIt()
    {
        // The link target sits in a separate folder so that the folder listing at the end can only
        // show what the write left beside the link.
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("notes.txt"));
        putFile(target, "the user's own notes");
        const QString path = dir.filePath(QStringLiteral("config.json"));
        // QFile::link(target, path) makes path a symbolic link to target.
        QVERIFY(QFile::link(target, path));

        QString error;
        QVERIFY2(AtomicFile::write(path, QByteArrayView("{}"), &error), qPrintable(error));
        // For ordinary data the link itself is replaced by a regular file.
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(contentOrUnreadable(path), QByteArray("{}"));
        QCOMPARE(contentOrUnreadable(target), QByteArray("the user's own notes"));
        // QDir::System is added so that a dangling link or a leftover temporary file would also be
        // listed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("config.json")});
    }

    // A replaced file keeps the mode it had.
    void writeKeepsTheModeOfTheFileItReplaces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.md"));
        putFile(path, "old");
        // chmod is checked for 0 so the test fails at setup rather than at the mode comparison if
        // the mode can't be set.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        QVERIFY(AtomicFile::write(path, QByteArrayView("new")));
        // The new file carries the old file's 0640, not a default mode.
        QCOMPARE(modeOf(path), 0640);
        QCOMPARE(contentOrUnreadable(path), QByteArray("new"));
    }

    // Our own data goes through a link (a dotfiles manager's) to the file it names, replaced there
    // atomically: the link stays a link, and no temporary file is left in either folder.
    void privateDataIsWrittenThroughLinks_data()
    {
        // QString::arg fills %1 with the dotfiles folder. The relative row has no %1 and resolves
        // from the link's own folder: data/../dotfiles/config.json.
        QTest::addColumn<QString>("linkText"); // %1: the target's folder
        QTest::addColumn<QString>("targetName");
        QTest::newRow("absolute link") << "%1/config.json"
                                       << "config.json";
        QTest::newRow("relative link") << "../dotfiles/config.json"
                                       << "config.json";
        // This row's link dangles, so the write has to create the file the link names.
        QTest::newRow("link to a file not made yet") << "%1/fresh.json"
                                                     << "fresh.json";
    }

    void privateDataIsWrittenThroughLinks()
    {
        QFETCH(QString, linkText);
        QFETCH(QString, targetName);
        QTemporaryDir root;
        const QString data = root.filePath(QStringLiteral("data"));
        const QString dotfiles = root.filePath(QStringLiteral("dotfiles"));
        QVERIFY(QDir().mkpath(data));
        QVERIFY(QDir().mkpath(dotfiles));
        // dotfiles/config.json exists in every row. In the fresh.json row it is an unrelated file
        // that must survive untouched.
        putFile(dotfiles + QStringLiteral("/config.json"), "old");
        const QString path = data + QStringLiteral("/config.json");
        QVERIFY(QFile::link(linkText.arg(dotfiles), path));

        QString error;
        QVERIFY2(AtomicFile::write(path, QByteArrayView("{}"), &error, AtomicFile::Kind::privateData),
                 qPrintable(error));

        // Unlike the ordinary-data case, a privateData write keeps the link and replaces the file
        // it names.
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(contentOrUnreadable(dotfiles + QLatin1Char('/') + targetName), QByteArray("{}"));
        // The file written through the link gets owner-only 0600, whether it replaced an old file
        // or was created.
        QCOMPARE(modeOf(dotfiles + QLatin1Char('/') + targetName), 0600);
        QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"config.json"});
        // Expected dotfiles listing: config.json alone, or config.json then fresh.json for the
        // dangling-link row, in the name order the listing is sorted by.
        QStringList expected{QStringLiteral("config.json")};
        if (targetName != expected.front())
            expected.append(targetName);
        QCOMPARE(QDir(dotfiles).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
    }

    // The sweep at start removes what interrupted saves left and nothing a user named alike: a
    // backup beside the file, in the data folder or in the folder a linked file points into.
    void sweepRemovesOnlyOurTemporaryFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ours");
        // Going by the rows, a leftover name is a leading dot, a fixed prefix, the file's own
        // name, exactly six letters or digits, and a final .tmp. Five or seven characters, a
        // hyphen, a missing or extra suffix, a missing dot or another file's name all fail.
        QTest::newRow("ours") << ".tarnwick-config.json.Ab3dE9.tmp" << true;
        QTest::newRow("ours, all digits") << ".tarnwick-config.json.123456.tmp" << true;
        QTest::newRow("user backup") << "config.json.backup" << false;
        QTest::newRow("user, six letters") << "config.json.before" << false;
        QTest::newRow("user, six alphanumerics") << "config.json.old123" << false;
        QTest::newRow("user, six letters and .tmp") << "config.json.Ab3dE9.tmp" << false;
        QTest::newRow("another file's temporary") << ".tarnwick-sessions.json.Ab3dE9.tmp" << false;
        QTest::newRow("five random") << ".tarnwick-config.json.Ab3dE.tmp" << false;
        QTest::newRow("seven random") << ".tarnwick-config.json.Ab3dE9x.tmp" << false;
        QTest::newRow("not a letter") << ".tarnwick-config.json.Ab-dE9.tmp" << false;
        QTest::newRow("no suffix") << ".tarnwick-config.json.Ab3dE9" << false;
        QTest::newRow("suffix and more") << ".tarnwick-config.json.Ab3dE9.tmp.bak" << false;
        QTest::newRow("no prefix dot") << "tarnwick-config.json.Ab3dE9.tmp" << false;
    }

    void sweepRemovesOnlyOurTemporaryFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, ours);
        QTemporaryDir root;
        const QString data = root.filePath(QStringLiteral("data"));
        const QString dotfiles = root.filePath(QStringLiteral("dotfiles"));
        QVERIFY(QDir().mkpath(data));
        QVERIFY(QDir().mkpath(dotfiles));
        // A plain file in the data folder, and one linked into another folder.
        putFile(data + QStringLiteral("/config.json"), "{}");
        putFile(dotfiles + QStringLiteral("/config.json"), "{}");
        // linked.json points at dotfiles/config.json. Its leftovers are therefore looked for under
        // the target's name and folder, not under linked.json.
        QVERIFY(QFile::link(dotfiles + QStringLiteral("/config.json"), data + QStringLiteral("/linked.json")));
        putFile(data + QLatin1Char('/') + name, "user");
        putFile(dotfiles + QLatin1Char('/') + name, "user");

        // The name test is made against config.json, the base name shared by both swept files.
        QCOMPARE(AtomicFile::isTemporaryName(name, u"config.json"), ours);
        // removeLeftovers returns how many files it deleted: 1 when the planted name is one of
        // ours, else 0.
        QCOMPARE(AtomicFile::removeLeftovers(data + QStringLiteral("/config.json")), ours ? 1 : 0);
        // Sweeping through the link removes the match in dotfiles, because the resolved target is
        // dotfiles/config.json; the data folder's copy was already handled by the previous call.
        QCOMPARE(AtomicFile::removeLeftovers(data + QStringLiteral("/linked.json")), ours ? 1 : 0);
        QCOMPARE(QFileInfo::exists(data + QLatin1Char('/') + name), !ours);
        QCOMPARE(QFileInfo::exists(dotfiles + QLatin1Char('/') + name), !ours);
        // The files being protected are never swept, whatever the planted name.
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/config.json")));
        QVERIFY(QFileInfo::exists(dotfiles + QStringLiteral("/config.json")));
    }

    // The name a save really gives its temporary file is one the sweep takes, in the folder where
    // the save lands: what a crash leaves there is cleared at the next start.
    void interruptedSaveLeavesWhatTheSweepRemoves_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("plain file") << false;
        QTest::newRow("linked file") << true;
    }

    void interruptedSaveLeavesWhatTheSweepRemoves()
    {
        QFETCH(bool, linked);
        QTemporaryDir root;
        const QString data = root.filePath(QStringLiteral("data"));
        const QString dotfiles = root.filePath(QStringLiteral("dotfiles"));
        QVERIFY(QDir().mkpath(data));
        QVERIFY(QDir().mkpath(dotfiles));
        const QString path = data + QStringLiteral("/config.json");
        // lands is the folder where the real file lives, which is where the save's temporary file
        // must appear.
        const QString lands = linked ? dotfiles : data;
        if (linked) {
            putFile(dotfiles + QStringLiteral("/config.json"), "old");
            QVERIFY(QFile::link(dotfiles + QStringLiteral("/config.json"), path));
        }
        // Snapshot before the save, so the temporary file can be found by difference afterwards.
        const QStringList before = QDir(lands).entryList(QDir::Files | QDir::Hidden | QDir::System);

        // The Stream is opened and written but never finished, and it stays in scope through the
        // sweep, which is the state a crash would leave.
        AtomicFile::Stream save(path, AtomicFile::Kind::privateData);
        QVERIFY(save.open());
        QVERIFY(save.write("{}", 2));
        // Removing every name from the snapshot leaves only files the save created; exactly one is
        // allowed.
        QStringList temporaries = QDir(lands).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : before)
            temporaries.removeOne(name);
        QCOMPARE(temporaries.size(), 1);
        QVERIFY2(AtomicFile::isTemporaryName(temporaries.front(), u"config.json"), qPrintable(temporaries.front()));

        // As after a crash: the temporary is still there when the next start sweeps.
        QCOMPARE(AtomicFile::removeLeftovers(path), 1);
        // After the sweep the folder matches the snapshot again, so the real file and any link
        // were left in place.
        QCOMPARE(QDir(lands).entryList(QDir::Files | QDir::Hidden | QDir::System), before);
    }

    // linkTarget follows every hop in a chain. The second link's text is relative (middle.json)
    // and is resolved against the link's own folder.
    void linkChainEndsOnTheLastTarget()
    {
        QTemporaryDir dir;
        putFile(dir.filePath(QStringLiteral("real.json")), "old");
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("real.json")), dir.filePath(QStringLiteral("middle.json"))));
        // config.json links to middle.json, which links to real.json, so the chain ends on
        // real.json.
        QVERIFY(QFile::link(QStringLiteral("middle.json"), dir.filePath(QStringLiteral("config.json"))));
        QCOMPARE(AtomicFile::linkTarget(dir.filePath(QStringLiteral("config.json"))),
                 dir.filePath(QStringLiteral("real.json")));
        // A path that is not a link resolves to itself.
        QCOMPARE(AtomicFile::linkTarget(dir.filePath(QStringLiteral("real.json"))),
                 dir.filePath(QStringLiteral("real.json")));
        // A loop of links fails the write; nothing in it is replaced.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("loop-b")), dir.filePath(QStringLiteral("loop-a"))));
        // loop-a and loop-b point at each other, so the chain never reaches a file.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("loop-a")), dir.filePath(QStringLiteral("loop-b"))));
        QString error;
        // The write reports failure, fills error, and leaves loop-a as a link rather than
        // replacing it.
        QVERIFY(!AtomicFile::write(dir.filePath(QStringLiteral("loop-a")), QByteArrayView("{}"), &error,
                                   AtomicFile::Kind::privateData));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("loop-a"))).isSymLink());
    }

    // Our data is owner-only: a new file is 0600, an older version's 0644 loses what others could
    // do, and access the user took away is never given back.
    void privateDataIsKeptToItsOwner_data()
    {
        // A before value of -1 means the row creates no file.
        QTest::addColumn<int>("before"); // -1: no file yet
        QTest::addColumn<int>("after");
        // Every row agrees with keeping only the owner's bits: 0644 and 0660 become 0600, while
        // 0400 stays 0400 because owner write is never added back.
        QTest::newRow("new file") << -1 << 0600;
        QTest::newRow("readable by all") << 0644 << 0600;
        QTest::newRow("group writable") << 0660 << 0600;
        QTest::newRow("read-only for its owner") << 0400 << 0400;
        QTest::newRow("already private") << 0600 << 0600;
    }

    void privateDataIsKeptToItsOwner()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("proposals.json"));
        if (before >= 0) {
            putFile(path, "[]");
            // mode_t cast because the column holds int; the chmod result is checked so setup
            // failures show here.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(before)), 0);
        }
        // A null error pointer is accepted when the caller doesn't want the message.
        QVERIFY(AtomicFile::write(path, QByteArrayView("[1]"), nullptr, AtomicFile::Kind::privateData));
        QCOMPARE(modeOf(path), after);
        QCOMPARE(contentOrUnreadable(path), QByteArray("[1]"));
    }

    void failedWriteKeepsThePreviousContent()
    {
        QTemporaryDir dir;
        // The parent folder does not exist, so the write must fail with a message.
        const QString path = dir.filePath(QStringLiteral("missing-folder/config.json"));
        QString error;
        QVERIFY(!AtomicFile::write(path, QByteArrayView("{}"), &error));
        QVERIFY(!error.isEmpty());

        // A folder in the file's place cannot be replaced by a file.
        const QString folder = dir.filePath(QStringLiteral("taken.json"));
        // A folder takes the file's name; the write must fail and leave it a folder.
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(!AtomicFile::write(folder, QByteArrayView("{}"), &error));
        QVERIFY(QFileInfo(folder).isDir());
        // Files excludes folders, so an empty list means no temporary file was left in dir.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void privateFoldersAreCreatedWithOwnerOnlyAccess()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("share"));
        QVERIFY(QDir().mkdir(existing));
        // owner rwx plus group r-x is 0750; the check below proves makePrivateFolder leaves this
        // existing parent as it was.
        QVERIFY(QFile::setPermissions(existing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadGroup | QFile::ExeGroup));
        const QString target = existing + QStringLiteral("/new/Tarnwick");
        // Both missing levels, new and the last one, are created, and each gets 0700.
        QVERIFY(AtomicFile::makePrivateFolder(target));
        QCOMPARE(modeOf(target), 0700);
        QCOMPARE(modeOf(existing + QStringLiteral("/new")), 0700);
        QCOMPARE(modeOf(existing), 0750);
        // A second call on a folder that exists succeeds.
        QVERIFY(AtomicFile::makePrivateFolder(target)); // already there

        const QString file = dir.filePath(QStringLiteral("plain"));
        putFile(file, "x");
        // A regular file in the path fails, whether it is the folder itself or a parent of it.
        QVERIFY(!AtomicFile::makePrivateFolder(file));
        QVERIFY(!AtomicFile::makePrivateFolder(file + QStringLiteral("/below")));
    }
};

// The .moc include after this is needed because the Q_OBJECT class is declared in this .cpp, so
// moc's output must be compiled into the same unit.
TARNWICK_TEST(FileSafetyTest)
#include "FileSafetyTest.moc"
