#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A real HTTP server on 127.0.0.1 and a free port, for tests of code that talks to outside
// services. Routes answer with canned or computed replies; every request is logged so tests can
// assert exactly what was sent.
class FakeHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;  // without the query
        QByteArray query; // raw, without "?"
        QByteArray target; // the request target exactly as sent: path still percent-encoded, with the query
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };
    struct Reply {
        Reply(int status = 200, QByteArray body = {}, QList<QPair<QByteArray, QByteArray>> headers = {})
            : status(status), body(std::move(body)), headers(std::move(headers))
        {
        }
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray contentType = "application/json";
        int delayMs = 0; // to provoke client time-outs
    };
    using Handler = std::function<Reply(const Request&)>;

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // Routes match method and exact path; unmatched requests get 404 and are logged too.
    void on(const QByteArray& method, const QByteArray& path, Handler handler);
    void on(const QByteArray& method, const QByteArray& path, Reply reply);

    int port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    std::vector<Request> requests() const;
    void clearRequests();
    // The server's connections that are not yet closed on its side: while none is, every request
    // that reached it has been logged and answered.
    int connectionsOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};
