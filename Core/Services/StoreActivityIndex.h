#pragma once

// Running totals of the local history, per repository: when each commit was made and on which
// branch, when each work session ended and how long it was estimated. A window of any length
// (today, a month, all time) is then answered with a few binary searches per repository, where
// the records themselves would have to be read one by one, years of them for "all time".

#include "Models/CommitRecord.h"
#include "Models/WorkSession.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What a window [from, to] holds of one repository's history.
struct RepoWindowTotals {
    QString repoID;
    qint64 commits = 0;
    // The distinct non-empty branch names of the window's commits, in no defined order.
    QStringList commitBranches;
    bool hasSessions = false;
    qint64 sessionSeconds = 0;
};

class ActivityIndex {
    struct Session {
        qint64 endedAt;
        qint64 seconds;
        bool operator<(const Session& other) const { return endedAt < other.endedAt; }
    };
    struct Repo {
        // Commit times by branch, ascending; commits without a branch under the empty name.
        QHash<QString, std::vector<qint64>> commitTimes;
        std::vector<Session> sessions; // ascending end
    };

public:
    // The totals of some of the records, in no order yet: what one thread gathers from the part
    // of the history it reads. Parts become an index through fromParts().
    class Part {
    public:
        Part() = default;
        Part(const Part&) = delete;
        Part& operator=(const Part&) = delete;
        // The last repository is the moved part's: it goes with it.
        Part(Part&& other) noexcept;
        Part& operator=(Part&& other) noexcept;

        void add(const std::vector<CommitRecord>& commits);
        void add(const std::vector<WorkSession>& sessions);

    private:
        friend class ActivityIndex;
        void addCommit(const QString& repoID, const QString& branch, const QDateTime& committedAt);
        void addSession(const WorkSession& session);

        QHash<QString, Repo> m_repos;
        std::size_t m_sessions = 0;
        std::size_t m_unusualSessions = 0;
        // The repository the last commit went to, and its path.
        Repo* m_lastRepo = nullptr;
        QString m_lastRepoID;
    };

    void clear();
    void addCommit(const QString& repoID, const QString& branch, const QDateTime& committedAt);
    void addCommit(const CommitRecord& commit) { addCommit(commit.repoID, commit.branch, commit.committedAt); }
    void removeCommit(const CommitRecord& commit);
    void addSession(const WorkSession& session);
    void removeSession(const WorkSession& session);
    void removeRepo(const QString& repoID);

    // The parts' totals together, each repository's sorted once (on several threads for a long
    // history) instead of kept sorted record by record.
    static ActivityIndex fromParts(std::vector<Part> parts);

    // Built from whole collections at once, a share of the records per thread.
    template <class Commits, class Sessions>
    static ActivityIndex build(const Commits& commits, const Sessions& sessions)
    {
        std::vector<const CommitRecord*> commitRecords;
        commitRecords.reserve(static_cast<std::size_t>(commits.size()));
        for (const CommitRecord& commit : commits)
            commitRecords.push_back(&commit);
        std::vector<const WorkSession*> sessionRecords;
        sessionRecords.reserve(static_cast<std::size_t>(sessions.size()));
        for (const WorkSession& session : sessions)
            sessionRecords.push_back(&session);
        return build(commitRecords, sessionRecords);
    }
    static ActivityIndex build(const std::vector<const CommitRecord*>& commits,
                               const std::vector<const WorkSession*>& sessions);

    // The repositories with a commit or a session in [fromMs, toMs] (milliseconds since the epoch,
    // both ends included), in no defined order. Nothing when the totals could differ from adding the
    // sessions up one by one with saturation: an estimate that is negative or absurdly large is
    // held, and the caller then reads the records themselves.
    std::optional<std::vector<RepoWindowTotals>> window(qint64 fromMs, qint64 toMs) const;

    // The times of each repository's commits in [fromMs, toMs], ascending, by repository id; the
    // repositories without one are left out.
    QHash<QString, std::vector<qint64>> commitTimes(qint64 fromMs, qint64 toMs) const;

private:
    static bool usual(qint64 seconds);

    QHash<QString, Repo> m_repos;
    std::size_t m_sessions = 0;
    std::size_t m_unusualSessions = 0;
};
