/*
 * Builds the add-account dialog and runs one submission at a time. Edits to either field go
 * through refresh, which asks canSubmit whether Add is enabled and swaps its text for a spinner
 * while an add is in flight. submit passes the trimmed texts to the onAdd callback, whose reply
 * either accepts the dialog or reopens it with the failure text and the import button.
 * setSecretServiceAvailable switches the sheet between the token path and the gh-import path, and
 * done and hideEvent both empty the token field.
 */
#include "AddAccountSheet.h"

#include "Theme/Appearance.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/Labels.h"
#include "UI/Components/ListParts.h"
#include "UI/Projects/ProjectsListModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using Appearance::TextStyle;

// The final refresh leaves Add disabled, because both fields start empty.
AddAccountSheet::AddAccountSheet(OnAdd onAdd, std::function<void()> onImport, QWidget* parent)
    : QDialog(parent)
    , m_onAdd(std::move(onAdd))
    , m_onImport(std::move(onImport))
{
    setWindowTitle(tr("Add GitHub account"));
    setAccessibleName(tr("Add GitHub account"));
    setFixedWidth(460);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(24, 24, 24, 24);
    box->setSpacing(24);

    auto* head = new QVBoxLayout;
    head->setSpacing(4);
    auto* title = Labels::text(tr("Add GitHub account"), TextStyle::title2, QFont::DemiBold);
    head->addWidget(title);
    auto* note = Labels::text(tr("A read-only fine-grained PAT is enough. The token is stored in your keyring."),
                              TextStyle::caption, QFont::Normal, true);
    note->setWordWrap(true);
    head->addWidget(note);
    box->addLayout(head);

    m_unavailable = Labels::text(tr("Tokens cannot be saved: no Secret Service (keyring) is running in this session. "
                                    "Sign in with the gh command-line tool and import that account instead."),
                                 TextStyle::callout, QFont::Normal);
    m_unavailable->setWordWrap(true);
    Labels::paint(m_unavailable, GlassTheme::red());
    m_unavailable->hide();
    box->addWidget(m_unavailable);
    m_failure = Labels::text(QString(), TextStyle::callout, QFont::Normal);
    m_failure->setObjectName(QStringLiteral("addFailure"));
    m_failure->setWordWrap(true);
    Labels::paint(m_failure, GlassTheme::red());
    m_failure->hide();
    box->addWidget(m_failure);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(16);
    // Each caption sits above its edit and also becomes the edit's accessible name, so a screen
    // reader announces the same words the user sees.
    auto field = [&](const QString& caption, QLineEdit* edit) {
        auto* col = new QVBoxLayout;
        col->setSpacing(4);
        col->addWidget(Labels::text(caption, TextStyle::caption, QFont::Normal, true));
        edit->setAccessibleName(caption);
        col->addWidget(edit);
        fields->addLayout(col);
    };
    m_name = new QLineEdit;
    m_name->setPlaceholderText(tr("e.g. Work"));
    field(tr("Display name"), m_name);
    m_pat = new QLineEdit;
    m_pat->setEchoMode(QLineEdit::Password); // also refuses copy, cut and drag
    m_pat->setContextMenuPolicy(Qt::NoContextMenu);
    // Asks input methods not to display, learn or predict what is typed into the token.
    m_pat->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_pat->setPlaceholderText(QStringLiteral("ghp_… / github_pat_…"));
    field(tr("Personal Access Token"), m_pat);
    box->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    m_import = new QPushButton(Symbols::icon(QStringLiteral("terminal")), tr("Import from gh"));
    m_import->setAccessibleName(tr("Import from gh"));
    Glass::glassButton(m_import);
    // Only Add is the default button, so Enter in a field clicks Add; submit still checks
    // canSubmit, so Enter does nothing while Add is disabled.
    m_import->setAutoDefault(false);
    m_import->hide();
    buttons->addWidget(m_import);
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setAccessibleName(tr("Cancel"));
    m_cancel->setAutoDefault(false);
    Glass::glassButton(m_cancel);
    buttons->addWidget(m_cancel);
    m_add = new QPushButton(tr("Add"));
    m_add->setAccessibleName(tr("Add"));
    m_add->setDefault(true);
    Glass::glassProminentButton(m_add);
    // Pins the width taken with the "Add" text, so the button keeps its size when refresh blanks
    // the text and shows the spinner.
    m_add->setMinimumWidth(m_add->sizeHint().width());
    // A layout set on the button itself centres the spinner over the button's face.
    auto* centre = new QHBoxLayout(m_add);
    centre->setContentsMargins(0, 0, 0, 0);
    m_spinner = new BusyIndicator(14, m_add);
    m_spinner->hide();
    centre->addWidget(m_spinner, 0, Qt::AlignCenter);
    buttons->addWidget(m_add);
    box->addLayout(buttons);

    connect(m_name, &QLineEdit::textChanged, this, &AddAccountSheet::refresh);
    connect(m_pat, &QLineEdit::textChanged, this, &AddAccountSheet::refresh);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &AddAccountSheet::submit);
    // Reject goes through done, so the token field is emptied before the gh import takes over.
    connect(m_import, &QPushButton::clicked, this, [this] {
        if (m_onImport)
            m_onImport();
        reject();
    });
    refresh();
}

