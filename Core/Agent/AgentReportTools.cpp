// The report tools: the day's and the week's report, the mapping, cleanup and health reports in
// Markdown, and the export of the day's or the week's report into the reports folder.
#include "AgentService.h"
#include "Report/Aggregator.h"
#include "Report/MarkdownReport.h"
#include "Report/ReportExport.h"
#include "Services/AtomicFile.h"
#include "Services/Store.h"
#include "Util/DateHelpers.h"

#include <QDir>

namespace {

// Wraps Markdown as the only member, "markdown", of a JSON object; the day, week, mapping and
// cleanup tools all reply in this shape.
AgentJSON markdownReply(const QString& markdown)
{
    return AgentJSON::Object{{"markdown", AgentJSON(markdown)}};
}

// Writes one section for every mapping kind, in the fixed order of the list below. Each section is
// headed by the kind's raw name and its count, and a section appears even when its count is zero.
// Example: two mapped and one local-only mapping give "(2)" with two bullets, then "(1)" with one
// bullet, then three "(0)" sections.
QString mappingReport(const std::vector<RepositoryMapping>& mappings)
{
    using Kind = RepositoryMapping::Kind;
    QString text = QStringLiteral("# Mapping Report\n\n");
    for (const Kind kind :
         {Kind::mapped, Kind::localOnly, Kind::remoteOnly, Kind::accountMismatch, Kind::remoteInaccessible}) {
        QStringList labels;
        // Within a section the mappings keep the order the caller passed. A label is the local
        // repo id, else the remote repo id, else the mapping's own id.
        for (const RepositoryMapping& mapping : mappings)
            if (mapping.kind == kind)
                labels.append(mapping.localRepoID.value_or(mapping.remoteRepoID.value_or(mapping.id)));
        text += QStringLiteral("## ") + rawValue(kind) + QStringLiteral(" (") + QString::number(labels.size()) +
                QStringLiteral(")\n\n");
        for (const QString& label : std::as_const(labels))
            text += QStringLiteral("- ") + label + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    return text;
}

// The score line always appears. Each of the two reason sections is written only when it has
// reasons, so a snapshot with no reasons yields the title and score alone.
QString healthReport(const QString& repoID, const ProjectHealthSnapshot& health)
{
    QString text = QStringLiteral("# Project Health — ") + repoID + QStringLiteral("\n\nScore: **") +
                   QString::number(health.score) + QStringLiteral("/100**\n\n");
    // Appends to `text` through the reference capture, so the order of the calls below sets the
    // order of the sections.
    const auto section = [&](const QString& heading, const QStringList& reasons) {
        if (reasons.isEmpty())
            return;
        QStringList lines;
        for (const QString& reason : reasons)
            lines.append(QStringLiteral("- ") + reason);
        text += heading + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    };
    section(QStringLiteral("## Strengths\n\n"), health.reasonsPositive);
    section(QStringLiteral("## Concerns\n\n"), health.reasonsNegative);
    return text;
}

} // namespace

// Returns nullopt for any tool name that is not one of its six, so the caller can offer the name
// to another group. Every other path answers through ok or fail.
std::optional<AgentResult> AgentService::executeReportTools(const QString& tool, const AgentArgs& args,
                                                            const AppConfig& config)
{
    // The day comes from the arguments, or is now when they give none. It is read for every tool
    // but used only by the day and week reports and the export.
    const QDateTime day = dateArg(args).value_or(now());
    // Both reports are lambdas, so a call builds only the report it asks for.
    const auto dayReport = [&] {
        const DailyReport report =
            Aggregator::dailyReport(day, daySummary(config, day), m_store.journal(DateHelpers::dateKey(day)));
        // No commit map: the agent's day report lists projects, not their individual commits.
        return MarkdownReport::daily(report, config.repositories, {});
    };
    const auto weekReport = [&] { return MarkdownReport::weekly(weekSummary(config, day)); };

    if (tool == QLatin1String("generate_daily_report"))
        return ok(tool, args, markdownReply(dayReport()));
    if (tool == QLatin1String("generate_weekly_report"))
        return ok(tool, args, markdownReply(weekReport()));
    if (tool == QLatin1String("generate_mapping_report"))
        return ok(tool, args, markdownReply(mappingReport(m_store.mappings())));
    if (tool == QLatin1String("generate_cleanup_plan"))
        return ok(tool, args, markdownReply(dailyCleanupPlan(config)));

    if (tool == QLatin1String("generate_project_health_report")) {
        // A missing `repoId`, as this read reports it, fails with not_found before the store is
        // asked.
        const std::optional<QString> repoID = AgentArgsRead::string(args, "repoId", AgentArgsRead::Mistyped::absent);
        if (!repoID)
            return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("missing repoId"),
                        QStringLiteral("error"), QStringLiteral("missing repoId"));
        // Only the first snapshot the store returns is reported. The score is also returned as a
        // number, so a caller need not parse the Markdown to get it.
        const std::vector<ProjectHealthSnapshot> health = m_store.health(*repoID);
        if (health.empty())
            return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("no health snapshot"),
                        QStringLiteral("error"), QStringLiteral("no health snapshot"));
        return ok(tool, args,
                  AgentJSON::Object{{"markdown", AgentJSON(healthReport(*repoID, health.front()))},
                                    {"score", AgentJSON(health.front().score)}});
    }

    if (tool == QLatin1String("export_report_markdown")) {
        // An absent kind means "daily"; any other text is refused below before anything is built
        // or written.
        const QString kind = AgentArgsRead::string(args, "kind").value_or(QStringLiteral("daily"));
        if (kind != QLatin1String("daily") && kind != QLatin1String("weekly")) {
            const QString message = QStringLiteral("kind must be \"daily\" or \"weekly\"");
            return fail(tool, args, QStringLiteral("invalid_params"), message, QStringLiteral("invalid_params"),
                        message);
        }
        // The file is named by the day alone: the day comes from our own formatter, and is checked
        // again, so no argument can put a separator or ".." into the name.
        const QString dayKey = DateHelpers::dateKey(day);
        // The report is built before the checks below, so a failing export still pays for building
        // it.
        const QString markdown = kind == QLatin1String("daily") ? dayReport() : weekReport();
        // Example: with kind "weekly" the path is the reports folder, then "/weekly-", the day key
        // and ".md". Exporting the same kind for the same day again writes to the same path.
        const QString path = m_reportsDir + QLatin1Char('/') + kind + QLatin1Char('-') + dayKey + QStringLiteral(".md");
        QString error;
        // The checks stop at the first failure. AtomicFile::write may fill `error` itself; only a
        // failed write that leaves it empty gets the generic "cannot write" text.
        if (!ReportExport::isDayKey(dayKey))
            error = QStringLiteral("not a day key: ") + dayKey;
        else if (!QDir().mkpath(m_reportsDir))
            error = QStringLiteral("cannot create ") + m_reportsDir;
        else if (!AtomicFile::write(path, markdown.toUtf8(), &error) && error.isEmpty())
            error = QStringLiteral("cannot write ") + path;
        // All three failures leave through this one reply, with the cause after "write failed: ".
        if (!error.isEmpty()) {
            const QString message = QStringLiteral("write failed: ") + error;
            return fail(tool, args, QStringLiteral("error"), message, QStringLiteral("error"), message);
        }
        return ok(tool, args, AgentJSON::Object{{"path", AgentJSON(path)}});
    }
    // Not a report tool.
    return std::nullopt;
}
