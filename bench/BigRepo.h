#pragma once

// The big_repo fixture: a ~/code of 40 repositories as a user has it, one of them with a history of
// 20,000 commits. Every history is written by one `git fast-import` per repository from a stream
// made here, so the tree takes seconds, not a process per commit. The big repository has its last
// commits today, a few of them not yet on its remote, and branches that left main long ago (git
// counts thousands of commits to say how far behind they are); the small ones are a mix of pushed,
// ahead, local-only and untouched for weeks.

#include "BenchKit.h"
#include "Models/AppConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace BigRepo {

constexpr int repoCount = 40;
constexpr int bigCommits = 20000;
constexpr int bigCommitsToday = 12;
constexpr int bigUnpushed = 4;
constexpr int bigBranches = 24;
constexpr int smallCommits = 60;

// One commit of a stream: `mark`, its time, the file it rewrites, and its parent when it has one.
inline void commit(QByteArray& stream, const QByteArray& ref, int mark, qint64 when, int parent, const QString& file)
{
    const QByteArray who = "Dana Developer <dana@example.org> " + QByteArray::number(when) + " +0000\n";
    const QByteArray message = "Change " + QByteArray::number(mark) + ": adjust the parser and its tests\n";
    const QByteArray body = "line " + QByteArray::number(mark) + "\n";
    stream += "commit " + ref + "\nmark :" + QByteArray::number(mark) + "\nauthor " + who + "committer " + who +
              "data " + QByteArray::number(message.size()) + "\n" + message;
    if (parent > 0)
        stream += "from :" + QByteArray::number(parent) + "\n";
    stream += "M 644 inline " + file.toUtf8() + "\ndata " + QByteArray::number(body.size()) + "\n" + body;
}

inline void reset(QByteArray& stream, const QByteArray& ref, int mark)
{
    stream += "reset " + ref + "\nfrom :" + QByteArray::number(mark) + "\n\n";
}

// Commit times: the last `today` of `count` spread over the part of today already gone, the
// others every `spacing` seconds before today began.
inline qint64 commitTime(int index, int count, int today, qint64 spacing, const QDateTime& now)
{
    const QDateTime dayStart = now.toLocalTime().date().startOfDay();
    const qint64 start = dayStart.toSecsSinceEpoch();
    const int fromEnd = count - index; // 1 for the newest
    if (fromEnd <= today) {
        const qint64 gone = std::max<qint64>(today + 1, dayStart.secsTo(now));
        return start + gone * (today - fromEnd + 1) / (today + 1);
    }
    return start - qint64(fromEnd - today) * spacing;
}

// Writes refs and config so that `main` tracks origin/main at `pushedMark`, then checks main out.
inline bool finishRepository(const QString& repo, const QByteArray& stream, bool withRemote)
{
    if (!BenchKit::git(repo, {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, QString::fromUtf8(stream)))
        return false;
    if (withRemote) {
        const QString origin = QStringLiteral("git@github.com:dana/%1.git").arg(QFileInfo(repo).fileName());
        if (!BenchKit::git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), origin}) ||
            !BenchKit::git(
                repo, {QStringLiteral("config"), QStringLiteral("branch.main.remote"), QStringLiteral("origin")}) ||
            !BenchKit::git(repo, {QStringLiteral("config"), QStringLiteral("branch.main.merge"),
                                  QStringLiteral("refs/heads/main")}))
            return false;
    }
    return BenchKit::git(
        repo, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("main")});
}

