#include "DataProblems.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace DataProblems {

namespace {

// The settings file holds no records: what its loss means is said in its own words.
bool isConfiguration(const QFileInfo& file)
{
    return file.fileName() == QLatin1String("config.json");
}

} // namespace

std::optional<QString> saveFailureText(const std::vector<FileWriteFailure>& failures)
{
    if (failures.empty())
        return std::nullopt;
    // Files of one folder that failed for one reason are named together: a folder that cannot be
    // written at all fails every file alike, and one long reason said sixteen times hides the rest.
    struct Group {
        QString folder;
        QString reason;
        QStringList names;
    };
    std::vector<Group> groups;
    for (const FileWriteFailure& failure : failures) {
        const QFileInfo file(failure.path);
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            return g.folder == file.path() && g.reason == failure.reason;
        });
        if (same != groups.end())
            same->names << file.fileName();
        else
            groups.push_back({file.path(), failure.reason, {file.fileName()}});
    }
    QStringList writes;
    for (const Group& group : groups)
        writes << QStringLiteral("writing %1 in %2 failed (%3)")
                      .arg(group.names.join(QStringLiteral(", ")), group.folder, group.reason);
    return QStringLiteral("Tarnwick cannot save its data: %1. Changes made now are lost when Tarnwick quits, until the "
                          "folder can be written again.")
        .arg(writes.join(QStringLiteral("; ")));
}

QString setAsideText(const std::vector<FileSetAside>& files)
{
    QStringList sentences;
    for (const FileSetAside& aside : files) {
        const QFileInfo file(aside.path);
        if (isConfiguration(file))
            sentences << QStringLiteral("%1 could not be read and was set aside as %2; Tarnwick runs on default "
                                        "settings, and the next save writes %1 with them. The copy is kept.")
                             .arg(file.fileName(), aside.copyPath);
        else
            sentences << QStringLiteral("%1 could not be read and was set aside as %2; its records are not shown, "
                                        "and the next save writes %1 without them. The copy is kept.")
                             .arg(file.fileName(), aside.copyPath);
    }
    return sentences.join(QLatin1Char(' '));
}

QString settingsPassedOverText(const QStringList& settings)
{
    if (settings.isEmpty())
        return {};
    return QStringLiteral("config.json held settings with values Tarnwick cannot use, so each runs on its default: "
                          "%1. The rest of the settings are as saved; the next save writes these defaults.")
        .arg(settings.join(QStringLiteral("; ")));
}

} // namespace DataProblems
