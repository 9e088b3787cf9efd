/*
 * Turns one repository's line of a day or span into a card built in a vertical stack. The header
 * row holds the elided name, the branch and a RepoActionsMenu. The counts row holds commits,
 * changed files, an optional ahead/behind group and the last commit's time. Below come an optional
 * scan problem and the status pills. The menu is given the line's `repoID` as its path, and
 * `hasRemote` as its remote flag, so the menu decides its items from the same line the card shows.
 */
#include "RepoRow.h"

#include "AheadBehind.h"
#include "BranchText.h"
#include "CardParts.h"
#include "FigureNotes.h"
#include "FitText.h"
#include "FlowRow.h"
#include "RelativeTime.h"
#include "RepoActionsMenu.h"
#include "Theme/Appearance.h"
#include "Theme/GlassTheme.h"
#include "Theme/Pills.h"
#include "Theme/Symbols.h"
#include "Util/Plural.h"

#include <QHBoxLayout>
#include <QLabel>

using Appearance::TextStyle;

namespace {

// Renders the symbol as a square pixmap as tall as one line of the given text style, so the icon
// matches the text it sits beside.
QLabel* rowIconLabel(const QString& symbol, const QColor& tint, TextStyle style, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    const int side = QFontMetrics(Appearance::font(style)).height();
    icon->setPixmap(Symbols::icon(symbol, tint).pixmap(side, side));
    return icon;
}

} // namespace

// True unless the statuses hold `noRemote`, so an empty status list counts as having a remote and
// the menu then offers no "gh repo create" line.
bool RepoRow::hasRemote(const RepoTodayLine& line)
{
    return std::find(line.statuses.begin(), line.statuses.end(), RepoStatus::noRemote) == line.statuses.end();
}

// Plain sum of the five counts: 2 modified, 1 staged and 3 untracked give 6.
qint64 RepoRow::changedFiles(const GitFileCounts& f)
{
    return f.modified + f.staged + f.untracked + f.deleted + f.renamed;
}

