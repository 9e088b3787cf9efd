/*
 * Builds today's daily report by chaining environment queries. In turn it gets today's summary,
 * the day's journal, recent commits for each repo in the summary, and then insights for today,
 * month and all time. Each answer is stored in a shared Run, and the last one composes the
 * Markdown and publishes it through changed(). The three save methods write the stored report or
 * summary into the reports folder through save(), which records either the written path or an
 * error message. Each save returns at once if no generation has finished, and revealing works only
 * after a successful save.
 */
#include "ReportsModel.h"

#include "Environment/AppEnvironment.h"
#include "Report/MarkdownReport.h"
#include "Report/ReportExport.h"
#include "Services/AtomicFile.h"
#include "UI/Components/DesktopServices.h"
#include "Util/DateHelpers.h"
#include "Util/Plural.h"
#include "Util/TarnwickError.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <memory>

namespace {

// Hours and minutes, keeping "0m" after whole hours.
QString timeText(qint64 seconds)
{
    // For example, 3720 seconds gives "1h 2m", 7200 gives "2h 0m" and 59 gives "0m".
    const qint64 minutes = (seconds % 3600) / 60;
    if (seconds < 3600)
        return QString::number(minutes) + QLatin1Char('m');
    return QString::number(seconds / 3600) + QStringLiteral("h ") + QString::number(minutes) + QLatin1Char('m');
}

QString writeMarkdown(const QString& dir, const QString& dateKey, const QString& markdown)
{
    // The key names the file: anything but a real day could turn the name into a path.
    if (!ReportExport::isDayKey(dateKey))
        throw TarnwickError::msg(QStringLiteral("Not a day key: \"%1\".").arg(dateKey));
    // Both the folder creation and the check that the path is a directory must pass, otherwise the
    // write is refused.
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw TarnwickError::msg(QStringLiteral("Could not create the folder %1").arg(dir));
    // The file is daily-<day key>.md inside `dir`, so a second save on the same day replaces it.
    const QString path = QDir(dir).filePath(QStringLiteral("daily-") + dateKey + QStringLiteral(".md"));
    QString why;
    // The Markdown is written as UTF-8. On failure, `why` supplies the reason used in the thrown
    // message.
    if (!AtomicFile::write(path, markdown.toUtf8(), &why))
        throw TarnwickError::msg(QStringLiteral("Could not write %1: %2").arg(path, why));
    return path;
}

} // namespace

ReportsViewModel::ReportsViewModel(QString reportsDir, QObject* parent)
    : QObject(parent)
    , m_reportsDir(std::move(reportsDir))
{
}

// Gives one line per non-zero count, in the order commit, push, pull. A summary with all three
// counts at zero gives an empty list.
QStringList ReportsViewModel::pending(const TodaySummary& summary)
{
    QStringList lines;
    if (summary.needsCommitCount >= 1)
        lines << QStringLiteral("Commit ") + Plural::count(summary.needsCommitCount, QStringLiteral("dirty repo"),
                                                           QStringLiteral("dirty repos"));
    if (summary.needsPushCount >= 1)
        lines << QStringLiteral("Push ") +
                     Plural::count(summary.needsPushCount, QStringLiteral("repo"), QStringLiteral("repos"));
    if (summary.behindCount >= 1)
        lines << QStringLiteral("Pull ") +
                     Plural::count(summary.behindCount, QStringLiteral("repo"), QStringLiteral("repos")) +
                     QStringLiteral(" behind remote");
    return lines;
}

