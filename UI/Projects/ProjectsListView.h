#pragma once

#include "ProjectsListModel.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/ScreenPage.h"

#include <functional>
#include <vector>

class AppEnvironment;
class ChipButton;
class EmptyState;
class LazyColumn;
class QLineEdit;
class QToolButton;

// The Projects tab: a count, a search field with filter chips and one card per repository.
// Clicking a card asks to open that repository's detail; the window decides what that does.
class ProjectsListView : public ScreenPage {
    Q_OBJECT

public:
    explicit ProjectsListView(AppEnvironment& env, QWidget* parent = nullptr);

    ProjectsListViewModel& model() { return m_vm; }
    void reload();
    // Called with the repoID of a clicked card; nothing happens while it is unset.
    void setOpenProject(std::function<void(const QString& repoID)> open) { m_open = std::move(open); }

    QLineEdit* searchField() const { return m_searchField; }
    QToolButton* clearButton() const { return m_clear; }
    const std::vector<ChipButton*>& chips() const { return m_chips; }
    LazyColumn* cards() const { return m_cards; }
    QLabel* noMatchLabel() const { return m_noMatch; }
    ::EmptyState* emptyState() const { return m_empty; }
    QWidget* controls() const { return m_controls; }

    // "no activity yet", or the last commit relative to `now`.
    static QString lastActivityText(const std::optional<QDateTime>& lastActivity, const QDateTime& now);

Q_SIGNALS:
    void openProject(const QString& repoID);

private:
    void render();
    void renderCards();
    QWidget* card(const ProjectListItem& item);
    QWidget* pill(RepoStatus status, const ProjectListItem& item);

    AppEnvironment& m_env;
    ProjectsListViewModel m_vm;
    std::function<void(const QString&)> m_open;
    std::vector<const ProjectListItem*> m_shown;
    ::EmptyState* m_empty;
    QWidget* m_controls;
    QLineEdit* m_searchField;
    QToolButton* m_clear;
    std::vector<ChipButton*> m_chips;
    LazyColumn* m_cards;
    QLabel* m_noMatch;
};
