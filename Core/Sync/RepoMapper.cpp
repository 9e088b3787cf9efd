#include "RepoMapper.h"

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

std::optional<OwnerRepo> ownerRepoFromSchemeURL(QStringView text, qsizetype schemeEnd)
{
    QStringView rest = text.mid(schemeEnd + 3);
    qsizetype slash = rest.indexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    // User information ends at the last "@" before the first "/", as withoutCredentials() reads it:
    // an "@" further on belongs to the path (taking it for the end of a user name would read
    // https://example.org/@github.com/o/r as GitHub's o/r), and a password written with a bare "@"
    // must not leave a piece of itself in the host.
    const qsizetype at = rest.left(slash).lastIndexOf(u'@');
    if (at >= 0) {
        rest = rest.mid(at + 1);
        slash -= at + 1;
    }
    const QStringView hostPart = rest.left(slash);
    QStringView host = hostPart;
    for (const QStringView piece : hostPart.tokenize(u':', Qt::SkipEmptyParts)) {
        host = piece; // the port, if any, follows
        break;
    }
    if (!isGitHubHost(host))
        return std::nullopt;
    return ownerRepoFromPath(rest.mid(slash + 1));
}

std::optional<OwnerRepo> ownerRepoFromScpForm(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    QStringView host = text.left(colon);
    const qsizetype at = host.indexOf(u'@');
    if (at >= 0)
        host = host.mid(at + 1);
    if (!isGitHubHost(host))
        return std::nullopt;
    return ownerRepoFromPath(text.mid(colon + 1));
}

std::optional<OwnerRepo> ownerRepoFromBareHost(QStringView text)
{
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0 || !isGitHubHost(text.left(slash)))
        return std::nullopt;
    return ownerRepoFromPath(text.mid(slash + 1));
}

bool keepsLoginName(QStringView scheme)
{
    return scheme.compare(u"ssh", Qt::CaseInsensitive) == 0 || scheme.compare(u"git+ssh", Qt::CaseInsensitive) == 0 ||
           scheme.compare(u"ssh+git", Qt::CaseInsensitive) == 0;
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
    if (const qsizetype schemeEnd = text.indexOf(QLatin1StringView("://")); schemeEnd >= 0)
        return ownerRepoFromSchemeURL(text, schemeEnd);
    if (text.contains(u':') && text.contains(u'@'))
        return ownerRepoFromScpForm(text);
    return ownerRepoFromBareHost(text);
}

QString withoutCredentials(const QString& remoteURL)
{
    const qsizetype schemeEnd = remoteURL.indexOf(QLatin1StringView("://"));
    if (schemeEnd < 0)
        return remoteURL;
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = remoteURL.indexOf(u'/', authorityStart);
    if (authorityEnd < 0)
        authorityEnd = remoteURL.size();
    // The last "@" of the authority: a password written with a bare "@" must not leave a piece behind.
    const qsizetype at = QStringView(remoteURL).mid(authorityStart, authorityEnd - authorityStart).lastIndexOf(u'@');
    if (at < 0)
        return remoteURL;
    const QStringView userInfo = QStringView(remoteURL).mid(authorityStart, at);
    QString kept;
    if (keepsLoginName(QStringView(remoteURL).left(schemeEnd))) {
        const QStringView login = userInfo.left(userInfo.indexOf(u':'));
        if (!login.isEmpty())
            kept = login.toString() + QLatin1Char('@');
    }
    return remoteURL.left(authorityStart) + kept + remoteURL.mid(authorityStart + at + 1);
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