RepoRow::RepoRow(const RepoTodayLine& line, QWidget* parent)
    : GlassCard(false, nullptr, parent)
{
    setAccessibleName(line.name);
    // Relies on GlassCard having given the card a vertical box layout; the cast does not check it.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(8);
    const QColor secondary = Appearance::secondary(palette());

    auto* header = new QHBoxLayout;
    // Names and branches of any length share the row with the menu, which always stays in view; no
    // stretch factor on the name, which would make the layout shrink it to its minimum first.
    auto* name = new ElidedLabel(line.name, Qt::ElideRight, this);
    name->setObjectName(QStringLiteral("repoName"));
    name->setFont(Appearance::font(TextStyle::headline));
    header->addWidget(name);
    header->addSpacing(8);
    // The stretch sits between the name and the branch, so spare width pushes the branch icon, the
    // branch and the menu to the right edge while the name stays at its natural width.
    header->addStretch(1);
    header->addWidget(rowIconLabel(QStringLiteral("arrow.triangle.branch"), secondary, TextStyle::caption, this));
    // The id is the repository's folder.
    auto* branch = new ElidedLabel(BranchText::of(line.branch, line.repoID), Qt::ElideRight, this);
    branch->setObjectName(QStringLiteral("branch"));
    branch->setFont(Appearance::font(TextStyle::caption, QFont::Medium));
    Appearance::markSecondary(branch);
    header->addWidget(branch);
    // No owner account and an empty change callback: a copy from this menu only updates the menu's
    // own icon and tooltip.
    m_menu = new RepoActionsMenu({.path = line.repoID,
                                  .name = line.name,
                                  .branch = line.branch,
                                  .hasRemote = hasRemote(line),
                                  .accountOwner = std::nullopt},
                                 {}, this);
    header->addWidget(m_menu);
    column->addLayout(header);

    auto* counts = new QHBoxLayout;
    counts->setSpacing(16);
    counts->addWidget(metric(QStringLiteral("checkmark.seal"), line.commitsToday,
                             Plural::noun(line.commitsToday, tr("commit"), tr("commits")), secondary));
    counts->addWidget(metric(QStringLiteral("pencil"), changedFiles(line.files),
                             Plural::noun(changedFiles(line.files), tr("file"), tr("files")), secondary));
    // The group exists only when something is ahead or behind, and each side only when it is
    // nonzero: ahead 2 and behind 0 give one blue "2 ahead" metric.
    if (line.ahead >= 1 || line.behind >= 1) {
        auto* aheadBehind = new AheadBehind(line.ahead, line.behind, 16, this);
        if (line.ahead >= 1)
            aheadBehind->row()->addWidget(
                metric(QStringLiteral("arrow.up"), line.ahead, tr("ahead"), GlassTheme::blue()));
        if (line.behind >= 1)
            aheadBehind->row()->addWidget(
                metric(QStringLiteral("arrow.down"), line.behind, tr("behind"), GlassTheme::purple()));
        counts->addWidget(aheadBehind);
    }
    // Pushes the last-commit block to the right end of the counts row.
    counts->addStretch(1);
    if (line.lastCommitAt) {
        auto* last = new QWidget(this);
        last->setObjectName(QStringLiteral("lastCommit"));
        auto* box = new QHBoxLayout(last);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(4);
        box->addWidget(rowIconLabel(QStringLiteral("clock"), secondary, TextStyle::caption2, last));
        auto* when = new QLabel(RelativeTime::monthDayTime(*line.lastCommitAt), last);
        when->setFont(Appearance::font(TextStyle::caption2, QFont::Normal, true));
        Appearance::markSecondary(when);
        box->addWidget(when);
        // Not the last activity Calendar shows: a file changed since does not count here.
        last->setAccessibleName(tr("Last commit: %1").arg(when->text()));
        // The note's relative wording is computed once, against the current UTC time when the card
        // is built, and does not change while the card stays on screen.
        FigureNotes::explainAfter(
            last, tr("Last commit: %1").arg(RelativeTime::named(*line.lastCommitAt, QDateTime::currentDateTimeUtc())),
            FigureNotes::lastCommitTime());
        counts->addWidget(last);
    }
    column->addLayout(counts);

    // Why the last scan could not read the repository, as Projects says it: "Error" alone does not.
    if (line.scanError)
        column->addWidget(CardParts::scanProblem(*line.scanError, this));

    if (!line.statuses.empty()) {
        auto* pills = new QWidget(this);
        pills->setObjectName(QStringLiteral("pills"));
        auto* flow = new FlowRow(6, pills);
        // Which statuses get a pill, and in what order, is decided by `StatusPill::shown`. An
        // error pill carries the scan error as its reason only when the line has one.
        for (RepoStatus status : StatusPill::shown(line.statuses)) {
            auto* pill = new StatusPill(status, line.lacksUpstream, pills);
            if (status == RepoStatus::error && line.scanError)
                pill->setReason(*line.scanError);
            flow->addWidget(pill);
        }
        column->addWidget(pills);
    }
}

// Builds icon, number and caption in one widget. For the label "ahead" and the value 3, it is
// named "metric-ahead", which lets it be found by name, and it reads "3 ahead" to assistive
// technology.
QWidget* RepoRow::metric(const QString& symbol, qint64 value, const QString& label, const QColor& tint)
{
    auto* m = new QWidget(this);
    m->setObjectName(QStringLiteral("metric-") + label);
    auto* box = new QHBoxLayout(m);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    box->addWidget(rowIconLabel(symbol, tint, TextStyle::caption2, m));
    auto* number = new QLabel(tr("%1").arg(value), m);
    number->setObjectName(QStringLiteral("value"));
    number->setFont(Appearance::font(TextStyle::callout, QFont::Medium, true));
    box->addWidget(number);
    auto* caption = new QLabel(label, m);
    caption->setFont(Appearance::font(TextStyle::caption2));
    Appearance::markSecondary(caption);
    box->addWidget(caption);
    m->setAccessibleName(QStringLiteral("%1 %2").arg(value).arg(label));
    return m;
}
