/*
 * Builds the MCP tab as a column of cards: server switch and status, permission level, allowed
 * scan roots, Claude Code registration and the audit log. Two render paths redraw it. renderConfig
 * works from the app configuration and the AgentServerWatch: status pill, last call, switch,
 * level, root rows and the suggestion button. renderModel works from MCPViewModel: busy state,
 * registration message, `claude mcp list` output and the audit grid. User actions are handed to
 * the view model, and the configChanged and changed signals that follow re-render. New roots pass
 * a wide-root confirmation and are then added one at a time, each after the previous one is saved.
 */
#include "MCPScreen.h"

#include "Environment/AppEnvironment.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Glyphs.h"
#include "Theme/Pills.h"
#include "Theme/Symbols.h"
#include "UI/AgentReview/AgentReviewModel.h"
#include "UI/Components/AgentServerWatch.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/CardParts.h"
#include "UI/Components/DefaultButton.h"
#include "UI/Components/DesktopServices.h"
#include "UI/Components/FigureNotes.h"
#include "UI/Components/FitText.h"
#include "UI/Components/FolderPicker.h"
#include "UI/Components/Labels.h"
#include "UI/Components/PickerChoice.h"
#include "UI/Components/ScreenPage.h"
#include "Util/PathHelpers.h"
#include "Util/Plural.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using Appearance::TextStyle;

namespace {

QWidget* mcpCard(QWidget* content)
{
    return CardParts::box(content, 20, 16);
}

// Installs the layout on `content` itself, with no margins and 16 between rows.
QVBoxLayout* cardColumn(QWidget* content)
{
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    return v;
}

// The value label is moved into the row and takes all spare width, right-aligned, so values line
// up at the card's right edge.
QWidget* metricRow(const QString& symbol, const QString& name, QLabel* value)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* icon = new QLabel(row);
    icon->setFixedWidth(18);
    icon->setPixmap(Symbols::icon(symbol, Appearance::secondary(row->palette())).pixmap(16, 16));
    h->addWidget(icon);
    h->addWidget(Labels::text(name, TextStyle::body, QFont::Normal, true, row));
    h->addSpacing(16);
    h->addWidget(value, 1);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

// Unknown statuses fall through to grey; only "ok" is green, and only "confirmation_required"
// takes the accent.
QColor auditColor(const QString& status)
{
    if (status == QLatin1String("ok"))
        return GlassTheme::green();
    if (status == QLatin1String("denied") || status == QLatin1String("blocked") || status == QLatin1String("error"))
        return GlassTheme::red();
    if (status == QLatin1String("confirmation_required"))
        return GlassTheme::accent();
    return GlassTheme::grey();
}

// canonicalFilePath resolves symlinks but returns empty for a path that does not exist, in which
// case the cleaned, tilde-expanded path is used.
QString canonicalFolder(const QString& path)
{
    const QString expanded = QDir::cleanPath(PathHelpers::expandTilde(path));
    const QString canonical = QFileInfo(expanded).canonicalFilePath();
    return canonical.isEmpty() ? expanded : canonical;
}

} // namespace

// safeGit breaks out to the return after the switch, so every value, an out-of-range one included,
// yields a label.
QString MCPScreen::levelLabel(AgentPermissionLevel level)
{
    switch (level) {
    case AgentPermissionLevel::readOnly:
        return tr("L0 · Read-only");
    case AgentPermissionLevel::propose:
        return tr("L1 · Propose");
    case AgentPermissionLevel::applySettings:
        return tr("L2 · Apply settings");
    case AgentPermissionLevel::safeGit:
        break;
    }
    return tr("L3 · Safe git");
}

// Same layout as levelLabel: the text after the switch serves safeGit and any value the switch
// does not match.
QString MCPScreen::levelDescription(AgentPermissionLevel level)
{
    switch (level) {
    case AgentPermissionLevel::readOnly:
        return tr("Claude may only read repositories, summaries, settings and scan allowed roots. No proposals, no "
                  "changes.");
    case AgentPermissionLevel::propose:
        return tr("Adds the ability to create proposals (mappings, settings, cleanup plans) for your review. Nothing "
                  "is applied automatically.");
    case AgentPermissionLevel::applySettings:
        return tr("Adds applying settings and mappings — but only after you Confirm a proposal in Agent Review "
                  "(token-gated).");
    case AgentPermissionLevel::safeGit:
        break;
    }
    return tr("Adds safe git: fetch, pull --ff-only, push, set-upstream — token-gated. Dangerous git is always "
              "blocked.");
}

