/*
 * Checks PathHelpers against a HOME, XDG_DATA_HOME and path lengths chosen per row. It covers how
 * appSupportDir picks, creates and narrows its data folder, how expandTilde and homeDir find home
 * folders, and how tooLongForTheSystem gives the reason an over-long path would fail. Each test
 * sets variables through EnvGuard objects scoped to its own body. The data rows use "<tmp>" and
 * "<unset>" markers that the body turns into the temporary folder's path or an unset variable,
 * since that path is only known once the test runs.
 */
#include "Util/PathHelpers.h"

#include "EnvGuard.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

// Returns the set-id, sticky and rwx bits of path, masked by 07777, or -1 when stat fails, so a
// missing folder never compares equal to any mode.
int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

} // namespace

class PathHelpersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appSupportDirFollowsXdgDataHome_data()
    {
        QTest::addColumn<QString>("xdgDataHome"); // "<unset>" removes the variable
        QTest::addColumn<QString>("expected");
        QTest::newRow("set") << "<tmp>/data"
                             << "<tmp>/data/Tarnwick";
        // Trailing slashes must not survive: "<tmp>/data//" still yields one separator before
        // Tarnwick.
        QTest::newRow("set with trailing slashes") << "<tmp>/data//"
                                                   << "<tmp>/data/Tarnwick";
        QTest::newRow("unset") << "<unset>"
                               << "<tmp>/home/.local/share/Tarnwick";
        // An empty or relative XDG_DATA_HOME falls back to HOME/.local/share, just as an unset one
        // does.
        QTest::newRow("empty") << ""
                               << "<tmp>/home/.local/share/Tarnwick";
        QTest::newRow("relative is ignored") << "data"
                                             << "<tmp>/home/.local/share/Tarnwick";
    }
    void appSupportDirFollowsXdgDataHome()
    {
        QFETCH(QString, xdgDataHome);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        // Only "home" exists beforehand, so the parent of the data folder (".local/share" or
        // "data") is missing and must be created, which the parent-mode check relies on.
        QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("home")));
        xdgDataHome.replace(QStringLiteral("<tmp>"), tmp.path());
        expected.replace(QStringLiteral("<tmp>"), tmp.path());
        EnvGuard home("HOME", QFile::encodeName(tmp.path() + QStringLiteral("/home")));
        // std::nullopt unsets the variable, while "" sets it to empty; the two are separate rows.
        EnvGuard xdg("XDG_DATA_HOME", xdgDataHome == QStringLiteral("<unset>")
                                          ? std::nullopt
                                          : std::optional<QByteArray>(QFile::encodeName(xdgDataHome)));

        QCOMPARE(PathHelpers::appSupportDir(), expected);
        // A folder created here is owner-only, 0700, and so is the parent created with it.
        QCOMPARE(modeOf(expected), 0700);
        QCOMPARE(modeOf(QFileInfo(expected).path()), 0700); // the missing parent too
        // A second call finds everything in place and must give the same path.
        QCOMPARE(PathHelpers::appSupportDir(), expected);
    }

    // An existing folder of ours loses what others could do there, never gains anything (a folder
    // the user made read-only stays so), and keeps its files; the folders above it keep their
    // modes. A change is logged the first time only.
    void appSupportDirNarrowsAnExistingFolder_data()
    {
        // after is before with the group and other bits cleared, e.g. 0755 gives 0700 and 0555
        // gives 0500; owner write is never added.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("open to all") << 0755 << 0700;
        QTest::newRow("group writable") << 0770 << 0700;
        QTest::newRow("read-only, others may read") << 0555 << 0500;
        QTest::newRow("read-only, owner only") << 0500 << 0500;
        QTest::newRow("already private") << 0700 << 0700;
    }

    void appSupportDirNarrowsAnExistingFolder()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("data/Tarnwick")));
        const QString data = tmp.path() + QStringLiteral("/data");
        const QString dir = data + QStringLiteral("/Tarnwick");
        // The parent gets a known 0755 so the test can prove the folders above ours keep their
        // modes.
        QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0755), 0);
        // A file inside proves the folder is narrowed in place, not removed and made again.
        QFile marker(dir + QStringLiteral("/config.json"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        // The mode is applied only after the file is written, because a read-only row (0555, 0500)
        // would refuse the new file.
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), mode_t(before)), 0);
        // Restores 0700 on exit so QTemporaryDir can delete the folder and its file even after a
        // read-only row.
        const auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(dir).constData(), 0700); });
        EnvGuard xdg("XDG_DATA_HOME", QFile::encodeName(data));

        // The warning shows modes in octal after a 0: .arg(before, 0, 8) turns 0755 into "755",
        // giving "mode 0755; narrowed to 0700". When nothing changes, any "narrowed" warning fails
        // the test.
        if (before != after)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("data folder .*Tarnwick had mode 0%1; narrowed to 0%2")
                                                     .arg(before, 0, 8)
                                                     .arg(after, 0, 8)));
        else
            QTest::failOnWarning(QRegularExpression(QStringLiteral("narrowed")));
        QCOMPARE(PathHelpers::appSupportDir(), dir);
        QCOMPARE(modeOf(dir), after);
        QCOMPARE(modeOf(data), 0755);
        QVERIFY(marker.exists());

        // The second call finds the mode already narrowed, so it must log nothing.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("narrowed")));
        QCOMPARE(PathHelpers::appSupportDir(), dir);
        QCOMPARE(modeOf(dir), after);
    }

    void expandTilde_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // The account's own name and passwd home let the "named user" row expect a real expansion,
        // independent of HOME, which that row sets to "/elsewhere".
        const passwd* me = getpwuid(getuid());
        QVERIFY(me);
        const QString user = QString::fromLocal8Bit(me->pw_name);
        const QString userHome = QString::fromLocal8Bit(me->pw_dir);
        QTest::newRow("lone tilde") << "/home/dev"
                                    << "~"
                                    << "/home/dev";
        QTest::newRow("below home") << "/home/dev"
                                    << "~/src/app"
                                    << "/home/dev/src/app";
        // A HOME of "/" must give "/src", not "//src".
        QTest::newRow("home of /") << "/"
                                   << "~/src"
                                   << "/src";
        QTest::newRow("named user") << "/elsewhere"
                                    << "~" + user + "/src" << userHome + "/src";
        // An unknown user leaves the path unchanged rather than failing.
        QTest::newRow("unknown user") << "/home/dev"
                                      << "~no-such-user-tarnwick/src"
                                      << "~no-such-user-tarnwick/src";
        // Only a leading tilde is expanded: one inside an absolute or relative path stays as it
        // is.
        QTest::newRow("absolute") << "/home/dev"
                                  << "/srv/~/x"
                                  << "/srv/~/x";
        QTest::newRow("relative") << "/home/dev"
                                  << "src~"
                                  << "src~";
        QTest::newRow("empty") << "/home/dev"
                               << ""
                               << "";
    }
    void expandTilde()
    {
        QFETCH(QString, home);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // HOME is set per row so the plain "~" rows follow the row's home rather than the
        // account's.
        EnvGuard guard("HOME", home.toUtf8());
        QCOMPARE(PathHelpers::expandTilde(path), expected);
    }

    // Only an absolute HOME is a home folder: a relative one would put the data and the reports
    // below whatever folder the program was started in.
    void homeIsTheAccountsUnlessHomeIsAbsolute_data()
    {
        // The optional separates an unset HOME (nullopt) from one set to an empty string.
        QTest::addColumn<std::optional<QByteArray>>("home");
        QTest::addColumn<bool>("taken");
        QTest::newRow("absolute") << std::optional<QByteArray>("/srv/dev") << true;
        QTest::newRow("relative") << std::optional<QByteArray>("relative/home") << false;
        QTest::newRow("dot") << std::optional<QByteArray>(".") << false;
        QTest::newRow("empty") << std::optional<QByteArray>("") << false;
        QTest::newRow("unset") << std::optional<QByteArray>() << false;
    }
    void homeIsTheAccountsUnlessHomeIsAbsolute()
    {
        QFETCH(std::optional<QByteArray>, home);
        QFETCH(bool, taken);
        const passwd* me = getpwuid(getuid());
        QVERIFY(me);
        EnvGuard guard("HOME", home);
        // Rows that take HOME expect it verbatim, and all others expect the passwd home of the
        // real user id.
        QCOMPARE(PathHelpers::homeDir(), taken ? QString::fromUtf8(*home) : QString::fromLocal8Bit(me->pw_dir));
    }

    // Past the kernel's bounds a path fails as a missing one would: said for what it is.
    void pathsPastTheSystemsBoundsAreToldApart_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason"); // empty: within the bounds
        // Builds a path of exactly PATH_MAX - 1 bytes. Starting at "/r" (2 bytes), 256-byte pieces
        // are added while another fits, reaching 3842, and then a last name of 252 'x' brings it
        // to 3842 + 1 + 252 = 4095.
        const QString name255(255, QLatin1Char('n'));
        QString longest = QStringLiteral("/r");
        while (longest.size() + 1 + 255 < PATH_MAX - 1)
            longest += QLatin1Char('/') + name255;
        longest += QLatin1Char('/') + QString(PATH_MAX - 2 - longest.size(), QLatin1Char('x'));
        QTest::newRow("4095 bytes, names of 255") << longest << QString();
        // One byte more gives 4096, which the kernel refuses because PATH_MAX counts the closing
        // NUL.
        QTest::newRow("4096 bytes") << longest + QLatin1Char('x')
                                    << QStringLiteral("the path is 4096 bytes long, and Linux opens paths of at most "
                                                      "4095 bytes");
        QTest::newRow("a name of 256 bytes")
            << QStringLiteral("/r/") + name255 + QLatin1Char('n')
            << QStringLiteral("a name in the path is 256 bytes long, and Linux allows at most 255 bytes per name");
        // U+00E9 takes two bytes in UTF-8, so 128 of them make a 256-byte name that is only 128
        // characters long.
        QTest::newRow("counted in bytes, not characters")
            << QStringLiteral("/r/") + QString(128, QChar(0xe9))
            << QStringLiteral("a name in the path is 256 bytes long, and Linux allows at most 255 bytes per name");
    }
    void pathsPastTheSystemsBoundsAreToldApart()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        const std::optional<QString> told = PathHelpers::tooLongForTheSystem(path);
        // value_or maps "no reason" to the empty string that the within-bounds row expects.
        QCOMPARE(told.value_or(QString()), reason);
    }
};

TARNWICK_TEST(PathHelpersTest)
#include "PathHelpersTest.moc"
