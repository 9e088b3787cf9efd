#pragma once

// What the benchmarks share: a git that sees none of the user's settings, the few git steps the
// fixtures are built with, the median of repeated timings, and waiting on the event loop.

#include "Util/Shell.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace BenchKit {

// Runs the event loop until `done` holds; false after `timeoutMs`. A short pause between turns
// leaves the processor to the threads whose answers are awaited.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Points HOME at `root` and keeps the system's and the user's git configuration out; with
// `identity`, commits made by the fixtures carry a fixed author.
inline void isolateGit(const QString& root, bool identity)
{
    qputenv("HOME", QFile::encodeName(root));
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qunsetenv("XDG_CONFIG_HOME");
    if (!identity)
        return;
    qputenv("GIT_AUTHOR_NAME", "Bench");
    qputenv("GIT_AUTHOR_EMAIL", "bench@example.org");
    qputenv("GIT_COMMITTER_NAME", "Bench");
    qputenv("GIT_COMMITTER_EMAIL", "bench@example.org");
}

inline const QString gitProgram = QStringLiteral("/usr/bin/git");

// Runs git in `cwd`; a failure is reported on standard error.
inline bool git(const QString& cwd, const QStringList& args, const std::optional<QString>& input = std::nullopt)
{
    const ShellResult r = Shell::run(gitProgram, args, cwd, input, 120);
    if (r.exitCode != 0)
        std::fprintf(stderr, "git %s: %s\n", qPrintable(args.join(QLatin1Char(' '))), qPrintable(r.stderrText));
    return r.exitCode == 0;
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A fast-import stream of `length` commits on main, each touching one of a few files: a history
// made in one process instead of one per commit.
inline QString history(int length)
{
    QString stream;
    for (int i = 1; i <= length; ++i) {
        const QString body = QStringLiteral("line %1\n").arg(i);
        stream += QStringLiteral("commit refs/heads/main\nmark :%1\n"
                                 "committer Bench <bench@example.org> %2 +0000\n"
                                 "data 10\nchange %3\n")
                      .arg(i)
                      .arg(1714550400 + i * 3600)
                      .arg(i % 1000, 3, 10, QLatin1Char('0'));
        if (i > 1)
            stream += QStringLiteral("from :%1\n").arg(i - 1);
        stream +=
            QStringLiteral("M 644 inline src/file%1.txt\ndata %2\n%3\n").arg(i % 5).arg(body.toUtf8().size()).arg(body);
    }
    return stream;
}

} // namespace BenchKit