// Compares canonical forms, so "~", "~/" and a symlink to the home folder all count as wide. A
// blank path never does.
bool MCPScreen::isWideRoot(const QString& path)
{
    if (path.trimmed().isEmpty())
        return false;
    const QString folder = canonicalFolder(path);
    return folder == QLatin1String("/") || folder == canonicalFolder(QDir::homePath());
}

MCPScreen::MCPScreen(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("screen-mcp"));
    setAccessibleName(tr("MCP"));
    // addRootViaPanel and addRoots call the chooser and the confirmation only through these two
    // members.
    m_chooseFolders = [](QWidget* parent) {
        return FolderPicker::choose(parent->window(), tr("Add"), tr("Choose folders the agent may scan"));
    };
    m_confirmWideRoot = [](QWidget* parent, const QString& path) {
        QMessageBox box(QMessageBox::Warning, tr("Allow agents to read %1?").arg(path),
                        tr("%1 holds nearly every file of this account, keys and tokens among them. "
                           "Local-scan tools could then read any folder below it.\n\nAdd it anyway?")
                            .arg(path),
                        QMessageBox::Yes | QMessageBox::Cancel, parent);
        box.setAccessibleName(box.windowTitle());
        DefaultButton::forAlert(&box, qobject_cast<QPushButton*>(box.button(QMessageBox::Cancel)));
        // Only an explicit Yes adds the path; Cancel or closing the box counts as a refusal.
        return box.exec() == QMessageBox::Yes;
    };

    // Created before the first renderConfig, which reads its state, client count and last call.
    m_agentServer = new AgentServerWatch(env, this);
    QVBoxLayout* column = ScreenPage::fill(this, 920 - 2 * ScreenPage::padding)->column();
    QLabel* intro = Labels::markdown(
        tr("Tarnwick exposes a local MCP server (%1 tools) over a UNIX socket. The bundled `TarnwickMCP` stdio bridge "
           "forwards Claude Code's calls to this running app. Everything is read-only against git/GitHub except the "
           "explicit safe-git tools, which still require a confirmation token.")
            .arg(AppEnvironment::mcpToolCount()),
        TextStyle::callout, true);
    column->addWidget(intro);
    column->addWidget(serverCard());
    column->addWidget(permissionCard());
    column->addWidget(allowedRootsCard());
    column->addWidget(registrationCard());
    column->addWidget(auditCard());
    column->addStretch(1);

    connect(&env, &AppEnvironment::configChanged, this, &MCPScreen::renderConfig);
    connect(m_agentServer, &AgentServerWatch::changed, this, &MCPScreen::renderConfig);
    connect(&m_vm, &MCPViewModel::changed, this, &MCPScreen::renderModel);
    renderConfig();
    renderModel();
    // The Claude status check starts only once the model's load has finished.
    m_vm.load(m_env, [this] { m_vm.refreshClaudeStatus(m_env); });
}

