/*
 * Builds the agent review screen from the view model: a header with a spinner, a pending badge and
 * Refresh, then one section per group with one card per proposal. Each `changed` from the model
 * calls `render`, which updates the header and then rebuilds the whole body. The exception is when
 * the pointer rests on a card whose look has not changed: the old drawing is kept and a 150 ms
 * timer polls the pointer, so the cards do not shift under it. `cardLook` fingerprints a card so
 * that `render` can tell whether it changed, and `m_expanded` keeps open call previews open across
 * rebuilds.
 */
#include "AgentReviewScreen.h"

#include "Environment/AppEnvironment.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"
#include "Theme/Symbols.h"
#include "UI/Components/AccessibleRoles.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/CardParts.h"
#include "UI/Components/DesktopServices.h"
#include "UI/Components/FlowRow.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/ScreenPage.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using Appearance::TextStyle;
using Kind = PendingProposal::Kind;

namespace {

// The words, symbol and colour of a status pill; `text` is passed through `tr` where it is used.
struct StatusLook {
    const char* text;
    const char* symbol;
    QColor color;
};

// The colour that interrupted pills and interrupted outcomes share.
QColor amber()
{
    return QColor::fromRgbF(0.8f, 0.6f, 0.2f);
}

// `expired` falls out of the switch to the final return, so every path returns a look, even for a
// value outside the enum.
StatusLook look(AgentReviewViewModel::Card::Pill pill)
{
    using Pill = AgentReviewViewModel::Card::Pill;
    switch (pill) {
    case Pill::pending:
        return {"Pending", "hourglass", GlassTheme::accent()};
    case Pill::approved:
        return {"Approved", "checkmark.seal", GlassTheme::blue()};
    case Pill::rejected:
        return {"Rejected", "xmark.circle", GlassTheme::red()};
    case Pill::applied:
        return {"Applied", "checkmark.circle", GlassTheme::green()};
    case Pill::running:
        return {"Applying", "hourglass", GlassTheme::accent()};
    case Pill::failed:
        return {"Failed", "xmark.octagon", GlassTheme::red()};
    case Pill::interrupted:
        return {"Interrupted", "exclamationmark.triangle", amber()};
    case Pill::expired:
        break;
    }
    return {"Expired", "clock.badge.xmark", GlassTheme::grey()};
}

// An icon and a wrapping plain text in one colour; `label`, when given, gets the text's label.
QWidget* iconLabel(const QString& symbol, const QString& text, TextStyle style, QFont::Weight weight,
                   const QColor& color, bool mono = false, QLabel** label = nullptr)
{
    // The icon is as tall as one text line and is aligned to the top, so it stays beside the first
    // line when the text wraps.
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* icon = new QLabel(row);
    const QFont font = Appearance::font(style, weight);
    // The icon's side is the font's line height, so the icon scales with the text style it sits
    // beside.
    const int side = QFontMetrics(font).height();
    icon->setPixmap(Symbols::icon(symbol, color).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);
    h->addWidget(icon, 0, Qt::AlignTop);
    QLabel* l = Labels::wrapping(text, style, weight, false, row);
    if (mono)
        l->setFont(Labels::monospace(style));
    // The default `{}` colour is invalid, so evidence rows and tool rows fall back to the
    // secondary text style instead of a tint.
    if (color.isValid()) {
        Labels::paint(l, color);
    } else {
        Appearance::markSecondary(l);
    }
    l->setAccessibleName(text);
    h->addWidget(l, 1);
    // Callers that need the text label afterwards (to rename it or make it readable) ask for it
    // through this out-parameter.
    if (label)
        *label = l;
    return row;
}

// A text the keyboard is sent to (never a Tab stop) and a reader reads whole: how a decision on a
// card ended, or the card's title that stands for the card.
void makeReadable(QLabel* label, const QString& name, const QString& description = {})
{
    // Keyboard selection lets focus be placed on the label. Click focus keeps it out of the Tab
    // chain, so only code or a click puts focus there.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFocusPolicy(Qt::ClickFocus);
    label->setAccessibleName(name);
    label->setAccessibleDescription(description);
}

} // namespace

