#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// Header fields of one response, in arrival order. Names keep their spelling but are matched
// ignoring ASCII case, as HTTP defines them.
class HttpHeaders {
public:
    using Field = QPair<QByteArray, QByteArray>;

    void append(QByteArray name, QByteArray value) { m_fields.append({std::move(name), std::move(value)}); }
    void clear() { m_fields.clear(); }

    // The first field of that name, or none.
    std::optional<QByteArray> value(QByteArrayView name) const;
    // Every field of that name, in order (a header that may repeat, such as Link or Set-Cookie).
    QList<QByteArray> values(QByteArrayView name) const;
    bool contains(QByteArrayView name) const { return value(name).has_value(); }

    const QList<Field>& fields() const { return m_fields; }

private:
    QList<Field> m_fields;
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url; // http or https only
    // Sent as given; a name that is not an HTTP token, or a value holding a control character
    // (CR, LF, NUL, ... but not a tab), refuses the request before anything is sent.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The whole exchange, connecting included.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    // The most body bytes kept, counted after decoding (a small gzip reply can inflate to any
    // size): a longer body fails the exchange as a transport failure. The default lies far above
    // any real reply of the services we talk to.
    qint64 maxBodyBytes = defaultMaxBodyBytes;
    static constexpr qint64 defaultMaxBodyBytes = 32 * 1024 * 1024;
    // Off by default. When on (at most 10 hops), an https request follows only https redirects, and
    // every header but Authorization and Cookie goes to the new host too: keep secrets in those two
    // or leave redirects off.
    bool followRedirects = false;
};

struct HttpResponse {
    enum class Failure {
        none,           // an HTTP response arrived (whatever its status)
        invalidRequest, // refused before sending: bad URL, method or header
        timedOut,
        transport, // could not connect, TLS, broken connection, a body past maxBodyBytes, ...
        cancelled, // the calling thread's CancelToken was cancelled before or during the exchange
    };

    Failure failure = Failure::none;
    // Why there is no response, as the transport put it; empty when one arrived. Never holds a
    // header value or a body.
    QString error;
    int status = 0; // 0 when no response arrived
    // Of the final response only: the fields of an interim or redirect response are dropped when
    // the next status line arrives.
    HttpHeaders headers;
    QByteArray body;

    bool hasResponse() const { return failure == Failure::none; }
};

// A small blocking HTTP client over libcurl, shared by everything that talks to an outside
// service (GitHub, the AI providers). `send` blocks the calling thread until the exchange ends or
// times out: call it from a worker thread, never the main thread. Every call uses a handle of its
// own, so any number may run at once. A cancel of the calling thread's CancelToken aborts the
// exchange within about a second. Nothing is logged here: headers and bodies carry tokens and
// private text.
namespace HttpClient {

HttpResponse send(const HttpRequest& request);

// localhost, 127.0.0.0/8 or ::1: the hosts that plain http may reach without the traffic leaving
// this machine.
bool isLoopbackHost(const QString& host);

} // namespace HttpClient