bool AddAccountSheet::canSubmit() const
{
    // A name or token that trims to empty counts as missing. Without a Secret Service, or during
    // an add, the method returns false whatever the texts are.
    return m_available && !m_submitting && !trimSpacesAndTabs(m_name->text()).isEmpty() &&
           !trimSpacesAndTabs(m_pat->text()).isEmpty();
}

void AddAccountSheet::setSecretServiceAvailable(bool available)
{
    m_available = available;
    m_unavailable->setVisible(!available);
    m_import->setVisible(!available);
    // The disabled and emptied token field keeps canSubmit false until the service is reported
    // available again.
    m_pat->setEnabled(available);
    if (!available)
        m_pat->clear();
    refresh();
}

void AddAccountSheet::refresh()
{
    m_add->setEnabled(canSubmit());
    m_add->setText(m_submitting ? QString() : tr("Add"));
    m_spinner->setVisible(m_submitting);
}

void AddAccountSheet::submit()
{
    // Guards the public entry point and the Enter key alike, so a second call during an add does
    // nothing.
    if (!canSubmit())
        return;
    // The flag is set and the texts are read before the clear. The clear emits textChanged, and
    // the refresh it triggers must already see the add in flight.
    m_submitting = true;
    const QString name = trimSpacesAndTabs(m_name->text());
    const QString pat = trimSpacesAndTabs(m_pat->text());
    // The field lets go of the token at once; only the add holds it from here.
    m_pat->clear();
    refresh();
    m_failure->hide();
    // If the reply comes after the sheet has been destroyed, the callback does nothing.
    QPointer self(this);
    m_onAdd(name, pat, [self](const QString& failure) {
        if (!self)
            return;
        if (failure.isEmpty()) {
            self->accept();
            return;
        }
        // Nothing was kept: the sheet stays, says why, and offers the other way in.
        self->m_submitting = false;
        self->m_failure->setText(failure);
        self->m_failure->setAccessibleName(failure);
        self->m_failure->show();
        // The import button is offered after any failure, even when a Secret Service is available.
        self->m_import->show();
        self->refresh();
    });
}

void AddAccountSheet::done(int result)
{
    // Accept and reject both end here, so every closing through the dialog empties the token.
    m_pat->clear();
    QDialog::done(result);
}

void AddAccountSheet::hideEvent(QHideEvent* event)
{
    // Also covers a sheet that is hidden without going through done.
    m_pat->clear();
    QDialog::hideEvent(event);
}