// `safeGit` leaves the switch and reaches the final return, so a title comes back for any kind.
QString AgentReviewScreen::sectionTitle(Kind kind)
{
    switch (kind) {
    case Kind::mapping:
        return tr("Mapping Center");
    case Kind::settingsChange:
        return tr("Settings Changes");
    case Kind::markRemoteOnly:
        return tr("Mark Remote-Only");
    case Kind::markLocalOnly:
        return tr("Mark Local-Only");
    case Kind::markIgnored:
        return tr("Mark Ignored");
    case Kind::scanFolders:
        return tr("Scan Folders");
    case Kind::recipe:
        return tr("Settings Recipes");
    case Kind::cleanupPlan:
        return tr("Cleanup Plans");
    case Kind::safeGit:
        break;
    }
    return tr("Safe Git");
}

// Mirrors `sectionTitle`: `safeGit` and any value outside the enum get the branch symbol.
QString AgentReviewScreen::sectionSymbol(Kind kind)
{
    switch (kind) {
    case Kind::mapping:
        return QStringLiteral("link");
    case Kind::settingsChange:
        return QStringLiteral("slider.horizontal.3");
    case Kind::markRemoteOnly:
        return QStringLiteral("cloud");
    case Kind::markLocalOnly:
        return QStringLiteral("internaldrive");
    case Kind::markIgnored:
        return QStringLiteral("eye.slash");
    case Kind::scanFolders:
        return QStringLiteral("folder.badge.gearshape");
    case Kind::recipe:
        return QStringLiteral("wand.and.stars");
    case Kind::cleanupPlan:
        return QStringLiteral("sparkles.rectangle.stack");
    case Kind::safeGit:
        break;
    }
    return QStringLiteral("arrow.triangle.branch");
}

namespace {

// The symbol and colour of the line that says how an applied change ended.
struct OutcomeLook {
    const char* symbol;
    QColor color;
};

OutcomeLook outcomeLook(const std::optional<ApplyOutcome::State>& state)
{
    // With no recorded state, the colour is invalid, so `iconLabel` draws the text in the
    // secondary style under a question mark.
    if (!state)
        return {"questionmark.circle", {}};
    switch (*state) {
    case ApplyOutcome::State::running:
        return {"hourglass", GlassTheme::accent()};
    case ApplyOutcome::State::succeeded:
        return {"checkmark.circle", GlassTheme::green()};
    case ApplyOutcome::State::failed:
        return {"xmark.octagon", GlassTheme::red()};
    case ApplyOutcome::State::interrupted:
        break;
    }
    // `interrupted` reaches this shared final return, like the other fall-through switches in this
    // file.
    return {"exclamationmark.triangle", amber()};
}

} // namespace

AgentReviewScreen::AgentReviewScreen(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
{
    // The object names set here and on cards, pills and buttons are also what `cardUnderPointer`
    // and `mayHold` search by (the `proposal-` prefix).
    setObjectName(QStringLiteral("screen-agentReview"));
    setAccessibleName(tr("Agent Review"));
    // The content column is 920 wide minus the page padding on both sides.
    QVBoxLayout* column = ScreenPage::fill(this, 920 - 2 * ScreenPage::padding)->column();

    // Header: the tab's title is the window's; here the spinner, the badge, refresh and the line
    // that says what this screen is for.
    auto* header = new QWidget;
    auto* headerBox = new QVBoxLayout(header);
    headerBox->setContentsMargins(0, 0, 0, 0);
    headerBox->setSpacing(4);
    // Order in the row: spinner at 0, stretch at 1, then Refresh; `render` inserts the badge at
    // index 2, between the stretch and Refresh.
    m_headerRow = new QHBoxLayout;
    m_headerRow->setSpacing(8);
    m_spinner = new BusyIndicator(14, header);
    m_spinner->setVisible(false);
    m_headerRow->addWidget(m_spinner);
    m_headerRow->addStretch(1);
    m_refresh = CardParts::button(tr("Refresh"), QStringLiteral("arrow.clockwise"), false, header);
    // Refresh reloads with no completion callback; the result arrives through `changed`.
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_vm.load(m_env); });
    m_headerRow->addWidget(m_refresh);
    headerBox->addLayout(m_headerRow);
    headerBox->addWidget(
        Labels::wrapping(tr("Proposals Claude Code sends over MCP land here. Nothing is applied until you "
                            "Confirm — that mints a one-time token valid for ~15 minutes."),
                         TextStyle::callout, QFont::Normal, true, header));
    column->addWidget(header);

    auto* body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(24);
    column->addWidget(body);
    column->addStretch(1);

    // Every model change goes through `render`; holding is decided there, not here.
    connect(&m_vm, &AgentReviewViewModel::changed, this, &AgentReviewScreen::render);
    // Where the pointer is, asked while cards wait for it: a card drawn under a resting pointer
    // gets no enter event to leave from.
    m_pointerWatch.setInterval(150);
    // Only runs while a card is held. Once the pointer is over no card or over another card, the
    // held drawing is dropped and rebuilt.
    connect(&m_pointerWatch, &QTimer::timeout, this, [this] {
        if (!m_held || cardUnderPointer() != m_heldCard)
            render();
    });
    // Drawn once before loading, so the header exists. The body stays empty because `didLoad` is
    // still false, so no "No proposals" box flashes before the first reply.
    render();
    m_vm.load(m_env);
}

