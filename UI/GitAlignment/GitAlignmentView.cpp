/*
 * Builds the Git Alignment screen from its view model. Each time the model signals a change,
 * render rebuilds two things: an overview card of local-versus-remote counts, and one card per
 * section, or a single all-clear notice once a load has found no sections. Section cards list
 * their entries through a lazy column, so each entry row is built only when the column asks for
 * it. A row holds ahead and behind arrows, a status pill, and either an action card or a plain
 * command chip. Action cards only copy a command or open the repository's folder in a terminal or
 * editor, and whether those two buttons work is checked again at every render.
 */
#include "GitAlignmentView.h"

#include "Environment/AppEnvironment.h"
#include "Theme/GlassTheme.h"
#include "Theme/Glyphs.h"
#include "Theme/Pills.h"
#include "Theme/Symbols.h"
#include "UI/Components/AdaptiveGrid.h"
#include "UI/Components/AheadBehind.h"
#include "UI/Components/CommandChip.h"
#include "UI/Components/DesktopServices.h"
#include "UI/Components/FigureNotes.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using Appearance::TextStyle;

namespace {

// The 8-point capsule: green for the repositories with a remote, blue for the local-only rest.
class RemoteBar : public QWidget {
public:
    // Holds the two counts as given; the accessible name reads both numbers, since the colours
    // alone carry no text.
    RemoteBar(qint64 withRemote, qint64 localOnly, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_withRemote(withRemote)
        , m_localOnly(localOnly)
    {
        // A fixed 8-pixel height with expanding width lets the bar span the card, so the colour
        // split is proportional to the card's width.
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(QObject::tr("%1 with a remote, %2 local only").arg(withRemote).arg(localOnly));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Clipping to a capsule rounds both ends; the two plain rectangles below are cut to that
        // shape.
        p.setClipPath(Glass::capsule(QRectF(rect())));
        // The sum is floored at 1 so two zero counts cause no division by zero: green is then
        // empty and blue fills the whole bar.
        const qreal total = qreal(std::max<qint64>(1, m_withRemote + m_localOnly));
        // Green takes the share of repositories with a remote: with 3 with a remote and 1 local
        // only at a width of 200, first is 150.
        const qreal first = width() * qreal(m_withRemote) / total;
        p.fillRect(QRectF(0, 0, first, height()), GlassTheme::green());
        // A 2-pixel gap separates the colours only when there is some green; in the example blue
        // starts at 152 and is 48 wide, while with no remote at all blue starts at 0.
        const qreal gap = first > 0 ? 2 : 0;
        p.fillRect(QRectF(first + gap, 0, width() - first - gap, height()), GlassTheme::blue());
    }

private:
    qint64 m_withRemote;
    qint64 m_localOnly;
};

} // namespace

GitAlignmentView::GitAlignmentView(AppEnvironment& env, QWidget* parent)
    : ScreenPage(tr("Git Alignment"),
                 tr("Local ↔ GitHub differences, with safe commands to align them. Tarnwick never runs a git command "
                    "that modifies your repository on its own — you copy the commands below and run them yourself."),
                 24, parent)
    , m_env(env)
    , m_overview(new Slot(0))
    , m_body(new Slot(24))
{
    setObjectName(QStringLiteral("screen-gitAlignment"));
    setAccessibleName(tr("Git Alignment"));
    column()->addWidget(m_overview);
    column()->addWidget(m_body);
    // Connected before reload, so a load that reports back at once still renders; render runs only
    // on this signal.
    connect(&m_vm, &GitAlignmentViewModel::changed, this, &GitAlignmentView::render);
    reload();
}

// Only starts a load; the screen redraws when the model emits changed, not when this returns.
void GitAlignmentView::reload()
{
    m_vm.load(m_env);
}

QString GitAlignmentView::terminalMissingReason()
{
    // Empty means a terminal program was found; otherwise the text becomes the disabled button's
    // tooltip.
    return DesktopServices::current().terminalProgram().isEmpty()
               ? tr("No terminal emulator found: set $TERMINAL or install one that provides x-terminal-emulator.")
               : QString();
}

QString GitAlignmentView::vsCodeMissingReason()
{
    // Empty when the editor command was found; otherwise the text is shown as the disabled
    // button's tooltip.
    return DesktopServices::current().vsCodeProgram().isEmpty()
               ? tr("Visual Studio Code's “code” command is not on PATH.")
               : QString();
}

void GitAlignmentView::render()
{
    // Refreshed at each render and kept in members, because actionCard reads them whenever a row
    // is built, which the lazy columns may do after this method returns.
    m_terminalMissing = terminalMissingReason();
    m_vsCodeMissing = vsCodeMissingReason();
    QVBoxLayout* top = m_overview->clear();
    if (m_vm.overview())
        top->addWidget(overviewCard(*m_vm.overview()));
    QVBoxLayout* box = m_body->clear();
    // The all-clear shows only after a load has finished; before that, an empty section list means
    // nothing is known yet, and the body gets an empty group instead.
    if (m_vm.didLoad() && m_vm.sections().empty()) {
        auto* allClear = new ::EmptyState(QStringLiteral("checkmark.circle"), GlassTheme::green(),
                                          Glyphs::withFallbacks(tr("Everything aligned ✨")),
                                          Appearance::font(TextStyle::title2, QFont::DemiBold),
                                          tr("Local and GitHub are in sync for every tracked repository."));
        box->addWidget(allClear);
        return;
    }
    auto* sections = new QWidget;
    auto* column = new QVBoxLayout(sections);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    // Sections come in the model's fixed order, which this loop keeps on screen.
    for (const GitAlignmentViewModel::Section& s : m_vm.sections())
        column->addWidget(section(s));
    box->addWidget(new GlassGroup(16, sections));
}

QWidget* GitAlignmentView::overviewCard(const AlignmentOverview& o)
{
    auto* card = new GlassCard(false);
    card->setAccessibleName(tr("Local ↔ Remote"));
    // The cast relies on GlassCard giving its content a vertical box layout.
    auto* box = static_cast<QVBoxLayout*>(card->layout());
    box->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    const QFont title3 = title3Font(QFont::DemiBold);
    titleRow->addWidget(
        Labels::symbol(QStringLiteral("chart.pie"), GlassTheme::accent(), QFontMetrics(title3).height()));
    auto* title = new QLabel(tr("Local ↔ Remote"));
    title->setFont(title3);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    // When the model derived its sections from local scans, a caption warns that these are not
    // GitHub's figures.
    if (m_vm.derivedOffline())
        titleRow->addWidget(Labels::text(tr("local-derived · connect GitHub for the real state"), TextStyle::caption2,
                                         QFont::Normal, true));
    box->addLayout(titleRow);
    // The bar splits the same two counts that the first two figures below show.
    box->addWidget(new RemoteBar(o.withRemote, o.localOnly));

    // As many counts to a row as the card's width takes: seven at a wide window, fewer at a narrow one.
    auto* counts = new QWidget;
    counts->setObjectName(QStringLiteral("counts"));
    auto* grid = new AdaptiveGrid(90, 16, 12, counts);
    const QColor secondary = Appearance::secondary(palette());
    const int side = QFontMetrics(Appearance::font(TextStyle::caption2)).height();
    // Each figure is a cell of symbol, caption and number; its accessible name reads name and
    // value together, e.g. "Synced: 12", and the note explains what is counted.
    auto stat = [&](const QString& name, qint64 value, const QString& symbol, const QColor& color,
                    const QString& note) {
        auto* cell = new QWidget;
        cell->setAccessibleName(name + QStringLiteral(": ") + QString::number(value));
        FigureNotes::explain(cell, note);
        auto* col = new QVBoxLayout(cell);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(2);
        auto* head = new QHBoxLayout;
        head->setSpacing(4);
        head->addWidget(Labels::symbol(symbol, color, side));
        QLabel* caption = Labels::elided(name, TextStyle::caption2, QFont::Normal, Qt::ElideRight);
        Appearance::markSecondary(caption);
        head->addWidget(caption, 1);
        col->addLayout(head);
        auto* number = new QLabel(QString::number(value));
        number->setFont(title3Font(QFont::DemiBold));
        col->addWidget(number);
        grid->addWidget(cell);
    };
    stat(tr("With remote"), o.withRemote, QStringLiteral("cloud"), GlassTheme::green(), FigureNotes::withAnyRemote());
    stat(tr("Local only"), o.localOnly, QStringLiteral("internaldrive"), GlassTheme::blue(),
         FigureNotes::withNoRemote());
    stat(tr("Synced"), o.synced, QStringLiteral("checkmark.circle"), GlassTheme::green(),
         FigureNotes::syncedRepositories());
    stat(tr("Needs push"), o.needsPush, QStringLiteral("arrow.up.circle"), GlassTheme::blue(),
         FigureNotes::aheadOnlyRepositories());
    stat(tr("Needs pull"), o.needsPull, QStringLiteral("arrow.down.circle"), GlassTheme::purple(),
         FigureNotes::behindOnlyRepositories());
    stat(tr("No upstream"), o.noUpstream, QStringLiteral("questionmark.circle"), secondary,
         FigureNotes::noUpstreamRepositories());
    stat(tr("Diverged"), o.diverged, QStringLiteral("arrow.triangle.pull"), GlassTheme::purple(),
         FigureNotes::divergedRepositories());
    box->addWidget(counts);
    return card;
}

QWidget* GitAlignmentView::section(const GitAlignmentViewModel::Section& s)
{
    auto* card = new GlassCard(false);
    const QString title = GitAlignmentViewModel::sectionTitle(s.status);
    // The title serves both as the visible heading and as the card's accessible name.
    card->setAccessibleName(title);
    auto* box = static_cast<QVBoxLayout*>(card->layout());
    box->setSpacing(16);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    const QFont title3 = title3Font(QFont::DemiBold);
    head->addWidget(Labels::symbol(GlassTheme::syncSymbol(s.status), GlassTheme::syncStatus(s.status),
                                   QFontMetrics(title3).height()));
    auto* titleLabel = new QLabel(title);
    titleLabel->setFont(title3);
    head->addWidget(titleLabel);
    auto* count = new QLabel(QString::number(s.entries.size()));
    count->setFont(Appearance::font(TextStyle::callout, QFont::Medium, true));
    Appearance::markSecondary(count);
    // Read out alone, the number says what it counts.
    count->setObjectName(QStringLiteral("sectionCount"));
    // Gives the count its own accessible name, e.g. "Needs push: 3", because a bare number read
    // out alone would not say what it counts.
    count->setAccessibleName(title + QStringLiteral(": ") + QString::number(s.entries.size()));
    head->addWidget(count);
    head->addStretch(1);
    box->addLayout(head);
    if (s.status == SyncStateStatus::localOnly) {
        // The list holds what GitHub does not, with a remote or without: the counter above
        // it counts only the repositories without one.
        const qint64 withRemote = std::count_if(s.entries.begin(), s.entries.end(),
                                                [this](const auto& e) { return m_vm.hasRemote(e.line.repoID); });
        // With 5 entries of which 2 have some remote, the note is built from 2 and 3.
        const QString note = FigureNotes::notOnGitHubList(withRemote, qint64(s.entries.size()) - withRemote);
        FigureNotes::explain(titleLabel, note);
        FigureNotes::explain(count, note);
        card->setAccessibleDescription(note);
    }
    auto* entries = new LazyColumn(16);
    // The lambda keeps its own copy of the entries and the status, because rows are built later on
    // demand while s refers into the model's sections, which the next load replaces; i + 1 == size
    // marks the last row, which gets no divider.
    entries->setRows(int(s.entries.size()), [this, entriesOf = s.entries, status = s.status](int i) {
        return entry(entriesOf[std::size_t(i)], status, std::size_t(i) + 1 == entriesOf.size());
    });
    box->addWidget(entries);
    return card;
}

QWidget* GitAlignmentView::entry(const GitAlignmentViewModel::Entry& e, SyncStateStatus status, bool last)
{
    auto* w = new QWidget;
    w->setAccessibleName(e.line.name);
    auto* outer = new QVBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(0, 4, 0, 4);
    inner->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(Labels::elided(e.line.name, TextStyle::headline, QFont::DemiBold, Qt::ElideRight));
    auto* branch = new QHBoxLayout;
    branch->setSpacing(4);
    const int side = QFontMetrics(Appearance::font(TextStyle::caption)).height();
    branch->addWidget(Labels::symbol(QStringLiteral("arrow.triangle.branch"), Appearance::secondary(palette()), side));
    // The model supplies the branch text, so a stopped state reads here as it does on other
    // screens.
    QLabel* branchName = Labels::elided(m_vm.branchText(e.line), TextStyle::caption, QFont::Normal, Qt::ElideRight);
    Appearance::markSecondary(branchName);
    branch->addWidget(branchName, 1);
    names->addLayout(branch);
    row->addLayout(names, 1);
    // Built first without a parent so the arrows can go into its row; with neither count positive
    // it is deleted unused rather than left empty in the layout.
    auto* aheadBehind = new AheadBehind(e.line.ahead, e.line.behind, row->spacing());
    // Each count is painted the colour of its arrow: blue up for commits ahead, purple down for
    // commits behind.
    auto arrow = [&](const char* symbol, qint64 n, const QColor& color) {
        auto* a = new QHBoxLayout;
        a->setSpacing(2);
        a->addWidget(Labels::symbol(QString::fromLatin1(symbol), color,
                                    QFontMetrics(Appearance::font(TextStyle::caption2)).height()));
        auto* count = new QLabel(QString::number(n));
        count->setFont(Appearance::font(TextStyle::callout, QFont::Medium, true));
        Labels::paint(count, color);
        a->addWidget(count);
        aheadBehind->row()->addLayout(a);
    };
    if (e.line.ahead >= 1)
        arrow("arrow.up", e.line.ahead, GlassTheme::blue());
    if (e.line.behind >= 1)
        arrow("arrow.down", e.line.behind, GlassTheme::purple());
    if (e.line.ahead >= 1 || e.line.behind >= 1)
        row->addWidget(aheadBehind);
    else
        delete aheadBehind;
    auto* pill = new SyncStatusPill(status);
    if (status == SyncStateStatus::localOnly)
        FigureNotes::explain(pill, FigureNotes::notOnGitHub(m_vm.hasRemote(e.line.repoID)));
    row->addWidget(pill, 0, Qt::AlignTop);
    inner->addLayout(row);
    // A structured suggestion wins; a plain suggested command shows only when there is none and
    // its text is not empty; otherwise the row has no command.
    if (e.suggestion)
        inner->addWidget(actionCard(*e.suggestion, e.line.name));
    else if (e.line.suggestedCommand && !e.line.suggestedCommand->isEmpty())
        inner->addWidget(new CommandChip(*e.line.suggestedCommand, nullptr, e.line.name), 0, Qt::AlignLeft);
    outer->addLayout(inner);
    // Dividers go only between rows, never after the last one.
    if (!last)
        outer->addWidget(Labels::divider(0.1));
    return w;
}

QWidget* GitAlignmentView::actionCard(const ActionSuggestion& s, const QString& repo)
{
    auto* card = new GlassSurface(GlassSurface::Shape::rounded, 12);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(8);
    // The title line appears only when the suggestion has one.
    if (!s.title.isEmpty())
        box->addWidget(Labels::wrapping(s.title, TextStyle::caption, QFont::Medium, true));
    auto* commandRow = new QHBoxLayout;
    commandRow->setSpacing(6);
    commandRow->addWidget(Labels::symbol(QStringLiteral("terminal"), GlassTheme::accent(),
                                         QFontMetrics(Appearance::font(TextStyle::caption)).height()));
    // Middle elision keeps both the start and the end of a long command visible, and mouse
    // selection lets part of it be copied by hand.
    auto* command = new ElidedLabel(s.command, Qt::ElideMiddle);
    // The system monospace font is brought to caption point size so it matches the caption text
    // around it.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(Appearance::font(TextStyle::caption).pointSizeF());
    command->setFont(mono);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    commandRow->addWidget(command, 1);
    box->addLayout(commandRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Each button's accessible name includes the repository, so the identical buttons of many rows
    // still read apart.
    auto button = [&](const QString& title, const char* symbol, const QString& name) {
        auto* b = new QPushButton(Symbols::icon(QString::fromLatin1(symbol)), title);
        b->setAccessibleName(name);
        b->setFont(Appearance::font(TextStyle::caption));
        Glass::glassButton(b);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* copy = button(tr("Copy Command"), "doc.on.doc", tr("Copy command for %1: %2").arg(repo, s.command));
    QPushButton* terminal = button(tr("Open Terminal"), "terminal", tr("Open Terminal in %1").arg(repo));
    QPushButton* code =
        button(tr("Open in VS Code"), "chevron.left.forwardslash.chevron.right", tr("Open %1 in VS Code").arg(repo));
    buttons->addStretch(1);
    box->addLayout(buttons);

    // The command is captured by value, and the card is the connection's context, so the
    // connection ends when the card is destroyed.
    connect(copy, &QPushButton::clicked, card, [cmd = s.command] { DesktopServices::current().copyText(cmd); });
    const QString cwd = s.cwd;
    // Terminal and editor need both a working directory and a found program; the tooltip gives the
    // reason when the program is missing. An empty cwd disables the button with no tooltip.
    terminal->setEnabled(!cwd.isEmpty() && m_terminalMissing.isEmpty());
    terminal->setToolTip(m_terminalMissing);
    code->setEnabled(!cwd.isEmpty() && m_vsCodeMissing.isEmpty());
    code->setToolTip(m_vsCodeMissing);
    connect(terminal, &QPushButton::clicked, card, [cwd] { DesktopServices::current().openTerminal(cwd); });
    connect(code, &QPushButton::clicked, card, [cwd] { DesktopServices::current().openVSCode(cwd); });
    return card;
}
