/*
 * Builds the Week screen from WeeklyModel. Each change to the summary or to the loading state
 * clears the page column and rebuilds it: header, per-day, per-repo and needs-attention cards, or
 * a spinner while there is no summary yet. A load starts when the application shows the widget.
 * Each DayBar draws one day's commits against the week's busiest day, and text columns get fixed
 * widths measured from their widest entry so the figures line up.
 */
#include "WeeklyScreen.h"

#include "Environment/AppEnvironment.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/DurationText.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/RepoActionsMenu.h"
#include "UI/Components/RepoRow.h"
#include "UI/Components/ScreenPage.h"
#include "Util/Plural.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

using Appearance::TextStyle;

namespace {

// Gives a right-aligned caption at a fixed width, so the entries of one column end at the same
// edge.
QLabel* fixedText(const QString& text, int width, QWidget* parent)
{
    auto* label = Labels::text(text, TextStyle::caption, QFont::Normal, true, parent);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A column as wide as its widest entry in `style`, so that figures line up and none is cut, in any
// language or size.
int columnWidth(const QStringList& texts, TextStyle style, QFont::Weight weight = QFont::Normal)
{
    // Each entry counts as its advance plus one pixel, and the largest wins. An empty list gives
    // 0.
    const QFontMetrics metrics(Appearance::font(style, weight, true));
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text) + 1);
    return widest;
}

} // namespace

DayBar::DayBar(qint64 commits, qint64 maxCommits, QWidget* parent)
    : QWidget(parent)
    , m_commits(commits)
    , m_maxCommits(maxCommits)
{
    // The height is fixed and the width expands, so in its row the bar takes whatever space the
    // day and figure columns leave.
    setFixedHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double DayBar::fillWidth(double width, qint64 commits, qint64 maxCommits)
{
    // The divisor is floored at 1 so a zero maximum cannot divide by zero. Example: width 200, 3
    // commits, maximum 12 gives 50 pixels.
    const double share = width * double(commits) / double(std::max<qint64>(maxCommits, 1));
    // Any day with commits gets at least 6 pixels, so 1 commit against 1000 (0.2 pixels) stays
    // visible. Zero commits gives 0, and the result never exceeds the width.
    return std::min(width, std::max(share, commits > 0 ? 6.0 : 0.0));
}

void DayBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // The full-width track is drawn first, and the accent fill is painted over it from the left
    // edge.
    p.fillPath(Glass::roundedRect(r, 6), Appearance::quaternary(palette()));
    const double fill = fillWidth(r.width(), m_commits, m_maxCommits);
    // A day without commits shows only the track.
    if (fill > 0) {
        QColor accent = GlassTheme::accent();
        accent.setAlphaF(0.85f);
        p.fillPath(Glass::roundedRect(QRectF(r.left(), r.top(), fill, r.height()), 6), accent);
    }
}

