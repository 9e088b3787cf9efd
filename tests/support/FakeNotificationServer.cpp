/*
 * Answers the notification D-Bus methods on a test bus. Notify records each call's arguments and
 * hands out ids counting up from 1. With refusal switched on, Notify instead replies with an
 * AccessDenied error and records nothing.
 */
#include "FakeNotificationServer.h"

#include <QDBusError>

FakeNotificationServer::FakeNotificationServer(QStringList capabilities)
    : m_capabilities(std::move(capabilities))
{
}

bool FakeNotificationServer::registerOn(QDBusConnection bus)
{
    // The object is exported before the name is requested; because of the short-circuit, a refused
    // export means the service name is never taken.
    return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              QDBusConnection::ExportAllSlots) &&
           bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return m_capabilities;
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("Tarnwick tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesID, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expireTimeout)
{
    if (m_refuse) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("notifications are switched off"));
        // This 0 never reaches the caller: once sendErrorReply has been called, QtDBus sends the
        // error as the reply instead.
        return 0;
    }
    m_received.push_back({appName, replacesID, appIcon, summary, body, actions, hints, expireTimeout});
    // Pre-increment makes the first id 1, and refused calls leave the counter alone, so ids stay
    // consecutive over the accepted notifications.
    return ++m_lastID;
}

void FakeNotificationServer::CloseNotification(uint)
{
}
