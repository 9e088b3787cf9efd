#include "NetworkPathObserver.h"

#include "Log.h"

#include <QCoreApplication>
#include <QNetworkInformation>

NetworkPathObserver& NetworkPathObserver::shared()
{
    // Deliberately leaked: readers may ask until the very end of the process.
    static NetworkPathObserver* const instance = new NetworkPathObserver;
    return *instance;
}

NetworkPathObserver::NetworkPathObserver()
{
    // The backend's object must live on the application's thread, whose event loop delivers its
    // updates; a first use elsewhere hands the start over and returns without waiting.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [this] { start(); }, Qt::AutoConnection);
}

void NetworkPathObserver::start()
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Metered)) {
        qCInfo(Log::app)
            << "No network information backend reports metered connections; treating the network as unmetered";
        return;
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    QObject::connect(info, &QNetworkInformation::isMeteredChanged, info,
                     [this](bool metered) { m_metered.store(metered, std::memory_order_relaxed); });
    m_metered.store(info->isMetered(), std::memory_order_relaxed);
}
