#pragma once

#include "GlassCard.h"
#include "Models/ReportRecords.h"

#include <QDateTime>

class RepoActionsMenu;

// One repository's line of a day or span as a card: name, branch and actions menu; commits,
// changed files, ahead and behind with the last commit's time; and the status pills.
class RepoRow : public GlassCard {
    Q_OBJECT

public:
    explicit RepoRow(const RepoTodayLine& line, QWidget* parent = nullptr);

    RepoActionsMenu* actionsMenu() const { return m_menu; }
    // What the menu is given for `line`.
    static bool hasRemote(const RepoTodayLine& line);
    static qint64 changedFiles(const GitFileCounts& files);

private:
    QWidget* metric(const QString& symbol, qint64 value, const QString& label, const QColor& tint);

    RepoActionsMenu* m_menu = nullptr;
};
