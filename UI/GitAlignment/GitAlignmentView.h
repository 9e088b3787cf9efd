#pragma once

#include "GitAlignmentModel.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/ScreenPage.h"

class AppEnvironment;

// The Git Alignment tab: how local clones and their remotes differ, with the command that would
// align each one to copy, and buttons that open its folder in a terminal or in Visual Studio Code.
// It never runs a git command itself.
class GitAlignmentView : public ScreenPage {
    Q_OBJECT

public:
    explicit GitAlignmentView(AppEnvironment& env, QWidget* parent = nullptr);

    GitAlignmentViewModel& model() { return m_vm; }
    void reload();
    Slot* overviewSlot() const { return m_overview; }
    Slot* body() const { return m_body; }

    // Why the terminal or editor button is disabled; empty when it is not.
    static QString terminalMissingReason();
    static QString vsCodeMissingReason();

private:
    void render();
    QWidget* overviewCard(const AlignmentOverview& overview);
    QWidget* section(const GitAlignmentViewModel::Section& section);
    QWidget* entry(const GitAlignmentViewModel::Entry& entry, SyncStateStatus status, bool last);
    // `repo` names the buttons for the repository they act on.
    QWidget* actionCard(const ActionSuggestion& suggestion, const QString& repo);

    AppEnvironment& m_env;
    GitAlignmentViewModel m_vm;
    Slot* m_overview;
    Slot* m_body;
    QString m_terminalMissing;
    QString m_vsCodeMissing;
};
