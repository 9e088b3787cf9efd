/*
 * Builds the Accounts screen from an AccountsViewModel it owns. Toolbar and empty-state buttons
 * start model actions, and the model's three signals drive render(), refreshEnabled() and
 * showMessage(). render() rebuilds the whole body on each rowsChanged: either an empty state, once
 * a load has finished with no rows, or one glass card per row. Enabling follows both the model's
 * busy flag and the environment's sync state. Adding goes through a single AddAccountSheet and
 * removal through a confirmation box; both are opened window-modal and deleted on close, and the
 * QPointer members tracking them go null when they close.
 */
#include "AccountsView.h"

#include "AddAccountSheet.h"
#include "Environment/AppEnvironment.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"
#include "Theme/Symbols.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/CardParts.h"
#include "UI/Components/DefaultButton.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/RelativeTime.h"
#include "UI/Components/ScanSyncToolbar.h"
#include "Util/Plural.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

// The title doubles as the accessible name, and the icon is asked for without a colour, so it is
// drawn in the palette's own colour.
QToolButton* toolButton(const QString& title, const QString& symbol, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setText(title);
    b->setIcon(Symbols::icon(symbol));
    b->setAccessibleName(title);
    Glass::glassButton(b);
    return b;
}

} // namespace

AccountsView::AccountsView(AppEnvironment& env, QWidget* parent)
    : ScreenPage(tr("Accounts"), tr("Your connected GitHub accounts. Tokens are stored in your keyring."), 24, parent)
    , m_env(env)
    , m_body(new Slot(16))
    , m_syncing(new BusyIndicator(14))
{
    setObjectName(QStringLiteral("screen-accounts"));
    setAccessibleName(tr("Accounts"));
    // The title label is taken out of the header and put back inside a row at index 0, so the busy
    // indicator sits right beside the title.
    header()->removeWidget(titleLabel());
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(titleLabel());
    titleRow->addWidget(m_syncing);
    titleRow->addStretch(1);
    header()->insertLayout(0, titleRow);
    // Starts hidden; showMessage() shows it only while the model holds a message.
    m_message = Labels::text(QString(), TextStyle::callout, QFont::Normal);
    m_message->setObjectName(QStringLiteral("accountsMessage"));
    m_message->setWordWrap(true);
    m_message->hide();
    column()->addWidget(m_message);
    column()->addWidget(m_body);

    m_toolbar = new QWidget(this);
    auto* tools = new QHBoxLayout(m_toolbar);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(6);
    m_sync = toolButton(tr("Sync now"), QStringLiteral("arrow.triangle.2.circlepath"), m_toolbar);
    m_import = toolButton(tr("Import from gh"), QStringLiteral("terminal"), m_toolbar);
    m_add = toolButton(tr("Add account"), QStringLiteral("plus"), m_toolbar);
    tools->addWidget(m_sync);
    tools->addWidget(m_import);
    tools->addWidget(m_add);
    ScanSyncToolbar::attach(this, m_toolbar);

    connect(m_sync, &QToolButton::clicked, this, [this] { m_vm.syncNow(m_env); });
    connect(m_import, &QToolButton::clicked, this, [this] { m_vm.importFromGh(m_env); });
    connect(m_add, &QToolButton::clicked, this, &AccountsView::showAddSheet);
    connect(&m_vm, &AccountsViewModel::rowsChanged, this, &AccountsView::render);
    connect(&m_vm, &AccountsViewModel::isBusyChanged, this, &AccountsView::refreshEnabled);
    connect(&m_vm, &AccountsViewModel::messageChanged, this, &AccountsView::showMessage);
    // Keeps Sync now disabled while any sync runs in the environment, not only one started from
    // this screen.
    connect(&m_env, &AppEnvironment::isSyncingChanged, this, &AccountsView::refreshEnabled);
    // Sets the initial enabled state before the first load answers; the rows arrive later through
    // rowsChanged and render().
    refreshEnabled();
    reload();
}

