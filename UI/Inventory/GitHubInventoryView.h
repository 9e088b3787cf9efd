#pragma once

#include "GitHubInventoryModel.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/ScreenPage.h"

#include <vector>

class AppEnvironment;
class EmptyState;
class LazyColumn;
class QLineEdit;

// The GitHub Inventory tab: every repository on either side in one read-only list, with a
// segmented filter and a search over names and accounts.
class GitHubInventoryView : public ScreenPage {
    Q_OBJECT

public:
    explicit GitHubInventoryView(AppEnvironment& env, QWidget* parent = nullptr);

    GitHubInventoryViewModel& model() { return m_vm; }
    void reload();

    ChipButton* segment(InventoryFilter filter) const;
    QLineEdit* searchField() const { return m_search; }
    LazyColumn* cards() const { return m_cards; }
    ::EmptyState* emptyState() const { return m_empty; }

    // The badge of a mapping kind: text, symbol and colour.
    struct Badge {
        QString text;
        QString symbol;
        QColor color;
    };
    // The badge of a row's mapping; a repository GitHub could not be asked about is said to be
    // unchecked, not inaccessible, while no account is connected.
    static Badge badge(RepositoryMappingKind kind, bool accountConnected = true);

private:
    void render();
    QWidget* card(const InventoryRow& row);

    AppEnvironment& m_env;
    GitHubInventoryViewModel m_vm;
    std::vector<const InventoryRow*> m_shown;
    std::vector<ChipButton*> m_segments;
    QLineEdit* m_search;
    LazyColumn* m_cards;
    ::EmptyState* m_empty;
    QWidget* m_noAccount;
};
