#include "DataProblems.h"

#include <QFileInfo>

namespace DataProblems {

std::optional<QString> saveFailureText(const std::optional<Store::WriteFailure>& failure)
{
    if (!failure)
        return std::nullopt;
    const QFileInfo file(failure->path);
    return QStringLiteral("Tarnwick cannot save its data: writing %1 in %2 failed (%3). Changes made now are lost "
                          "when Tarnwick quits, until the folder can be written again.")
        .arg(file.fileName(), file.path(), failure->reason);
}

QString setAsideText(const std::vector<Store::SetAside>& files)
{
    QStringList sentences;
    for (const Store::SetAside& file : files)
        sentences << QStringLiteral("%1 could not be read and was set aside as %2; its records are not shown, and "
                                    "the next save writes %1 without them. The copy is kept.")
                         .arg(QFileInfo(file.path).fileName(), file.copyPath);
    return sentences.join(QLatin1Char(' '));
}

} // namespace DataProblems
