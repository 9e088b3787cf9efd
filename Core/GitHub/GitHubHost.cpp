#include "GitHubHost.h"

#include "Util/HttpClient.h"

namespace GitHubHost {

QString webRoot()
{
    return QStringLiteral("https://") + web;
}

bool isSafeScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && HttpClient::isLoopbackHost(url.host()));
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto defaultPort = [](const QUrl& url) {
        return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

std::optional<QUrl> apiBase()
{
    QString text = qEnvironmentVariable(apiBaseVariable);
    if (text.isEmpty())
        text = QLatin1String(defaultApiBase);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (!isSafeScheme(url))
        return std::nullopt;
    return url;
}

} // namespace GitHubHost