// One table row per insights entry, in the order given. Time goes through timeText. The trailing
// newline leaves a blank line before whatever follows.
QString ReportsViewModel::insightsMarkdown(const std::vector<ActivityInsights>& insights)
{
    QString text = QStringLiteral("## Quick activity overview\n\n"
                                  "| Period | Projects | With remote | Local only | Commits | Branches | Not on remote | "
                                  "Time |\n"
                                  "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    for (const ActivityInsights& i : insights)
        text += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 |\n")
                    .arg(i.label)
                    .arg(i.projectsWorked)
                    .arg(i.withRemote)
                    .arg(i.localOnly)
                    .arg(i.commits)
                    .arg(i.branchesActive)
                    .arg(i.unpushedCommits)
                    .arg(timeText(i.estimatedSeconds));
    text += QLatin1Char('\n');
    return text;
}

void ReportsViewModel::generate(AppEnvironment& env, std::function<void()> done)
{
    // The error and saved-path banners clear at the start. The previous report and Markdown stay
    // in place until finish replaces them.
    m_isGenerating = true;
    m_error.reset();
    m_savedPath.reset();
    Q_EMIT changed();
    // The day key is fixed when generation starts, so the journal asked for is that day's, even if
    // the answers arrive after midnight.
    const QString dayKey = DateHelpers::dateKey(env.now());

    // One step after another, each answered on the main thread while both the model and the
    // environment still exist.
    struct Run {
        TodaySummary summary;
        std::optional<DailyJournal> journal;
        QHash<QString, std::vector<CommitRecord>> commits;
        std::vector<ActivityInsights> insights;
    };
    // Every callback holds a copy of this shared_ptr, so the Run lives until the last callback is
    // gone.
    auto run = std::make_shared<Run>();
    QPointer self(this);
    QPointer envp(&env);
    // Each step checks this first. If the model or the environment is gone, the chain stops, and
    // neither finish nor `done` runs.
    auto alive = [self, envp] { return self && envp; };

    // Dereferences self and envp unchecked. It is only reached from the last insights callback,
    // right after its alive() check.
    auto finish = [self, envp, run, done = std::move(done)] {
        DailyReport report;
        report.dateKey = run->summary.dateKey;
        report.summary = run->summary;
        report.journal = run->journal;
        report.pending = pending(run->summary);
        // The report text and the stored m_repositories both come from the configuration at finish
        // time, so a later CSV save uses the same repositories.
        const QString text = MarkdownReport::daily(report, envp->config().repositories, run->commits);
        self->m_summary = run->summary;
        self->m_repositories = envp->config().repositories;
        self->m_report = report;
        // The preview is the insights table, then a blank line, then the report text.
        self->m_markdown = insightsMarkdown(run->insights) + QLatin1Char('\n') + text;
        self->m_isGenerating = false;
        Q_EMIT self->changed();
        if (done)
            done();
    };
    // The three queries run one after another, appending in the order today, month, all time. That
    // order becomes the order of the table rows.
    auto insightsStep = [envp, run, alive, finish = std::move(finish)]() mutable {
        envp->insights(InsightsPeriod::today, [envp, run, alive,
                                               finish = std::move(finish)](ActivityInsights a) mutable {
            if (!alive())
                return;
            run->insights.push_back(std::move(a));
            envp->insights(InsightsPeriod::month, [envp, run, alive,
                                                   finish = std::move(finish)](ActivityInsights b) mutable {
                if (!alive())
                    return;
                run->insights.push_back(std::move(b));
                envp->insights(InsightsPeriod::allTime, [run, alive, finish = std::move(finish)](ActivityInsights c) {
                    if (!alive())
                        return;
                    run->insights.push_back(std::move(c));
                    finish();
                });
            });
        });
    };
    env.todaySummary([envp, run, alive, dayKey, insightsStep = std::move(insightsStep)](TodaySummary summary) mutable {
        if (!alive())
            return;
        run->summary = std::move(summary);
        envp->journal(dayKey, [envp, run, alive,
                               insightsStep = std::move(insightsStep)](std::optional<DailyJournal> journal) mutable {
            if (!alive())
                return;
            run->journal = std::move(journal);
            QStringList ids;
            for (const RepoTodayLine& line : run->summary.lines)
                ids << line.repoID;
            // With no repository lines, the commits query is skipped and run->commits stays empty.
            if (ids.isEmpty()) {
                insightsStep();
                return;
            }
            // Passes commitsPerRepo, which is 50, as the per-repository limit for the commit
            // query.
            envp->commitsByRepo(ids, commitsPerRepo,
                                [run, alive, insightsStep = std::move(insightsStep)](
                                    QHash<QString, std::vector<CommitRecord>> commits) mutable {
                                    if (!alive())
                                        return;
                                    run->commits = std::move(commits);
                                    insightsStep();
                                });
        });
    });
}

// A returned path replaces m_savedPath and clears the error. A TarnwickError or std::exception
// keeps its text as the error and leaves the previous saved path as it was. changed() is emitted
// in both cases.
template <class Write> void ReportsViewModel::save(Write&& write)
{
    try {
        m_savedPath = write();
        m_error.reset();
    } catch (const TarnwickError& e) {
        m_error = e.text();
    } catch (const std::exception& e) {
        m_error = QString::fromLocal8Bit(e.what());
    }
    Q_EMIT changed();
}

void ReportsViewModel::saveMarkdown()
{
    // Does nothing until a generation has finished and set m_report.
    if (!m_report)
        return;
    save([this] { return writeMarkdown(m_reportsDir, m_report->dateKey, m_markdown); });
}

void ReportsViewModel::saveJSON()
{
    if (!m_report)
        return;
    save([this] { return ReportExport::saveDailyJSON(*m_report, m_reportsDir); });
}

void ReportsViewModel::saveCSV()
{
    // CSV needs only the summary, written with the repositories kept from the same generation.
    if (!m_summary)
        return;
    save([this] { return ReportExport::saveDailyCSV(*m_summary, m_reportsDir, m_repositories); });
}

void ReportsViewModel::revealInFileManager()
{
    // Does nothing until a save has succeeded.
    if (m_savedPath)
        DesktopServices::current().revealFolder(*m_savedPath);
}
