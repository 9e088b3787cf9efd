#include "ActivitySyncView.h"

#include "ActivityRowView.h"
#include "Environment/AppEnvironment.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/ListParts.h"
#include "Util/Plural.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

constexpr int rowsPerTurn = 4;

QWidget* sectionHeader(const QString& title, const QString& symbol, qint64 count, QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("sectionHeader"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(Labels::symbol(symbol, GlassTheme::accent(), TextStyle::title3, bar));
    auto* heading = Labels::text(title, TextStyle::title3, QFont::DemiBold, false, bar);
    heading->setAccessibleName(title);
    row->addWidget(heading);
    auto* number = Labels::text(QString::number(count), TextStyle::callout, QFont::Medium, true, bar);
    number->setObjectName(QStringLiteral("count"));
    // Read out alone, the number says what it counts.
    number->setAccessibleName(QObject::tr("%1: %2").arg(title).arg(count));
    row->addWidget(number);
    row->addStretch(1);
    return bar;
}

} // namespace

ActivitySyncView::ActivitySyncView(AppEnvironment& env, QWidget* parent)
    : ScreenPage(920, 24, parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("screen-activity"));
    setAccessibleName(tr("Activity"));
    column()->addWidget(header(tr("Activity"),
                               tr("Everything you worked on, ordered by real work (last commit or "
                                  "session) — synced with GitHub or not."),
                               columnWidget()));
    m_bannerSlot = new QVBoxLayout;
    m_bannerSlot->setContentsMargins(0, 0, 0, 0);
    column()->addLayout(m_bannerSlot);
    m_contentSlot = new QVBoxLayout;
    m_contentSlot->setContentsMargins(0, 0, 0, 0);
    column()->addLayout(m_contentSlot);
    // Rows kept for the next rebuild wait here, hidden, until their list makes them again.
    m_kept = new QWidget(this);
    m_kept->hide();

    connect(&m_vm, &ActivitySyncViewModel::rowsChanged, this, [this] {
        showBanner();
        showContent();
    });
    connect(&m_vm, &ActivitySyncViewModel::isBusyChanged, this, &ActivitySyncView::showBanner);
    connect(&m_vm, &ActivitySyncViewModel::statusMessageChanged, this, &ActivitySyncView::showBanner);
    connect(&m_env, &AppEnvironment::configChanged, this, &ActivitySyncView::showBanner);
    showBanner();
    showContent();
    reload();
}

void ActivitySyncView::reload()
{
    m_vm.load(m_env);
}

ActivityRowView* ActivitySyncView::rowView(const QString& repoID) const
{
    return m_rows.value(repoID);
}

void ActivitySyncView::showBanner()
{
    if (m_banner) {
        m_bannerSlot->removeWidget(m_banner);
        m_banner->hide();
        m_banner->deleteLater();
    }
    const std::optional<GitHubAccount> account = ActivitySyncViewModel::connectedAccount(m_env.config().accounts);
    // An account that is not connected brings no remote state: the banner must not call it live.
    const bool live = account && account->status == GitHubAccountStatus::connected;
    auto* card = new GlassCard(!account, nullptr, columnWidget());
    card->setObjectName(QStringLiteral("connectBanner"));
    // Filling the card, so that the note wraps to the card's width and not to its own.
    card->layout()->setAlignment(Qt::Alignment());
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(row);
    // The check mark only where the state is live; an account that cannot sync shows the warning
    // the Accounts screen shows for it.
    QWidget* icon = Labels::symbol(live      ? QStringLiteral("checkmark.seal")
                                   : account ? QStringLiteral("exclamationmark.triangle")
                                             : QStringLiteral("person.crop.circle.badge.exclamationmark"),
                                   live      ? GlassTheme::green()
                                   : account ? GlassTheme::red()
                                             : GlassTheme::accent(),
                                   TextStyle::title2, card);
    icon->setObjectName(QStringLiteral("bannerIcon"));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const qint64 localOnly = m_vm.localOnlyCount();
    const QString count = Plural::count(localOnly, tr("repository"), tr("repositories"));
    const QString are = localOnly == 1 ? tr(" is local only.") : tr(" are local only.");
    const QString look = localOnly == 1 ? tr(" looks local only.") : tr(" look local only.");
    const QString title =
        account ? tr("GitHub: ") + (account->username.isEmpty() ? account->displayName : account->username)
                : tr("GitHub not connected");
    QString line = live      ? tr("Real remote state is live. ") + count + are
                   : account ? tr("The account is not connected (revalidate it in Accounts), so the remote "
                                  "state is not live. ") +
                                   count + look
                             : tr("Connect your account to see what is actually pushed to the server. ") + count + look;
    if (account && !live && account->lastProblem)
        line += tr(" Last sync: %1").arg(*account->lastProblem);
    auto* heading = Labels::text(title, TextStyle::headline, QFont::Normal, false, card);
    heading->setObjectName(QStringLiteral("bannerTitle"));
    heading->setAccessibleName(title);
    texts->addWidget(heading);
    auto* note = Labels::text(line, TextStyle::caption, QFont::Normal, true, card);
    note->setObjectName(QStringLiteral("bannerNote"));
    note->setAccessibleName(line);
    note->setWordWrap(true);
    texts->addWidget(note);
    if (m_vm.statusMessage()) {
        auto* status = Labels::text(*m_vm.statusMessage(), TextStyle::caption2, QFont::Normal, true, card);
        status->setObjectName(QStringLiteral("statusMessage"));
        // The message marks a command with backticks; a screen reader would read them out. Only
        // the marks go: the rest (a GitHub user name) is read as it is.
        status->setAccessibleName(QString(*m_vm.statusMessage()).remove(QLatin1Char('`')));
        status->setWordWrap(true);
        texts->addWidget(status);
    }
    row->addLayout(texts, 1);
    if (m_vm.isBusy()) {
        auto* spinner = new BusyIndicator(16, card);
        spinner->setObjectName(QStringLiteral("busy"));
        row->addWidget(spinner);
    } else {
        const QString label = account ? tr("Sync now") : tr("Connect GitHub (gh)");
        auto* button = new QPushButton(
            Symbols::icon(account ? QStringLiteral("arrow.clockwise") : QStringLiteral("arrow.triangle.2.circlepath")),
            label, card);
        button->setAccessibleName(label);
        if (account)
            Glass::glassButton(button);
        else
            Glass::glassProminentButton(button);
        const bool connected = account.has_value();
        connect(button, &QPushButton::clicked, this, [this, connected] {
            if (connected)
                m_vm.sync(m_env);
            else
                m_vm.connectGitHub(m_env);
        });
        row->addWidget(button);
    }
    m_banner = card;
    m_bannerSlot->addWidget(card);
}

