#include "RemoteURL.h"

namespace RemoteURL {

QString withoutCredentials(const QString& url)
{
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0)
        return url;
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = url.size();
    for (const QChar end : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(end, authorityStart);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    // The last "@" of the authority ends the user information: a password may hold an "@" itself.
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    if (at < authorityStart)
        return url;

    const QString scheme = url.left(schemeEnd).toLower();
    if (scheme == u"http" || scheme == u"https")
        return url.left(authorityStart) + url.mid(at + 1);
    const qsizetype colon = url.indexOf(QLatin1Char(':'), authorityStart);
    if (colon < 0 || colon > at)
        return url;
    return url.left(colon) + url.mid(at);
}

} // namespace RemoteURL
