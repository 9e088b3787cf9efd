#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

// Stands in for the desktop's notification daemon (org.freedesktop.Notifications) on a test bus
// and records every notification it is asked to show.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString appName;
        uint replacesID = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    explicit FakeNotificationServer(QStringList capabilities = {QStringLiteral("body")});

    // Takes the service name and the object path on `bus`; false when either is refused.
    bool registerOn(QDBusConnection bus);

    // Answer Notify with an error, as a server does that refuses to show anything.
    void setRefuseNotifications(bool refuse) { m_refuse = refuse; }

    const std::vector<Notification>& received() const { return m_received; }

public Q_SLOTS:
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
    uint Notify(const QString& appName, uint replacesID, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);

private:
    QStringList m_capabilities;
    bool m_refuse = false;
    uint m_lastID = 0;
    std::vector<Notification> m_received;
};
