#pragma once

#include "EnvGuard.h"
#include "FakeHttpServer.h"
#include "GitHub/GitHubHost.h"
#include "Util/TarnwickError.h"

#include <QByteArray>
#include <QMetaType>
#include <QSet>
#include <QString>

#include <optional>

namespace GitHubTest {

// The error a call threw, or none when it returned.
template <class F> std::optional<TarnwickError> errorOf(F&& call)
{
    try {
        call();
    } catch (const TarnwickError& error) {
        return error;
    }
    return std::nullopt;
}

// Points every client made while it lives at the fake server.
class ApiBaseGuard : public EnvGuard {
public:
    explicit ApiBaseGuard(const FakeHttpServer& server)
        : EnvGuard(GitHubHost::apiBaseVariable, server.baseUrl().toUtf8())
    {
    }
    explicit ApiBaseGuard(const QByteArray& base)
        : EnvGuard(GitHubHost::apiBaseVariable, base)
    {
    }
};

// One repository object of GitHub's listing; `extra` holds further members ("\"private\":true").
inline QByteArray repoJson(const QByteArray& owner, const QByteArray& name, const QByteArray& extra = {})
{
    QByteArray json = "{\"name\":\"" + name + "\",\"full_name\":\"" + owner + '/' + name +
                      "\",\"owner\":{\"login\":\"" + owner + "\",\"id\":7},\"id\":1";
    if (!extra.isEmpty())
        json += ',' + extra;
    return json + '}';
}

inline QByteArray array(const QList<QByteArray>& elements)
{
    return '[' + elements.join(',') + ']';
}

// The header names a request carried, without the pseudo-headers the fake server adds itself.
inline QSet<QByteArray> headerNames(const FakeHttpServer::Request& request)
{
    QSet<QByteArray> names;
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        if (!it.key().startsWith("remote_") && !it.key().startsWith("local_"))
            names.insert(it.key());
    return names;
}

} // namespace GitHubTest