QWidget* MCPScreen::serverCard()
{
    auto* content = new QWidget;
    QVBoxLayout* v = cardColumn(content);
    auto* head = new QHBoxLayout;
    head->addWidget(
        Labels::titled(QStringLiteral("bolt.horizontal.circle"), tr("Server"), TextStyle::headline, QFont::DemiBold),
        1);
    // renderConfig swaps the status pill and the last-call label into this slot on every config or
    // server change.
    m_serverPillSlot = new QVBoxLayout;
    head->addLayout(m_serverPillSlot);
    v->addLayout(head);

    m_toggle = new ElidedCheckBox(tr("Run MCP agent server"), content);
    m_toggle->setObjectName(QStringLiteral("serverToggle"));
    m_toggle->setAccessibleName(m_toggle->text());
    // The box shows the configuration; a change of its state (a click, a key, or assistive
    // technology toggling it) asks the model, which changes it. Showing the configuration back
    // sets the box with its signals blocked.
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        // Pressed again while the server starts or stops (the switch keeps the focus): the last
        // press is kept, shown, and applied once the change under way is done, never dropped.
        if (m_switching) {
            // The most recent press wins: renderConfig and applySwitch show m_wanted in preference
            // to the configuration.
            m_wanted = on;
            return;
        }
        applySwitch(on);
    });
    v->addWidget(m_toggle);

    QLabel* tools = Labels::text(QString::number(AppEnvironment::mcpToolCount()), TextStyle::callout);
    tools->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The figure is what a reader came for: the name carries it, as the row shows it.
    tools->setAccessibleName(tr("Tools: %1").arg(AppEnvironment::mcpToolCount()));
    v->addWidget(metricRow(QStringLiteral("wrench.and.screwdriver"), tr("Tools"), tools));
    auto* socket = new ElidedLabel(m_env.agentSocketPath(), Qt::ElideMiddle);
    socket->setObjectName(QStringLiteral("socketPath"));
    socket->setTextInteractionFlags(Qt::TextSelectableByMouse);
    socket->setFont(Labels::monospace(TextStyle::caption));
    m_socket = socket;
    v->addWidget(metricRow(QStringLiteral("shippingbox"), tr("Socket"), socket));

    auto* danger = new GlassPill(tr("Dangerous git: Blocked"), QStringLiteral("lock.shield"), GlassTheme::red());
    danger->setAccessibleName(danger->text());
    v->addWidget(danger, 0, Qt::AlignLeft);
    // The notice is built once; without one, the card has no boundary line.
    if (const std::optional<QString> notice = MCPViewModel::kernelBoundaryNotice()) {
        QLabel* boundary = Labels::wrapping(*notice, TextStyle::caption);
        boundary->setObjectName(QStringLiteral("kernelBoundaryNotice"));
        boundary->setAccessibleName(*notice);
        v->addWidget(boundary);
    }
    return mcpCard(content);
}

QWidget* MCPScreen::permissionCard()
{
    auto* content = new QWidget;
    QVBoxLayout* v = cardColumn(content);
    v->addWidget(
        Labels::titled(QStringLiteral("key.horizontal"), tr("Permission level"), TextStyle::headline, QFont::DemiBold));
    m_level = new QComboBox(content);
    m_level->setObjectName(QStringLiteral("permissionLevel"));
    m_level->setAccessibleName(tr("Permission level"));
    // Item data holds the raw value, while renderConfig selects by using the raw value as the
    // index, so this list's order must match the raw values.
    for (AgentPermissionLevel level : allAgentPermissionLevels())
        m_level->addItem(levelLabel(level), rawValue(level));
    PickerChoice::onChosen(m_level, this, [this](int index) {
        const std::optional<AgentPermissionLevel> level = agentPermissionLevel(m_level->itemData(index).toInt());
        // An unknown raw value or a choice of the current level sends nothing to the model.
        if (level && *level != m_env.config().agent.permissionLevel)
            m_vm.setPermissionLevel(*level, m_env);
    });
    v->addWidget(m_level, 0, Qt::AlignLeft);
    m_levelDescription = Labels::wrapping(QString(), TextStyle::caption, QFont::Normal, true, content);
    m_levelDescription->setObjectName(QStringLiteral("levelDescription"));
    v->addWidget(m_levelDescription);
    return mcpCard(content);
}

