/*
 * Renders a daily report and a weekly report as Markdown text, each built line by line in a
 * MarkdownText and returned by its take(). The daily report writes the summary totals, then one
 * block per listed line of the summary with that repository's commits on the report's day, then
 * the pending actions and any non-empty journal sections. The branch label and the note on
 * conflicted files come from GitDirectory queries on each line's working tree at render time, so
 * the same report can read differently as the folders change. The weekly report writes its totals,
 * a per-day table and, when the list is not empty, the repositories that need attention.
 */
#include "MarkdownReport.h"

#include "Git/GitDirectory.h"
#include "Report/MarkdownText.h"
#include "Util/DateHelpers.h"

#include <algorithm>
#include <numeric>

namespace {

// Joins several figures on one bullet line.
const QString kSep = QStringLiteral(" · ");

// Hours and minutes, keeping "0m" after whole hours; unlike the screens' format.
QString formatDuration(qint64 seconds)
{
    // Negative input is treated as zero; the hours branch tests the raw value, which only differs
    // below zero where both give minutes. For example, 3720 gives "1h 2m", 3600 gives "1h 0m" and
    // 59 gives "0m".
    const qint64 s = std::max<qint64>(seconds, 0);
    const qint64 h = s / 3600;
    const qint64 m = (s % 3600) / 60;
    if (seconds >= 3600)
        return QString::number(h) + QStringLiteral("h ") + QString::number(m) + QLatin1Char('m');
    return QString::number(m) + QLatin1Char('m');
}

// The first non-empty line of a commit message, or the whole message when it has none. A CR LF pair
// is one character to us, not a line break, so a message written with CR LF line ends stays whole.
QString subject(const QString& message)
{
    qsizetype start = 0;
    // The loop runs one past the last character so that the end acts as a final break. For
    // example, "\nFix bug\nbody" skips the empty first line (start becomes 1) and returns "Fix
    // bug" at the next newline. A message of only newlines has no non-empty line and is returned
    // whole.
    for (qsizetype i = 0; i <= message.size(); ++i) {
        const bool atEnd = i == message.size();
        const bool breaks =
            !atEnd && message[i] == QLatin1Char('\n') && (i == 0 || message[i - 1] != QLatin1Char('\r'));
        if (!atEnd && !breaks)
            continue;
        if (i > start)
            return message.mid(start, i - start);
        start = i + 1;
    }
    return message;
}

// A line's statuses in words, as a reader of the report says them; "no upstream" for a branch
// never pushed, which the screens do not call synced either.
QString statusWords(const RepoTodayLine& line)
{
    QStringList words;
    // Words follow the order of the line's statuses, joined by commas.
    for (RepoStatus status : line.statuses) {
        switch (status) {
        case RepoStatus::synced:
            // The synced status is reworded for a branch without an upstream.
            words << (line.lacksUpstream ? QStringLiteral("no upstream") : QStringLiteral("synced"));
            break;
        case RepoStatus::needsCommit:
            words << QStringLiteral("needs commit");
            break;
        case RepoStatus::needsPush:
            words << QStringLiteral("needs push");
            break;
        case RepoStatus::behindRemote:
            words << QStringLiteral("behind");
            break;
        case RepoStatus::activeToday:
            words << QStringLiteral("active today");
            break;
        case RepoStatus::inactive:
            words << QStringLiteral("inactive");
            break;
        case RepoStatus::stale:
            words << QStringLiteral("stale");
            break;
        case RepoStatus::noRemote:
            words << QStringLiteral("no remote");
            break;
        case RepoStatus::detachedHead:
            words << QStringLiteral("detached HEAD");
            break;
        case RepoStatus::error:
            words << QStringLiteral("error");
            break;
        }
    }
    return words.join(QStringLiteral(", "));
}

// The repository's commits whose local day is the report's, newest first; equal times keep their order.
std::vector<CommitRecord> dayCommits(const QHash<QString, std::vector<CommitRecord>>& commits, const QString& repoID,
                                     const QString& dateKey)
{
    std::vector<CommitRecord> day;
    const auto it = commits.constFind(repoID);
    if (it == commits.cend())
        return day;
    // Matching is by the commit's local date key, not by instant range. The stable sort keeps the
    // input order of commits with equal times.
    for (const CommitRecord& commit : *it)
        if (DateHelpers::dateKey(commit.committedAt) == dateKey)
            day.push_back(commit);
    std::stable_sort(day.begin(), day.end(),
                     [](const CommitRecord& a, const CommitRecord& b) { return a.committedAt > b.committedAt; });
    return day;
}

// The working tree of a line's repository, empty when the configuration no longer names it.
QString workTreeOf(const std::vector<RepoConfig>& configs, const QString& repoID)
{
    // The first configuration with the id wins. An empty result makes projectBlock skip its
    // operation check and pass an empty working tree to branchState.
    const auto found =
        std::find_if(configs.begin(), configs.end(), [&](const RepoConfig& c) { return c.id == repoID; });
    return found == configs.end() ? QString() : found->localPath;
}

void projectBlock(MarkdownText& doc, const RepoTodayLine& line, const std::vector<CommitRecord>& commits,
                  const QString& workTree)
{
    const QString grave = QStringLiteral("`");
    // What the screens say of the branch: a rebase's detached HEAD is the rebased branch with the
    // rebase named, and a merge waiting is said too.
    doc.line(QStringLiteral("### ") + line.name + QStringLiteral(" (") + grave +
             MarkdownText::branchLabel(GitDirectory::branchState(line.branch, workTree)) + grave + QLatin1Char(')'));
    doc.blank();
    QString commitLine = QStringLiteral("- Commits: ") + MarkdownText::number(line.commitsToday);
    // The time figure is left off when no time was estimated.
    if (line.estimatedSeconds > 0)
        commitLine += kSep + QStringLiteral("Time: ") + formatDuration(line.estimatedSeconds);
    doc.line(commitLine);
    // git lists a file in conflict as staged; while git is stopped in the middle of something the
    // count says so.
    const bool stopped = !workTree.isEmpty() && GitDirectory::operationInProgress(workTree).has_value();
    doc.line(QStringLiteral("- Files: ") + MarkdownText::number(line.files.modified) + QStringLiteral(" modified, ") +
             MarkdownText::number(line.files.staged) +
             (stopped ? QStringLiteral(" staged (conflicted files included), ") : QStringLiteral(" staged, ")) +
             MarkdownText::number(line.files.untracked) + QStringLiteral(" untracked"));
    // The sync line appears only when the branch is ahead or behind.
    if (line.ahead > 0 || line.behind > 0)
        doc.line(QStringLiteral("- Sync: ") + MarkdownText::number(line.ahead) + QStringLiteral(" ahead, ") +
                 MarkdownText::number(line.behind) + QStringLiteral(" behind"));
    if (!line.statuses.empty())
        doc.line(QStringLiteral("- Status: ") + statusWords(line));
    // The commit list is indented two spaces so that it nests under the bullets above, with short
    // SHA in code style and the subject only.
    if (!commits.empty()) {
        doc.blank();
        for (const CommitRecord& commit : commits)
            doc.line(QStringLiteral("  - ") + grave + commit.shortSha + grave + QLatin1Char(' ') +
                     subject(commit.message));
    }
    doc.blank();
}

// With an empty label, only the bolded number is produced, as used for the staged-files figure.
QString bold(const QString& label, qint64 value)
{
    return label + QStringLiteral("**") + MarkdownText::number(value) + QStringLiteral("**");
}

} // namespace

