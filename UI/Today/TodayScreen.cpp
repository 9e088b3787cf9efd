/*
 * Builds the Today screen from a header, the insights card, a date-control card and a result area
 * that holds a spinner, stat tiles, repository lists and the GitHub section, all driven by a
 * TodayModel. Controls call the model's edit, shift and reset methods. The model's signals come
 * back to syncControls for the header and the date controls, to renderResult for a full rebuild of
 * the tiles and lists, and to renderFilter and renderSheet when only the filter changed. Widgets
 * rebuilt for each summary carry a marker property so they can be found and replaced while the
 * spinner and the GitHub section stay. Expand opens a window-modal sheet of the filtered lines;
 * closing it deletes the sheet and gives the keyboard back to its opener.
 */
#include "TodayScreen.h"

#include "Environment/AppEnvironment.h"
#include "InsightsCard.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"
#include "TodayGitHubSection.h"
#include "UI/Components/AccessibleRoles.h"
#include "UI/Components/AdaptiveGrid.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/DateField.h"
#include "UI/Components/EdgeRow.h"
#include "UI/Components/FigureNotes.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/RepoRow.h"
#include "UI/Components/ScreenPage.h"

#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

// Name of the boolean property that marks the result area's per-summary widgets (tiles and lists);
// renderResult and renderFilter look for it when replacing them.
constexpr const char* dynamicPart = "tarnwickDynamic";

// The selection border of a filter tile, drawn over the tile.
class TileBorder : public QWidget {
public:
    // A child of the tile that ignores the mouse, so clicks fall through to the tile beneath it.
    explicit TileBorder(FilterTile* tile)
        : QWidget(tile)
        , m_tile(tile)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // An unchecked tile gets no border; a checked one gets a 2-pixel stroke in its tint at 0.9
        // opacity.
        if (!m_tile->isChecked())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ink = m_tile->tint();
        ink.setAlphaF(0.9f);
        p.setPen(QPen(ink, 2));
        p.setBrush(Qt::NoBrush);
        // The one-pixel inset keeps the 2-pixel pen, which is centred on the path, inside the
        // widget; the radius shrinks by one so the stroke follows the card's corner.
        p.drawPath(Glass::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), GlassCard::cornerRadius - 1));
    }

private:
    FilterTile* m_tile;
};

// A vertical box with no margins, installed on owner.
QVBoxLayout* stack(QWidget* owner, int spacing)
{
    auto* box = new QVBoxLayout(owner);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return box;
}

// An icon-only glass button whose accessible name also serves as its tool tip.
QPushButton* symbolButton(const QString& symbol, const QString& accessibleName, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setIcon(Symbols::icon(symbol));
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    Glass::glassButton(button);
    return button;
}

// A flat, caption-sized text button with a tinted icon and a hand cursor.
QPushButton* plainButton(const QString& text, const QString& symbol, const QColor& tint, QWidget* parent)
{
    auto* button = new QPushButton(Symbols::icon(symbol, tint), text, parent);
    button->setFlat(true);
    button->setFont(Appearance::font(TextStyle::caption));
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A day of two hundred repositories would hold up the first screenful: rows are made as they
// scroll into view, a few a turn, so that the screen's other parts, built in the same turn, and
// the first rows are drawn before the rest are made.
QWidget* rows(const std::vector<RepoTodayLine>& lines, QWidget* parent)
{
    constexpr int rowsPerTurn = 4;
    auto* list = new LazyColumn(8, parent, rowsPerTurn);
    // The lines are captured by value, so the factory still holds them when rows are made on later
    // turns, after the caller's vector is gone.
    list->setRows(int(lines.size()), [lines](int index) {
        const RepoTodayLine& line = lines[std::size_t(index)];
        auto* row = new RepoRow(line);
        // Each row is named after its repository ID, so it can be found by that name.
        row->setObjectName(line.repoID);
        return row;
    });
    return list;
}

} // namespace

