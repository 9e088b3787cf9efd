#pragma once

#include "GitHub/GitHubUser.h"
#include "Models/RemoteRepository.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <optional>

class JsonIn;

// GitHub's replies as they arrive, reduced to the members we read; everything else in a reply is
// skipped. Only the client sees these: the rest of the application gets the converted records.
// Fields bear the members' names.
//
// Texts are bounded: GitHub's longest (a description) is a few hundred characters, so a text past
// maxTextBytes (UTF-8) comes from something else. A required one fails the record, and with it
// the reply; an optional one is read as absent.
namespace GitHubText {
inline constexpr std::size_t maxTextBytes = 4096;
}

struct UserDTO {
    QString login;
    std::optional<QString> name;
    std::optional<QString> avatar_url;

    GitHubUser toUser() const;
    static UserDTO fromJson(JsonIn& in);
};

struct OwnerDTO {
    QString login;

    static OwnerDTO fromJson(JsonIn& in);
};

struct RepoDTO {
    QString name;
    QString full_name;
    OwnerDTO owner;
    std::optional<QString> html_url;
    std::optional<QString> ssh_url;
    std::optional<QString> clone_url;
    std::optional<bool> isPrivate; // "private"
    std::optional<bool> fork;
    std::optional<bool> archived;
    std::optional<QString> default_branch;
    std::optional<QString> description;
    std::optional<QString> language;
    std::optional<QString> pushed_at;
    std::optional<QString> updated_at;

    // Every repository of one listing gets the same `syncedAt`.
    RemoteRepository toRemoteRepository(const QString& accountID, const QDateTime& syncedAt) const;
    static RepoDTO fromJson(JsonIn& in);
};

struct BranchCommitRefDTO {
    std::optional<QString> sha;

    static BranchCommitRefDTO fromJson(JsonIn& in);
};

struct BranchDTO {
    QString name;
    std::optional<BranchCommitRefDTO> commit;

    RemoteBranch toRemoteBranch() const;
    static BranchDTO fromJson(JsonIn& in);
};
