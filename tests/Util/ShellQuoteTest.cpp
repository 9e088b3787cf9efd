/*
 * Checks ShellQuote's two forms against expected text and by running the result through a real
 * shell. quote always wraps the value in single quotes, while quoteIfNeeded leaves plain words
 * bare. The round-trip tests take the expectation tables as their data, so every row added there
 * is also proved against bash or zsh. The last test checks the gh command that GitCommandHints
 * builds with the same quoting.
 */
#include "Util/ShellQuote.h"

#include "TestRegistry.h"
#include "Util/GitCommandHints.h"
#include "Util/Shell.h"

#include <QFile>
#include <QTest>


class ShellQuoteTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quote_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // quote wraps even a value that needs nothing, e.g. "acme/app" becomes "'acme/app'".
        QTest::newRow("plain") << "acme/app"
                               << "'acme/app'";
        QTest::newRow("empty") << ""
                               << "''";
        QTest::newRow("blank and shell syntax") << "a b;$(rm -rf ~)`x`"
                                                << "'a b;$(rm -rf ~)`x`'";
        // A single quote cannot appear inside single quotes, so the quote is closed, an escaped
        // quote added and the quote reopened: it's becomes 'it'\''s'.
        QTest::newRow("single quote") << "it's"
                                      << "'it'\\''s'";
        QTest::newRow("non-ASCII") << "grüße ✓"
                                   << "'grüße ✓'";
        // Control characters leave the single quotes and go into a $'...' word as octal escapes,
        // e.g. a line feed becomes $'\012'.
        QTest::newRow("newline") << "a\nb"
                                 << "'a'$'\\012''b'";
        QTest::newRow("escape sequence ending a bracketed paste")
            << QStringLiteral("x\x1b[201~\x15rm -rf ~\r") << "'x'$'\\033''[201~'$'\\025''rm -rf ~'$'\\015'''";
        // Escapes are per UTF-8 byte: U+009B is C2 9B, written \302\233, and DEL becomes \177.
        QTest::newRow("DEL and C1 control") << QStringLiteral("a\x7f\u009bb") << "'a'$'\\177\\302\\233''b'";
    }
    void quote()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(ShellQuote::quote(value), expected);
    }

    // The proof that matters: a real shell reads every quoted value back unchanged.
    void quoteRoundTripsThroughBash_data() { quote_data(); }
    void quoteRoundTripsThroughBash()
    {
        QFETCH(QString, value);
        if (!QFile::exists(QStringLiteral("/bin/bash")))
            QSKIP("no bash here");
        const ShellResult result =
            Shell::run(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), "printf %s " + ShellQuote::quote(value)});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.stdoutText, value);
    }

    void quoteIfNeeded_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // Letters, digits, / - . @ : ~ and a "=" that does not lead need no quotes.
        QTest::newRow("plain branch") << "feature/x-1.2@v:~=a"
                                      << "feature/x-1.2@v:~=a";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << "my app"
                               << "'my app'";
        // zsh expands a leading "=" to a program's path.
        QTest::newRow("leading equals sign") << "=ls"
                                             << "'=ls'";
        QTest::newRow("equals sign alone") << "="
                                           << "'='";
    }
    void quoteIfNeeded()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(ShellQuote::quoteIfNeeded(value), expected);
    }

    // zsh, where it is installed, reads every word back unchanged.
    void quoteIfNeededRoundTripsThroughZsh_data() { quoteIfNeeded_data(); }
    void quoteIfNeededRoundTripsThroughZsh()
    {
        QFETCH(QString, value);
        if (!QFile::exists(QStringLiteral("/bin/zsh")))
            QSKIP("no zsh here");
        // -f keeps zsh from reading startup files that could change its output.
        const ShellResult result = Shell::run(QStringLiteral("/bin/zsh"),
                                              {QStringLiteral("-fc"), "printf %s " + ShellQuote::quoteIfNeeded(value)});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.stdoutText, value);
    }

    void publishToGitHub_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("owner");
        QTest::addColumn<QString>("expected");
        QTest::newRow("owner given") << "/Users/u/My App"
                                     << "app" << std::optional<QString>(QStringLiteral("acme"))
                                     << "cd '/Users/u/My App' && gh repo create 'acme/app' --private --source . "
                                        "--remote origin --push";
        QTest::newRow("no owner")
            << "/home/u/app"
            << "app" << std::optional<QString>()
            << "cd '/home/u/app' && gh repo create 'app' --private --source . --remote origin --push";
        // An empty owner is treated like no owner, so no "owner/" prefix appears.
        QTest::newRow("empty owner") << "/home/u/app"
                                     << "app" << std::optional<QString>(QString())
                                     << "cd '/home/u/app' && gh repo create 'app' --private --source . --remote origin "
                                        "--push";
        // The tilde ends up inside single quotes, so the shell will not expand it and the path is
        // passed as given.
        QTest::newRow("quote in path, tilde kept")
            << "~/Bob's app"
            << "app" << std::optional<QString>(QStringLiteral("bob"))
            << "cd '~/Bob'\\''s app' && gh repo create 'bob/app' --private --source . --remote origin --push";
    }
    void publishToGitHub()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, owner);
        QFETCH(QString, expected);
        QCOMPARE(GitCommandHints::publishToGitHub(path, name, owner), expected);
    }
};

TARNWICK_TEST(ShellQuoteTest)
#include "ShellQuoteTest.moc"
