#pragma once

#include <QTest>

// Whether the private Secret Service of scripts/test-session runs: the script sets the variable to
// 1 once the default collection is unlocked and ready.
inline bool testSecretServiceRuns()
{
    return qEnvironmentVariable("TARNWICK_TEST_SECRET_SERVICE") == u"1";
}

// In a test function (or its init()): skips it where the Secret Service does not run.
#define TARNWICK_NEEDS_SECRET_SERVICE()                                                                                \
    do {                                                                                                               \
        if (!testSecretServiceRuns())                                                                                  \
            QSKIP("needs the private Secret Service of scripts/test-session");                                         \
    } while (false)