// Fingerprints everything a card draws. If it is unchanged, the card on screen is still correct
// and can be held under the pointer.
QString AgentReviewScreen::cardLook(const AgentReviewViewModel::Card& c)
{
    QStringList parts{c.title,
                      c.summary,
                      c.subject,
                      c.callHeading,
                      c.tool.value_or(QStringLiteral("-")),
                      c.arguments,
                      c.outcomeText,
                      c.feedback.value_or(QString()),
                      c.localPath.value_or(QString()),
                      QString::number(int(c.pill)),
                      QString::number(int(c.pending) | (int(c.destructive) << 1) | (int(c.tinted) << 2)),
                      c.outcome ? QString::number(int(*c.outcome)) : QStringLiteral("-"),
                      c.proposal.confidence ? QString::number(*c.proposal.confidence) : QStringLiteral("-")};
    parts += c.evidence;
    // The unit-separator character (0x1f) keeps neighbouring fields apart in the joined string.
    return parts.join(QChar(0x1f));
}

QWidget* AgentReviewScreen::cardUnderPointer() const
{
    // A hidden screen reports no card, so it never holds a stale drawing.
    if (!isVisible())
        return nullptr;
    const QPoint pointer = QCursor::pos();
    for (QWidget* card : m_body->parentWidget()->findChildren<QWidget*>()) {
        if (!card->objectName().startsWith(QLatin1String("proposal-")) || !card->isVisible())
            continue;
        // Checking the visible region as well as the rect leaves out the part of a card scrolled
        // or clipped out of view.
        if (card->rect().contains(card->mapFromGlobal(pointer)) &&
            card->visibleRegion().contains(card->mapFromGlobal(pointer)))
            return card;
    }
    return nullptr;
}

bool AgentReviewScreen::mayHold()
{
    // A decision under way or ended redraws at once: the user waits to see it.
    if (!m_vm.didLoad() || m_vm.isBusy() != m_shownBusy)
        return false;
    QWidget* card = cardUnderPointer();
    if (!card)
        return false;
    // The proposal id is the object name after its prefix: "proposal-abc" gives "abc".
    const QString id = card->objectName().mid(int(qstrlen("proposal-")));
    for (const AgentReviewViewModel::Group& g : m_vm.groups())
        for (const PendingProposal& p : g.proposals)
            if (p.id == id) {
                if (cardLook(m_vm.card(p)) != m_shownLooks.value(id))
                    return false; // the card itself changed: it is what the user looks at
                m_heldCard = card;
                return true;
            }
    return false; // the card under the pointer is gone
}

