#pragma once

#include "GitHub/GitHubClient.h"
#include "Util/TarnwickError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <vector>

struct HttpRequest;
struct HttpResponse;

// The application's only client of the GitHub REST API: read-only GETs of the user behind the
// token, the user's repositories and one repository's branches, every page of them. Made for one
// piece of work and dropped; it keeps nothing but the token, retries nothing and logs nothing.
//
// The token goes to the API host and nowhere else: a redirect to another host is not followed
// and fails the call, a next-page link to another host ends the listing with an error, and a
// token that could split the request's header lines is refused before anything is sent.
class ApiClient final : public GitHubClient {
public:
    // Ends a listing that keeps offering another page: far beyond any real account.
    static constexpr int pageCap = 1000;
    static constexpr int redirectCap = 10;
    static constexpr std::chrono::seconds requestTimeout{60};

    explicit ApiClient(std::optional<QString> token);

    GitHubUser getAuthenticatedUser() override;
    std::vector<RemoteRepository> listRepositories(const QString& accountID, bool includePrivate,
                                                   bool includeArchived) override;
    std::vector<RemoteBranch> listBranches(const QString& owner, const QString& repo) override;

    // The status of a reply as an error, or none for 2xx; a 403 is the rate limit only when the
    // remaining-requests header is exactly "0".
    static std::optional<TarnwickError> mapHTTPError(const HttpResponse& response);
    // The next page's URL from a "Link" header value: the first part marked rel="next" whose
    // target is written in angle brackets; commas and semicolons inside the brackets belong to the
    // address. None when no part is marked so. Throws when the next page is named but cannot be
    // followed (an invalid address, or none in brackets): the listing is then incomplete, and a
    // partial list must never pass for the whole inventory.
    static std::optional<QUrl> nextURL(const std::optional<QByteArray>& link);
    // GitHub's timestamps, with or without a fraction of a second; none when absent, empty or
    // unreadable (a bad date costs the field, never the reply).
    static std::optional<QDateTime> parseDate(const std::optional<QString>& text);

private:
    HttpRequest makeRequest(const QUrl& url) const;
    HttpResponse request(const QUrl& url) const;
    template <class R> std::vector<R> paginated(const QUrl& firstURL) const;

    const std::optional<QString> token;
};
