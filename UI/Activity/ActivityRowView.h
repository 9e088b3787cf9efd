#pragma once

#include "Models/CommitRecord.h"
#include "Models/ReportRecords.h"
#include "UI/Components/GlassCard.h"

#include <QAbstractButton>

#include <optional>
#include <vector>

class AppEnvironment;
class QVBoxLayout;

// One ranked repository of the Activity screen: a header that opens the detail (chevron, name, a
// "today" pill, branch, actions menu), a line of counts with the time of the last activity, the
// status and sync pills, the detail with today's figures and the 12 newest commits, and for a
// repository without a remote the commands that publish it. Commits are read the first time the
// row opens, once in the row's life; an answer that comes after the row is gone is dropped.
class ActivityRowView : public GlassCard {
    Q_OBJECT

public:
    ActivityRowView(AppEnvironment& env, const ActivityRow& row, const std::optional<QString>& accountOwner,
                    QWidget* parent = nullptr);

    static constexpr qint64 commitLimit = 12;

    // Shows a new ranking's row for the same repository; the open state and loaded commits stay.
    void setRow(const ActivityRow& row, const std::optional<QString>& accountOwner);

    const ActivityRow& row() const { return m_row; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool showPublish() const { return m_showPublish; }
    void setShowPublish(bool show);
    bool loadedDetail() const { return m_loadedDetail; }
    const std::vector<CommitRecord>& commits() const { return m_commits; }
    // How many commit reads the row has started (one at most).
    int commitLoads() const { return m_commitLoads; }
    QAbstractButton* headerButton() const { return m_header; }

    static qint64 dirtyFiles(const GitFileCounts& files);
    static QString branchText(const QString& branch);

Q_SIGNALS:
    void commitsLoaded();

private:
    void rebuild();
    void loadCommits();
    QWidget* buildHeader();
    QWidget* buildCounts();
    QWidget* buildPills();
    QWidget* buildDetail();
    QWidget* buildPublish();

    AppEnvironment& m_env;
    ActivityRow m_row;
    std::optional<QString> m_accountOwner;
    bool m_showPublish = false;
    bool m_expanded = false;
    std::vector<CommitRecord> m_commits;
    bool m_loadedDetail = false;
    bool m_loading = false;
    int m_commitLoads = 0;
    QWidget* m_body = nullptr;
    QAbstractButton* m_header = nullptr;
};
