#pragma once

#include <QDialog>

#include <functional>

class BusyIndicator;
class QLabel;
class QLineEdit;
class QPushButton;

// Collects the display name and personal access token of a new account. The token goes only to
// `onAdd` (which hands it to the Secret Service): the field cannot be copied, cut or dragged from,
// and it is emptied whenever the sheet closes. Without a Secret Service the token cannot be kept,
// so the sheet says so and offers the gh import instead; an add that fails all the same keeps the
// sheet open with the reason.
class AddAccountSheet : public QDialog {
    Q_OBJECT

public:
    // Called when the add is over: with an empty text when the account was added (the sheet
    // closes), else with why it was not (the sheet stays open and shows it).
    using Finished = std::function<void(const QString& failure)>;
    // `onAdd` gets the trimmed texts and a function to call when the add is over.
    using OnAdd = std::function<void(const QString& displayName, const QString& pat, Finished finished)>;

    AddAccountSheet(OnAdd onAdd, std::function<void()> onImport, QWidget* parent = nullptr);

    bool canSubmit() const;
    bool submitting() const { return m_submitting; }
    // Whether tokens can be saved; the sheet starts out assuming they can.
    void setSecretServiceAvailable(bool available);

    QLineEdit* displayNameField() const { return m_name; }
    QLineEdit* tokenField() const { return m_pat; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* importButton() const { return m_import; }
    QLabel* unavailableNote() const { return m_unavailable; }
    // Why the last add failed; hidden until one did.
    QLabel* failureNote() const { return m_failure; }

    void submit();

protected:
    void done(int result) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    OnAdd m_onAdd;
    std::function<void()> m_onImport;
    QLineEdit* m_name;
    QLineEdit* m_pat;
    QPushButton* m_add;
    QPushButton* m_cancel;
    QPushButton* m_import;
    QLabel* m_unavailable;
    QLabel* m_failure;
    BusyIndicator* m_spinner;
    bool m_submitting = false;
    bool m_available = true;
};
