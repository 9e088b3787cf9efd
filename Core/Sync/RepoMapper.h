#pragma once

#include "Models/RemoteRepository.h"
#include "Models/RepoConfig.h"
#include "Models/RepoSnapshot.h"
#include "Models/RepositoryMapping.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The owner and name a remote URL names on GitHub, letter case as the URL writes them.
struct OwnerRepo {
    QString owner;
    QString name;

    bool operator==(const OwnerRepo&) const = default;
};

// Links tracked clones to the cached remote repositories by their origin URL alone. Pure functions:
// no network, no disk, any thread.
namespace RepoMapper {

// (owner, name) when the URL names a repository on GitHub's web host: https, ssh or git URLs with a
// scheme (user, password and port ignored), the scp-like user@host:owner/name form, and the bare
// host/owner/name form. Anything else, or a URL without both an owner and a name, gives nothing.
std::optional<OwnerRepo> ownerRepo(const QString& remoteURL);

// The URL as it may be stored, shown and compared: a URL with a scheme loses its user information
// when that could be a secret (a password, or any user name over http(s), where tokens ride as user
// names); an ssh URL keeps its login name. The scp-like git@host:owner/name form is returned as is.
QString withoutCredentials(const QString& remoteURL);

// The automatic mappings: one per tracked repository in configuration order, then one remoteOnly
// mapping per remote repository no tracked clone points to, in the order of `remotes`. Every
// mapping is created at `now`, read once.
QList<RepositoryMapping> map(const QList<RepoConfig>& configs, const QList<RepoSnapshot>& snapshots,
                             const QList<RemoteRepository>& remotes,
                             const QDateTime& now = QDateTime::currentDateTimeUtc());

// The confirmed mappings first, unchanged, then the automatic ones that speak of none of the same
// ids, local repositories or remote repositories.
QList<RepositoryMapping> reconcile(const QList<RepositoryMapping>& automatic,
                                   const QList<RepositoryMapping>& confirmed);

} // namespace RepoMapper
