/*
 * Indexes each repository's commit times by branch and its work-session end times with their
 * estimates, so that a time window's totals come from binary searches over sorted lists. There are
 * two ways to fill it. The index's own add and remove methods keep every list sorted by inserting
 * each record in place. build() instead gives each thread a share of the records to gather into a
 * Part, unsorted, and fromParts() merges the Parts and sorts each list once. Every add and remove
 * of a session keeps the two session counters current, and window() reads them to decide whether
 * it may answer at all.
 */
#include "Services/StoreActivityIndex.h"

#include "Services/ArrayPieces.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Sessions counted in a window are added up exactly here, where the aggregator adds them one by
// one, held at qint64's ends. The two agree whenever no partial sum can leave the range: every
// estimate is at least 0 and below 2^40 seconds (some 35 000 years), and there are fewer than
// 2^23 of them.
constexpr qint64 largestUsualSeconds = qint64(1) << 40;
// Together with the 2^40 bound, this keeps any sum of estimates below 2^23 × 2^40 = 2^63, so it
// fits in qint64 without saturating.
constexpr std::size_t mostSessions = std::size_t(1) << 23;

std::optional<qint64> epochMsecs(const QDateTime& time)
{
    // Callers use an empty result to skip the record, so invalid times never enter the index.
    return time.isValid() ? std::optional(time.toMSecsSinceEpoch()) : std::nullopt;
}

template <class T> void append(std::vector<T>& to, std::vector<T>& from)
{
    // An empty target takes the whole buffer instead of copying it; in both branches the caller
    // must treat from as spent.
    if (to.empty())
        to = std::move(from);
    else
        to.insert(to.end(), from.begin(), from.end());
}

// Below this many records a single thread is done before more threads would have started.
constexpr std::size_t recordsPerThread = 32768;

std::size_t threadsFor(std::size_t records)
{
    // For example, 100 000 records give 100 000 / 32768 = 3 threads, capped at readerThreads();
    // fewer than 32768 records give 0, which is raised to 1.
    return std::clamp<std::size_t>(records / recordsPerThread, 1, ArrayPieces::readerThreads());
}

// Runs work(0) to work(count - 1), each but the first on a thread of its own; the first, and any
// whose thread cannot be started, on the caller's.
template <class Work> void onThreads(std::size_t count, Work work)
{
    std::vector<std::thread> threads;
    std::vector<std::size_t> unstarted;
    for (std::size_t t = 1; t < count; ++t) {
        try {
            threads.emplace_back(work, t);
        } catch (const std::system_error&) {
            // A thread that cannot be created does not lose its share: that share runs on the
            // caller's thread after share 0.
            unstarted.push_back(t);
        }
    }
    work(0);
    for (std::size_t t : unstarted)
        work(t);
    // Joining before return means every share has finished writing when the caller reads the
    // results.
    for (std::thread& thread : threads)
        thread.join();
}

template <class T> void insertSorted(std::vector<T>& values, const T& value)
{
    // upper_bound puts the value after any equal ones, so records with the same key stay in the
    // order they were added, matching the stable_sort in fromParts().
    values.insert(std::upper_bound(values.begin(), values.end(), value), value);
}

template <class T> void eraseOne(std::vector<T>& values, const T& value)
{
    const auto found = std::lower_bound(values.begin(), values.end(), value);
    // lower_bound stops at the first element not less than value; this test confirms it is equal.
    // Only one copy of a duplicate is erased.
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
    // Estimates outside [0, 2^40) seconds are counted as unusual, and any such estimate makes
    // window() decline to answer.
    return seconds >= 0 && seconds < largestUsualSeconds;
}

ActivityIndex::Part::Part(Part&& other) noexcept
{
    *this = std::move(other);
}

ActivityIndex::Part& ActivityIndex::Part::operator=(Part&& other) noexcept
{
    // The cached repository pointer points into m_repos, so it moves together with that table. The
    // source is left with zero counts and a null cache.
    m_repos = std::move(other.m_repos);
    m_sessions = std::exchange(other.m_sessions, 0);
    m_unusualSessions = std::exchange(other.m_unusualSessions, 0);
    m_lastRepo = std::exchange(other.m_lastRepo, nullptr);
    m_lastRepoID = std::move(other.m_lastRepoID);
    return *this;
}

void ActivityIndex::Part::add(const std::vector<CommitRecord>& commits)
{
    for (const CommitRecord& commit : commits)
        addCommit(commit.repoID, commit.branch, commit.committedAt);
}

void ActivityIndex::Part::add(const std::vector<WorkSession>& sessions)
{
    for (const WorkSession& session : sessions)
        addSession(session);
}