void AccountsView::reload()
{
    m_vm.load(m_env);
}

AccountsView::StatusLook AccountsView::statusLook(GitHubAccountStatus status)
{
    using S = GitHubAccountStatus;
    switch (status) {
    case S::connected:
        return {tr("Connected"), QStringLiteral("checkmark.circle"), GlassTheme::green()};
    case S::tokenInvalid:
        return {tr("Token Invalid"), QStringLiteral("key.slash"), GlassTheme::red()};
    case S::unchecked:
        return {tr("Unchecked"), QStringLiteral("questionmark.circle"), GlassTheme::grey()};
    case S::error:
        return {tr("Error"), QStringLiteral("exclamationmark.triangle"), GlassTheme::red()};
    }
    // Reached only for a value outside the four cases; the caller then gets empty text and symbol
    // and an invalid colour.
    return {};
}

void AccountsView::showMessage()
{
    const std::optional<QString>& message = m_vm.message();
    m_message->setText(message.value_or(QString()));
    m_message->setAccessibleName(message.value_or(QString()));
    // The label is painted red on every update, whatever the message says.
    Labels::paint(m_message, GlassTheme::red());
    m_message->setVisible(message.has_value());
}

void AccountsView::refreshEnabled()
{
    const bool busy = m_vm.isBusy();
    m_syncing->setVisible(m_env.isSyncing());
    m_sync->setEnabled(!busy && !m_env.isSyncing());
    m_import->setEnabled(!busy);
    m_add->setEnabled(!busy);
    // Card buttons are found by the "cardAction" object name that card() gives them, so only
    // buttons existing at this moment are touched.
    for (QAbstractButton* b : m_body->findChildren<QAbstractButton*>(QStringLiteral("cardAction")))
        b->setEnabled(!busy);
}

void AccountsView::render()
{
    // Every render builds the body anew from the current rows.
    QVBoxLayout* box = m_body->clear();
    // The empty state requires didLoad, so before the first load answers the body stays blank
    // rather than claiming that no account exists.
    if (m_vm.didLoad() && m_vm.rows().empty()) {
        auto* buttons = new QWidget;
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        QPushButton* add = CardParts::button(tr("Add account"), QStringLiteral("plus"), true);
        QPushButton* import = CardParts::button(tr("Import from gh"), QStringLiteral("terminal"), false);
        row->addWidget(add);
        row->addWidget(import);
        connect(add, &QPushButton::clicked, this, &AccountsView::showAddSheet);
        connect(import, &QPushButton::clicked, this, [this] { m_vm.importFromGh(m_env); });
        box->addWidget(new ::EmptyState(
            QStringLiteral("person.crop.circle.badge.plus"), GlassTheme::accent(), tr("No GitHub account connected."),
            title3Font(QFont::Medium),
            tr("Add a Personal Access Token — a read-only fine-grained one is enough — or import the active account "
               "from <code>gh</code>."),
            buttons));
        // The empty state has no cardAction buttons, so refreshEnabled() need not run for it.
        return;
    }
    auto* cards = new QWidget;
    auto* column = new QVBoxLayout(cards);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    for (const AccountsViewModel::Row& row : m_vm.rows())
        column->addWidget(card(row));
    box->addWidget(new GlassGroup(16, cards));
    // Re-applies the busy state to the new cards' buttons, so cards built while an action is
    // running start disabled.
    refreshEnabled();
}