QWidget* MCPScreen::allowedRootsCard()
{
    auto* content = new QWidget;
    QVBoxLayout* v = cardColumn(content);
    v->addWidget(Labels::titled(QStringLiteral("folder.badge.questionmark"), tr("Allowed scan roots"),
                                TextStyle::headline, QFont::DemiBold));
    QLabel* note = Labels::markdown(tr("Local-scan tools may only read paths under these roots. Anything else "
                                       "returns `not_in_allowed_root`."),
                                    TextStyle::caption, true, content);
    v->addWidget(note);
    // renderConfig clears and rebuilds this list from the configuration every time.
    m_roots = new QVBoxLayout;
    m_roots->setSpacing(16);
    v->addLayout(m_roots);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    QPushButton* add = CardParts::button(tr("Add root…"), QStringLiteral("plus"));
    add->setObjectName(QStringLiteral("addRoot"));
    connect(add, &QPushButton::clicked, this, &MCPScreen::addRootViaPanel);
    buttons->addWidget(add);
    // Starts without text; renderConfig sets its label, icon and enabled state.
    m_suggestButton = CardParts::button(QString(), QStringLiteral("folder"));
    m_suggestButton->setObjectName(QStringLiteral("addSuggestedRoot"));
    connect(m_suggestButton, &QPushButton::clicked, this, &MCPScreen::addSuggestedRoots);
    buttons->addWidget(m_suggestButton);
    buttons->addStretch(1);
    v->addLayout(buttons);
    return mcpCard(content);
}

QWidget* MCPScreen::registrationCard()
{
    auto* content = new QWidget;
    QVBoxLayout* v = cardColumn(content);
    v->addWidget(Labels::titled(QStringLiteral("terminal"), tr("Register with Claude Code"), TextStyle::headline,
                                QFont::DemiBold));
    v->addWidget(
        Labels::wrapping(tr("Add the TarnwickMCP bridge to Claude Code. Tools become active in the next Claude Code "
                            "session."),
                         TextStyle::caption, QFont::Normal, true, content));

    auto* commandRow = new QHBoxLayout;
    commandRow->setSpacing(8);
    auto* command = new ElidedLabel(MCPViewModel::registrationCommand(), Qt::ElideMiddle);
    command->setObjectName(QStringLiteral("registrationCommand"));
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setFont(Labels::monospace(TextStyle::caption));
    commandRow->addWidget(CardParts::box(command, 12, 8), 1);
    auto* copy = new QToolButton(content);
    copy->setIcon(Symbols::icon(QStringLiteral("doc.on.doc")));
    copy->setToolTip(tr("Copy the command"));
    copy->setAccessibleName(tr("Copy the command"));
    connect(copy, &QToolButton::clicked, this,
            [] { DesktopServices::current().copyText(MCPViewModel::registrationCommand()); });
    commandRow->addWidget(copy);
    v->addLayout(commandRow);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(16);
    m_register = CardParts::button(tr("Run register"), QStringLiteral("play.circle"), true);
    connect(m_register, &QPushButton::clicked, this, [this] { m_vm.registerBridge(m_env); });
    actions->addWidget(m_register);
    m_checkStatus = CardParts::button(tr("Check status"), QStringLiteral("arrow.clockwise"));
    connect(m_checkStatus, &QPushButton::clicked, this, [this] { m_vm.refreshClaudeStatus(m_env); });
    actions->addWidget(m_checkStatus);
    m_spinner = new BusyIndicator(14, content);
    actions->addWidget(m_spinner);
    actions->addStretch(1);
    v->addLayout(actions);

    m_message = Labels::wrapping(QString(), TextStyle::caption, QFont::Normal, true, content);
    m_message->setObjectName(QStringLiteral("registrationMessage"));
    v->addWidget(m_message);

    auto* statusBox = new QWidget;
    auto* sb = new QVBoxLayout(statusBox);
    sb->setContentsMargins(0, 0, 0, 0);
    sb->setSpacing(4);
    sb->addWidget(Labels::text(QStringLiteral("claude mcp list"), TextStyle::caption2, QFont::Normal, true));
    m_claudeStatus = Labels::wrapping(QString(), TextStyle::caption, QFont::Normal, false, statusBox);
    m_claudeStatus->setObjectName(QStringLiteral("claudeStatus"));
    m_claudeStatus->setFont(Labels::monospace(TextStyle::caption));
    m_claudeStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sb->addWidget(m_claudeStatus);
    v->addWidget(CardParts::box(statusBox, 12, 8));
    return mcpCard(content);
}

