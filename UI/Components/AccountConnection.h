#pragma once

#include "Models/GitHubAccount.h"

#include <algorithm>
#include <vector>

// Whether one of `accounts` is connected. Without one, GitHub was never asked about any repository:
// the screens say so rather than judge what GitHub holds.
inline bool anyAccountConnected(const std::vector<GitHubAccount>& accounts)
{
    return std::any_of(accounts.begin(), accounts.end(),
                       [](const GitHubAccount& a) { return a.status == GitHubAccount::Status::connected; });
}
