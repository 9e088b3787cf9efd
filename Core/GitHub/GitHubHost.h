#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QUrl>

#include <optional>

// The host name of GitHub's web site. One constant for every place that must agree on it: the remote
// URLs we recognise as GitHub's, the SSH remote in the publishing commands, the host of git's
// credential request and the site named in the client's User-Agent. Beside it, where the REST API
// lives.
namespace GitHubHost {

inline constexpr QLatin1StringView web{"github.com"};

inline constexpr char defaultApiBase[] = "https://api.github.com";
// Points the client at another server (a local fake in tests) instead of the default API base.
inline constexpr char apiBaseVariable[] = "TARNWICK_GITHUB_API_URL";

// "https://github.com": the site the client names in its User-Agent.
QString webRoot();

// The API base in force: the override from the environment when set and not empty, else the
// default. None when the override is unusable: not an absolute http(s) URL with a host, carrying
// user information, a query or a fragment, or plain http to anything but this machine, so that a
// token never travels in the clear. A trailing "/" is dropped.
std::optional<QUrl> apiBase();

// True when `url` may carry the token: https, or http to a loopback host.
bool isSafeScheme(const QUrl& url);

// Same scheme, host and port (the scheme's default port when none is written).
bool sameOrigin(const QUrl& a, const QUrl& b);

} // namespace GitHubHost