QWidget* MCPScreen::auditCard()
{
    auto* content = new QWidget;
    QVBoxLayout* v = cardColumn(content);
    auto* head = new QHBoxLayout;
    head->addWidget(
        Labels::titled(QStringLiteral("list.bullet.rectangle"), tr("Audit log"), TextStyle::headline, QFont::DemiBold),
        1);
    // Shows 0 until renderModel has counted the audit entries.
    m_auditCount = Labels::text(QStringLiteral("0"), TextStyle::caption, QFont::Medium, true);
    m_auditCount->setObjectName(QStringLiteral("auditCount"));
    head->addWidget(m_auditCount);
    v->addLayout(head);
    m_auditBody = new QVBoxLayout;
    v->addLayout(m_auditBody);
    return mcpCard(content);
}

void MCPScreen::addRootViaPanel()
{
    addRoots(m_chooseFolders(this));
}

// Compares paths as exact strings, without canonical forms. With no scan folders the home folder
// is suggested, and it is available only when not yet a root. Example: scan folders "/a", "/b",
// "/a" and roots "/b" give {"/a"}, available. When every folder is already a root, all scan
// folders come back unavailable, so the button can still count them.
MCPScreen::Suggestion MCPScreen::suggestedRoots(const QStringList& scanFolders, const QStringList& roots,
                                                const QString& home)
{
    if (scanFolders.isEmpty())
        return {{home}, !roots.contains(home)};
    Suggestion missing{{}, true};
    for (const QString& folder : scanFolders)
        if (!folder.isEmpty() && !roots.contains(folder) && !missing.paths.contains(folder))
            missing.paths.append(folder);
    if (missing.paths.isEmpty())
        return {scanFolders, false};
    return missing;
}

void MCPScreen::addSuggestedRoots()
{
    // Recomputed from the configuration at click time rather than taken from the last render.
    const Suggestion s =
        suggestedRoots(m_env.config().scanFolders, m_env.config().agent.allowedRoots, QDir::homePath());
    if (s.available)
        addRoots(s.paths);
}

void MCPScreen::addRoots(const QStringList& paths)
{
    // Each wide path asks separately; refusing one drops only that path.
    QStringList accepted;
    for (const QString& path : paths)
        if (!isWideRoot(path) || m_confirmWideRoot(this, path))
            accepted << path;
    if (accepted.isEmpty())
        return;
    addRootsFrom(this, accepted, 0);
}

// One after the other, each saved before the next is added.
void MCPScreen::addRootsFrom(QPointer<MCPScreen> self, QStringList paths, qsizetype index)
{
    // Stops when the screen has been destroyed mid-chain or when the list is used up.
    if (!self || index >= paths.size())
        return;
    // Copied first because the capture below moves `paths`, and the capture may be built before
    // the path argument is read.
    const QString path = paths[index];
    // The next root is added only when the model calls back after this one's save.
    self->m_vm.addAllowedRoot(path, self->m_env,
                              [self, paths = std::move(paths), index] { addRootsFrom(self, paths, index + 1); });
}

