#include "ReportExport.h"

#include "Git/GitDirectory.h"
#include "Services/AtomicFile.h"
#include "Util/JsonWriter.h"
#include "Util/PathHelpers.h"
#include "Util/TarnwickError.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace {

// The shape of one line in the JSON file; keys written in sorted order.
struct RepoLineExport {
    const RepoTodayLine& line;

    void toJson(JsonWriter& w) const
    {
        const GitFileCounts& f = line.files;
        w.beginObject();
        w.field("ahead", line.ahead);
        w.field("behind", line.behind);
        w.field("branch", line.branch);
        w.field("commitsToday", line.commitsToday);
        w.field("deleted", f.deleted);
        w.field("estimatedSeconds", line.estimatedSeconds);
        w.field("modified", f.modified);
        w.field("name", line.name);
        w.field("renamed", f.renamed);
        w.field("repoID", line.repoID);
        w.field("staged", f.staged);
        w.field("statuses", line.statuses);
        w.field("totalDirty", f.modified + f.staged + f.untracked + f.deleted + f.renamed);
        w.field("untracked", f.untracked);
        w.endObject();
    }
};

// The shape of the whole JSON file. The journal keys exist only when the report has a journal, and
// then even when their texts are empty.
struct DailyReportExport {
    const DailyReport& report;

    void toJson(JsonWriter& w) const
    {
        const TodaySummary& s = report.summary;
        const auto journalText = [this](QString DailyJournal::*text) -> std::optional<QString> {
            if (!report.journal)
                return std::nullopt;
            return (*report.journal).*text;
        };
        w.beginObject();
        w.field("activeProjects", s.activeProjects);
        w.field("behindCount", s.behindCount);
        w.field("dateKey", report.dateKey);
        w.field("journalBlockers", journalText(&DailyJournal::blockers));
        w.field("journalNotes", journalText(&DailyJournal::manualNotes));
        w.field("journalTomorrow", journalText(&DailyJournal::tomorrowNotes));
        w.key("lines");
        w.beginArray();
        for (const RepoTodayLine& line : s.lines)
            RepoLineExport{line}.toJson(w);
        w.endArray();
        w.field("modifiedFiles", s.modifiedFiles);
        w.field("needsCommitCount", s.needsCommitCount);
        w.field("needsPushCount", s.needsPushCount);
        w.field("pending", report.pending);
        w.field("stagedFiles", s.stagedFiles);
        w.field("totalCommits", s.totalCommits);
        w.endObject();
    }
};

// A field with a comma, a double quote or a line feed goes between double quotes, its quotes doubled.
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvText(const TodaySummary& summary, const std::vector<RepoConfig>& configs)
{
    QHash<QString, QString> workTreeOf;
    for (const RepoConfig& repo : configs)
        if (!workTreeOf.contains(repo.id))
            workTreeOf.insert(repo.id, repo.localPath);
    QString text = QStringLiteral("repo,branch,commitsToday,modified,staged,untracked,ahead,behind,estimatedSeconds,"
                                  "statuses\n");
    for (const RepoTodayLine& line : summary.lines) {
        QStringList statuses;
        for (RepoStatus status : line.statuses)
            statuses.append(rawValue(status));
        const QStringList fields{csvField(line.name),
                                 // The branch alone: the column holds a name that tools can
                                 // match, and the table has no column for git's state.
                                 csvField(GitDirectory::branchName(line.branch, workTreeOf.value(line.repoID))),
                                 QString::number(line.commitsToday), QString::number(line.files.modified),
                                 QString::number(line.files.staged), QString::number(line.files.untracked),
                                 QString::number(line.ahead), QString::number(line.behind),
                                 QString::number(line.estimatedSeconds), csvField(statuses.join(QLatin1Char('|')))};
        text += fields.join(QLatin1Char(','));
        text += QLatin1Char('\n');
    }
    return text;
}