WeeklyScreen::WeeklyScreen(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_model(env)
{
    setObjectName(QStringLiteral("screen-week"));
    setAccessibleName(tr("Week"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new ScreenPage(900 - 2 * ScreenPage::padding, 24, this);
    outer->addWidget(m_frame);
    // Both signals lead to a full rebuild, because render discards every card it built before.
    connect(&m_model, &WeeklyModel::summaryChanged, this, &WeeklyScreen::render);
    connect(&m_model, &WeeklyModel::isLoadingChanged, this, &WeeklyScreen::render);
    // The first render comes before any load: there is no summary and loading is off, so only the
    // stretch is added.
    render();
}

void WeeklyScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only shows that the application triggers start a load. Spontaneous shows, which come from
    // the window system, keep the current summary.
    if (!event->spontaneous())
        m_model.load();
}

qint64 WeeklyScreen::maxCommits(const std::vector<DayBreakdown>& days)
{
    // Starting at 1 keeps an all-zero week's maximum at 1, so every bar fills 0.
    qint64 most = 1;
    for (const DayBreakdown& d : days)
        most = std::max(most, d.commitCount);
    return most;
}

void WeeklyScreen::render()
{
    // The column is emptied before anything is added. When a summary exists it wins over the
    // loading flag, so a reload leaves the old cards up instead of a spinner. With no summary and
    // no load running, the page holds just the stretch.
    ScreenPage::clear(m_frame->column());
    QVBoxLayout* column = m_frame->column();
    if (const std::optional<WeeklySummary>& s = m_model.summary()) {
        column->addWidget(headerCard(*s));
        column->addWidget(perDayCard(*s));
        if (!s->perRepo.empty())
            column->addWidget(perRepoCard(*s));
        column->addWidget(needsAttentionCard(*s));
    } else if (m_model.isLoading()) {
        auto* holder = new QWidget(m_frame->columnWidget());
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(0, 60, 0, 0);
        auto* spinner = new BusyIndicator(20, holder);
        spinner->setAccessibleName(tr("Loading"));
        box->addWidget(spinner, 0, Qt::AlignHCenter);
        column->addWidget(holder);
    }
    // The stretch keeps the cards packed at the top.
    column->addStretch(1);
}

QWidget* WeeklyScreen::card(bool tinted)
{
    auto* c = new GlassCard(tinted, nullptr, m_frame->columnWidget());
    // The card's layout is used as a vertical box; its sections are spaced 16 apart.
    static_cast<QVBoxLayout*>(c->layout())->setSpacing(16);
    return c;
}

QWidget* WeeklyScreen::metric(const QString& title, const QString& symbol, const QString& value, QWidget* parent)
{
    auto* m = new QWidget(parent);
    auto* box = new QVBoxLayout(m);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    box->addWidget(Labels::withSymbol(symbol, title, TextStyle::caption, std::nullopt, QFont::Normal, m));
    auto* number = Labels::text(value, TextStyle::title2, QFont::DemiBold, false, m);
    number->setObjectName(QStringLiteral("value"));
    box->addWidget(number);
    // The accessible name joins title and value, for example "Commits: 42".
    m->setAccessibleName(title + QStringLiteral(": ") + value);
    return m;
}

QWidget* WeeklyScreen::highlight(const QString& title, const std::optional<QString>& value, const QString& symbol,
                                 const QColor& tint, QWidget* parent)
{
    auto* h = new QWidget(parent);
    auto* box = new QVBoxLayout(h);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    box->addWidget(Labels::withSymbol(symbol, title, TextStyle::caption, std::nullopt, QFont::Normal, h));
    // A missing value shows a dash in the secondary style instead of the tint, and screen readers
    // hear the dash as well.
    const QString shown = value.value_or(QStringLiteral("—"));
    auto* text = Labels::elided(shown, TextStyle::title3, QFont::DemiBold, Qt::ElideMiddle, h);
    text->setObjectName(QStringLiteral("value"));
    if (value)
        Labels::paint(text, tint);
    else
        Appearance::markSecondary(text);
    box->addWidget(text);
    h->setAccessibleName(title + QStringLiteral(": ") + shown);
    // The highlights expand to share the row, and long names are elided in the middle.
    h->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return h;
}

QWidget* WeeklyScreen::headerCard(const WeeklySummary& s)
{
    QWidget* c = card(false);
    c->setObjectName(QStringLiteral("weekHeader"));
    auto* box = static_cast<QVBoxLayout*>(c->layout());
    // The label is set in the same callback as the summary, so it is never empty whenever this
    // card is built.
    auto* key = Labels::heading(QStringLiteral("chart.bar"), m_model.weekLabel(), TextStyle::headline, c);
    key->setObjectName(QStringLiteral("weekLabel"));
    box->addWidget(key);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(24);
    metrics->addWidget(metric(tr("Active repos"), QStringLiteral("folder"), QString::number(s.activeRepos), c));
    metrics->addWidget(
        metric(tr("Commits"), QStringLiteral("circle.and.line.horizontal"), QString::number(s.totalCommits), c));
    metrics->addWidget(metric(tr("Time"), QStringLiteral("timer"), DurationText::compact(s.totalSeconds), c));
    // The trailing stretch keeps the three metrics packed to the left.
    metrics->addStretch(1);
    box->addLayout(metrics);
    box->addWidget(Labels::divider(0.3, c));
    auto* highlights = new QHBoxLayout;
    highlights->setSpacing(24);
    highlights->addWidget(highlight(tr("Most active"), s.mostActive, QStringLiteral("bolt.heart"),
                                    GlassTheme::status(RepoStatus::activeToday), c));
    highlights->addWidget(
        highlight(tr("Most neglected"), s.mostNeglected, QStringLiteral("moon.zzz"), GlassTheme::grey(), c));
    box->addLayout(highlights);
    return c;
}

QWidget* WeeklyScreen::perDayCard(const WeeklySummary& s)
{
    QWidget* c = card(false);
    c->setObjectName(QStringLiteral("perDay"));
    auto* box = static_cast<QVBoxLayout*>(c->layout());
    box->addWidget(Labels::heading(QStringLiteral("calendar"), tr("Per day"), TextStyle::headline, c));
    // One maximum for the whole week puts all bars on the same scale.
    const qint64 most = maxCommits(s.perDay);
    QStringList days, counts, times;
    for (const DayBreakdown& d : s.perDay) {
        days << d.weekday;
        counts << QString::number(d.commitCount);
        times << DurationText::compact(d.seconds);
    }
    // A first pass measures each column in the style and weight its labels use. A second pass
    // builds rows with those widths, so days, counts and times align across rows.
    const int dayWidth = columnWidth(days, TextStyle::subheadline, QFont::Medium);
    const int countWidth = columnWidth(counts, TextStyle::caption);
    const int timeWidth = columnWidth(times, TextStyle::caption);
    for (const DayBreakdown& d : s.perDay) {
        auto* row = new QWidget(c);
        // Each row is named by its date key, so a given day's row can be found by name.
        row->setObjectName(d.dateKey);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(16);
        auto* day = Labels::text(d.weekday, TextStyle::subheadline, QFont::Medium, false, row);
        day->setFixedWidth(dayWidth);
        line->addWidget(day);
        line->addWidget(new DayBar(d.commitCount, most, row), 1);
        line->addWidget(fixedText(QString::number(d.commitCount), countWidth, row));
        line->addWidget(fixedText(DurationText::compact(d.seconds), timeWidth, row));
        // Screen readers hear the weekday, the pluralised commit count and the compact time as one
        // phrase.
        row->setAccessibleName(
            QStringLiteral("%1: %2, %3")
                .arg(d.weekday, Plural::count(d.commitCount, QStringLiteral("commit"), QStringLiteral("commits")),
                     DurationText::compact(d.seconds)));
        box->addWidget(row);
    }
    return c;
}

QWidget* WeeklyScreen::perRepoCard(const WeeklySummary& s)
{
    QWidget* c = card(false);
    c->setObjectName(QStringLiteral("perRepo"));
    auto* box = static_cast<QVBoxLayout*>(c->layout());
    box->addWidget(Labels::heading(QStringLiteral("folder"), tr("By project"), TextStyle::headline, c));
    // Only called when perRepo is not empty, so back() has an element. Every row whose ID differs
    // from this one gets a divider below it, so none follows the final row.
    const QString lastID = s.perRepo.back().repoID;
    QList<QWidget*> times;
    for (const WeekRepoLine& r : s.perRepo) {
        auto* row = new QWidget(c);
        row->setObjectName(r.repoID);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(16);
        QLabel* name = Labels::elided(r.name, TextStyle::subheadline, QFont::Medium, Qt::ElideRight, row);
        name->setObjectName(QStringLiteral("name"));
        line->addWidget(name, 1);
        line->addSpacing(8);
        // A commit, not the up arrow every other screen uses for commits still to push.
        QWidget* commits = Labels::withSymbol(QStringLiteral("circle.and.line.horizontal"), QString::number(r.commits),
                                              TextStyle::caption, std::nullopt, QFont::Normal, row);
        commits->setObjectName(QStringLiteral("commits"));
        commits->setAccessibleName(Plural::count(r.commits, QStringLiteral("commit"), QStringLiteral("commits")));
        line->addWidget(commits);
        auto* time = Labels::withSymbol(QStringLiteral("timer"), DurationText::compact(r.seconds), TextStyle::caption,
                                        std::nullopt, QFont::Normal, row);
        times << time;
        // The time is aligned right inside its own widget, so once widths are fixed the text meets
        // the trailing edge.
        time->layout()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(time);
        // The menu gets the repository's path and name, no branch, a remote marked as present, and
        // no account owner.
        line->addWidget(new RepoActionsMenu(
            {.path = r.localPath, .name = r.name, .branch = QString(), .hasRemote = true, .accountOwner = std::nullopt},
            {}, row));
        row->setAccessibleName(r.name);
        box->addWidget(row);
        if (r.repoID != lastID)
            box->addWidget(Labels::divider(0.25, c));
    }
    // The times line up at their trailing edge: one column as wide as the widest.
    int widest = 0;
    // Widths are fixed only after every row exists, because only then is the widest time known.
    for (QWidget* time : times)
        widest = std::max(widest, time->sizeHint().width());
    for (QWidget* time : times)
        time->setFixedWidth(widest);
    return c;
}

QWidget* WeeklyScreen::needsAttentionCard(const WeeklySummary& s)
{
    QWidget* c = card(true);
    c->setObjectName(QStringLiteral("needsAttention"));
    auto* box = static_cast<QVBoxLayout*>(c->layout());
    box->addWidget(
        Labels::heading(QStringLiteral("exclamationmark.bubble"), tr("Needs attention"), TextStyle::headline, c));
    const NeedsAttentionViewModel& attention = m_model.attention();
    // There are four outcomes. If the week names nothing and the groups loaded with something
    // pending, the groups are listed. If the groups have not loaded, only the heading shows. If
    // everything is clear, the card says nothing needs attention. Otherwise the week's own rows
    // are shown.
    if (s.needsAttention.empty() && attention.didLoad() && !attention.isAllClear()) {
        // The week's summary names no repository here; what waits now is what the Needs
        // Attention screen lists, by its rule, and the card says so rather than "nothing".
        auto* rule = Labels::wrapping(tr("Now, by the latest scans, as Needs Attention lists them:"),
                                      TextStyle::caption, QFont::Normal, true, c);
        rule->setObjectName(QStringLiteral("attentionRule"));
        box->addWidget(rule);
        for (const NeedsAttentionViewModel::TitledGroup& g : attention.titledGroups()) {
            // Empty groups are skipped, so no "(0)" line appears.
            if (g.items.empty())
                continue;
            QStringList names;
            for (const AttentionItem& item : g.items)
                names << item.name;
            // Produces lines such as "Title (2): alpha, beta".
            const QString text = g.title + QStringLiteral(" (") + QString::number(g.items.size()) +
                                 QStringLiteral("): ") + names.join(QStringLiteral(", "));
            // Names wrap: a long list or a long name stays inside the card.
            auto* line = new QWidget(c);
            line->setObjectName(QStringLiteral("attentionGroup"));
            line->setAccessibleName(text);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            // The symbol is pinned to the top, so it stays beside the first line when the names
            // wrap.
            row->addWidget(
                Labels::symbol(GlassTheme::symbol(g.status), GlassTheme::status(g.status), TextStyle::callout, line), 0,
                Qt::AlignTop);
            row->addWidget(Labels::wrapping(text, TextStyle::callout, QFont::Normal, false, line), 1);
            box->addWidget(line);
        }
        return c;
    }
    // "Nothing" only once the groups are in: until then it could be untrue.
    if (s.needsAttention.empty() && !attention.didLoad())
        return c;
    if (s.needsAttention.empty()) {
        box->addWidget(Labels::withSymbol(QStringLiteral("checkmark.circle"), tr("Nothing needs attention this week."),
                                          TextStyle::callout, GlassTheme::green(), QFont::Normal, c));
        return c;
    }
    // The week's own attention lines become one RepoRow each, gathered in a single widget that
    // GlassGroup wraps inside the card.
    auto* rows = new QWidget;
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    for (const RepoTodayLine& line : s.needsAttention)
        list->addWidget(new RepoRow(line, rows));
    box->addWidget(new GlassGroup(8, rows, c));
    return c;
}
