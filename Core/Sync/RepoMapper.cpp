#include "RepoMapper.h"

#include "Git/GitRemoteURL.h"
#include "GitHub/GitHubHost.h"

#include <QHash>
#include <QSet>

#include <utility>
#include <vector>

namespace {

bool isGitHubHost(QStringView host)
{
    return host.toString().toLower() == GitHubHost::web;
}

// Owner and name from the path after the host: the first two non-empty pieces, ".git" cut from the
// name. Deeper pieces (/tree/main, /pulls) are pages of the same repository.
std::optional<OwnerRepo> ownerRepoFromPath(QStringView path)
{
    QString owner;
    QString name;
    int pieces = 0;
    for (const QStringView piece : path.tokenize(u'/', Qt::SkipEmptyParts)) {
        if (pieces == 0)
            owner = piece.toString();
        else
            name = piece.toString();
        if (++pieces == 2)
            break;
    }
    if (pieces < 2)
        return std::nullopt;
    if (name.endsWith(QLatin1StringView(".git")))
        name.chop(4);
    if (owner.isEmpty() || name.isEmpty())
        return std::nullopt;
    return OwnerRepo{owner, name};
}

// Owner and name of a URL git reads with a host (a scheme URL or the scp-like form), by the host
// git connects to: an "@" or "?" that git reads as part of the path never makes a host of what
// follows it.
std::optional<OwnerRepo> ownerRepoFromGitURL(const QString& text)
{
    const GitRemoteURL url = GitRemoteURL::parse(text);
    if (url.isLocal() || !isGitHubHost(url.host()))
        return std::nullopt;
    return ownerRepoFromPath(url.path());
}

std::optional<OwnerRepo> ownerRepoFromBareHost(QStringView text)
{
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0 || !isGitHubHost(text.left(slash)))
        return std::nullopt;
    return ownerRepoFromPath(text.mid(slash + 1));
}

// `name` already lower-cased.
QString ownerNameKey(const QString& owner, const QString& name)
{
    return owner.toLower() + QLatin1Char('/') + name;
}

RepositoryMapping localMapping(const QString& repoID, RepositoryMapping::Kind kind, double confidence,
                               const QDateTime& now)
{
    RepositoryMapping m;
    m.id = repoID;
    m.localRepoID = repoID;
    m.kind = kind;
    m.confidence = confidence;
    m.createdAt = now;
    return m;
}

RepositoryMapping remoteMapping(const QString& id, const std::optional<QString>& localRepoID,
                                const RemoteRepository& remote, RepositoryMapping::Kind kind, const QDateTime& now)
{
    RepositoryMapping m;
    m.id = id;
    m.localRepoID = localRepoID;
    m.remoteRepoID = remote.id;
    m.accountID = remote.accountID;
    m.kind = kind;
    m.confidence = 1.0;
    m.createdAt = now;
    return m;
}

} // namespace

namespace RepoMapper {

std::optional<OwnerRepo> ownerRepo(const QString& remoteURL)
{
    const QString text = remoteURL.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.contains(QLatin1StringView("://")) || (text.contains(u':') && text.contains(u'@')))
        return ownerRepoFromGitURL(text);
    return ownerRepoFromBareHost(text);
}

QString withoutCredentials(const QString& remoteURL)
{
    return GitRemoteURL::parse(remoteURL).withoutSecrets();
}

