#include "ApiClient.h"

#include "GitHub/GitHubDTO.h"
#include "GitHub/GitHubHost.h"
#include "Util/HttpClient.h"
#include "Util/IsoDate.h"
#include "Util/JsonReader.h"

#include <QSet>

namespace {

const QString em = QStringLiteral(" \u2014 ");

// The URL of `path` below the API base; none when there is no usable base or the result is not a
// valid URL.
std::optional<QUrl> apiURL(const QString& path, const QString& query)
{
    const auto base = GitHubHost::apiBase();
    if (!base)
        return std::nullopt;
    QByteArray text = base->toEncoded() + path.toUtf8();
    if (!query.isEmpty())
        text += '?' + query.toUtf8();
    const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Names from a reply become path segments of their own: percent-encoded, and never "." or ".."
// (which would climb to another endpoint).
std::optional<QString> pathSegment(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QByteArray trimmedBlanksAndTabs(const QByteArray& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.mid(begin, end - begin);
}

// Splits a "Link" value at `separator`, except inside a link's angle brackets or a quoted string,
// where a comma or a semicolon is part of the address or the text (commas are common in GitHub's
// own query strings).
QList<QByteArray> splitOutsideLinks(const QByteArray& text, char separator)
{
    QList<QByteArray> parts;
    QByteArray current;
    bool inLink = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            current += c;
            if (c == '\\' && i + 1 < text.size())
                current += text[++i];
            else if (c == '"')
                inQuotes = false;
            continue;
        }
        if (inLink) {
            current += c;
            inLink = c != '>';
            continue;
        }
        if (c == separator) {
            parts.append(std::exchange(current, {}));
            continue;
        }
        current += c;
        inLink = c == '<';
        inQuotes = c == '"';
    }
    parts.append(current);
    parts.removeIf([](const QByteArray& part) { return part.isEmpty(); });
    return parts;
}

template <class T> T decoded(Result<T> result)
{
    if (!result.ok())
        throw TarnwickError::msg(QStringLiteral("GitHub: failed to decode response") + em + result.error());
    return std::move(result).value();
}

template <class R> std::vector<R> decodeArray(const QByteArray& body)
{
    return decoded(Json::decodeArray<R>(std::string_view(body.constData(), static_cast<size_t>(body.size()))));
}

} // namespace

ApiClient::ApiClient(std::optional<QString> token)
    : token(std::move(token))
{
}

HttpRequest ApiClient::makeRequest(const QUrl& url) const
{
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = requestTimeout;
    // Redirects are followed here rather than by the transport: only those that stay on the API
    // host, the one the token is meant for.
    request.followRedirects = false;
    request.headers = {
        {"Accept", "application/vnd.github+json"},
        {"X-GitHub-Api-Version", "2022-11-28"},
        {"User-Agent", "Tarnwick/2.0 (+" + GitHubHost::webRoot().toUtf8() + ')'},
    };
    if (token) {
        // A line break in the token would end the header and start one of the token's choosing.
        if (hasControlCharacter(*token))
            throw TarnwickError::auth(QStringLiteral("GitHub: token contains control characters"));
        request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
    }
    return request;
}

HttpResponse ApiClient::request(const QUrl& url) const
{
    QUrl current = url;
    for (int hop = 0;; ++hop) {
        HttpResponse response = HttpClient::send(makeRequest(current));
        if (!response.hasResponse())
            throw TarnwickError::network(QStringLiteral("GitHub: network error") + em + response.error);

        const auto location = response.headers.value("Location");
        if (isRedirect(response.status) && location && !location->isEmpty()) {
            if (hop >= redirectCap)
                throw TarnwickError::network(QStringLiteral("GitHub: network error") + em +
                                             QStringLiteral("too many redirects"));
            const QUrl next = current.resolved(QUrl::fromEncoded(*location, QUrl::StrictMode));
            if (!next.isValid())
                throw TarnwickError::network(QStringLiteral("GitHub: network error") + em +
                                             QStringLiteral("invalid redirect address"));
            if (!GitHubHost::isSafeScheme(next))
                throw TarnwickError::network(QStringLiteral("GitHub: network error") + em +
                                             QStringLiteral("redirect to an insecure address refused"));
            // The token belongs to the API host, and so does the reply: what another host answers
            // (its pages, its next-page links) is not GitHub's inventory. Not followed at all.
            if (!GitHubHost::sameOrigin(next, url))
                throw TarnwickError::msg(
                    QStringLiteral("GitHub redirected to another host (%1); the redirect was not followed")
                        .arg(next.adjusted(QUrl::RemoveUserInfo).authority()));
            current = next;
            continue;
        }
        if (auto error = mapHTTPError(response))
            throw *error;
        return response;
    }
}

