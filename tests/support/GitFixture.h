#pragma once

#include "Models/RepoSnapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

// One git repository made by a test. Every git call runs with the fixture's isolated configuration
// and with fixed author and committer dates, so shas and dates are the same on every run. A git
// command that fails throws std::runtime_error (its standard error is printed first), which fails
// the running test.
class GitRepo {
public:
    GitRepo() = default;
    explicit GitRepo(QString path)
        : m_path(std::move(path))
    {
    }

    const QString& path() const { return m_path; }
    QString filePath(const QString& relative) const;

    // git's standard output, untrimmed. `when` stamps any commit the command makes.
    QString git(const QStringList& args, const QDateTime& when = defaultDate()) const;
    // The same without throwing: the exit code and the output.
    // `errors`, when given, receives what git wrote to its standard error (otherwise logged on failure).
    int tryGit(const QStringList& args, QString* output = nullptr, const QDateTime& when = defaultDate(),
               QString* errors = nullptr) const;

    // Writes (creating folders) a working-tree file; `mtime` fixes its modification time.
    void write(const QString& relative, const QByteArray& content,
               const std::optional<QDateTime>& mtime = std::nullopt) const;
    void setModified(const QString& relative, const QDateTime& mtime) const;

    // Stages everything and commits (empty commits allowed); returns the new full sha.
    QString commit(const QString& message, const QDateTime& when = defaultDate(),
                   const QString& authorName = defaultAuthorName(),
                   const QString& authorEmail = defaultAuthorEmail()) const;
    // Writes one file and commits it.
    QString commitFile(const QString& relative, const QByteArray& content, const QString& message,
                       const QDateTime& when = defaultDate()) const;

    QString head() const;

    static QDateTime defaultDate();
    static QString defaultAuthorName();
    static QString defaultAuthorEmail();

private:
    QString m_path;
};

// A temporary folder for repositories, with git isolated from the machine's user: HOME points at a
// fresh folder holding a minimal global configuration, the system configuration is off and git
// never looks above the fixture's folder. The environment is set in this process (the code under
// test passes its environment on to git) and restored when the fixture goes away.
class GitFixture {
public:
    GitFixture();
    ~GitFixture();
    GitFixture(const GitFixture&) = delete;
    GitFixture& operator=(const GitFixture&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const;
    QString home() const;

    // A repository on `branch` without commits.
    GitRepo init(const QString& relative, const QString& branch = QStringLiteral("main")) const;
    GitRepo initBare(const QString& relative) const;
    // A clone whose current branch tracks origin's.
    GitRepo clone(const GitRepo& origin, const QString& relative) const;
    // A clone at `relative` that tracks origin/main, and its bare origin (under "remotes/") holding
    // one commit "Seed" on main.
    struct Tracked {
        GitRepo origin;
        GitRepo clone;
    };
    Tracked trackedClone(const QString& relative) const;

    // Creates an ordinary folder (and its parents).
    QString mkdir(const QString& relative) const;

private:
    QTemporaryDir m_dir;
    QHash<QByteArray, std::optional<QByteArray>> m_savedEnv;
};

// Counts the git processes started while it lives (any git started by this process or its
// children), from git's own trace2 event stream. The stream comes over a Unix socket rather than
// into a file: an agent git may write nowhere outside its repository, but the kernel's file-system
// boundary does not stop it connecting to a socket, so the count holds with and without one.
class GitProcessCounter {
public:
    GitProcessCounter();
    ~GitProcessCounter();
    GitProcessCounter(const GitProcessCounter&) = delete;
    GitProcessCounter& operator=(const GitProcessCounter&) = delete;

    int started() const;
    // The argument lists of the git processes started so far, each joined with blanks.
    QStringList commandLines() const;

private:
    // Takes the connections of the git processes so far and what they have sent.
    void collect() const;

    QTemporaryDir m_dir;
    std::optional<QByteArray> m_saved;
    int m_listener = -1;
    // One per git process: its descriptor (-1 once it ended) and its events so far.
    mutable std::vector<std::pair<int, QByteArray>> m_streams;
};

// Readable test failures: "modified=1 staged=0 ..." rather than an opaque comparison.
char* toString(const GitFileCounts& counts);
