#pragma once

#include "RepoBacklogModel.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/ScreenPage.h"

class AppEnvironment;

// The Repo Backlog tab: the five sections of the backlog, each a card of rows; read only.
class RepoBacklogView : public ScreenPage {
    Q_OBJECT

public:
    explicit RepoBacklogView(AppEnvironment& env, QWidget* parent = nullptr);

    RepoBacklogViewModel& model() { return m_vm; }
    void reload();
    Slot* body() const { return m_body; }

private:
    void render();
    QWidget* section(const QString& title, const QString& symbol, const QColor& tint, bool tinted,
                     const std::vector<RepoBacklogViewModel::Item>& items);

    AppEnvironment& m_env;
    RepoBacklogViewModel m_vm;
    Slot* m_body;
};