template <class R> std::vector<R> ApiClient::paginated(const QUrl& firstURL) const
{
    std::vector<R> records;
    QSet<QByteArray> visited;
    QUrl current = firstURL;
    for (;;) {
        visited.insert(current.toEncoded());
        const HttpResponse response = request(current);
        std::vector<R> page = decodeArray<R>(response.body);
        records.insert(records.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));

        // Several Link fields read as one list, as HTTP joins repeated fields.
        const QList<QByteArray> links = response.headers.values("Link");
        const auto next = nextURL(links.isEmpty() ? std::nullopt : std::optional(links.join(", ")));
        if (!next)
            return records;
        // Whoever else a link names would get the token with the next request.
        if (!GitHubHost::sameOrigin(*next, firstURL))
            throw TarnwickError::msg(QStringLiteral("GitHub: next page link leads away from the API host"));
        // A server that keeps offering pages would otherwise keep the sync busy forever.
        if (visited.contains(next->toEncoded()))
            throw TarnwickError::msg(QStringLiteral("GitHub: next page link repeats an earlier page"));
        if (visited.size() >= pageCap)
            throw TarnwickError::msg(QStringLiteral("GitHub: more than %1 pages").arg(pageCap));
        current = *next;
    }
}

GitHubUser ApiClient::getAuthenticatedUser()
{
    const auto url = apiURL(QStringLiteral("/user"), {});
    if (!url)
        throw TarnwickError::msg(QStringLiteral("GitHub: invalid URL /user"));
    const HttpResponse response = request(*url);
    const QByteArray& body = response.body;
    return decoded(Json::decode<UserDTO>(std::string_view(body.constData(), static_cast<size_t>(body.size()))))
        .toUser();
}

std::vector<RemoteRepository> ApiClient::listRepositories(const QString& accountID, bool includePrivate,
                                                          bool includeArchived)
{
    const auto url =
        apiURL(QStringLiteral("/user/repos"),
               QStringLiteral("per_page=100&affiliation=owner,collaborator,organization_member&sort=pushed"));
    if (!url)
        throw TarnwickError::msg(QStringLiteral("GitHub: invalid URL /user/repos"));
    const std::vector<RepoDTO> all = paginated<RepoDTO>(*url);
    const QDateTime syncedAt = IsoDate::wholeSeconds(QDateTime::currentDateTimeUtc());

    std::vector<RemoteRepository> repos;
    repos.reserve(all.size());
    for (const RepoDTO& dto : all) {
        if (!includePrivate && dto.isPrivate.value_or(false))
            continue;
        if (!includeArchived && dto.archived.value_or(false))
            continue;
        repos.push_back(dto.toRemoteRepository(accountID, syncedAt));
    }
    return repos;
}

std::vector<RemoteBranch> ApiClient::listBranches(const QString& owner, const QString& repo)
{
    const auto ownerSegment = pathSegment(owner);
    const auto repoSegment = pathSegment(repo);
    const auto url = ownerSegment && repoSegment ? apiURL(QStringLiteral("/repos/") + *ownerSegment + QLatin1Char('/') +
                                                              *repoSegment + QStringLiteral("/branches"),
                                                          QStringLiteral("per_page=100"))
                                                 : std::nullopt;
    if (!url)
        throw TarnwickError::msg(QStringLiteral("GitHub: invalid URL /repos/") + owner + QLatin1Char('/') + repo +
                                 QStringLiteral("/branches"));
    const std::vector<BranchDTO> all = paginated<BranchDTO>(*url);
    std::vector<RemoteBranch> branches;
    branches.reserve(all.size());
    for (const BranchDTO& dto : all)
        branches.push_back(dto.toRemoteBranch());
    return branches;
}

