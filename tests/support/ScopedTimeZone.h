#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Sets the process time zone (TZ) for one scope and puts the previous one back afterwards, so
// day keys and calendar arithmetic can be checked in several zones within one test run.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
        : ScopedTimeZone(QByteArray(zone))
    {
    }
    explicit ScopedTimeZone(const QByteArray& zone)
        : m_previous(qgetenv("TZ"))
        , m_hadPrevious(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_hadPrevious)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};