FilterTile::FilterTile(StatFilter filter, qint64 value, const QString& symbol, const QColor& tint, QWidget* parent)
    : QAbstractButton(parent)
    , m_filter(filter)
    , m_tint(tint)
{
    const QString title = TodayModel::title(filter);
    // The filter state is the button's checked state, which TileBorder draws.
    setCheckable(true);
    // The figure is part of what the tile says, not a footnote to it; the note says what it counts.
    setAccessibleName(title + QStringLiteral(": ") + QString::number(value));
    AccessibleRoles::toggleButton(this);
    const QString note = TodayModel::note(filter);
    setToolTip(tr("Filter the list by “%1”").arg(title) + QLatin1Char('\n') + note);
    setAccessibleDescription(note);
    setCursor(Qt::PointingHandCursor);
    setProperty(Appearance::focusRingRadiusProperty, GlassCard::cornerRadius);
    m_tile = new StatTile(title, QString::number(value), symbol, tint, this);
    // The stat tile covers the whole button; ignoring the mouse lets clicks reach the button under
    // it.
    m_tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_border = new TileBorder(this);
    // The border is created after the stat tile and raised above it, so it is drawn over the tile.
    m_border->raise();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize FilterTile::sizeHint() const
{
    // The button takes the size of the tile it shows.
    return m_tile->sizeHint();
}

int FilterTile::heightForWidth(int) const
{
    // The height does not depend on the width: it is always the tile's preferred height.
    return m_tile->sizeHint().height();
}

// Paints nothing itself; the StatTile and the TileBorder children cover the whole button.
void FilterTile::paintEvent(QPaintEvent*)
{
}

void FilterTile::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // The children have no layout, so both are stretched to the button's full rectangle on every
    // resize.
    m_tile->setGeometry(rect());
    m_border->setGeometry(rect());
}

