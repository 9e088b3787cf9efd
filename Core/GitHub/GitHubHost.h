#pragma once

#include <QLatin1StringView>

// The host name of GitHub's web site. One constant for every place that must agree on it: the remote
// URLs we recognise as GitHub's, the SSH remote in the publishing commands, the host of git's
// credential request and the site named in the client's User-Agent.
namespace GitHubHost {

inline constexpr QLatin1StringView web{"github.com"};

} // namespace GitHubHost