// The header is updated before the hold check, so the spinner, Refresh and the badge count stay
// current even while the cards are held.
void AgentReviewScreen::render()
{
    m_spinner->setVisible(m_vm.isBusy());
    m_refresh->setEnabled(!m_vm.isBusy());
    if (m_badge) {
        // The badge is hidden at once so it leaves the row now. It is deleted later because
        // `render` runs from signal handlers.
        m_badge->hide();
        m_badge->deleteLater();
        m_badge = nullptr;
    }
    if (m_vm.pendingCount() > 0) {
        m_badge = new GlassPill(tr("%1 pending").arg(m_vm.pendingCount()), QStringLiteral("checkmark.seal"),
                                GlassTheme::accent());
        m_badge->setObjectName(QStringLiteral("pendingBadge"));
        m_badge->setAccessibleName(m_badge->text());
        // Index 2 places the badge after the spinner and the stretch, just left of Refresh.
        m_headerRow->insertWidget(2, m_badge);
    }

    if (mayHold()) {
        // The held cards stay as drawn, and the timer watches for the pointer to leave.
        m_held = true;
        m_pointerWatch.start();
        return;
    }
    m_held = false;
    m_heldCard = nullptr;
    m_pointerWatch.stop();
    // Records what is about to be drawn, for `mayHold`'s next comparison: the busy state and each
    // card's fingerprint, keyed by proposal id.
    m_shownBusy = m_vm.isBusy();
    m_shownLooks.clear();
    for (const AgentReviewViewModel::Group& g : m_vm.groups())
        for (const PendingProposal& p : g.proposals)
            m_shownLooks.insert(p.id, cardLook(m_vm.card(p)));

    QWidget* body = m_body->parentWidget();
    // The focus state is taken from the body before its widgets are cleared and restored after the
    // groups are added. The empty-state path returns before any restore.
    m_focus.take(body);
    ScreenPage::clear(m_body);
    // The empty state appears only after a load that returned no groups; before the first load the
    // body stays blank.
    if (m_vm.didLoad() && m_vm.groups().empty()) {
        auto* empty = new QWidget;
        auto* v = new QVBoxLayout(empty);
        v->setSpacing(16);
        v->setAlignment(Qt::AlignHCenter);
        auto* icon = new QLabel(empty);
        icon->setPixmap(Symbols::icon(QStringLiteral("checkmark.seal"), GlassTheme::accent()).pixmap(44, 44));
        icon->setAlignment(Qt::AlignHCenter);
        v->addWidget(icon);
        QLabel* title = Labels::text(tr("No proposals yet"), TextStyle::title2, QFont::Medium, false, empty);
        title->setAlignment(Qt::AlignHCenter);
        title->setAccessibleName(title->text());
        v->addWidget(title);
        QLabel* text = Labels::markdown(
            tr("Proposals appear here when Claude Code calls a `propose_*` tool over the Tarnwick MCP server "
               "(mapping local↔remote, settings changes, cleanup plans). Confirm one to mint a token that "
               "authorises the matching `apply_*` action."),
            TextStyle::callout, true, empty);
        text->setAlignment(Qt::AlignHCenter);
        text->setMaximumWidth(520);
        auto* centred = new QHBoxLayout;
        centred->addStretch(1);
        centred->addWidget(text, 100);
        centred->addStretch(1);
        v->addLayout(centred);
        m_body->addWidget(CardParts::box(empty, 20, 40));
        return;
    }
    for (const AgentReviewViewModel::Group& g : m_vm.groups())
        m_body->addWidget(groupSection(g));
    m_focus.restore(body);
}

QWidget* AgentReviewScreen::groupSection(const AgentReviewViewModel::Group& group)
{
    auto* section = new QWidget;
    // The section's object name comes from the kind's raw value, for example "group-" followed by
    // that value.
    section->setObjectName(QStringLiteral("group-") + group.id());
    auto* v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(Labels::titled(sectionSymbol(group.kind), sectionTitle(group.kind), TextStyle::title2,
                                  QFont::DemiBold, GlassTheme::accent()),
                   0);
    QLabel* count = Labels::text(QString::number(group.proposals.size()), TextStyle::caption, QFont::Medium, true);
    // Read out alone, the number says what it counts.
    count->setAccessibleName(sectionTitle(group.kind) + QStringLiteral(": ") + QString::number(group.proposals.size()));
    row->addWidget(count);
    row->addStretch(1);
    v->addLayout(row);
    for (const PendingProposal& p : group.proposals)
        v->addWidget(proposalCard(p));
    return section;
}