void ActivityIndex::Part::addCommit(const QString& repoID, const QString& branch, const QDateTime& committedAt)
{
    // A commit without a valid time lies in no window.
    const std::optional<qint64> at = epochMsecs(committedAt);
    if (!at)
        return;
    // A file holds a repository's commits together: comparing the repository with the last one
    // is cheaper than hashing its path into the table for every commit. The branches of one
    // repository are few, and change from commit to commit.
    if (!m_lastRepo || repoID != m_lastRepoID) {
        // operator[] inserts an empty Repo for a new id and may move existing entries, so only
        // this fresh address is cached.
        m_lastRepo = &m_repos[repoID];
        m_lastRepoID = repoID;
    }
    // Appended unsorted; fromParts() sorts each list once.
    m_lastRepo->commitTimes[branch].push_back(*at);
}

void ActivityIndex::Part::addSession(const WorkSession& session)
{
    const std::optional<qint64> at = epochMsecs(session.endedAt);
    if (!at)
        return;
    // A new repository may move the table's entries.
    m_lastRepo = nullptr;
    ++m_sessions;
    if (!usual(session.estimatedSeconds))
        ++m_unusualSessions;
    // Appended unsorted, like commit times.
    m_repos[session.repoID].sessions.push_back({*at, session.estimatedSeconds});
}

void ActivityIndex::addCommit(const QString& repoID, const QString& branch, const QDateTime& committedAt)
{
    if (const std::optional<qint64> at = epochMsecs(committedAt))
        insertSorted(m_repos[repoID].commitTimes[branch], *at);
}

void ActivityIndex::removeCommit(const CommitRecord& commit)
{
    const std::optional<qint64> at = epochMsecs(commit.committedAt);
    const auto repo = m_repos.find(commit.repoID);
    if (!at || repo == m_repos.end())
        return;
    const auto times = repo->commitTimes.find(commit.branch);
    if (times == repo->commitTimes.end())
        return;
    eraseOne(*times, *at);
    // Only the emptied branch entry goes; the repository entry stays, and window() skips
    // repositories with nothing in range.
    if (times->empty())
        repo->commitTimes.erase(times);
}

void ActivityIndex::addSession(const WorkSession& session)
{
    const std::optional<qint64> at = epochMsecs(session.endedAt);
    if (!at)
        return;
    ++m_sessions;
    if (!usual(session.estimatedSeconds))
        ++m_unusualSessions;
    insertSorted(m_repos[session.repoID].sessions, Session{*at, session.estimatedSeconds});
}

void ActivityIndex::removeSession(const WorkSession& session)
{
    const std::optional<qint64> at = epochMsecs(session.endedAt);
    const auto repo = m_repos.find(session.repoID);
    if (!at || repo == m_repos.end())
        return;
    // Among the sessions that ended at that instant, the one with this estimate.
    std::vector<Session>& sessions = repo->sessions;
    // Session's operator< compares only endedAt, so the 0 is ignored: for example, searching for
    // an end time of 5000 ms returns every session that ended at 5000 ms, whatever its estimate.
    const auto [first, last] = std::equal_range(sessions.begin(), sessions.end(), Session{*at, 0});
    const auto found =
        std::find_if(first, last, [&](const Session& s) { return s.seconds == session.estimatedSeconds; });
    // With no matching estimate, the counters stay as they were.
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
    // The counters are reduced for each of the repository's sessions before the entry is erased.
    for (const Session& session : repo->sessions) {
        --m_sessions;
        if (!usual(session.seconds))
            --m_unusualSessions;
    }
    m_repos.erase(repo);
}

ActivityIndex ActivityIndex::build(const std::vector<const CommitRecord*>& commits,
                                   const std::vector<const WorkSession*>& sessions)
{
    // Reading the records is most of the work, and it waits on memory far more than it computes:
    // a share per thread.
    const std::size_t threads = threadsFor(commits.size() + sessions.size());
    std::vector<Part> parts(threads);
    onThreads(threads, [&](std::size_t t) {
        const auto share = [&](const auto& records, auto add) {
            // For example, 10 records on 3 threads give the ranges [0,3), [3,6) and [6,10). Each
            // thread writes only parts[t], so the threads share no writable state.
            const std::size_t from = records.size() * t / threads;
            const std::size_t to = records.size() * (t + 1) / threads;
            for (std::size_t i = from; i < to; ++i)
                add(*records[i]);
        };
        share(commits, [&](const CommitRecord& c) { parts[t].addCommit(c.repoID, c.branch, c.committedAt); });
        share(sessions, [&](const WorkSession& s) { parts[t].addSession(s); });
    });
    return fromParts(std::move(parts));
}

