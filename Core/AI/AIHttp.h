#pragma once

#include "Util/HttpClient.h"

#include <QUrl>

#include <chrono>

// What the AI providers share of HTTP: where they may send a prompt and how they post it.
namespace AIHttp {

// A provider's answer can take a while to write, but not longer than this.
inline constexpr std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};

enum class PlainHttp {
    loopbackOnly, // an address built in or from the environment: the prompt must not cross a network in clear
    allowed,      // an address the user typed for a server they run
};

// An http or https URL with a host; plain http only where `plainHttp` allows it.
bool isUsableEndpoint(const QUrl& url, PlainHttp plainHttp);

// POSTs a JSON body with "content-type: application/json" and the extra header fields.
HttpResponse postJson(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& extraHeaders, const QByteArray& body,
                      std::chrono::milliseconds timeout);

} // namespace AIHttp
