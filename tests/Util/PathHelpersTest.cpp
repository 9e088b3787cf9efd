#include "Util/PathHelpers.h"

#include "EnvGuard.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
        QTest::newRow("set with trailing slashes") << "<tmp>/data//"
                                                   << "<tmp>/data/Tarnwick";
        QTest::newRow("unset") << "<unset>"
                               << "<tmp>/home/.local/share/Tarnwick";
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
        QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("home")));
        xdgDataHome.replace(QStringLiteral("<tmp>"), tmp.path());
        expected.replace(QStringLiteral("<tmp>"), tmp.path());
        EnvGuard home("HOME", QFile::encodeName(tmp.path() + QStringLiteral("/home")));
        EnvGuard xdg("XDG_DATA_HOME", xdgDataHome == QStringLiteral("<unset>")
                                          ? std::nullopt
                                          : std::optional<QByteArray>(QFile::encodeName(xdgDataHome)));

        QCOMPARE(PathHelpers::appSupportDir(), expected);
        QCOMPARE(modeOf(expected), 0700);
        QCOMPARE(modeOf(QFileInfo(expected).path()), 0700); // the missing parent too
        QCOMPARE(PathHelpers::appSupportDir(), expected);
    }

    // An existing folder of ours loses what others could do there, never gains anything (a folder
    // the user made read-only stays so), and keeps its files; the folders above it keep their
    // modes. A change is logged the first time only.
    void appSupportDirNarrowsAnExistingFolder_data()
    {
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
        QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0755), 0);
        QFile marker(dir + QStringLiteral("/config.json"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), mode_t(before)), 0);
        const auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(dir).constData(), 0700); });
        EnvGuard xdg("XDG_DATA_HOME", QFile::encodeName(data));

        if (before != after)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("data folder .*Tarnwick had mode 0%1; narrowed to 0%2")
                                                        .arg(before, 0, 8)
                                                        .arg(after, 0, 8)));
        else
            QTest::failOnWarning(QRegularExpression(QStringLiteral("narrowed")));
        QCOMPARE(PathHelpers::appSupportDir(), dir);
        QCOMPARE(modeOf(dir), after);
        QCOMPARE(modeOf(data), 0755);
        QVERIFY(marker.exists());

        QTest::failOnWarning(QRegularExpression(QStringLiteral("narrowed")));
        QCOMPARE(PathHelpers::appSupportDir(), dir);
        QCOMPARE(modeOf(dir), after);
    }

    void expandTilde_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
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
        QTest::newRow("home of /") << "/"
                                   << "~/src"
                                   << "/src";
        QTest::newRow("named user") << "/elsewhere"
                                    << "~" + user + "/src" << userHome + "/src";
        QTest::newRow("unknown user") << "/home/dev"
                                      << "~no-such-user-tarnwick/src"
                                      << "~no-such-user-tarnwick/src";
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
        EnvGuard guard("HOME", home.toUtf8());
        QCOMPARE(PathHelpers::expandTilde(path), expected);
    }
};

TARNWICK_TEST(PathHelpersTest)
#include "PathHelpersTest.moc"
