#include "FakeHttpServer.h"

#include <QFile>

#include <httplib.h>

#include <thread>

struct FakeHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<Request> log;
    std::map<std::pair<QByteArray, QByteArray>, Handler> routes;
};

FakeHttpServer::FakeHttpServer()
    : m_impl(std::make_unique<Impl>())
{
    auto* impl = m_impl.get();
    // One catch-all handler per method: routing by exact path keeps the fake predictable.
    auto dispatch = [impl](const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.method = QByteArray::fromStdString(req.method);
        r.path = QByteArray::fromStdString(req.path);
        r.target = QByteArray::fromStdString(req.target);
        const auto q = req.target.find('?');
        if (q != std::string::npos)
            r.query = QByteArray::fromStdString(req.target.substr(q + 1));
        for (const auto& [name, value] : req.headers)
            r.headers.insert(QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value));
        r.body = QByteArray::fromStdString(req.body);
        Handler handler;
        {
            std::lock_guard lock(impl->mutex);
            impl->log.push_back(r);
            auto it = impl->routes.find({r.method, r.path});
            if (it != impl->routes.end())
                handler = it->second;
        }
        Reply reply;
        if (handler)
            reply = handler(r);
        else
            reply = Reply(404, R"({"message":"Not Found"})");
        if (reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name.toStdString(), value.toStdString());
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    };
    const char* pattern = R"(/.*)";
    impl->server.Get(pattern, dispatch);
    impl->server.Post(pattern, dispatch);
    impl->server.Put(pattern, dispatch);
    impl->server.Patch(pattern, dispatch);
    impl->server.Delete(pattern, dispatch);
    // Bound and listening before the constructor returns, so no request can arrive too early.
    m_port = impl->server.bind_to_any_port("127.0.0.1");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // stop() does nothing until the accept loop runs: a server destroyed before then would never
    // end its thread, so do not hand it out earlier.
    while (!impl->server.is_running())
        std::this_thread::yield();
}

FakeHttpServer::~FakeHttpServer()
{
    m_impl->server.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

void FakeHttpServer::on(const QByteArray& method, const QByteArray& path, Handler handler)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->routes[{method, path}] = std::move(handler);
}

void FakeHttpServer::on(const QByteArray& method, const QByteArray& path, Reply reply)
{
    on(method, path, [reply](const Request&) { return reply; });
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

std::vector<FakeHttpServer::Request> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->log;
}

void FakeHttpServer::clearRequests()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->log.clear();
}

int FakeHttpServer::connectionsOpen() const
{
    // The kernel's table of IPv4 TCP sockets: local address and port in hexadecimal, then the
    // remote one, then the state. A listening socket (0A) and one the server closed first and that
    // only lingers (TIME_WAIT, 06) hold no request.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = ':' + QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0');
    int open = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] != "0A" && fields[3] != "06")
            ++open;
    }
    return open;
}
