/*
 * Builds one row widget per commit. Each row is a Rail, which paints the dot and the line to the
 * next row, beside a column holding a header (time, short hash, local mark), up to two lines of
 * message and the coloured counts. The constructor tells row() which commit is last, so that row
 * draws no rail below its dot and has no bottom gap. An empty list shows a single secondary "No
 * commits yet." line instead.
 */
#include "CommitTimeline.h"

#include "FitText.h"
#include "Labels.h"
#include "RelativeTime.h"
#include "Theme/Appearance.h"
#include "Theme/GlassTheme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

// The dot, and below it (except on the last row) the rail down to the next dot.
class Rail : public QWidget {
public:
    // Fixed at railWidth and expanding vertically, so the rail spans the whole height of its row.
    Rail(QColor dot, bool last, QWidget* parent)
        : QWidget(parent)
        , m_dot(dot)
        , m_last(last)
    {
        setFixedWidth(CommitTimeline::railWidth);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal cx = width() / 2.0;
        const int d = CommitTimeline::dotSize;
        if (!m_last) {
            QColor rail = palette().color(QPalette::PlaceholderText);
            // A quarter of the placeholder colour's opacity, so the rail stays fainter than the
            // dots.
            rail.setAlphaF(rail.alphaF() * 0.25f);
            // The rail starts at the dot's bottom (y = dotSize) and runs to the row's bottom,
            // where the next row's dot begins. It is a 2-pixel line centred on cx: for the 12-wide
            // rail, x runs from 5 to 7.
            p.fillRect(QRectF(cx - 1, d, 2, height() - d), rail);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(m_dot);
        p.drawEllipse(QRectF(cx - d / 2.0, 0, d, d));
    }

private:
    QColor m_dot;
    bool m_last;
};

QLabel* label(const QString& text, const QFont& font, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    // Plain text, so characters in the shown strings are never taken as markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

void colour(QLabel* l, const QColor& c)
{
    Labels::paint(l, c);
}

QFont mono(TextStyle style)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(Appearance::font(style).pointSizeF());
    return f;
}

} // namespace

CommitTimeline::CommitTimeline(std::vector<CommitRecord> commits, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (commits.empty()) {
        auto* none = label(tr("No commits yet."), Appearance::font(TextStyle::callout), this);
        Appearance::markSecondary(none);
        column->addWidget(none);
        return;
    }
    for (std::size_t i = 0; i < commits.size(); ++i)
        column->addWidget(row(commits[i], i + 1 == commits.size()));
    // Extra height stays below the last row: rows never spread apart.
    column->addStretch(1);
}

QString CommitTimeline::countsText(const CommitRecord& c)
{
    // A count is shown only when present and above 0: 12 insertions and 0 deletions give "+12";
    // both missing give an empty string.
    QStringList parts;
    if (c.insertions.value_or(0) > 0)
        parts << QStringLiteral("+") + QString::number(*c.insertions);
    if (c.deletions.value_or(0) > 0)
        parts << QStringLiteral("-") + QString::number(*c.deletions);
    return parts.join(QLatin1Char(' '));
}

QWidget* CommitTimeline::row(const CommitRecord& c, bool isLast)
{
    auto* row = new QWidget(this);
    // The object name comes from the commit's id, so one commit's row can be found by name.
    row->setObjectName(QStringLiteral("commit-") + c.id());
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(16);
    h->setAlignment(Qt::AlignTop);
    h->addWidget(new Rail(c.isLocalOnly ? GlassTheme::blue() : GlassTheme::accent(), isLast, row));

    auto* content = new QVBoxLayout;
    content->setSpacing(2);
    // The gap below every row but the last spaces the rows apart; the rail fills the row, so it
    // crosses this gap to the next dot.
    content->setContentsMargins(0, 0, 0, isLast ? 0 : rowGap);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel* when = label(RelativeTime::shortTime(c.committedAt), Appearance::font(TextStyle::caption, QFont::Medium, true), row);
    Appearance::markSecondary(when);
    header->addWidget(when);
    QLabel* sha = label(c.shortSha, mono(TextStyle::caption), row);
    colour(sha, GlassTheme::accent().darker(115));
    header->addWidget(sha);
    if (c.isLocalOnly) {
        QLabel* local = label(tr("local"), Appearance::font(TextStyle::caption2, QFont::DemiBold), row);
        colour(local, GlassTheme::blue());
        header->addWidget(local);
    }
    header->addStretch(1);
    content->addLayout(header);

    // At most two lines of the message; a word longer than the line is broken, not drawn past the edge.
    auto* message = new WrapLabel(c.message, row);
    message->setFont(Appearance::font(TextStyle::callout));
    // The height is capped at two line spacings, so a longer message is cut after its second line.
    message->setMaximumHeight(2 * message->fontMetrics().lineSpacing());
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    content->addWidget(message);

    // The counts row exists only when countsText has something to show; its labels repeat the same
    // tests so that each sign gets its own colour.
    if (!countsText(c).isEmpty()) {
        auto* counts = new QHBoxLayout;
        counts->setSpacing(8);
        if (c.insertions.value_or(0) > 0) {
            QLabel* plus = label(QStringLiteral("+") + QString::number(*c.insertions), mono(TextStyle::caption2), row);
            colour(plus, GlassTheme::green());
            counts->addWidget(plus);
        }
        if (c.deletions.value_or(0) > 0) {
            QLabel* minus = label(QStringLiteral("-") + QString::number(*c.deletions), mono(TextStyle::caption2), row);
            colour(minus, GlassTheme::red());
            counts->addWidget(minus);
        }
        counts->addStretch(1);
        content->addLayout(counts);
    }
    h->addLayout(content, 1);
    return row;
}