// Refused before anything touches the disk, so a bad key creates no folder either.
void requireDayKey(const QString& key)
{
    if (!ReportExport::isDayKey(key))
        throw TarnwickError::msg(QStringLiteral("Not a day key: \"%1\". A report's day must be a date written "
                                                "yyyy-MM-dd.")
                                     .arg(key));
}

void ensureDir(const QString& dir)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()), error);
    if (error)
        throw TarnwickError::msg(QStringLiteral("Could not create the folder %1: %2")
                                     .arg(dir, QString::fromLocal8Bit(error.message().c_str())));
    // A file standing at the path itself is not reported by every create_directories (LWG 2935):
    // look at what is there.
    if (!QFileInfo(dir).isDir())
        throw TarnwickError::msg(
            QStringLiteral("Could not create the folder %1: a file of that name is in the way").arg(dir));
}

QString writeDayFile(const QString& baseDir, const QString& dateKey, const QString& suffix, QByteArrayView bytes)
{
    const QString path = QDir(baseDir).filePath(QStringLiteral("daily-") + dateKey + suffix);
    QString why;
    if (!AtomicFile::write(path, bytes, &why))
        throw TarnwickError::msg(QStringLiteral("Could not write %1: %2").arg(path, why));
    return path;
}

} // namespace

namespace ReportExport {

QString defaultBaseDir()
{
    // A function-local static: computed once, thread-safe on first use.
    static const QString dir = [] {
        // Qt builds the Documents folder on $HOME as it stands, and on "/" without one: without an
        // absolute one the home folder is the one the data folder is found in (PathHelpers::homeDir()),
        // from the password database.
        QString documents = !qEnvironmentVariable("HOME").startsWith(QLatin1Char('/'))
                                ? QString()
                                : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (documents.isEmpty())
            documents = QDir::cleanPath(PathHelpers::homeDir() + QStringLiteral("/Documents"));
        return QDir(documents).filePath(QStringLiteral("OrvelTarnwick/Reports"));
    }();
    return dir;
}

bool isDayKey(const QString& key)
{
    if (key.size() != 10 || key[4] != QLatin1Char('-') || key[7] != QLatin1Char('-'))
        return false;
    for (qsizetype i = 0; i < key.size(); ++i)
        if (i != 4 && i != 7 && (key[i] < QLatin1Char('0') || key[i] > QLatin1Char('9')))
            return false;
    return QDate(key.left(4).toInt(), key.mid(5, 2).toInt(), key.mid(8, 2).toInt()).isValid();
}

bool isReportFileName(QStringView name)
{
    for (const QLatin1String kind : {QLatin1String("daily-"), QLatin1String("weekly-")}) {
        if (!name.startsWith(kind))
            continue;
        const QStringView rest = name.mid(kind.size());
        if (rest.size() < 10 || !isDayKey(rest.left(10).toString()))
            return false;
        const QStringView suffix = rest.mid(10);
        return suffix == QLatin1String(".md") || suffix == QLatin1String(".json") || suffix == QLatin1String(".csv");
    }
    return false;
}

int removeLeftovers(const QString& baseDir)
{
    return AtomicFile::removeLeftoversIn(baseDir, isReportFileName);
}

QString saveDailyJSON(const DailyReport& report, const QString& baseDir)
{
    requireDayKey(report.dateKey);
    ensureDir(baseDir);
    JsonWriter writer(JsonWriter::Style::Pretty);
    DailyReportExport{report}.toJson(writer);
    if (!writer.ok())
        throw TarnwickError::msg(writer.error());
    const std::string& json = writer.text();
    return writeDayFile(baseDir, report.dateKey, QStringLiteral(".json"),
                        QByteArrayView(json.data(), qsizetype(json.size())));
}

QString saveDailyCSV(const TodaySummary& summary, const QString& baseDir, const std::vector<RepoConfig>& configs)
{
    requireDayKey(summary.dateKey);
    ensureDir(baseDir);
    const QByteArray csv = csvText(summary, configs).toUtf8();
    return writeDayFile(baseDir, summary.dateKey, QStringLiteral(".csv"), csv);
}

} // namespace ReportExport
