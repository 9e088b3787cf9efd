#pragma once

#include "NeedsAttentionViewModel.h"
#include "Models/RepoStatus.h"
#include "UI/Components/ScreenPage.h"

class AppEnvironment;
class QVBoxLayout;

// The Needs Attention tab: the tracked repositories waiting for a push, a commit or a pull, or
// dirty for too long, as one card per non-empty group; "All clear" once a load found none.
class NeedsAttentionView : public ScreenPage {
    Q_OBJECT

public:
    explicit NeedsAttentionView(AppEnvironment& env, QWidget* parent = nullptr);

    NeedsAttentionViewModel& model() { return m_vm; }
    void reload();

private:
    void showGroups();
    QWidget* group(const QString& title, RepoStatus status, const std::vector<AttentionItem>& items, QWidget* parent);
    QWidget* row(const AttentionItem& item, RepoStatus status, QWidget* parent);

    AppEnvironment& m_env;
    NeedsAttentionViewModel m_vm;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_slot = nullptr;
};