std::optional<TarnwickError> ApiClient::mapHTTPError(const HttpResponse& response)
{
    const int status = response.status;
    if (status >= 200 && status <= 299)
        return std::nullopt;
    if (status == 404)
        return TarnwickError::notFound(QStringLiteral("GitHub: not found/inaccessible"));
    if (status == 403) {
        // Exactly "0": "00", " 0" or an absent header is a plain refusal, not the rate limit.
        if (response.headers.value("x-ratelimit-remaining") == QByteArray("0"))
            return TarnwickError::rateLimit(QStringLiteral("GitHub rate limit exceeded"));
        return TarnwickError::http(403, QStringLiteral("GitHub forbidden"));
    }
    if (status == 401)
        return TarnwickError::auth(QStringLiteral("GitHub: token invalid/expired"));
    return TarnwickError::http(status, QStringLiteral("GitHub error"));
}

std::optional<QUrl> ApiClient::nextURL(const std::optional<QByteArray>& link)
{
    if (!link)
        return std::nullopt;
    const auto unfollowable = [](const QString& why) {
        return TarnwickError::msg(QStringLiteral("GitHub: next page link cannot be followed") + em + why);
    };
    // A next link seen but not in a form we can follow: the listing has more pages than we could
    // read, unless a later link names the next page properly.
    std::optional<QString> unusable;
    for (const QByteArray& part : splitOutsideLinks(*link, ',')) {
        QList<QByteArray> pieces = splitOutsideLinks(part, ';');
        pieces.removeIf([](const QByteArray& piece) { return piece.isEmpty(); });
        if (pieces.size() < 2)
            continue;
        bool isNext = false;
        for (qsizetype i = 1; i < pieces.size() && !isNext; ++i)
            isNext = pieces[i].contains(R"(rel="next")");
        if (!isNext)
            continue;
        const QByteArray target = trimmedBlanksAndTabs(pieces.front());
        if (!target.startsWith('<') || !target.endsWith('>') || target.size() < 2) {
            if (!unusable)
                unusable = QStringLiteral("its address is not written in angle brackets");
            continue;
        }
        const QByteArray address = target.mid(1, target.size() - 2);
        const QUrl url(QString::fromUtf8(address), QUrl::StrictMode);
        if (address.isEmpty() || !url.isValid())
            throw unfollowable(QStringLiteral("not a valid address"));
        return url;
    }
    if (unusable)
        throw unfollowable(*unusable);
    return std::nullopt;
}

std::optional<QDateTime> ApiClient::parseDate(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const std::string s = text->toStdString();
    if (s.back() == 'Z')
        return IsoDate::parse(s, true);
    // An offset can carry a date past the years our files hold: that date counts as absent.

    // "+hh:mm" or "-hh:mm": read the clock time as if it were UTC, then take the offset off.
    if (s.size() < 25)
        return std::nullopt;
    const std::string_view zone = std::string_view(s).substr(s.size() - 6);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if ((zone[0] != '+' && zone[0] != '-') || !digit(zone[1]) || !digit(zone[2]) || zone[3] != ':' || !digit(zone[4]) ||
        !digit(zone[5]))
        return std::nullopt;
    const int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
    const int minutes = (zone[4] - '0') * 10 + (zone[5] - '0');
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    const auto local = IsoDate::parse(s.substr(0, s.size() - 6) + 'Z', true);
    if (!local)
        return std::nullopt;
    const qint64 offsetSeconds = (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    return IsoDate::writable(local->addSecs(-offsetSeconds));
}