QWidget* AgentReviewScreen::proposalCard(const PendingProposal& proposal)
{
    // One `Card` record feeds the whole card, the same record whose `cardLook` fingerprint
    // `render` stored.
    const AgentReviewViewModel::Card c = m_vm.card(proposal);
    // `tinted` marks a mapping still waiting for the user, so the card stands out from the others.
    auto* card = new GlassCard(c.tinted);
    card->setObjectName(QStringLiteral("proposal-") + proposal.id);
    // The card's layout is used as a vertical box that the parts below are stacked into.
    auto* v = static_cast<QVBoxLayout*>(card->layout());
    v->setSpacing(16);

    // Headline: what the agent says it is, shown as plain text with nothing hidden.
    auto* headline = new QHBoxLayout;
    headline->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = Labels::wrapping(c.title, TextStyle::headline, QFont::DemiBold, false);
    title->setObjectName(QStringLiteral("proposalTitle"));
    const StatusLook s = look(c.pill);
    // The card read whole when the keyboard comes to it after a decision on the card before.
    makeReadable(title, c.title, tr(s.text) + QStringLiteral(". ") + c.summary);
    texts->addWidget(title);
    QLabel* summary = Labels::wrapping(c.summary, TextStyle::callout, QFont::Normal, true);
    texts->addWidget(summary);
    headline->addLayout(texts, 1);
    headline->addSpacing(8);
    // A confidence pill appears only when the proposal carries a confidence; the value is cut to
    // an int for display.
    if (proposal.confidence)
        headline->addWidget(new ConfidencePill(int(*proposal.confidence)), 0, Qt::AlignTop);
    auto* pill = new GlassPill(tr(s.text), QLatin1String(s.symbol), s.color);
    pill->setObjectName(QStringLiteral("statusPill"));
    pill->setAccessibleName(pill->text());
    headline->addWidget(pill, 0, Qt::AlignTop);
    v->addLayout(headline);

    // The destructive warning comes right under the headline and above everything else on the
    // card.
    if (c.destructive) {
        QWidget* warning = iconLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                     tr("Destructive — permanently deletes this repository's tracked history (work "
                                        "sessions, commits, snapshots). Cannot be undone."),
                                     TextStyle::caption, QFont::Medium, GlassTheme::red());
        v->addWidget(CardParts::box(warning, 12, 8));
    }

    // Once applied, how it ended comes first: it is what the user looks for on a decided card.
    if (!c.outcomeText.isEmpty()) {
        const OutcomeLook o = outcomeLook(c.outcome);
        QLabel* text = nullptr;
        QWidget* outcome =
            iconLabel(QLatin1String(o.symbol), c.outcomeText, TextStyle::callout, QFont::Medium, o.color, false, &text);
        outcome->setObjectName(QStringLiteral("applyOutcome"));
        text->setObjectName(QStringLiteral("outcomeText"));
        // The outcome text is readable with the card's subject as its description, so a reader
        // says which proposal ended this way.
        makeReadable(text, c.outcomeText, c.subject);
        v->addWidget(outcome);
    }

    // The call preview is on every card, whether or not a tool is bound.
    v->addWidget(appliedCallPreview(c));

    if (!c.evidence.isEmpty()) {
        auto* list = new QWidget;
        auto* ev = new QVBoxLayout(list);
        ev->setContentsMargins(0, 0, 0, 0);
        ev->setSpacing(4);
        for (const QString& item : c.evidence)
            ev->addWidget(iconLabel(QStringLiteral("checkmark.circle"), item, TextStyle::caption, QFont::Normal, {}));
        v->addWidget(CardParts::box(list, 12, 8));
    }

    if (c.feedback) {
        QLabel* text = nullptr;
        QWidget* feedback = iconLabel(QStringLiteral("info.circle"), *c.feedback, TextStyle::caption, QFont::Normal,
                                      GlassTheme::green(), false, &text);
        feedback->setObjectName(QStringLiteral("feedback"));
        // The feedback label shares the `outcomeText` object name with the outcome text and is
        // made readable in the same way.
        text->setObjectName(QStringLiteral("outcomeText"));
        makeReadable(text, *c.feedback, c.subject);
        v->addWidget(feedback);
    }
    v->addWidget(actionRow(c));
    return card;
}

// A collapsed disclosure: the heading toggles the tool line and the full arguments. Its open state
// lives in `m_expanded` by proposal id, because every `render` builds new widgets.
QWidget* AgentReviewScreen::appliedCallPreview(const AgentReviewViewModel::Card& c)
{
    auto* group = new QWidget;
    auto* v = new QVBoxLayout(group);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto* toggle = new QToolButton(group);
    toggle->setObjectName(QStringLiteral("appliedCallToggle"));
    toggle->setText(c.callHeading);
    // The accessible name adds the subject after the heading, so previews on different cards do
    // not sound the same.
    toggle->setAccessibleName(AgentReviewViewModel::controlName(c.callHeading, c.subject));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    AccessibleRoles::disclosure(toggle);
    toggle->setFont(Appearance::font(TextStyle::caption));
    v->addWidget(toggle);

    auto* content = new QWidget(group);
    content->setObjectName(QStringLiteral("appliedCall"));
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 4, 0, 0);
    body->setSpacing(6);
    // A card with no tool still shows its arguments, under a warning instead of the tool's name.
    if (!c.tool) {
        body->addWidget(iconLabel(QStringLiteral("exclamationmark.triangle"),
                                  tr("Not bound to a tool — this proposal can no longer be applied. Ask the agent to "
                                     "re-propose it."),
                                  TextStyle::caption, QFont::Medium, amber()));
    } else {
        QWidget* tool =
            iconLabel(QStringLiteral("wrench.and.screwdriver"), *c.tool, TextStyle::caption, QFont::Normal, {}, true);
        tool->setObjectName(QStringLiteral("intendedTool"));
        body->addWidget(tool);
    }
    // The whole payload, every character accounted for: this is what the token will authorise.
    QLabel* args = Labels::wrapping(c.arguments, TextStyle::caption, QFont::Normal, false, content);
    args->setObjectName(QStringLiteral("appliedArguments"));
    args->setFont(Labels::monospace(TextStyle::caption));
    args->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    args->setAccessibleName(args->text());
    body->addWidget(args);
    v->addWidget(content);

    // The id is captured by value: the card record `c` is gone by the time the toggle fires.
    const QString id = c.proposal.id;
    const bool open = m_expanded.contains(id);
    toggle->setChecked(open);
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    content->setVisible(open);
    connect(toggle, &QToolButton::toggled, this, [this, toggle, content, id](bool on) {
        toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(on);
        // The next rebuild reads this set, so a preview the user opened stays open after a
        // refresh.
        if (on)
            m_expanded.insert(id);
        else
            m_expanded.remove(id);
    });
    return CardParts::box(group, 12, 8);
}

