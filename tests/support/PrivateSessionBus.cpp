/*
 * Starts a private dbus-daemon with a session-type configuration listening in a temporary folder,
 * and keeps the address it prints or, when a step fails, a message saying which. Connections made
 * through connect are recorded by name and closed in the destructor before the daemon is stopped.
 * The address stays empty unless every constructor step succeeded.
 */
#include "PrivateSessionBus.h"

#include <QFile>

PrivateSessionBus::PrivateSessionBus()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // No <servicedir>: a bus that could activate services might start the desktop's real
    // notification daemon and answer in place of the test's fake.
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    // unix:dir lets the daemon choose a socket inside the temporary folder; the policy lets any
    // client own any name, send anywhere and eavesdrop.
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(m_dir.path())
                   .toUtf8());
    file.close();

    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments(
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted()) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    // The daemon prints its address once it listens.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead()) {
    }
    const QString line = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (line.isEmpty())
        m_error =
            QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(m_daemon.readAllStandardError());
    else
        m_address = line;
}

PrivateSessionBus::~PrivateSessionBus()
{
    // Connections are closed first so none is left on a bus that goes away.
    for (const QString& name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // terminate asks the daemon to quit; kill follows only if it has not ended within the
        // default wait.
        if (!m_daemon.waitForFinished())
            m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

QDBusConnection PrivateSessionBus::connect(const QString& name)
{
    // Recorded before connecting, so the destructor disconnects the name even if connecting
    // failed.
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}