ActivityIndex ActivityIndex::fromParts(std::vector<Part> parts)
{
    ActivityIndex index;
    for (Part& part : parts) {
        index.m_sessions += part.m_sessions;
        index.m_unusualSessions += part.m_unusualSessions;
        // The first non-empty table is moved whole; later ones are merged into it list by list.
        if (index.m_repos.isEmpty()) {
            index.m_repos = std::move(part.m_repos);
            continue;
        }
        for (auto repo = part.m_repos.begin(); repo != part.m_repos.end(); ++repo) {
            Repo& into = index.m_repos[repo.key()];
            for (auto branch = repo->commitTimes.begin(); branch != repo->commitTimes.end(); ++branch)
                append(into.commitTimes[branch.key()], *branch);
            append(into.sessions, repo->sessions);
        }
        part.m_repos.clear();
        // The part's table is now empty, so its cached pointer would point nowhere.
        part.m_lastRepo = nullptr;
    }

    // Every list sorted on its own: the longest first, each taken by the next thread free.
    std::vector<std::vector<qint64>*> times;
    std::vector<std::vector<Session>*> sessions;
    std::size_t total = 0;
    // These pointers into the index's lists stay valid because nothing is inserted into m_repos
    // from here on.
    for (Repo& repo : index.m_repos) {
        for (std::vector<qint64>& t : repo.commitTimes) {
            times.push_back(&t);
            total += t.size();
        }
        sessions.push_back(&repo.sessions);
        total += repo.sessions.size();
    }
    // Starting the longest lists first lets the short ones fill in at the end, so no thread is
    // left holding one big list after the others finish.
    std::sort(times.begin(), times.end(), [](const auto* a, const auto* b) { return a->size() > b->size(); });
    std::sort(sessions.begin(), sessions.end(), [](const auto* a, const auto* b) { return a->size() > b->size(); });
    std::atomic<std::size_t> nextTimes{0};
    std::atomic<std::size_t> nextSessions{0};
    onThreads(threadsFor(total), [&](std::size_t) {
        // Each fetch-and-increment hands out a distinct index, so each list is sorted by exactly
        // one thread.
        for (std::size_t i = nextTimes++; i < times.size(); i = nextTimes++)
            std::sort(times[i]->begin(), times[i]->end());
        for (std::size_t i = nextSessions++; i < sessions.size(); i = nextSessions++)
            std::stable_sort(sessions[i]->begin(), sessions[i]->end());
    });
    return index;
}

std::optional<std::vector<RepoWindowTotals>> ActivityIndex::window(qint64 fromMs, qint64 toMs) const
{
    // Declining is signalled by nullopt, which differs from an empty window, and the check comes
    // before any other.
    if (m_unusualSessions > 0 || m_sessions >= mostSessions)
        return std::nullopt;
    std::vector<RepoWindowTotals> out;
    // A reversed range is an empty answer, not a refusal.
    if (fromMs > toMs)
        return out;
    for (auto repo = m_repos.cbegin(); repo != m_repos.cend(); ++repo) {
        RepoWindowTotals totals;
        for (auto branch = repo->commitTimes.cbegin(); branch != repo->commitTimes.cend(); ++branch) {
            const std::vector<qint64>& times = *branch;
            const auto first = std::lower_bound(times.begin(), times.end(), fromMs);
            // Both ends are included. For example, times {5,10,10,20} with the window [10,15] give
            // first at index 1 and last at index 3, which is 2 commits.
            const auto last = std::upper_bound(first, times.end(), toMs);
            if (first == last)
                continue;
            totals.commits += last - first;
            // Commits without a branch name are counted, but their empty name is not listed.
            if (!branch.key().isEmpty())
                totals.commitBranches.push_back(branch.key());
        }
        const std::vector<Session>& sessions = repo->sessions;
        const auto first = std::lower_bound(sessions.begin(), sessions.end(), Session{fromMs, 0});
        const auto last = std::upper_bound(first, sessions.end(), Session{toMs, 0});
        for (auto s = first; s != last; ++s)
            totals.sessionSeconds += s->seconds;
        // A window with sessions whose estimates add up to 0 still reports hasSessions.
        totals.hasSessions = first != last;
        if (totals.commits == 0 && !totals.hasSessions)
            continue;
        totals.repoID = repo.key();
        out.push_back(std::move(totals));
    }
    return out;
}

QHash<QString, std::vector<qint64>> ActivityIndex::commitTimes(qint64 fromMs, qint64 toMs) const
{
    QHash<QString, std::vector<qint64>> out;
    if (fromMs > toMs)
        return out;
    for (auto repo = m_repos.cbegin(); repo != m_repos.cend(); ++repo) {
        std::vector<qint64> times;
        for (const std::vector<qint64>& branch : repo->commitTimes) {
            const auto first = std::lower_bound(branch.begin(), branch.end(), fromMs);
            const auto last = std::upper_bound(first, branch.end(), toMs);
            times.insert(times.end(), first, last);
        }
        if (times.empty())
            continue;
        // Each branch's range is sorted on its own, so the merged ranges need one more sort. Equal
        // times from different branches are all kept.
        std::sort(times.begin(), times.end());
        out.insert(repo.key(), std::move(times));
    }
    return out;
}