void MCPScreen::renderConfig()
{
    const AgentConfig& agent = m_env.config().agent;
    const bool running = m_agentServer->running();
    // Hidden at once so the old pill does not sit beside the new one until deleteLater removes it;
    // every branch below assigns the replacement.
    if (m_serverPill) {
        m_serverPill->hide();
        m_serverPill->deleteLater();
    }
    // Listening is not connected: green only while an agent holds a connection.
    const QString state = m_agentServer->state();
    // Grey when stopped, green with at least one client, blue while listening with none.
    if (!running)
        m_serverPill = new GlassPill(state, QStringLiteral("stop.circle"), GlassTheme::grey());
    else if (m_agentServer->clients() > 0)
        m_serverPill = new GlassPill(state, QStringLiteral("checkmark.circle"), GlassTheme::green());
    else
        m_serverPill = new GlassPill(state, QStringLiteral("bolt.horizontal.circle"), GlassTheme::blue());
    m_serverPill->setObjectName(QStringLiteral("serverStatus"));
    m_serverPill->setAccessibleName(m_serverPill->text());
    FigureNotes::explain(m_serverPill, m_agentServer->note());
    m_serverPillSlot->addWidget(m_serverPill, 0, Qt::AlignRight);
    // An agent's bridge calls in and hangs up: when it last called says whether it is still at work.
    if (m_lastCall) {
        m_lastCall->hide();
        m_lastCall->deleteLater();
        m_lastCall = nullptr;
    }
    // Shown only while the server runs and has a recorded call; otherwise the slot holds just the
    // pill.
    if (running && m_agentServer->lastCall()) {
        m_lastCall = Labels::text(FigureNotes::agentLastCall(*m_agentServer->lastCall()), TextStyle::caption2,
                                  QFont::Normal, true);
        m_lastCall->setObjectName(QStringLiteral("lastCall"));
        m_lastCall->setAccessibleName(m_lastCall->text());
        m_serverPillSlot->addWidget(m_lastCall, 0, Qt::AlignRight);
    }

    {
        // Both controls are set with every signal blocked, so showing the configuration never
        // reads as a user's choice or calls applySwitch.
        const QSignalBlocker quietToggle(m_toggle);
        const QSignalBlocker quietLevel(m_level);
        m_toggle->setChecked(m_wanted.value_or(agent.enabled));
        m_level->setCurrentIndex(rawValue(agent.permissionLevel));
    }
    // m_socket is the ElidedLabel built in serverCard, which makes this cast hold.
    static_cast<ElidedLabel*>(m_socket)->setFullText(m_env.agentSocketPath());
    m_levelDescription->setText(levelDescription(agent.permissionLevel));
    m_levelDescription->setAccessibleName(m_levelDescription->text());

    ScreenPage::clear(m_roots);
    if (agent.allowedRoots.isEmpty()) {
        QLabel* none = Labels::wrapping(
            tr("No roots configured — defaults to your scan folders when the agent server next starts."),
            TextStyle::callout, QFont::Normal, true);
        none->setObjectName(QStringLiteral("noRoots"));
        none->setAccessibleName(none->text());
        m_roots->addWidget(none);
    }
    for (qsizetype i = 0; i < agent.allowedRoots.size(); ++i) {
        const QString& root = agent.allowedRoots[i];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("rootRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(row);
        icon->setPixmap(Symbols::icon(QStringLiteral("folder"), Appearance::secondary(row->palette())).pixmap(16, 16));
        h->addWidget(icon);
        auto* path = new ElidedLabel(root, Qt::ElideMiddle, row);
        path->setFont(Appearance::font(TextStyle::callout));
        h->addWidget(path, 1);
        auto* trash = new QToolButton(row);
        trash->setObjectName(QStringLiteral("removeRoot"));
        trash->setIcon(Symbols::icon(QStringLiteral("trash"), GlassTheme::red()));
        trash->setAutoRaise(true);
        trash->setAccessibleName(tr("Remove %1").arg(root));
        // Captures the index, not the path: the rows are rebuilt on every config change, so an
        // index always refers to the list it was drawn from.
        connect(trash, &QToolButton::clicked, this, [this, i] { m_vm.removeAllowedRoot(i, m_env); });
        h->addWidget(trash);
        m_roots->addWidget(row);
    }
    const Suggestion suggested = suggestedRoots(m_env.config().scanFolders, agent.allowedRoots, QDir::homePath());
    // Example: one path "/src" gives "Add /src"; three give "Add the 3 scan folders"; with no scan
    // folders the home folder is the one path.
    const QString suggestion = suggested.paths.size() == 1 ? tr("Add %1").arg(suggested.paths.first())
                                                           : tr("Add the %1 scan folders").arg(suggested.paths.size());
    // "&" in a path stands for itself, not for a shortcut mark.
    m_suggestButton->setText(QString(suggestion).replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_suggestButton->setIcon(
        Symbols::icon(m_env.config().scanFolders.isEmpty() ? QStringLiteral("house") : QStringLiteral("folder")));
    m_suggestButton->setAccessibleName(suggestion);
    m_suggestButton->setEnabled(suggested.available);
}

void MCPScreen::applySwitch(bool on)
{
    // A press that matches the configuration changes nothing and leaves m_switching clear.
    if (on == m_env.config().agent.enabled)
        return;
    // Stays set until the model reports that the start or stop has finished; presses in the
    // meantime only update m_wanted.
    m_switching = true;
    m_vm.setEnabled(on, m_env, [this] {
        m_switching = false;
        // std::exchange clears the queued press before the repeated call, so a press during the
        // next change is recorded afresh. Example: Off pressed while the server starts runs a stop
        // once the start finishes.
        if (const std::optional<bool> wanted = std::exchange(m_wanted, std::nullopt))
            applySwitch(*wanted);
        const QSignalBlocker quiet(m_toggle);
        // Shows the queued press if one came in again, otherwise the configuration.
        m_toggle->setChecked(m_wanted.value_or(m_env.config().agent.enabled));
        renderModel();
    });
}

void MCPScreen::renderModel()
{
    const bool busy = m_vm.isBusy();
    // The switch that holds the keyboard stays enabled while the server starts or stops: a
    // disabled one would hand the focus on to the next control.
    m_toggle->setEnabled(!busy || m_toggle->hasFocus());
    // Registration and the status check stay disabled until the busy state ends.
    m_register->setEnabled(!busy);
    m_checkStatus->setEnabled(!busy);
    m_spinner->setVisible(busy);
    m_message->setVisible(m_vm.registrationMessage().has_value());
    // The info glyph goes into the shown text only; the accessible name is the message alone.
    m_message->setText(Glyphs::withFallbacks(QStringLiteral("ⓘ "), m_message->font()) +
                       m_vm.registrationMessage().value_or(QString()));
    m_message->setAccessibleName(m_vm.registrationMessage().value_or(QString()));
    m_claudeStatus->setText(m_vm.claudeStatus());
    m_claudeStatus->setAccessibleName(m_vm.claudeStatus());

    m_auditCount->setText(QString::number(m_vm.audit().size()));
    m_auditCount->setAccessibleName(Plural::count(qint64(m_vm.audit().size()), tr("audit entry"), tr("audit entries")));
    // The audit body is cleared and rebuilt on every render; an empty log shows a single line and
    // no grid.
    ScreenPage::clear(m_auditBody);
    if (m_vm.audit().empty()) {
        QLabel* none = Labels::text(tr("No agent activity recorded yet."), TextStyle::callout, QFont::Normal, true);
        none->setAccessibleName(none->text());
        m_auditBody->addWidget(none);
        return;
    }
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("auditGrid"));
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(16);
    g->setVerticalSpacing(6);
    int r = 0;
    // The headers take row 0, the rule row 1 across all three columns, and entries start at row 2.
    for (const QString& head : {tr("Time"), tr("Tool"), tr("Status")})
        g->addWidget(Labels::text(head, TextStyle::caption2, QFont::DemiBold, true), 0, r++);
    auto* line = new QFrame(grid);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    g->addWidget(line, 1, 0, 1, 3);
    int row = 2;
    const QLocale locale;
    // Hours, minutes and seconds in the user's style, without the zone some locales append.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Every 't' is removed, then the ends trimmed; for example "h:mm:ss AP t" becomes "h:mm:ss
    // AP".
    timeFormat.remove(QLatin1Char('t'));
    timeFormat = timeFormat.trimmed();
    for (const AuditLogEntry& entry : m_vm.audit()) {
        QLabel* time = Labels::text(locale.toString(entry.at.toLocalTime().time(), timeFormat), TextStyle::caption,
                                    QFont::Normal, true);
        g->addWidget(time, row, 0);
        // Whatever name an agent calls a tool by, the list keeps the window's width.
        auto* tool = new ElidedLabel(AgentReviewViewModel::visibleText(entry.tool), Qt::ElideRight);
        tool->setFont(Labels::monospace(TextStyle::caption));
        tool->setObjectName(QStringLiteral("auditTool"));
        g->addWidget(tool, row, 1);
        // The status text is shown as it came; its colour comes from auditColor, grey for an
        // unknown status.
        auto* pill = new GlassPill(entry.status, QString(), auditColor(entry.status));
        pill->setObjectName(QStringLiteral("auditStatus"));
        pill->setAccessibleName(entry.status);
        g->addWidget(pill, row, 2, Qt::AlignLeft);
        ++row;
    }
    // Only the tool column stretches, so time and status keep their natural widths.
    g->setColumnStretch(1, 1);
    m_auditBody->addWidget(grid);
}
