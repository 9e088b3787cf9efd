#pragma once

#include <QString>

#include <optional>

// The user behind a token, as GitHub reports it.
struct GitHubUser {
    QString login;
    std::optional<QString> avatarURL;
    std::optional<QString> name;

    bool operator==(const GitHubUser&) const = default;
};
