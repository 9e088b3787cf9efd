#pragma once

#include "BranchesViewModel.h"
#include "UI/Components/ScreenPage.h"

#include <QHash>
#include <QSet>

class AppEnvironment;
class LazyColumn;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

// The Branches tab: pick a tracked repository and browse its branches as the last GitHub sync
// stored them, each a card that opens on the date of its last commit and a copyable switch
// command; a field filters by branch name. Only draws its model.
class BranchesView : public ScreenPage {
    Q_OBJECT

public:
    explicit BranchesView(AppEnvironment& env, QWidget* parent = nullptr);

    BranchesViewModel& model() { return m_vm; }
    void reload();
    QComboBox* picker() const { return m_picker; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearButton() const { return m_clear; }
    const QSet<QString>& expanded() const { return m_expanded; }
    void toggle(const QString& branchID);

    // The folder of the selected repository: any configured one, tracked or not; empty without.
    QString selectedRepoPath() const;
    QString selectedRepoName() const;
    // "git -C <path> switch <name>", each value quoted when it holds more than plain characters.
    static QString checkoutCommand(const QString& path, const QString& branch);

private:
    void showRepos();
    void rebuildList();
    void showBranches();
    QWidget* branchRow(const BranchRecord& record, QWidget* parent);
    QWidget* activityHint(const BranchRecord& record, QWidget* parent);

    AppEnvironment& m_env;
    BranchesViewModel m_vm;
    QSet<QString> m_expanded;
    QWidget* m_controls = nullptr;
    QComboBox* m_picker = nullptr;
    QLabel* m_count = nullptr;
    QVBoxLayout* m_menuSlot = nullptr;
    QWidget* m_menu = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QVBoxLayout* m_areaSlot = nullptr;
    QWidget* m_list = nullptr;
    LazyColumn* m_rows = nullptr;
    // The cards made so far, by branch id, of the branches shown.
    QHash<QString, QWidget*> m_cards;
    QString m_listPath;
    std::vector<BranchRecord> m_shown;
    QWidget* m_message = nullptr;
    QVBoxLayout* m_noReposSlot = nullptr;
    QWidget* m_noRepos = nullptr;
};