namespace MarkdownReport {

QString daily(const DailyReport& report, const std::vector<RepoConfig>& configs,
              const QHash<QString, std::vector<CommitRecord>>& commits)
{
    const TodaySummary& s = report.summary;
    // The time total sums only the listed lines, so repositories in the waiting list add no time.
    const qint64 totalSeconds =
        std::accumulate(s.lines.begin(), s.lines.end(), qint64(0),
                        [](qint64 sum, const RepoTodayLine& line) { return sum + line.estimatedSeconds; });

    MarkdownText doc;
    doc.line(QStringLiteral("# Daily Report — ") + report.dateKey).blank();
    doc.line(QStringLiteral("## Summary")).blank();
    doc.line(bold(QStringLiteral("- Active projects: "), s.activeProjects));
    doc.line(bold(QStringLiteral("- Commits today: "), s.totalCommits));
    doc.line(QStringLiteral("- Estimated time: **") + formatDuration(totalSeconds) + QStringLiteral("**"));
    doc.line(bold(QStringLiteral("- Needs push: "), s.needsPushCount) + kSep +
             bold(QStringLiteral("Needs commit: "), s.needsCommitCount) + kSep +
             bold(QStringLiteral("Behind: "), s.behindCount));
    // One listed repository in the middle of an operation is enough to mark the staged total,
    // which counts every tracked repository.
    const bool anyStopped = std::any_of(s.lines.begin(), s.lines.end(), [&](const RepoTodayLine& line) {
        const QString workTree = workTreeOf(configs, line.repoID);
        return !workTree.isEmpty() && GitDirectory::operationInProgress(workTree).has_value();
    });
    doc.line(bold(QStringLiteral("- Files: "), s.modifiedFiles) + QStringLiteral(" modified") + kSep +
             bold(QString(), s.stagedFiles) +
             (anyStopped ? QStringLiteral(" staged (conflicted files included)") : QStringLiteral(" staged")));
    doc.blank();

    // With no listed lines, the Projects section is replaced by this note; the summary and pending
    // sections are still written.
    if (s.lines.empty()) {
        doc.line(QStringLiteral("_No project activity recorded today._")).blank();
    } else {
        doc.line(QStringLiteral("## Projects")).blank();
        for (const RepoTodayLine& line : s.lines)
            projectBlock(doc, line, dayCommits(commits, line.repoID, report.dateKey), workTreeOf(configs, line.repoID));
    }

    // Pending actions come from the report, so repositories that wait without a line of their own
    // still appear here.
    doc.pendingSection(report.pending);

    if (report.journal) {
        doc.line(QStringLiteral("## Journal")).blank();
        // Empty sections are skipped, so a journal with only empty texts leaves just the heading.
        const auto section = [&doc](const QString& title, const QString& text) {
            if (!text.isEmpty())
                doc.line(title).blank().line(text).blank();
        };
        section(QStringLiteral("**Notes**"), report.journal->manualNotes);
        section(QStringLiteral("**Blockers**"), report.journal->blockers);
        section(QStringLiteral("**Tomorrow**"), report.journal->tomorrowNotes);
    }
    return doc.take();
}

QString weekly(const WeeklySummary& w)
{
    MarkdownText doc;
    doc.line(QStringLiteral("# Weekly Report — ") + w.weekKey).blank();
    doc.line(QStringLiteral("## Summary")).blank();
    doc.line(bold(QStringLiteral("- Active repos: "), w.activeRepos));
    doc.line(bold(QStringLiteral("- Total commits: "), w.totalCommits));
    // The same hours-and-minutes format as the daily report.
    doc.line(QStringLiteral("- Estimated time: **") + formatDuration(w.totalSeconds) + QStringLiteral("**"));
    // Present but empty names are still printed: only absence drops the line.
    if (w.mostActive)
        doc.line(QStringLiteral("- Most active: **") + *w.mostActive + QStringLiteral("**"));
    if (w.mostNeglected)
        doc.line(QStringLiteral("- Most neglected: **") + *w.mostNeglected + QStringLiteral("**"));
    doc.blank();

    doc.line(QStringLiteral("## Per day")).blank();
    // The number columns are right-aligned. Rows follow perDay's order, one per day of the
    // summary.
    doc.line(QStringLiteral("| Day | Projects | Commits | Time |"));
    doc.line(QStringLiteral("| --- | ---: | ---: | ---: |"));
    for (const DayBreakdown& day : w.perDay)
        doc.line(QStringLiteral("| ") + day.weekday + QStringLiteral(" (") + day.dateKey + QStringLiteral(") | ") +
                 MarkdownText::number(day.projectCount) + QStringLiteral(" | ") +
                 MarkdownText::number(day.commitCount) + QStringLiteral(" | ") + formatDuration(day.seconds) +
                 QStringLiteral(" |"));
    doc.blank();

    // The section is left out entirely when nothing needs attention.
    if (!w.needsAttention.empty()) {
        doc.line(QStringLiteral("## Needs attention")).blank();
        for (const RepoTodayLine& line : w.needsAttention)
            doc.line(QStringLiteral("- **") + line.name + QStringLiteral("**: ") + statusWords(line));
        doc.blank();
    }
    return doc.take();
}

} // namespace MarkdownReport