QList<RepositoryMapping> map(const QList<RepoConfig>& configs, const QList<RepoSnapshot>& snapshots,
                             const QList<RemoteRepository>& remotes, const QDateTime& now)
{
    QHash<QString, const RepoSnapshot*> snapshotByRepo;
    snapshotByRepo.reserve(snapshots.size());
    for (const RepoSnapshot& s : snapshots)
        if (!snapshotByRepo.contains(s.repoID))
            snapshotByRepo.insert(s.repoID, &s);

    // Remotes by lower-cased "owner/name", and the lower-cased names alone: one pass over the remotes
    // instead of one per tracked repository. A parsed owner or name never holds a "/", so the joined
    // key of a parsed URL (one "/") can only meet the key of the same owner and name. Remotes sharing
    // a key are chained in the caller's order.
    struct Chain {
        qsizetype first;
        qsizetype last;
    };
    QHash<QString, Chain> remotesByOwnerName;
    std::vector<qsizetype> nextSameKey(size_t(remotes.size()), -1);
    QSet<QString> remoteNames;
    remotesByOwnerName.reserve(remotes.size());
    remoteNames.reserve(remotes.size());
    for (qsizetype i = 0; i < remotes.size(); ++i) {
        const QString name = remotes[i].name.toLower();
        QString key = ownerNameKey(remotes[i].owner, name);
        if (const auto it = remotesByOwnerName.find(key); it != remotesByOwnerName.end()) {
            nextSameKey[size_t(it->last)] = i;
            it->last = i;
        } else {
            remotesByOwnerName.insert(std::move(key), Chain{i, i});
        }
        remoteNames.insert(name);
    }

    QSet<QString> claimed;
    QList<RepositoryMapping> result;
    result.reserve(configs.size() + remotes.size());
    for (const RepoConfig& config : configs) {
        if (!config.trackingEnabled)
            continue;
        std::optional<QString> url = config.remoteURL;
        if (const auto it = snapshotByRepo.constFind(config.id); it != snapshotByRepo.cend() && (*it)->remoteURL)
            url = (*it)->remoteURL;
        const std::optional<OwnerRepo> parsed = url ? ownerRepo(*url) : std::nullopt;
        if (!parsed) {
            result.append(localMapping(config.id, RepositoryMapping::Kind::localOnly, 1.0, now));
            continue;
        }
        const QString name = parsed->name.toLower();
        const auto candidates = remotesByOwnerName.constFind(ownerNameKey(parsed->owner, name));
        if (candidates == remotesByOwnerName.cend()) {
            // The name alone exists: the repository lives under another owner than the clone's URL
            // says. Neither: no connected account lists it.
            result.append(localMapping(config.id,
                                       remoteNames.contains(name) ? RepositoryMapping::Kind::accountMismatch
                                                                  : RepositoryMapping::Kind::remoteInaccessible,
                                       0.0, now));
            continue;
        }
        qsizetype chosen = candidates->first;
        if (config.preferredAccountID) {
            for (qsizetype i = candidates->first; i >= 0; i = nextSameKey[size_t(i)]) {
                if (remotes[i].accountID == *config.preferredAccountID) {
                    chosen = i;
                    break;
                }
            }
        }
        claimed.insert(remotes[chosen].id);
        result.append(remoteMapping(config.id, config.id, remotes[chosen], RepositoryMapping::Kind::mapped, now));
    }
    for (const RemoteRepository& remote : remotes)
        if (!claimed.contains(remote.id))
            result.append(remoteMapping(remote.id, std::nullopt, remote, RepositoryMapping::Kind::remoteOnly, now));
    return result;
}

QList<RepositoryMapping> reconcile(const QList<RepositoryMapping>& automatic, const QList<RepositoryMapping>& confirmed)
{
    QSet<QString> ids;
    QSet<QString> localIDs;
    QSet<QString> remoteIDs;
    for (const RepositoryMapping& m : confirmed) {
        ids.insert(m.id);
        if (m.localRepoID)
            localIDs.insert(*m.localRepoID);
        if (m.remoteRepoID)
            remoteIDs.insert(*m.remoteRepoID);
    }
    QList<RepositoryMapping> result;
    result.reserve(confirmed.size() + automatic.size());
    result.append(confirmed);
    for (const RepositoryMapping& m : automatic) {
        const bool displaced = ids.contains(m.id) || (m.localRepoID && localIDs.contains(*m.localRepoID)) ||
                               (m.remoteRepoID && remoteIDs.contains(*m.remoteRepoID));
        if (!displaced)
            result.append(m);
    }
    return result;
}

} // namespace RepoMapper