// The repository of 20,000 commits over some 2,000 files.
inline bool makeBig(const QString& repo, const QDateTime& now)
{
    if (!BenchKit::git(QFileInfo(repo).path(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
                                                QStringLiteral("main"), repo}))
        return false;
    QByteArray stream;
    stream.reserve(bigCommits * 240);
    for (int i = 1; i <= bigCommits; ++i)
        commit(stream, "refs/heads/main", i, commitTime(i, bigCommits, bigCommitsToday, 1200, now), i - 1,
               QStringLiteral("src/module%1/file%2.txt").arg(i % 97).arg(i % 2003));
    reset(stream, "refs/remotes/origin/main", bigCommits - bigUnpushed);
    // Branches that left main at points spread over its history, two commits each, half of them
    // pushed one commit behind, so that each counts against an upstream far away from main.
    int mark = bigCommits;
    for (int b = 0; b < bigBranches; ++b) {
        const int base = bigCommits * (b + 1) / (bigBranches + 1);
        const QByteArray ref = "refs/heads/feature/topic-" + QByteArray::number(b);
        for (int c = 0; c < 2; ++c) {
            ++mark;
            commit(stream, ref, mark, commitTime(base, bigCommits, 0, 1200, now) + 60 * (c + 1), c ? mark - 1 : base,
                   QStringLiteral("topic%1/notes.txt").arg(b));
        }
        if (b % 2 == 0)
            reset(stream, "refs/remotes/origin/feature/topic-" + QByteArray::number(b), mark - 1);
    }
    if (!finishRepository(repo, stream, true))
        return false;
    for (int b = 0; b < bigBranches; b += 2) {
        const QString branch = QStringLiteral("feature/topic-%1").arg(b);
        if (!BenchKit::git(repo, {QStringLiteral("config"), QStringLiteral("branch.%1.remote").arg(branch),
                                  QStringLiteral("origin")}) ||
            !BenchKit::git(repo, {QStringLiteral("config"), QStringLiteral("branch.%1.merge").arg(branch),
                                  QStringLiteral("refs/heads/") + branch}))
            return false;
    }
    return true;
}

// A small repository: `kind` 0 pushed, 1 ahead with commits today and a modified file, 2 local
// only, 3 untouched for weeks.
inline bool makeSmall(const QString& repo, int kind, const QDateTime& now)
{
    if (!BenchKit::git(QFileInfo(repo).path(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
                                                QStringLiteral("main"), repo}))
        return false;
    const int today = kind == 1 ? 3 : 0;
    const qint64 spacing = kind == 3 ? 86400 : 7200;
    QByteArray stream;
    for (int i = 1; i <= smallCommits; ++i)
        commit(stream, "refs/heads/main", i,
               commitTime(i, smallCommits, today, spacing, now) - (kind == 3 ? 30 * 86400 : 0), i - 1,
               QStringLiteral("src/file%1.txt").arg(i % 7));
    if (kind != 2)
        reset(stream, "refs/remotes/origin/main", smallCommits - (kind == 1 ? 2 : 0));
    if (!finishRepository(repo, stream, kind != 2))
        return false;
    return kind != 1 || BenchKit::writeFile(repo + QStringLiteral("/src/file1.txt"), "edited\n");
}

// The 40 repositories under `root`/code, the big one first by name; their paths, or none on failure.
inline QStringList makeRepositories(const QString& root, const QDateTime& now)
{
    // fast-import frees and takes back a large block per object, and glibc hands the top of the
    // heap back to the kernel each time: a minute of page faults for the big history, under a
    // second with the heap kept. For the fixture's git only; the scans measured later run without.
    qputenv("MALLOC_TOP_PAD_", "268435456");
    qputenv("MALLOC_TRIM_THRESHOLD_", "268435456");
    const auto made = [&]() -> QStringList {
        const QString code = root + QStringLiteral("/code");
        QDir().mkpath(code);
        QStringList repos{code + QStringLiteral("/atlas-monorepo")};
        if (!makeBig(repos.front(), now))
            return {};
        for (int i = 1; i < repoCount; ++i) {
            const QString repo = code + QStringLiteral("/tool-%1").arg(i, 2, 10, QLatin1Char('0'));
            if (!makeSmall(repo, i % 4, now))
                return {};
            repos.append(repo);
        }
        return repos;
    }();
    qunsetenv("MALLOC_TOP_PAD_");
    qunsetenv("MALLOC_TRIM_THRESHOLD_");
    return made;
}

// The repositories an earlier makeRepositories() left under `root`.
inline QStringList existing(const QString& root)
{
    QStringList repos{root + QStringLiteral("/code/atlas-monorepo")};
    for (int i = 1; i < repoCount; ++i)
        repos.append(root + QStringLiteral("/code/tool-%1").arg(i, 2, 10, QLatin1Char('0')));
    return repos;
}

inline AppConfig configFor(const QStringList& repos, const QDateTime& now)
{
    AppConfig config;
    config.didOnboard = true;
    config.autoTrackNewRepos = false;
    config.agent.allowedRoots = {QStringLiteral("/nowhere")};
    for (const QString& path : repos) {
        RepoConfig repo;
        repo.id = path;
        repo.name = QFileInfo(path).fileName();
        repo.localPath = path;
        repo.addedAt = now;
        config.repositories.push_back(repo);
    }
    return config;
}

} // namespace BigRepo
