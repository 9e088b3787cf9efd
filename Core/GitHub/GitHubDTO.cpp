#include "GitHubDTO.h"

#include "GitHub/ApiClient.h"
#include "Sync/RepoMapper.h"
#include "Util/IsoDate.h"
#include "Util/JsonReader.h"

#include <string>

namespace {

QString requiredText(JsonIn& in)
{
    const std::string_view text = in.stringView();
    if (text.size() > GitHubText::maxTextBytes)
        throw JsonReadError("a text longer than " + std::to_string(GitHubText::maxTextBytes) + " bytes");
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<QString> optionalText(JsonIn& in)
{
    const std::string_view text = in.stringView();
    if (text.size() > GitHubText::maxTextBytes)
        return std::nullopt;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

GitHubUser UserDTO::toUser() const
{
    return GitHubUser{login, avatar_url, name};
}

UserDTO UserDTO::fromJson(JsonIn& in)
{
    enum { AvatarUrl, Login, Name };
    static constexpr std::array<JsonKey, 3> keys{{
        {"avatar_url", KeyRule::Optional},
        {"login", KeyRule::Required},
        {"name", KeyRule::Optional},
    }};
    UserDTO u;
    in.readObject("UserDTO", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case AvatarUrl:
            u.avatar_url = optionalText(v);
            break;
        case Login:
            u.login = requiredText(v);
            break;
        case Name:
            u.name = optionalText(v);
            break;
        }
    });
    return u;
}

OwnerDTO OwnerDTO::fromJson(JsonIn& in)
{
    static constexpr std::array<JsonKey, 1> keys{{{"login", KeyRule::Required}}};
    OwnerDTO o;
    in.readObject("OwnerDTO", keys, [&](int, JsonIn& v) { o.login = requiredText(v); });
    return o;
}

RemoteRepository RepoDTO::toRemoteRepository(const QString& accountID, const QDateTime& syncedAt) const
{
    RemoteRepository r;
    r.id = RemoteRepository::makeID(accountID, owner.login, name);
    r.accountID = accountID;
    r.owner = owner.login;
    r.name = name;
    r.fullName = full_name;
    // A clone address with a password in it would otherwise land in the store and on screen.
    r.htmlURL = RepoMapper::withoutCredentials(html_url.value_or(QString()));
    r.sshURL = RepoMapper::withoutCredentials(ssh_url.value_or(QString()));
    r.cloneURL = RepoMapper::withoutCredentials(clone_url.value_or(QString()));
    r.isPrivate = isPrivate.value_or(false);
    r.isFork = fork.value_or(false);
    r.isArchived = archived.value_or(false);
    r.defaultBranch = default_branch.value_or(QStringLiteral("main"));
    r.description = description;
    r.language = language;
    r.pushedAt = ApiClient::parseDate(pushed_at);
    r.updatedAt = ApiClient::parseDate(updated_at);
    r.lastSyncedAt = syncedAt;
    return r;
}

RepoDTO RepoDTO::fromJson(JsonIn& in)
{
    enum {
        Archived,
        CloneUrl,
        DefaultBranch,
        Description,
        Fork,
        FullName,
        HtmlUrl,
        Language,
        Name,
        Owner,
        Private,
        PushedAt,
        SshUrl,
        UpdatedAt
    };
    static constexpr std::array<JsonKey, 14> keys{{
        {"archived", KeyRule::Optional},
        {"clone_url", KeyRule::Optional},
        {"default_branch", KeyRule::Optional},
        {"description", KeyRule::Optional},
        {"fork", KeyRule::Optional},
        {"full_name", KeyRule::Required},
        {"html_url", KeyRule::Optional},
        {"language", KeyRule::Optional},
        {"name", KeyRule::Required},
        {"owner", KeyRule::Required},
        {"private", KeyRule::Optional},
        {"pushed_at", KeyRule::Optional},
        {"ssh_url", KeyRule::Optional},
        {"updated_at", KeyRule::Optional},
    }};
    RepoDTO r;
    in.readObject("RepoDTO", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case Archived:
            r.archived = v.boolean();
            break;
        case CloneUrl:
            r.clone_url = optionalText(v);
            break;
        case DefaultBranch:
            r.default_branch = optionalText(v);
            break;
        case Description:
            r.description = optionalText(v);
            break;
        case Fork:
            r.fork = v.boolean();
            break;
        case FullName:
            r.full_name = requiredText(v);
            break;
        case HtmlUrl:
            r.html_url = optionalText(v);
            break;
        case Language:
            r.language = optionalText(v);
            break;
        case Name:
            r.name = requiredText(v);
            break;
        case Owner:
            r.owner = OwnerDTO::fromJson(v);
            break;
        case Private:
            r.isPrivate = v.boolean();
            break;
        case PushedAt:
            r.pushed_at = optionalText(v);
            break;
        case SshUrl:
            r.ssh_url = optionalText(v);
            break;
        case UpdatedAt:
            r.updated_at = optionalText(v);
            break;
        }
    });
    return r;
}

BranchCommitRefDTO BranchCommitRefDTO::fromJson(JsonIn& in)
{
    static constexpr std::array<JsonKey, 1> keys{{{"sha", KeyRule::Optional}}};
    BranchCommitRefDTO c;
    in.readObject("BranchCommitRefDTO", keys, [&](int, JsonIn& v) { c.sha = optionalText(v); });
    return c;
}

RemoteBranch BranchDTO::toRemoteBranch() const
{
    RemoteBranch b;
    b.name = name;
    if (commit)
        b.lastCommitSha = commit->sha;
    return b;
}

BranchDTO BranchDTO::fromJson(JsonIn& in)
{
    enum { Commit, Name };
    static constexpr std::array<JsonKey, 2> keys{{
        {"commit", KeyRule::Optional},
        {"name", KeyRule::Required},
    }};
    BranchDTO b;
    in.readObject("BranchDTO", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case Commit:
            b.commit = BranchCommitRefDTO::fromJson(v);
            break;
        case Name:
            b.name = requiredText(v);
            break;
        }
    });
    return b;
}
