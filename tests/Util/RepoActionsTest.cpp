/*
 * Tests RepoActions by filling a private PATH folder with symlinks to the helper program, named
 * after the tools RepoActions launches, and then reading the record file the helper writes. init
 * clears the record and the bin folder before every test, so no test sees another's tools or
 * output. recorded() waits for the record to appear, because the tools are started detached and
 * may write after the call has returned.
 */
#include "Util/RepoActions.h"

#include "EnvGuard.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The launched tools are the helper program standing in for a terminal emulator or xdg-open; it
// writes the folder it started in, whether it leads its own session, and its arguments.
class RepoActionsTest : public QObject {
    Q_OBJECT

private:
    // One temporary folder serves all tests of this object, and init empties its record and bin
    // parts each time.
    QTemporaryDir m_tmp;
    QString m_record;
    QString m_bin;

    // A PATH holding only `names`, each a link to the helper.
    void provideTools(const QStringList& names)
    {
        for (const QString& name : names)
            QVERIFY(QFile::link(QStringLiteral(TARNWICK_SHELL_HELPER), m_bin + QLatin1Char('/') + name));
    }

    // Waits up to 20 seconds for the detached helper's record, then returns its non-empty lines;
    // an unreadable file gives an empty list, which fails the caller's comparison.
    QStringList recorded()
    {
        // QTRY_VERIFY_WITH_TIMEOUT returns from the enclosing function on failure, so it sits in a
        // void lambda, which leaves recorded() free to return a list.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_record), 20'000); }();
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_tmp.isValid());
        m_record = m_tmp.path() + QStringLiteral("/record");
        m_bin = m_tmp.path() + QStringLiteral("/bin");
        QFile::remove(m_record);
        QDir(m_bin).removeRecursively();
        QVERIFY(QDir().mkpath(m_bin));
        // The blank in "my repo" proves that the folder reaches the tools as one argument.
        QVERIFY(QDir().mkpath(m_tmp.path() + QStringLiteral("/home/my repo")));
    }

    void terminalStartsInTheFolder_data()
    {
        QTest::addColumn<QString>("terminal"); // $TERMINAL; "<helper>" for the helper itself
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QStringList>("expectedArgs");
        QTest::newRow("$TERMINAL, plain") << "<helper>" << QStringList() << QStringList();
        QTest::newRow("$TERMINAL, running a tool")
            << "<helper>" << QStringList{"lazygit"} << QStringList{"-e", "lazygit"};
        // With no usable $TERMINAL, x-terminal-emulator is found on PATH, and the command still
        // comes after "-e".
        QTest::newRow("fallback when $TERMINAL is unset")
            << "" << QStringList{"lazygit"} << QStringList{"-e", "lazygit"};
        QTest::newRow("fallback when $TERMINAL names nothing")
            << "/nonexistent/terminal" << QStringList() << QStringList();
    }
    void terminalStartsInTheFolder()
    {
        QFETCH(QString, terminal);
        QFETCH(QStringList, command);
        QFETCH(QStringList, expectedArgs);
        provideTools({QStringLiteral("x-terminal-emulator")});
        terminal.replace(QStringLiteral("<helper>"), QStringLiteral(TARNWICK_SHELL_HELPER));
        EnvGuard path("PATH", QFile::encodeName(m_bin));
        EnvGuard home("HOME", QFile::encodeName(m_tmp.path() + QStringLiteral("/home")));
        EnvGuard term("TERMINAL", terminal.isEmpty() ? std::nullopt : std::optional(QFile::encodeName(terminal)));
        EnvGuard record("TARNWICK_HELPER_RECORD", QFile::encodeName(m_record));

        RepoActions::openInTerminal(QStringLiteral("~/my repo"), command);

        // The record holds the canonical folder the helper started in, then "own session", then
        // its arguments, so "~/my repo" must have been expanded against HOME.
        const QStringList expected =
            QStringList{QDir(m_tmp.path() + QStringLiteral("/home/my repo")).canonicalPath(), "own session"} +
            expectedArgs;
        QCOMPARE(recorded(), expected);
    }

    void folderOpensThroughXdgOpen()
    {
        provideTools({QStringLiteral("xdg-open")});
        EnvGuard path("PATH", QFile::encodeName(m_bin));
        EnvGuard home("HOME", QFile::encodeName(m_tmp.path() + QStringLiteral("/home")));
        EnvGuard record("TARNWICK_HELPER_RECORD", QFile::encodeName(m_record));

        RepoActions::openFolder(QStringLiteral("~/my repo"));

        const QStringList lines = recorded();
        // The three lines are the folder, the session line and the one argument; the argument is
        // the expanded path, not a canonical one.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(2), m_tmp.path() + QStringLiteral("/home/my repo"));
    }

    void missingToolIsDroppedSilently()
    {
        EnvGuard path("PATH", QFile::encodeName(m_bin));
        EnvGuard term("TERMINAL", std::nullopt);
        // With an empty PATH folder and no TERMINAL, startDetached reports false, and both openers
        // must simply return.
        QVERIFY(!RepoActions::startDetached(QStringLiteral("x-terminal-emulator"), {}));
        RepoActions::openInTerminal(QStringLiteral("/"));
        RepoActions::openFolder(QStringLiteral("/"));
    }
};

TARNWICK_TEST(RepoActionsTest)
#include "RepoActionsTest.moc"
