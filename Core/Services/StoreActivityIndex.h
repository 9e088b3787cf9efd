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
public:
    void clear();
    void addCommit(const CommitRecord& commit);
    void removeCommit(const CommitRecord& commit);
    void addSession(const WorkSession& session);
    void removeSession(const WorkSession& session);
    void removeRepo(const QString& repoID);

    // Built from whole collections at once: sorted once instead of kept sorted record by record.
    template <class Commits, class Sessions>
    static ActivityIndex build(const Commits& commits, const Sessions& sessions)
    {
        ActivityIndex index;
        for (const CommitRecord& commit : commits)
            index.addCommit(commit, false);
        for (const WorkSession& session : sessions)
            index.addSession(session, false);
        index.sortAll();
        return index;
    }

    // The repositories with a commit or a session in [fromMs, toMs] (milliseconds since the epoch,
    // both ends included), in no defined order. Nothing when the totals could differ from adding the
    // sessions up one by one with saturation: an estimate that is negative or absurdly large is
    // held, and the caller then reads the records themselves.
    std::optional<std::vector<RepoWindowTotals>> window(qint64 fromMs, qint64 toMs) const;

private:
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

    void addCommit(const CommitRecord& commit, bool keepSorted);
    void addSession(const WorkSession& session, bool keepSorted);
    void sortAll();
    Repo& repo(const QString& repoID);
    static bool usual(qint64 seconds);

    QHash<QString, Repo> m_repos;
    std::size_t m_sessions = 0;
    std::size_t m_unusualSessions = 0;
};
