#include "Environment/AppEnvironment.h"
#include "TestRegistry.h"

#include <QTest>

class ClaudeRegistrationMessageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messageSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("expected");

        QTest::newRow("registered") << "project" << true << ""
                                    << ""
                                    << "Registered with Claude Code (scope: project). Restart Claude Code to load "
                                       "the tools.";
        QTest::newRow("hint wins") << "user" << false << "register_failed"
                                   << "claude not found"
                                   << "Registration failed: claude not found";
        QTest::newRow("code alone") << "user" << false << "register_failed"
                                    << ""
                                    << "Registration failed: register_failed";
        QTest::newRow("neither") << "local" << false << ""
                                 << ""
                                 << "Registration failed: unknown error";
    }

    void messageSaysWhatHappened()
    {
        QFETCH(QString, scope);
        QFETCH(bool, ok);
        QFETCH(QString, errorCode);
        QFETCH(QString, hint);
        QFETCH(QString, expected);

        ClaudeRegistrationResult result;
        result.ok = ok;
        if (!errorCode.isEmpty())
            result.errorCode = errorCode;
        if (!hint.isEmpty())
            result.hint = hint;
        QCOMPARE(AppEnvironment::registrationMessage(scope, result), expected);
    }
};

TARNWICK_TEST(ClaudeRegistrationMessageTest)
#include "ClaudeRegistrationMessageTest.moc"
