#include "Services/StoreActivityIndex.h"

#include <algorithm>

namespace {

// Sessions counted in a window are added up exactly here, where the aggregator adds them one by
// one, held at qint64's ends. The two agree whenever no partial sum can leave the range: every
// estimate is at least 0 and below 2^40 seconds (some 35 000 years), and there are fewer than
// 2^23 of them.
constexpr qint64 largestUsualSeconds = qint64(1) << 40;
constexpr std::size_t mostSessions = std::size_t(1) << 23;

std::optional<qint64> msecs(const QDateTime& time)
{
    return time.isValid() ? std::optional(time.toMSecsSinceEpoch()) : std::nullopt;
}

template <class T> void insertSorted(std::vector<T>& values, const T& value)
{
    values.insert(std::upper_bound(values.begin(), values.end(), value), value);
}

template <class T> void eraseOne(std::vector<T>& values, const T& value)
{
    const auto found = std::lower_bound(values.begin(), values.end(), value);
    if (found != values.end() && !(value < *found))
        values.erase(found);
}

} // namespace

void ActivityIndex::clear()
{
    *this = ActivityIndex();
}

bool ActivityIndex::usual(qint64 seconds)
{
    return seconds >= 0 && seconds < largestUsualSeconds;
}

ActivityIndex::Repo& ActivityIndex::repo(const QString& repoID)
{
    return m_repos[repoID];
}

void ActivityIndex::addCommit(const CommitRecord& commit)
{
    addCommit(commit, true);
}

void ActivityIndex::addCommit(const CommitRecord& commit, bool keepSorted)
{
    // A commit without a valid time lies in no window.
    const std::optional<qint64> at = msecs(commit.committedAt);
    if (!at)
        return;
    std::vector<qint64>& times = repo(commit.repoID).commitTimes[commit.branch];
    if (keepSorted)
        insertSorted(times, *at);
    else
        times.push_back(*at);
}

void ActivityIndex::removeCommit(const CommitRecord& commit)
{
    const std::optional<qint64> at = msecs(commit.committedAt);
    const auto repo = m_repos.find(commit.repoID);
    if (!at || repo == m_repos.end())
        return;
    const auto times = repo->commitTimes.find(commit.branch);
    if (times == repo->commitTimes.end())
        return;
    eraseOne(*times, *at);
    if (times->empty())
        repo->commitTimes.erase(times);
}

void ActivityIndex::addSession(const WorkSession& session)
{
    addSession(session, true);
}

void ActivityIndex::addSession(const WorkSession& session, bool keepSorted)
{
    const std::optional<qint64> at = msecs(session.endedAt);
    if (!at)
        return;
    ++m_sessions;
    if (!usual(session.estimatedSeconds))
        ++m_unusualSessions;
    std::vector<Session>& sessions = repo(session.repoID).sessions;
    const Session added{*at, session.estimatedSeconds};
    if (keepSorted)
        insertSorted(sessions, added);
    else
        sessions.push_back(added);
}

void ActivityIndex::removeSession(const WorkSession& session)
{
    const std::optional<qint64> at = msecs(session.endedAt);
    const auto repo = m_repos.find(session.repoID);
    if (!at || repo == m_repos.end())
        return;
    // Among the sessions that ended at that instant, the one with this estimate.
    std::vector<Session>& sessions = repo->sessions;
    const auto [first, last] = std::equal_range(sessions.begin(), sessions.end(), Session{*at, 0});
    const auto found =
        std::find_if(first, last, [&](const Session& s) { return s.seconds == session.estimatedSeconds; });
    if (found == last)
        return;
    sessions.erase(found);
    --m_sessions;
    if (!usual(session.estimatedSeconds))
        --m_unusualSessions;
}

void ActivityIndex::removeRepo(const QString& repoID)
{
    const auto repo = m_repos.find(repoID);
    if (repo == m_repos.end())
        return;
    for (const Session& session : repo->sessions) {
        --m_sessions;
        if (!usual(session.seconds))
            --m_unusualSessions;
    }
    m_repos.erase(repo);
}

void ActivityIndex::sortAll()
{
    for (Repo& repo : m_repos) {
        for (std::vector<qint64>& times : repo.commitTimes)
            std::sort(times.begin(), times.end());
        std::stable_sort(repo.sessions.begin(), repo.sessions.end());
    }
}

std::optional<std::vector<RepoWindowTotals>> ActivityIndex::window(qint64 fromMs, qint64 toMs) const
{
    if (m_unusualSessions > 0 || m_sessions >= mostSessions)
        return std::nullopt;
    std::vector<RepoWindowTotals> out;
    if (fromMs > toMs)
        return out;
    for (auto repo = m_repos.cbegin(); repo != m_repos.cend(); ++repo) {
        RepoWindowTotals totals;
        for (auto branch = repo->commitTimes.cbegin(); branch != repo->commitTimes.cend(); ++branch) {
            const std::vector<qint64>& times = *branch;
            const auto first = std::lower_bound(times.begin(), times.end(), fromMs);
            const auto last = std::upper_bound(first, times.end(), toMs);
            if (first == last)
                continue;
            totals.commits += last - first;
            if (!branch.key().isEmpty())
                totals.commitBranches.push_back(branch.key());
        }
        const std::vector<Session>& sessions = repo->sessions;
        const auto first = std::lower_bound(sessions.begin(), sessions.end(), Session{fromMs, 0});
        const auto last = std::upper_bound(first, sessions.end(), Session{toMs, 0});
        for (auto s = first; s != last; ++s)
            totals.sessionSeconds += s->seconds;
        totals.hasSessions = first != last;
        if (totals.commits == 0 && !totals.hasSessions)
            continue;
        totals.repoID = repo.key();
        out.push_back(std::move(totals));
    }
    return out;
}