QWidget* AgentReviewScreen::actionRow(const AgentReviewViewModel::Card& c)
{
    auto* row = new QWidget;
    // The buttons move to a second line rather than past the card's edge at a narrow window.
    auto* h = new FlowRow(8, row);
    // The proposal is copied so that the button lambdas own what Confirm and Reject act on after
    // `c` is gone.
    const PendingProposal copy = c.proposal;
    // Confirm and Reject exist only on pending cards; decided cards keep just the folder and
    // investigate buttons.
    if (c.pending) {
        auto* confirm = new QPushButton(
            Symbols::icon(c.destructive ? QStringLiteral("trash") : QStringLiteral("checkmark.seal"), Qt::white),
            c.destructive ? tr("Confirm — delete history") : tr("Confirm"), row);
        confirm->setAccessibleName(AgentReviewViewModel::controlName(confirm->text(), c.subject));
        confirm->setObjectName(QStringLiteral("confirm"));
        Glass::glassProminentButton(confirm);
        if (c.destructive)
            confirm->setProperty("glassTint", GlassTheme::red());
        confirm->setToolTip(tr("Mints a one-time token that authorises exactly this action."));
        // Disabled while busy. `mayHold` refuses to hold when the busy state differs from the one
        // shown, so these buttons are always redrawn as the state changes.
        confirm->setEnabled(!m_vm.isBusy());
        // The environment approves a pending proposal and mints the token; this screen never does.
        connect(confirm, &QPushButton::clicked, this, [this, copy] { m_vm.confirm(copy, m_env); });
        h->addWidget(confirm);

        QPushButton* reject = CardParts::button(tr("Reject"), QStringLiteral("xmark"), false, row);
        reject->setObjectName(QStringLiteral("reject"));
        reject->setAccessibleName(AgentReviewViewModel::controlName(reject->text(), c.subject));
        reject->setEnabled(!m_vm.isBusy());
        connect(reject, &QPushButton::clicked, this, [this, copy] { m_vm.reject(copy, m_env); });
        h->addWidget(reject);
    }
    // Shown only when the proposal names a local path; the path is captured by value for the
    // click.
    if (c.localPath) {
        QPushButton* open = CardParts::button(tr("Open Local Folder"), QStringLiteral("folder"), false, row);
        open->setObjectName(QStringLiteral("openLocalFolder"));
        open->setAccessibleName(AgentReviewViewModel::controlName(open->text(), c.subject));
        const QString target = *c.localPath;
        connect(open, &QPushButton::clicked, this, [target] { DesktopServices::current().revealFolder(target); });
        h->addWidget(open);
    }
    // Present on every card; it copies the card's investigate prompt to the clipboard through the
    // desktop services.
    QPushButton* ask = CardParts::button(tr("Ask Claude to investigate"), QStringLiteral("sparkles"), false, row);
    ask->setObjectName(QStringLiteral("investigate"));
    ask->setAccessibleName(AgentReviewViewModel::controlName(ask->text(), c.subject));
    ask->setToolTip(tr("Copies a prompt you can paste into Claude Code."));
    const QString prompt = c.investigatePrompt;
    connect(ask, &QPushButton::clicked, this, [prompt] { DesktopServices::current().copyText(prompt); });
    h->addWidget(ask);
    return row;
}