QWidget* AccountsView::card(const AccountsViewModel::Row& row)
{
    const GitHubAccount& a = row.account;
    auto* c = new GlassCard(false);
    c->setAccessibleName(a.displayName);
    // The cast relies on GlassCard's layout being a QVBoxLayout.
    auto* box = static_cast<QVBoxLayout*>(c->layout());
    box->setSpacing(16);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(Labels::elided(a.displayName, TextStyle::headline, QFont::DemiBold, Qt::ElideRight));
    // An account without a username shows a dash instead of a bare "@".
    QLabel* user = Labels::elided(a.username.isEmpty() ? QStringLiteral("—") : QStringLiteral("@") + a.username,
                                  TextStyle::caption, QFont::Normal, Qt::ElideRight);
    Appearance::markSecondary(user);
    names->addWidget(user);
    titleRow->addLayout(names, 1);
    const StatusLook look = statusLook(a.status);
    auto* pill = new GlassPill(look.text, look.symbol, look.color);
    pill->setFont(Appearance::font(TextStyle::caption, QFont::Medium));
    pill->setAccessibleName(look.text);
    // The pill carries a reason only for an account that is not connected; a connected account
    // shows none even if lastProblem is still set.
    if (a.status != GitHubAccountStatus::connected && a.lastProblem)
        pill->setReason(*a.lastProblem);
    titleRow->addWidget(pill, 0, Qt::AlignTop);
    box->addLayout(titleRow);

    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(24);
    const QColor secondary = Appearance::secondary(palette());
    // Metric symbols are sized to the caption2 line height, so they match the caption2 labels
    // beside them.
    const int side = QFontMetrics(Appearance::font(TextStyle::caption2)).height();
    // Captures by reference and is called only within card(); each call appends a symbol, a value
    // and a secondary caption label as one group.
    auto metric = [&](const QString& symbol, const QString& value, const QString& label) {
        auto* m = new QHBoxLayout;
        m->setSpacing(4);
        m->addWidget(Labels::symbol(symbol, secondary, side));
        m->addWidget(Labels::text(value, TextStyle::callout, QFont::Medium));
        m->addWidget(Labels::text(label, TextStyle::caption2, QFont::Normal, true));
        metrics->addLayout(m);
    };
    const bool pat = a.authType == GitHubAuthType::pat;
    // Plural::noun chooses between the two given forms by reposCount.
    metric(QStringLiteral("shippingbox"), QString::number(row.reposCount),
           Plural::noun(row.reposCount, tr("repo"), tr("repos")));
    metric(QStringLiteral("link"), QString::number(row.mappedCount), tr("mapped"));
    // Any auth type other than pat is shown as the gh CLI.
    metric(pat ? QStringLiteral("key") : QStringLiteral("terminal"), pat ? tr("PAT") : tr("gh CLI"), tr("auth"));
    metrics->addStretch(1);
    // The relative time is measured against m_env.now(), and it is left out for an account with no
    // lastSyncAt.
    if (a.lastSyncAt)
        metrics->addWidget(Labels::text(tr("synced %1").arg(RelativeTime::named(*a.lastSyncAt, m_env.now())),
                                        TextStyle::caption2, QFont::Normal, true));
    box->addLayout(metrics);

    // The pill names the state; why it is so is said on the card too, not only in its tool tip and
    // the footer: "Error" alone does not tell a network failure from a refused token.
    if (a.status != GitHubAccountStatus::connected && a.lastProblem && !a.lastProblem->isEmpty()) {
        auto* why = new QHBoxLayout;
        why->setSpacing(4);
        why->addWidget(Labels::symbol(look.symbol, look.color, side), 0, Qt::AlignTop);
        auto* reason = Labels::text(*a.lastProblem, TextStyle::caption);
        reason->setObjectName(QStringLiteral("problem"));
        reason->setWordWrap(true);
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
        reason->setAccessibleName(look.text + QStringLiteral(": ") + *a.lastProblem);
        why->addWidget(reason, 1);
        box->addLayout(why);
    }

    if (a.scopesNote && !a.scopesNote->isEmpty()) {
        auto* warn = new QHBoxLayout;
        warn->setContentsMargins(0, 4, 0, 4);
        warn->setSpacing(4);
        // The same fixed amber is used for both the icon and the text of the note, in light and
        // dark palettes alike.
        const QColor amber = QColor::fromRgbF(0.8f, 0.6f, 0.2f);
        warn->addWidget(Labels::symbol(QStringLiteral("exclamationmark.shield"), amber, side));
        auto* note = Labels::text(*a.scopesNote, TextStyle::caption);
        Labels::paint(note, amber);
        note->setWordWrap(true);
        warn->addWidget(note, 1);
        box->addLayout(warn);
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The id is copied, so the click handlers keep it after a later load replaces the rows.
    const QString id = a.id;
    QPushButton* revalidate = CardParts::button(tr("Revalidate"), QStringLiteral("checkmark.shield"), false);
    QPushButton* remove = CardParts::button(tr("Remove"), QStringLiteral("trash"), false);
    remove->setAccessibleName(tr("Remove %1").arg(a.displayName));
    revalidate->setAccessibleName(tr("Revalidate %1").arg(a.displayName));
    // Both buttons get the cardAction name that refreshEnabled() uses to find them.
    for (QPushButton* b : {revalidate, remove}) {
        b->setObjectName(QStringLiteral("cardAction"));
        b->setFont(Appearance::font(TextStyle::caption));
        actions->addWidget(b);
    }
    actions->addStretch(1);
    connect(revalidate, &QPushButton::clicked, this, [this, id] { m_vm.revalidate(id, m_env); });
    connect(remove, &QPushButton::clicked, this, [this, id] { confirmRemoval(id); });
    box->addLayout(actions);
    return c;
}

void AccountsView::showAddSheet()
{
    // Only one sheet at a time: a second request raises the open one instead of making another.
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    QPointer<AccountsView> self(this);
    auto* sheet = new AddAccountSheet(
        [self](const QString& name, const QString& pat, AddAccountSheet::Finished finished) {
            if (!self) {
                finished(QString());
                return;
            }
            self->m_vm.addAccount(name, pat, self->m_env,
                                  [finished = std::move(finished)](const std::optional<QString>& failure) {
                                      // Turns the model's optional failure into the sheet's
                                      // string, with none becoming empty.
                                      finished(failure.value_or(QString()));
                                  });
        },
        [self] {
            if (self)
                self->m_vm.importFromGh(self->m_env);
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // m_sheet is a QPointer, so it goes null when WA_DeleteOnClose deletes the sheet, and the next
    // showAddSheet builds a fresh one.
    m_sheet = sheet;
    // The keyring check answers asynchronously; the guarded pointer drops the answer if the sheet
    // was closed and deleted in the meantime.
    m_env.secretServiceAvailable([sheet = QPointer(sheet)](bool available) {
        if (sheet)
            sheet->setSecretServiceAvailable(available);
    });
    sheet->open();
}

void AccountsView::confirmRemoval(const QString& accountID)
{
    // Holds the pending account until the dialog finishes, when it is reset however the dialog
    // ended.
    m_accountToRemove = accountID;
    auto* dialog = new QMessageBox(QMessageBox::Warning, tr("Remove this account?"), tr("Remove this account?"),
                                   QMessageBox::NoButton, this);
    dialog->setInformativeText(
        tr("Its token is deleted from your keyring and its GitHub data is removed. This can't be "
           "undone."));
    QPushButton* confirm = dialog->addButton(tr("Remove Account"), QMessageBox::DestructiveRole);
    confirm->setAccessibleName(tr("Remove Account"));
    QPushButton* cancel = dialog->addButton(QMessageBox::Cancel);
    cancel->setText(tr("Cancel"));
    cancel->setAccessibleName(tr("Cancel"));
    DefaultButton::forAlert(dialog, cancel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Only this dialog's Remove Account button removes the account; Cancel or any other way of
    // closing removes nothing.
    connect(dialog, &QMessageBox::buttonClicked, this, [this, confirm, accountID](QAbstractButton* clicked) {
        if (clicked == confirm)
            m_vm.remove(accountID, m_env);
    });
    // Runs on every way the dialog ends, Cancel included.
    connect(dialog, &QDialog::finished, this, [this] { m_accountToRemove.reset(); });
    // A QPointer, so it goes null once the dialog deletes itself on close.
    m_removal = dialog;
    dialog->open();
}
