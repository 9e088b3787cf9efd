/*
 * Decides where an AI prompt may be sent and posts it there as JSON. isUsableEndpoint is the check
 * the providers run before postJson sends anything through HttpClient.
 */
#include "AIHttp.h"

bool AIHttp::isUsableEndpoint(const QUrl& url, PlainHttp plainHttp)
{
    // An invalid URL, or one with no host, fails before the scheme is even looked at.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain http passes only when allowed, or when the host is loopback. Any other scheme, such as
    // ftp, fails.
    return url.scheme() == QLatin1String("http") &&
           (plainHttp == PlainHttp::allowed || HttpClient::isLoopbackHost(url.host()));
}

HttpResponse AIHttp::postJson(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& extraHeaders,
                              const QByteArray& body, std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    // The content type is appended first, so the caller's extra headers follow it in the request.
    request.headers.append(qMakePair(QByteArray("content-type"), QByteArray("application/json")));
    request.headers.append(extraHeaders);
    request.body = body;
    request.timeout = timeout;
    return HttpClient::send(request);
}
