#include "Util/NetworkPathObserver.h"

#include "TestRegistry.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QTest>

#include <thread>

class NetworkPathObserverTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A first use off the main thread must neither block nor build a second observer; once the main
    // loop has run the start, the flag is the backend's answer, or false where no backend loads.
    void oneObserverWhoseFlagFollowsTheBackend()
    {
        NetworkPathObserver* fromWorker = nullptr;
        bool meteredAtOnce = true;
        std::thread worker([&] {
            fromWorker = &NetworkPathObserver::shared();
            meteredAtOnce = fromWorker->metered();
        });
        worker.join();
        QCOMPARE(fromWorker, &NetworkPathObserver::shared());
        QVERIFY(!meteredAtOnce);

        QCoreApplication::processEvents();
        const QNetworkInformation* info = QNetworkInformation::instance();
        QCOMPARE(NetworkPathObserver::shared().metered(), info ? info->isMetered() : false);
    }
};

TARNWICK_TEST(NetworkPathObserverTest)
#include "NetworkPathObserverTest.moc"
