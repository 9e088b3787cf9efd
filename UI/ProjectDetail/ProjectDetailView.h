#pragma once

#include "ProjectDetailViewModel.h"
#include "UI/Components/ScreenPage.h"

class AppEnvironment;
class CopyFeedback;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The detail of one tracked repository: name, branch and status pills; path, remote and scan
// error with a copyable status command; commits and work time of today and this week; buttons to
// show the folder, open a terminal or the editor there, copy the path or remote and scan; and
// the 25 newest commits. A Back button at the top asks its host to take it away.
class ProjectDetailView : public ScreenPage {
    Q_OBJECT

public:
    ProjectDetailView(AppEnvironment& env, const QString& repoID, QWidget* parent = nullptr);

    // Shows the detail of `repoID` on top of `stack` and, on Back, returns to the page shown
    // before and deletes the detail. The Projects screen calls this for the chosen repository.
    static ProjectDetailView* push(QStackedWidget* stack, AppEnvironment& env, const QString& repoID);

    ProjectDetailViewModel& model() { return m_vm; }
    void reload();
    QPushButton* button(const QString& title) const;
    // The text copied last while its confirmation shows.
    std::optional<QString> copied() const;

    // "0m" under a second; "59m"; "1h 0m": an hour always shows its minutes.
    static QString durationText(qint64 seconds);
    // cd into the folder, single-quoted, then git status.
    static QString statusCommand(const QString& path);

Q_SIGNALS:
    void backRequested();

private:
    void rebuild();
    QWidget* headerPart(QWidget* parent);
    QWidget* metaCard(QWidget* parent);
    QWidget* statsTiles(QWidget* parent);
    QWidget* actionButtons(QWidget* parent);
    QWidget* timelineSection(QWidget* parent);

    AppEnvironment& m_env;
    ProjectDetailViewModel m_vm;
    CopyFeedback* m_feedback;
    QVBoxLayout* m_slot = nullptr;
    QWidget* m_content = nullptr;
};
