#include "HeatmapGrid.h"

#include "Theme/Appearance.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Util/Plural.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr qreal legendCell = 12;
constexpr qreal legendTop = 8;
constexpr double legendLevels[] = {0, 0.25, 0.5, 0.75, 1};

QFont labelFont()
{
    return Appearance::font(Appearance::TextStyle::caption2);
}

QColor accentAt(double opacity)
{
    QColor c = GlassTheme::accent();
    c.setAlphaF(float(opacity));
    return c;
}

// The weekday row of a day key, Monday 0 ... Sunday 6; 0 when the key is no date.
int rowOf(const QString& dateKey)
{
    const QDate day = QDate::fromString(dateKey, QStringLiteral("yyyy-MM-dd"));
    return day.isValid() ? day.dayOfWeek() - 1 : 0;
}

} // namespace

HeatmapGrid::HeatmapGrid(std::vector<DayBreakdown> days, std::optional<QString> selectedKey, qreal cell, qreal gap,
                         QWidget* parent)
    : QWidget(parent)
    , m_cell(cell)
    , m_gap(gap)
{
    setObjectName(QStringLiteral("heatmap"));
    setAccessibleName(tr("Activity heat map"));
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setDays(std::move(days), std::move(selectedKey));
}

void HeatmapGrid::setDays(std::vector<DayBreakdown> days, std::optional<QString> selectedKey)
{
    m_days = std::move(days);
    m_selectedKey = std::move(selectedKey);
    m_columns = weekColumns(m_days);
    m_maxActivity = maxActivity(m_days);
    setAccessibleDescription(m_selectedKey.value_or(QString()));
    updateGeometry();
    update();
}

std::vector<HeatmapGrid::Column> HeatmapGrid::weekColumns(std::vector<DayBreakdown> days)
{
    std::stable_sort(days.begin(), days.end(),
                     [](const DayBreakdown& a, const DayBreakdown& b) { return a.dateKey < b.dateKey; });
    std::vector<Column> columns;
    Column current{};
    for (DayBreakdown& day : days) {
        const int row = rowOf(day.dateKey);
        current[std::size_t(row)] = std::move(day);
        if (row == 6) {
            columns.push_back(std::move(current));
            current = Column{};
        }
    }
    if (std::any_of(current.begin(), current.end(), [](const auto& cell) { return cell.has_value(); }))
        columns.push_back(std::move(current));
    return columns;
}

qint64 HeatmapGrid::activityScore(const DayBreakdown& d)
{
    return d.projectCount + 2 * d.commitCount + (d.seconds > 0 ? 1 : 0);
}

qint64 HeatmapGrid::maxActivity(const std::vector<DayBreakdown>& days)
{
    qint64 most = 1;
    for (const DayBreakdown& d : days)
        most = std::max(most, activityScore(d));
    return most;
}

QColor HeatmapGrid::color(const DayBreakdown& day, qint64 maxActivity, const QPalette& palette)
{
    const qint64 score = activityScore(day);
    if (score <= 0)
        return Appearance::quaternary(palette);
    const double share = std::min(double(score) / double(std::max<qint64>(maxActivity, 1)), 1.0);
    return accentAt(0.3 + 0.7 * share);
}

QString HeatmapGrid::tooltip(const DayBreakdown& d)
{
    return QStringLiteral("%1: %2, %3")
        .arg(d.dateKey, Plural::count(d.commitCount, QStringLiteral("commit"), QStringLiteral("commits")),
             Plural::count(d.projectCount, QStringLiteral("repo"), QStringLiteral("repos")));
}

qreal HeatmapGrid::gridHeight() const
{
    return 7 * m_cell + 6 * m_gap;
}

QRectF HeatmapGrid::cellRect(int column, int row) const
{
    return {labelWidth() + m_gap + column * (m_cell + m_gap), row * (m_cell + m_gap), m_cell, m_cell};
}

std::optional<DayBreakdown> HeatmapGrid::dayAt(const QPointF& point) const
{
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        for (int r = 0; r < 7; ++r)
            if (m_columns[c][std::size_t(r)] && cellRect(int(c), r).contains(point))
                return m_columns[c][std::size_t(r)];
    return std::nullopt;
}

QSize HeatmapGrid::sizeHint() const
{
    const qreal gridWidth = labelWidth() + m_gap + qreal(m_columns.size()) * (m_cell + m_gap);
    const QFontMetricsF fm(labelFont());
    const qreal legendWidth = fm.horizontalAdvance(QStringLiteral("Less")) +
                              fm.horizontalAdvance(QStringLiteral("More")) + 5 * legendCell + 6 * m_gap;
    return {qCeil(std::max(gridWidth, legendWidth)), qCeil(gridHeight() + legendTop + legendCell)};
}

void HeatmapGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = Appearance::secondary(palette());
    p.setFont(labelFont());
    p.setPen(secondary);
    const std::pair<int, QString> labels[] = {{0, tr("Mon")}, {2, tr("Wed")}, {4, tr("Fri")}, {6, tr("Sun")}};
    for (const auto& [row, text] : labels)
        p.drawText(QRectF(0, row * (m_cell + m_gap), labelWidth(), m_cell), Qt::AlignLeft | Qt::AlignVCenter, text);

    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        for (int r = 0; r < 7; ++r) {
            const std::optional<DayBreakdown>& day = m_columns[c][std::size_t(r)];
            if (!day)
                continue;
            const QRectF cell = cellRect(int(c), r);
            p.fillPath(Glass::roundedRect(cell, 3), color(*day, m_maxActivity, palette()));
            if (m_selectedKey && *m_selectedKey == day->dateKey) {
                p.setPen(QPen(GlassTheme::accent(), 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawPath(Glass::roundedRect(cell.adjusted(0.75, 0.75, -0.75, -0.75), 3));
            }
        }
    }

    // Legend: "Less", five levels, "More".
    const qreal top = gridHeight() + legendTop;
    const QFontMetricsF fm(labelFont());
    qreal x = 0;
    p.setPen(secondary);
    const qreal less = fm.horizontalAdvance(tr("Less"));
    p.drawText(QRectF(x, top, less, legendCell), Qt::AlignVCenter, tr("Less"));
    x += less + m_gap;
    for (double level : legendLevels) {
        const QColor fill = level == 0 ? Appearance::quaternary(palette()) : accentAt(0.3 + 0.7 * level);
        p.fillPath(Glass::roundedRect(QRectF(x, top, legendCell, legendCell), 3), fill);
        x += legendCell + m_gap;
    }
    p.setPen(secondary);
    p.drawText(QRectF(x, top, fm.horizontalAdvance(tr("More")) + 1, legendCell), Qt::AlignVCenter, tr("More"));
}

void HeatmapGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        if (const std::optional<DayBreakdown> day = dayAt(event->position()))
            Q_EMIT daySelected(*day);
    QWidget::mouseReleaseEvent(event);
}

bool HeatmapGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const std::optional<DayBreakdown> day = dayAt(help->pos()))
            QToolTip::showText(help->globalPos(), tooltip(*day), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
