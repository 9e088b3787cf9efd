#pragma once

#include "AccountsModel.h"
#include "AddAccountSheet.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/ScreenPage.h"

#include <QMessageBox>
#include <QPointer>

#include <optional>

class AppEnvironment;
class BusyIndicator;
class QLabel;
class QToolButton;

// The Accounts tab: one card per GitHub account with its status and counts, the sync, gh import
// and add actions, and per card revalidation and (confirmed) removal.
class AccountsView : public ScreenPage {
    Q_OBJECT

public:
    explicit AccountsView(AppEnvironment& env, QWidget* parent = nullptr);

    AccountsViewModel& model() { return m_vm; }
    void reload();

    // Opens the add-account sheet (non-modal to the caller: it returns at once).
    void showAddSheet();
    AddAccountSheet* addSheet() const { return m_sheet; }
    // Asks to confirm the removal of an account.
    void confirmRemoval(const QString& accountID);
    QMessageBox* removalDialog() const { return m_removal; }
    const std::optional<QString>& accountToRemove() const { return m_accountToRemove; }

    QToolButton* syncButton() const { return m_sync; }
    QToolButton* importButton() const { return m_import; }
    QToolButton* addButton() const { return m_add; }
    Slot* body() const { return m_body; }
    // Why the last import or sync brought nothing; hidden when there is nothing to say.
    QLabel* messageLabel() const { return m_message; }

    struct StatusLook {
        QString text;
        QString symbol;
        QColor color;
    };
    static StatusLook statusLook(GitHubAccountStatus status);

private:
    void render();
    void refreshEnabled();
    void showMessage();
    QWidget* card(const AccountsViewModel::Row& row);

    AppEnvironment& m_env;
    AccountsViewModel m_vm;
    Slot* m_body;
    QLabel* m_message;
    BusyIndicator* m_syncing;
    QWidget* m_toolbar;
    QToolButton* m_sync;
    QToolButton* m_import;
    QToolButton* m_add;
    QPointer<AddAccountSheet> m_sheet;
    QPointer<QMessageBox> m_removal;
    std::optional<QString> m_accountToRemove;
};
