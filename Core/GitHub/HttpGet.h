#pragma once

#include "Util/Result.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <chrono>
#include <optional>

// One HTTP response: the final status line's code, its headers and the whole body.
struct HttpReply {
    int status = 0;
    // In arrival order, names as sent; only the last response's headers when several arrived
    // (an interim 1xx, a proxy's CONNECT answer).
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the header, its name compared without regard to case; several lines of the same
    // name are joined with ", " as HTTP allows. None when the header is absent.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// A blocking HTTP GET on libcurl, for a worker thread (never the main thread). One easy handle per
// call, no signals, no redirects followed (the caller decides whether a Location may be trusted),
// nothing shared between calls, so any number may run at once. A transport failure gives the
// failed Result with curl's own error text.
namespace HttpGet {

Result<HttpReply> perform(const QByteArray& url, const QList<QByteArray>& headerLines,
                          std::chrono::milliseconds timeout);

} // namespace HttpGet