QWidget* ActivitySyncView::section(const QString& title, const QString& symbol, const std::vector<ActivityRow>& rows,
                                   const QString& emptyNote, const std::optional<QString>& owner)
{
    if (rows.empty() && emptyNote.isEmpty())
        return nullptr;
    auto* box = new QWidget(m_content);
    box->setObjectName(QStringLiteral("section-") + title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(rows.empty() ? 8 : 16);
    column->addWidget(sectionHeader(title, symbol, qint64(rows.size()), box));
    if (rows.empty()) {
        auto* note = Labels::text(emptyNote, TextStyle::callout, QFont::Normal, true, box);
        note->setAccessibleName(emptyNote);
        column->addWidget(note);
        return box;
    }
    // Rows are made as they scroll into view; a row kept from before is used again as it is.
    // A few rows a turn: a row costs about a millisecond to build and lay out, and both sections
    // start filling in the turn the rows arrive, so a full batch each held the window up for tens
    // of milliseconds before the first of them was drawn.
    auto* list = new LazyColumn(8, box, rowsPerTurn);
    list->setRows(int(rows.size()), [this, rows, owner](int index) -> QWidget* {
        const ActivityRow& row = rows[std::size_t(index)];
        QPointer<ActivityRowView>& view = m_rows[row.repoID];
        if (view)
            view->setRow(row, owner);
        else
            // Born inside the hidden holder: a row without a parent would be shown as a window of
            // its own (a native window made, laid out whole, then torn down when the list takes it),
            // which cost more than building the row.
            view = new ActivityRowView(m_env, row, owner, m_kept);
        view->show();
        return view;
    });
    column->addWidget(list);
    return box;
}

void ActivitySyncView::showContent()
{
    // The rows survive the rebuild: they are taken out of the old sections before those go.
    QHash<QString, QPointer<ActivityRowView>> kept;
    for (const ActivityRow& row : m_vm.rows())
        if (ActivityRowView* view = m_rows.value(row.repoID)) {
            view->setParent(m_kept);
            kept.insert(row.repoID, view);
        }
    for (const QPointer<ActivityRowView>& view : std::as_const(m_rows))
        if (view && !kept.contains(view->row().repoID))
            view->deleteLater();
    m_rows = kept;
    dropContent(m_contentSlot, m_content);
    m_content = new QWidget(columnWidget());
    m_content->setObjectName(QStringLiteral("content"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    if (!m_vm.didLoad()) {
        auto* spinner = new BusyIndicator(32, m_content);
        spinner->setObjectName(QStringLiteral("loading"));
        spinner->setMinimumHeight(200);
        column->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (m_vm.rows().empty()) {
        column->addWidget(emptyState({.symbol = QStringLiteral("waveform.path.ecg"),
                                      .tint = GlassTheme::accent(),
                                      .title = tr("No repositories tracked yet.")},
                                     m_content));
    } else {
        const std::optional<GitHubAccount> account = ActivitySyncViewModel::connectedAccount(m_env.config().accounts);
        const std::optional<QString> owner = account ? std::optional<QString>(account->username) : std::nullopt;
        if (QWidget* today = section(tr("Worked today"), QStringLiteral("sun.max"), m_vm.workedToday(),
                                     tr("Nothing worked on today yet."), owner))
            column->addWidget(today);
        if (QWidget* rest =
                section(tr("Recent activity"), QStringLiteral("clock.arrow.circlepath"), m_vm.rest(), {}, owner))
            column->addWidget(rest);
    }
    m_contentSlot->addWidget(m_content);
}
