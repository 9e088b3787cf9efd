/*
 * Renders the extended daily report as Markdown for the Reports screen: the base report's summary
 * counts, the GitHub alignment counts, one block per repository, the pending to-dos and the AI
 * summary when there is one. The document is built line by line in one MarkdownText, and each
 * section ends with a blank line so the next heading stands apart. repoBlock writes one
 * repository's heading and bullets, and daily calls it for each line of perRepo in order.
 */
#include "V2Report.h"

#include "Git/GitDirectory.h"
#include "Report/MarkdownText.h"

namespace {

// Separates several counts on one bullet line.
const QString kDot = QStringLiteral(" · ");

// Puts the label before the value in bold, e.g. "- Behind: " and 2 give "- Behind: **2**"; an
// empty label leaves only the bold number, used for the second count on a line.
QString boldNumber(const QString& label, qint64 value)
{
    return label + QStringLiteral("**") + MarkdownText::number(value) + QStringLiteral("**");
}

// An absent optional text and an empty one mean the same here: nothing to show.
bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

void repoBlock(MarkdownText& doc, const V2RepoLine& r)
{
    // Sets the branch in a code span.
    const QString grave = QStringLiteral("`");
    // Named as in the daily report and on the screens: a rebase or a merge under way is said. A
    // repository's id is its folder.
    doc.line(QStringLiteral("### ") + r.name + QStringLiteral(" (") + grave +
             MarkdownText::branchLabel(GitDirectory::branchState(r.branch, r.repoID)) + grave + QLatin1Char(')'));
    doc.blank();
    // The Account bullet is left out when the account is absent or empty.
    if (hasText(r.account))
        doc.line(QStringLiteral("- Account: ") + *r.account);
    doc.line(QStringLiteral("- Status: **") + rawValue(r.syncStatus) + QStringLiteral("**") + kDot +
             boldNumber(QStringLiteral("Health: "), r.health) + QStringLiteral("/100"));
    // A repository in step with its upstream gets no Sync bullet; 2 ahead and 0 behind gives "-
    // Sync: 2 ahead, 0 behind".
    if (r.ahead > 0 || r.behind > 0)
        doc.line(QStringLiteral("- Sync: ") + MarkdownText::number(r.ahead) + QStringLiteral(" ahead, ") +
                 MarkdownText::number(r.behind) + QStringLiteral(" behind"));
    if (hasText(r.suggestedCommand))
        doc.line(QStringLiteral("- Suggested: ") + grave + *r.suggestedCommand + grave);
    // Separates this block from the next repository's heading.
    doc.blank();
}

} // namespace

namespace V2Report {

QString daily(const V2DailyReport& report)
{
    const DailyReport& b = report.base;
    const TodaySummary& s = b.summary;
    const AlignmentSummary& a = report.alignment;

    MarkdownText doc;
    doc.line(QStringLiteral("# Daily Report — ") + b.dateKey).blank();
    doc.line(QStringLiteral("## Summary")).blank();
    doc.line(boldNumber(QStringLiteral("- Active projects: "), s.activeProjects));
    doc.line(boldNumber(QStringLiteral("- Commits today: "), s.totalCommits));
    doc.line(boldNumber(QStringLiteral("- Needs push: "), s.needsPushCount) + kDot +
             boldNumber(QStringLiteral("Needs commit: "), s.needsCommitCount) + kDot +
             boldNumber(QStringLiteral("Behind: "), s.behindCount));
    // With 4 modified and 1 staged this gives "- Files: **4** modified · **1** staged".
    doc.line(boldNumber(QStringLiteral("- Files: "), s.modifiedFiles) + QStringLiteral(" modified") + kDot +
             boldNumber(QString(), s.stagedFiles) + QStringLiteral(" staged"));
    doc.blank();

    doc.line(QStringLiteral("## GitHub Alignment")).blank();
    doc.line(boldNumber(QStringLiteral("- Mapped: "), a.mappedCount) + kDot +
             boldNumber(QStringLiteral("Remote only: "), a.remoteOnlyCount) + kDot +
             boldNumber(QStringLiteral("Local only: "), a.localOnlyCount) + kDot +
             boldNumber(QStringLiteral("Account issues: "), a.accountIssueCount));
    doc.line(boldNumber(QStringLiteral("- Needs push: "), a.needsPush) + kDot +
             boldNumber(QStringLiteral("Needs pull: "), a.needsPull) + kDot +
             boldNumber(QStringLiteral("Diverged: "), a.diverged) + kDot +
             boldNumber(QStringLiteral("No upstream: "), a.noUpstream));
    // The summary's "Needs push" and "Behind" count every repository ahead or behind; here a
    // repository that is both is diverged, in neither of the other two.
    doc.line(QStringLiteral("- Ahead and behind at once counts as diverged here, and under Summary in both "
                            "Needs push and Behind."));
    // Today's commits split by whether they have reached the remote.
    doc.line(boldNumber(QStringLiteral("- Commits today: "), a.pushedCommitsToday) + QStringLiteral(" pushed") + kDot +
             boldNumber(QString(), a.localOnlyCommitsToday) + QStringLiteral(" local-only"));
    doc.blank();

    // With no repositories the Projects heading is replaced by an italic note.
    if (report.perRepo.empty()) {
        doc.line(QStringLiteral("_No tracked repositories._")).blank();
    } else {
        doc.line(QStringLiteral("## Projects")).blank();
        for (const V2RepoLine& line : report.perRepo)
            repoBlock(doc, line);
    }

    // Writes nothing at all when there are no pending items.
    doc.pendingSection(b.pending);

    // An absent or empty AI summary leaves out the heading too.
    if (hasText(report.aiSummary))
        doc.line(QStringLiteral("## AI Summary")).blank().line(*report.aiSummary).blank();
    return doc.take();
}

} // namespace V2Report
