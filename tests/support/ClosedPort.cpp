#include "ClosedPort.h"

#include <QHostAddress>
#include <QTcpServer>

int closedLoopbackPort()
{
    // The kernel hands out a free port; closing the listener leaves it refusing connections.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 9; // discard: refused on any machine that runs no such service
    const int port = server.serverPort();
    server.close();
    return port;
}