TodayScreen::TodayScreen(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_model(env)
{
    setObjectName(QStringLiteral("screen-today"));
    setAccessibleName(tr("Today"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new ScreenPage(920 - 2 * ScreenPage::padding, 24, this);
    outer->addWidget(m_frame);
    QVBoxLayout* column = m_frame->column();
    QWidget* owner = m_frame->columnWidget();

    auto* header = new QWidget(owner);
    auto* headerBox = stack(header, 4);
    // Title and subtitle start empty; syncControls fills them at the end of the constructor.
    m_title = Labels::text(QString(), TextStyle::largeTitle, QFont::Bold, false, header);
    m_title->setObjectName(QStringLiteral("todayTitle"));
    m_title->setWordWrap(true);
    headerBox->addWidget(m_title);
    m_subtitle = Labels::text(QString(), TextStyle::callout, QFont::Normal, true, header);
    m_subtitle->setObjectName(QStringLiteral("summaryLine"));
    m_subtitle->setWordWrap(true);
    headerBox->addWidget(m_subtitle);
    column->addWidget(header);

    m_insights = new InsightsCard(env, owner);
    column->addWidget(m_insights);
    column->addWidget(dateControls());

    m_result = new QWidget(owner);
    m_result->setObjectName(QStringLiteral("resultArea"));
    m_resultBox = stack(m_result, 24);
    // The spinner and the GitHub section are built once and stay in the result box; per-summary
    // widgets are inserted ahead of them at indices 0 and 1.
    m_spinner = new QWidget(m_result);
    m_spinner->setMinimumHeight(200);
    auto* spinBox = new QVBoxLayout(m_spinner);
    auto* spinner = new BusyIndicator(32, m_spinner);
    spinner->setAccessibleName(tr("Loading"));
    spinBox->addWidget(spinner, 0, Qt::AlignCenter);
    m_resultBox->addWidget(m_spinner);
    m_gitHub = new TodayGitHubSection(env, m_result);
    m_resultBox->addWidget(m_gitHub);
    column->addWidget(m_result);
    column->addStretch(1);

    // A new summary changes the title, the subtitle and the button states as well as the results,
    // so both run.
    connect(&m_model, &TodayModel::summaryChanged, this, [this] {
        syncControls();
        renderResult();
    });
    // The loading state only decides whether the spinner shows, which renderResult sets.
    connect(&m_model, &TodayModel::isLoadingChanged, this, [this] { renderResult(); });
    // A filter change swaps only the lists, keeping the tiles, and refreshes the sheet if one is
    // open.
    connect(&m_model, &TodayModel::filterChanged, this, [this] {
        renderFilter();
        renderSheet();
    });
    for (auto signal : {&TodayModel::startDateChanged, &TodayModel::endDateChanged})
        connect(&m_model, signal, this, [this] { syncControls(); });
    connect(&m_model, &TodayModel::rangeModeChanged, this, [this] { syncControls(); });
    // At this point the model has no summary and is not loading, so neither the spinner nor the
    // GitHub section shows until the first load on show.
    syncControls();
    renderResult();
}

QWidget* TodayScreen::dateControls()
{
    auto* card = new GlassCard(false, nullptr, m_frame->columnWidget());
    card->setObjectName(QStringLiteral("dateControls"));
    // The day pickers at the leading edge, the mode buttons at the trailing edge; with both pickers
    // shown in a narrow window, the buttons take a line of their own.
    auto* dates = new QWidget(card);
    dates->setObjectName(QStringLiteral("dates"));
    auto* row = new QHBoxLayout(dates);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* modes = new QWidget(card);
    modes->setObjectName(QStringLiteral("modes"));
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(16);
    // The card's layout is taken to be a vertical box; EdgeRow places the picker row at one edge
    // and the mode row at the other.
    static_cast<QVBoxLayout*>(card->layout())->addLayout(new EdgeRow(dates, modes, 16));

    m_previous = symbolButton(QStringLiteral("chevron.left"), tr("Previous day"), card);
    // One day back; in day mode the end date moves with it, and the model reloads.
    connect(m_previous, &QPushButton::clicked, this, [this] { m_model.shiftDay(-1); });
    row->addWidget(m_previous);

    const auto picker = [this, card](const QString& name) {
        auto* edit = new DateField(card);
        edit->setCalendarPopup(true);
        edit->setAccessibleName(name);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setMinimumDate(QDate(1970, 1, 1));
        return edit;
    };
    m_startPicker = picker(tr("Start date"));
    // Each date change becomes that day's local midnight and reloads; syncControls blocks this
    // signal while it sets dates, so its own updates do not start loads.
    connect(m_startPicker, &QDateEdit::dateChanged, this,
            [this](QDate d) { m_model.editStart(d.startOfDay(Qt::LocalTime)); });
    row->addWidget(m_startPicker);
    // The arrow and the end picker show only in range mode; syncControls toggles their visibility.
    m_arrow = Labels::symbol(QStringLiteral("arrow.right"), Appearance::secondary(palette()), TextStyle::body, card);
    row->addWidget(m_arrow);
    m_endPicker = picker(tr("End date"));
    connect(m_endPicker, &QDateEdit::dateChanged, this,
            [this](QDate d) { m_model.editEnd(d.startOfDay(Qt::LocalTime)); });
    row->addWidget(m_endPicker);

    m_next = symbolButton(QStringLiteral("chevron.right"), tr("Next day"), card);
    connect(m_next, &QPushButton::clicked, this, [this] { m_model.shiftDay(1); });
    row->addWidget(m_next);

    m_interval = new QPushButton(Symbols::icon(QStringLiteral("calendar.badge.clock")), tr("Interval"), card);
    m_interval->setCheckable(true);
    m_interval->setAccessibleName(tr("Interval"));
    AccessibleRoles::toggleButton(m_interval);
    Glass::glassButton(m_interval);
    // A toggle that already matches the model's mode does nothing, so no extra reload happens when
    // the two agree.
    connect(m_interval, &QPushButton::toggled, this, [this](bool on) {
        if (on != m_model.rangeMode())
            m_model.editRange(on);
    });
    modeRow->addWidget(m_interval);

    m_today = new QPushButton(tr("Today"), card);
    m_today->setAccessibleName(tr("Today"));
    Glass::glassButton(m_today);
    // Back to today's single day with range mode off, then a reload.
    connect(m_today, &QPushButton::clicked, this, [this] { m_model.resetToday(); });
    modeRow->addWidget(m_today);
    return card;
}

void TodayScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only application-driven shows reload the model; the insights card and the GitHub section
    // load on their own show events.
    if (!event->spontaneous())
        m_model.load();
}

void TodayScreen::syncControls()
{
    // The title depends on isToday and on the summary's dateKey, so it is refreshed on every date,
    // mode or summary change.
    m_title->setText(m_model.title());
    // The heading is read for what it shows: the day ("Today — …", "Dashboard — …"), not the tab.
    m_title->setAccessibleName(m_title->text());
    m_subtitle->setText(m_model.summaryLine());
    // The pickers offer no day after today, yet always show the day the screen shows: the
    // buttons can move past today, and a picker held at today would then contradict the title.
    const QDate today = m_env.now().toLocalTime().date();
    for (auto [edit, date] :
         {std::pair{m_startPicker, m_model.startDate()}, std::pair{m_endPicker, m_model.endDate()}}) {
        // The picker's signals are blocked while its maximum and date are set, so setting the
        // shown date calls neither editStart nor editEnd.
        const QSignalBlocker quiet(edit);
        const QDate shown = date.toLocalTime().date();
        // The maximum is today, or the shown day if that is later: with today the 10th and the
        // screen on the 12th, the picker's maximum is the 12th.
        edit->setMaximumDate(std::max(today, shown));
        edit->setDate(shown);
    }
    const bool range = m_model.rangeMode();
    m_arrow->setVisible(range);
    m_endPicker->setVisible(range);
    {
        const QSignalBlocker quiet(m_interval);
        // Blocked as well, so syncing the check state does not call editRange.
        m_interval->setChecked(range);
    }
    // Next is disabled only on today in day mode and stays enabled in range mode; the Today button
    // is disabled whenever today is already shown.
    m_next->setEnabled(!(m_model.isToday() && !range));
    m_today->setEnabled(!m_model.isToday());
}

void TodayScreen::renderResult()
{
    // Walking backward keeps the indices still to visit valid as items are removed.
    for (int i = m_resultBox->count() - 1; i >= 0; --i) {
        QWidget* w = m_resultBox->itemAt(i)->widget();
        if (w && w->property(dynamicPart).toBool()) {
            // Later, not now: the tile or button whose click led here is still in its handler.
            delete m_resultBox->takeAt(i);
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
    }
    const std::optional<TodaySummary>& summary = m_model.summary();
    // The spinner shows only while no summary exists and a load is running; once a summary exists,
    // reloads keep the old results on screen.
    m_spinner->setVisible(!summary && m_model.isLoading());
    m_gitHub->setVisible(bool(summary));
    if (!summary)
        return;
    QWidget* tiles = statTiles(*summary);
    // The empty state replaces the lists only when the summary has no lines and the filtered lines
    // are empty as well; under a filter, waiting lines can keep the lists.
    QWidget* lists = summary->lines.empty() && m_model.filteredLines().empty() ? emptyState() : reposSection();
    for (QWidget* w : {tiles, lists})
        w->setProperty(dynamicPart, true);
    // Indices 0 and 1 place tiles and lists ahead of the spinner and the GitHub section.
    m_resultBox->insertWidget(0, tiles);
    m_resultBox->insertWidget(1, lists);
}

void TodayScreen::renderFilter()
{
    // The tiles stay as they are and only change state: the one pressed keeps the keyboard, and a
    // reader hears it become pressed (or not) rather than meet a new tile. The lists follow.
    const std::optional<TodaySummary>& summary = m_model.summary();
    QWidget* lists = nullptr;
    int at = -1;
    // The lists are the marked widget not named statTiles; if several match, the last one is kept.
    for (int i = 0; i < m_resultBox->count(); ++i) {
        QWidget* w = m_resultBox->itemAt(i)->widget();
        if (w && w->property(dynamicPart).toBool() && w->objectName() != QLatin1String("statTiles")) {
            lists = w;
            at = i;
        }
    }
    // Without a summary or lists there is nothing to swap, so a full rebuild runs instead.
    if (!summary || !lists) {
        renderResult();
        return;
    }
    for (FilterTile* tile : m_result->findChildren<FilterTile*>())
        tile->setChecked(m_model.filter() == tile->filter());
    // Later, not now: the button whose click led here ("Clear") is still in its handler.
    delete m_resultBox->takeAt(at);
    lists->hide();
    lists->setParent(nullptr);
    lists->deleteLater();
    QWidget* fresh = summary->lines.empty() ? emptyState() : reposSection();
    fresh->setProperty(dynamicPart, true);
    // The new lists take the old ones' index.
    m_resultBox->insertWidget(at, fresh);
}

FilterTile* TodayScreen::filterTile(StatFilter filter) const
{
    // Searches the result area's descendants; null while no tiles exist, as before the first
    // summary.
    for (FilterTile* tile : m_result->findChildren<FilterTile*>())
        if (tile->filter() == filter)
            return tile;
    return nullptr;
}

QWidget* TodayScreen::statTiles(const TodaySummary& s)
{
    auto* grid = new QWidget(m_result);
    grid->setObjectName(QStringLiteral("statTiles"));
    auto* layout = new AdaptiveGrid(150, 16, 16, grid);
    const auto filterTile = [this, grid](StatFilter f, qint64 value, const QString& symbol, const QColor& tint) {
        auto* tile = new FilterTile(f, value, symbol, tint, grid);
        // The check state is set before the handler is connected, so the initial state sends no
        // filter change.
        tile->setChecked(m_model.filter() == f);
        // Toggled rather than clicked: assistive technology toggles a checkable button without a click.
        connect(tile, &FilterTile::toggled, this, [this, f](bool on) {
            // Only a state that disagrees with the model toggles it. Pressing Needs Push while
            // Active is set gives toggled(true) with filter Active, so toggleFilter selects Needs
            // Push; renderFilter then unchecks Active, whose toggled(false) already agrees with
            // the model and is ignored.
            if (on != (m_model.filter() == f))
                m_model.toggleFilter(f);
        });
        return tile;
    };
    const auto plainTile = [grid](const QString& title, qint64 value, const QString& symbol, const QColor& tint,
                                  const QString& note) {
        auto* tile = new StatTile(title, QString::number(value), symbol, tint, grid);
        FigureNotes::explain(tile, note);
        return tile;
    };
    const QColor secondary = Appearance::secondary(palette());
    layout->addWidget(filterTile(StatFilter::active, s.activeProjects, QStringLiteral("bolt.heart"),
                                 GlassTheme::status(RepoStatus::activeToday)));
    // The commits tile is the only one whose title depends on the day: "Commits Today" on today,
    // "Commits" otherwise.
    layout->addWidget(plainTile(m_model.isToday() ? tr("Commits Today") : tr("Commits"), s.totalCommits,
                                QStringLiteral("checkmark.seal"), GlassTheme::accent(),
                                FigureNotes::commitsInPeriod()));
    layout->addWidget(filterTile(StatFilter::needsPush, s.needsPushCount, QStringLiteral("arrow.up.circle"),
                                 GlassTheme::status(RepoStatus::needsPush)));
    layout->addWidget(
        filterTile(StatFilter::needsCommit, s.needsCommitCount, QStringLiteral("pencil.circle"), GlassTheme::accent()));
    layout->addWidget(filterTile(StatFilter::behind, s.behindCount, QStringLiteral("arrow.down.circle"),
                                 GlassTheme::status(RepoStatus::behindRemote)));
    layout->addWidget(plainTile(tr("Modified Files"), s.modifiedFiles, QStringLiteral("doc.badge.gearshape"), secondary,
                                FigureNotes::modifiedFiles()));
    layout->addWidget(plainTile(tr("Staged Files"), s.stagedFiles, QStringLiteral("tray.full"), secondary,
                                FigureNotes::stagedFiles()));
    return grid;
}

QWidget* TodayScreen::reposSection()
{
    auto* section = new QWidget(m_result);
    section->setObjectName(QStringLiteral("reposSection"));
    auto* box = stack(section, 24);
    const std::optional<StatFilter> filter = m_model.filter();
    const bool today = m_model.isToday();

    const std::vector<RepoTodayLine> worked = m_model.workedLines();
    auto* workedBlock = new QWidget(section);
    workedBlock->setObjectName(QStringLiteral("workedBlock"));
    auto* workedBox = stack(workedBlock, 16);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // Under a filter the first list takes the filter's title; otherwise it reads worked today or
    // worked in range.
    const QString title = filter  ? TodayModel::title(*filter)
                          : today ? QStringLiteral("Worked today")
                                  : QStringLiteral("Worked in range");
    auto* titleLabel = Labels::text(title, TextStyle::title3, QFont::DemiBold, false, workedBlock);
    titleLabel->setObjectName(QStringLiteral("workedTitle"));
    header->addWidget(titleLabel);
    auto* count = Labels::text(QString::number(worked.size()), TextStyle::callout, QFont::Medium, true, workedBlock);
    count->setObjectName(QStringLiteral("workedCount"));
    // Read out alone, the number says what it counts.
    count->setAccessibleName(tr("%1: %2").arg(title).arg(worked.size()));
    header->addWidget(count);
    if (filter) {
        auto* clear = plainButton(tr("Clear"), QStringLiteral("xmark.circle.fill"), Appearance::secondary(palette()),
                                  workedBlock);
        // Clearing emits filterChanged, which rebuilds these lists and schedules this button's
        // deletion.
        connect(clear, &QPushButton::clicked, this, [this] { m_model.setFilter(std::nullopt); });
        header->addWidget(clear);
        auto* expand =
            plainButton(tr("Expand"), QStringLiteral("rectangle.expand.vertical"), GlassTheme::accent(), workedBlock);
        connect(expand, &QPushButton::clicked, this, &TodayScreen::openFilterSheet);
        header->addWidget(expand);
    }
    header->addStretch(1);
    workedBox->addLayout(header);
    if (worked.empty()) {
        // Every filter but active names itself in the empty message; an empty active list reads
        // like the unfiltered one.
        const QString empty = filter && *filter != StatFilter::active
                                  ? tr("No repository counts under “%1”.").arg(title)
                              : today ? tr("No project worked on today (commit or session).")
                                      : tr("No project worked on in the selected range.");
        auto* none = Labels::text(empty, TextStyle::callout, QFont::Normal, true, workedBlock);
        none->setWordWrap(true);
        workedBox->addWidget(none);
    } else {
        workedBox->addWidget(rows(worked, workedBlock));
    }
    box->addWidget(workedBlock);

    const std::vector<RepoTodayLine> uncommitted = m_model.uncommittedLines();
    // The second block appears only when some lines were not worked in the window; under a filter
    // uncommittedLines is empty, so it never shows.
    if (!uncommitted.empty()) {
        auto* block = new QWidget(section);
        block->setObjectName(QStringLiteral("uncommittedBlock"));
        auto* blockBox = stack(block, 16);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(Labels::symbol(QStringLiteral("pencil.and.ellipsis.rectangle"), GlassTheme::accent(),
                                       TextStyle::title3, block));
        head->addWidget(
            Labels::text(tr("Uncommitted changes (not worked)"), TextStyle::title3, QFont::DemiBold, false, block));
        head->addWidget(
            Labels::text(QString::number(uncommitted.size()), TextStyle::callout, QFont::Medium, true, block));
        head->addStretch(1);
        blockBox->addLayout(head);
        auto* note = Labels::text(tr("Repositories with uncommitted changes, but no commit or session in this range."),
                                  TextStyle::caption, QFont::Normal, true, block);
        note->setWordWrap(true);
        blockBox->addWidget(note);
        blockBox->addWidget(rows(uncommitted, block));
        box->addWidget(block);
    }
    return section;
}

// Reloads the day summary, the insights and the GitHub section together; each of them handles its
// own answer.
void TodayScreen::reload()
{
    m_model.load();
    m_insights->load();
    m_gitHub->load();
}

QWidget* TodayScreen::emptyState()
{
    auto* card = new GlassSurface(GlassSurface::Shape::rounded, GlassCard::cornerRadius, m_result);
    card->setObjectName(QStringLiteral("emptyState"));
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(40, 40, 40, 40);
    box->setSpacing(16);
    box->setAlignment(Qt::AlignHCenter);
    auto* sun = new QLabel(card);
    sun->setPixmap(Symbols::icon(QStringLiteral("sun.max"), GlassTheme::accent()).pixmap(44, 44));
    box->addWidget(sun, 0, Qt::AlignHCenter);
    // The empty title depends on whether today is shown.
    auto* title =
        Labels::text(m_model.isToday() ? tr("Nothing to report today yet.") : tr("No activity in the selected range."),
                     TextStyle::title3, QFont::Medium, false, card);
    title->setObjectName(QStringLiteral("emptyTitle"));
    box->addWidget(title, 0, Qt::AlignHCenter);
    auto* note = Labels::text(tr("Work in a tracked repository and the activity will show up here."),
                              TextStyle::callout, QFont::Normal, true, card);
    note->setAlignment(Qt::AlignHCenter);
    note->setWordWrap(true);
    box->addWidget(note);
    return card;
}

void TodayScreen::openFilterSheet()
{
    // A sheet is built only when none exists; the finished handler below schedules its deletion.
    if (!m_sheet) {
        m_sheet = new QDialog(this);
        m_sheet->setObjectName(QStringLiteral("filterSheet"));
        // Window-modal: it blocks this window only.
        m_sheet->setWindowModality(Qt::WindowModal);
        m_sheet->setMinimumSize(560, 480);
        auto* box = new QVBoxLayout(m_sheet);
        box->setContentsMargins(24, 24, 24, 24);
        box->setSpacing(16);
        auto* head = new QHBoxLayout;
        auto* title = Labels::text(QString(), TextStyle::title2, QFont::Bold, false, m_sheet);
        title->setObjectName(QStringLiteral("sheetTitle"));
        head->addWidget(title);
        head->addStretch(1);
        auto* done = new QPushButton(tr("Done"), m_sheet);
        done->setAccessibleName(tr("Done"));
        done->setDefault(true);
        connect(done, &QPushButton::clicked, m_sheet, &QDialog::accept);
        head->addWidget(done);
        box->addLayout(head);
        auto* scroll = new QScrollArea(m_sheet);
        scroll->setObjectName(QStringLiteral("sheetRows"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        box->addWidget(scroll, 1);
        // Closed by Done, Escape or the window manager alike: the sheet is simply gone, and the
        // keyboard goes back to what opened it (the window would otherwise give it to whichever
        // control it finds first, the footer's link).
        connect(m_sheet, &QDialog::finished, this, [this] {
            m_sheet->deleteLater();
            // Queued, so focus moves only after the dialog has finished closing.
            QMetaObject::invokeMethod(this, &TodayScreen::focusSheetOpener, Qt::QueuedConnection);
        });
    }
    // The focused widget is remembered only if it lies inside this screen, such as the Expand
    // button.
    if (QWidget* focus = window()->focusWidget(); focus && isAncestorOf(focus))
        m_sheetOpener = focus;
    // Filled before opening, so the sheet appears with its title and rows.
    renderSheet();
    m_sheet->open();
}

void TodayScreen::focusSheetOpener()
{
    // The button that opened the sheet; when the list it stood in was drawn anew meanwhile, the
    // tile of the filter the sheet showed, or the first tile.
    QWidget* target = m_sheetOpener && m_sheetOpener->isVisible() ? m_sheetOpener.data() : nullptr;
    if (!target && m_model.filter())
        target = filterTile(*m_model.filter());
    if (!target)
        target = m_result->findChild<FilterTile*>();
    // With nothing to focus, or a hidden target, focus is left where it is.
    if (!target || !target->isVisible())
        return;
    // Where no window manager hands the keyboard back to the window when the sheet goes, the
    // window takes it back itself.
    if (!window()->isActiveWindow())
        window()->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
}

void TodayScreen::closeFilterSheet()
{
    // Accepting ends the sheet the way Done does and runs the same finished handler.
    if (m_sheet)
        m_sheet->accept();
}

void TodayScreen::renderSheet()
{
    // With no sheet open there is nothing to refresh.
    if (!m_sheet)
        return;
    const std::optional<StatFilter> filter = m_model.filter();
    // "Filtered" covers a filter cleared while the sheet is open.
    const QString title = filter ? TodayModel::title(*filter) : QStringLiteral("Filtered");
    m_sheet->findChild<QLabel*>(QStringLiteral("sheetTitle"))->setText(title);
    m_sheet->setWindowTitle(title);
    auto* scroll = m_sheet->findChild<QScrollArea*>(QStringLiteral("sheetRows"));
    auto* content = new QWidget;
    auto* box = stack(content, 8);
    box->addWidget(rows(m_model.filteredLines(), content));
    box->addStretch(1);
    // QScrollArea destroys the previous content widget when a new one is set, so each refresh
    // replaces the rows entirely.
    scroll->setWidget(content);
}
