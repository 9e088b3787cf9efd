/*
 * Draws the activity heat map, moves its keyboard focus, and exposes each day to assistive
 * technology. setDays turns the given days into week columns and recomputes the busiest score and
 * the focused day; the constructor calls it, so the columns exist before any paint or event. The
 * columns flattened column by column, Monday first, give dayList(). An index into that list is
 * shared by the keyboard focus (m_focused), the accessible children and the accessible focus
 * events, and placeOf and indexAt convert between such an index and a column and row. Painting,
 * hit tests, sizeHint and the accessible rectangles all take their positions from cellRect.
 */
#include "HeatmapGrid.h"

#include "Theme/Appearance.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "UI/Components/AccessibleRoles.h"
#include "Util/Plural.h"

#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include <algorithm>

namespace {

// Side of each legend square and the space between the grid's bottom row and the legend; sizeHint
// and paintEvent both use these, so the widget's height and the drawing agree.
constexpr qreal legendCell = 12;
constexpr qreal legendTop = 8;
// Room inside the widget's edge for the focus ring drawn around the whole grid, so it never crosses
// the day labels or the legend.
constexpr qreal ringInset = 4;
// Shares of the busiest score that the legend shows. 0 takes the empty colour and the others take
// accentAt(0.3 + 0.7 * level), so 0.5 gives opacity 0.65, the same shade color() gives a day
// scoring half the busiest.
constexpr double legendLevels[] = {0, 0.25, 0.5, 0.75, 1};

QFont labelFont()
{
    return Appearance::font(Appearance::TextStyle::caption2);
}

QColor accentAt(double opacity)
{
    // The theme accent with only its alpha replaced.
    QColor c = GlassTheme::accent();
    c.setAlphaF(float(opacity));
    return c;
}

// The weekday row of a day key, Monday 0 ... Sunday 6; 0 when the key is no date.
int rowOf(const QString& dateKey)
{
    const QDate day = QDate::fromString(dateKey, QStringLiteral("yyyy-MM-dd"));
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Wednesday gives row 2.
    return day.isValid() ? day.dayOfWeek() - 1 : 0;
}

// Where day `index` of dayList() is drawn: its column and weekday row.
std::optional<std::pair<int, int>> placeOf(const std::vector<HeatmapGrid::Column>& columns, int index)
{
    // Only filled cells are counted, in the same column-major order as dayList(), so the empty
    // leading cells of a partial first week are skipped. If the first column holds Thursday to
    // Sunday (rows 3 to 6), index 0 is (0, 3) and index 4 is (1, 0).
    int seen = 0;
    for (std::size_t c = 0; c < columns.size(); ++c)
        for (int r = 0; r < 7; ++r)
            if (columns[c][std::size_t(r)] && seen++ == index)
                return std::pair{int(c), r};
    return std::nullopt;
}

// The index in dayList() of the day drawn at column `c`, row `r`; -1 when none is.
int indexAt(const std::vector<HeatmapGrid::Column>& columns, int c, int r)
{
    // The inverse of placeOf: it counts filled cells up to (c, r) and returns -1 for an empty cell
    // as well as for one outside the grid.
    int seen = 0;
    for (std::size_t cc = 0; cc < columns.size(); ++cc)
        for (int rr = 0; rr < 7; ++rr)
            if (columns[cc][std::size_t(rr)]) {
                if (int(cc) == c && rr == r)
                    return seen;
                ++seen;
            }
    return -1;
}

} // namespace

// One day of the grid to assistive technology.
class HeatmapDayAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The grid is held through a QPointer, so once the grid is destroyed this day reports itself
    // invalid and empty. The index is a position in dayList(), so after setDays leaves fewer days,
    // an index at or past the new count turns invalid too.
    HeatmapDayAccessible(HeatmapGrid* grid, int index)
        : m_grid(grid)
        , m_index(index)
    {
    }

    bool isValid() const override { return m_grid && m_index < int(m_grid->dayList().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    // The grid's own interface, which the factory below makes a HeatmapAccessible.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        // A day's name is the same text as its tooltip: the date key followed by its commit and
        // repo counts.
        return HeatmapGrid::tooltip(m_grid->dayList().at(std::size_t(m_index)));
    }

    QRect rect() const override
    {
        const auto place = isValid() ? placeOf(m_grid->m_columns, m_index) : std::nullopt;
        if (!place)
            return {};
        const QRect local = m_grid->cellRect(place->first, place->second).toAlignedRect();
        // The cell rectangle is in grid coordinates; only its corner is mapped, because screen
        // rectangles keep the same size.
        return QRect(m_grid->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.invisible = !m_grid->isVisible();
        s.selectable = true;
        // Selection is decided by the date key, the same test paintEvent uses to draw the ring,
        // and focus by the index, and only while the grid itself has keyboard focus.
        s.selected = m_grid->m_selectedKey == m_grid->dayList().at(std::size_t(m_index)).dateKey;
        s.focusable = true;
        s.focused = m_grid->hasFocus() && m_grid->m_focused == m_index;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& action) override
    {
        if (action != pressAction() || !isValid())
            return;
        // The same path a click takes: the keyboard focus moves to the day first, then the day is
        // reported.
        m_grid->focusDay(m_index);
        Q_EMIT m_grid->daySelected(m_grid->dayList().at(std::size_t(m_index)));
    }

private:
    QPointer<HeatmapGrid> m_grid;
    int m_index;
};

// The grid as a list of days. Each day's interface is made on first request, registered with Qt
// and kept by id. Slot i keeps describing whatever day sits at index i, even after setDays
// replaces the days.
class HeatmapAccessible : public QAccessibleWidget {
public:
    explicit HeatmapAccessible(HeatmapGrid* grid)
        : QAccessibleWidget(grid, QAccessible::List)
    {
    }

    ~HeatmapAccessible() override
    {
        // Releases every registered day interface along with the grid's own.
        for (QAccessible::Id id : std::as_const(m_days))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(grid()->dayList().size()); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Every missing slot up to the index is filled, in order, so m_days[i] is always made for
        // index i.
        while (int(m_days.size()) <= index)
            m_days.push_back(
                QAccessible::registerAccessibleInterface(new HeatmapDayAccessible(grid(), int(m_days.size()))));
        return QAccessible::accessibleInterface(m_days.at(std::size_t(index)));
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (std::size_t i = 0; i < m_days.size(); ++i)
            if (QAccessible::accessibleInterface(m_days[i]) == child)
                return int(i) < childCount() ? int(i) : -1;
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPointF local = grid()->mapFromGlobal(QPoint(x, y));
        for (std::size_t c = 0; c < grid()->m_columns.size(); ++c)
            for (int r = 0; r < 7; ++r)
                if (grid()->m_columns[c][std::size_t(r)] && grid()->cellRect(int(c), r).contains(local))
                    return child(indexAt(grid()->m_columns, int(c), r));
        return nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        return grid()->hasFocus() ? child(grid()->focusedDay()) : nullptr;
    }

private:
    // widget() is the grid passed to the constructor, so the cast holds.
    HeatmapGrid* grid() const { return static_cast<HeatmapGrid*>(widget()); }

    mutable std::vector<QAccessible::Id> m_days;
};

namespace {

QAccessibleInterface* heatmapAccessibleFor(const QString& className, QObject* object)
{
    // For any other class this factory returns nullptr, and Qt goes on to its other factories.
    if (className == QLatin1String("HeatmapGrid"))
        if (auto* grid = qobject_cast<HeatmapGrid*>(object))
            return new HeatmapAccessible(grid);
    return nullptr;
}

} // namespace

HeatmapGrid::HeatmapGrid(std::vector<DayBreakdown> days, std::optional<QString> selectedKey, qreal cell, qreal gap,
                         QWidget* parent)
    : QWidget(parent)
    , m_cell(cell)
    , m_gap(gap)
{
    // Before the name: naming makes Qt build the widget's interface while assistive technology
    // listens, and it must be this one.
    static const bool accessible = [] {
        QAccessible::installFactory(heatmapAccessibleFor);
        return true;
    }();
    Q_UNUSED(accessible);
    // Drops any interface Qt has already built for this widget, so the next query goes through the
    // factory installed above.
    AccessibleRoles::renew(this);
    setObjectName(QStringLiteral("heatmap"));
    setAccessibleName(tr("Activity heat map"));
    setMouseTracking(false);
    // One Tab stop that also takes focus on a click, so the arrow keys reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // The height is fixed at sizeHint, because the grid is always seven rows and a legend.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setDays(std::move(days), std::move(selectedKey));
}

std::vector<DayBreakdown> HeatmapGrid::dayList() const
{
    // A fresh copy each call, sorted by date and grouped by week; it can differ in order from
    // m_days, which keeps the order the days were given in.
    std::vector<DayBreakdown> out;
    for (const Column& column : m_columns)
        for (const std::optional<DayBreakdown>& day : column)
            if (day)
                out.push_back(*day);
    return out;
}

void HeatmapGrid::focusDay(int index)
{
    const int count = int(dayList().size());
    if (count == 0)
        return;
    // An out-of-range index is pulled to the nearest end: 100 with 90 days becomes 89. If that is
    // already the focused day, nothing is repainted and no event is sent.
    index = std::clamp(index, 0, count - 1);
    if (index == m_focused)
        return;
    m_focused = index;
    describeFocusedDay();
    update();
    if (hasFocus()) {
        // The event names the day by its child index, the same index HeatmapAccessible::child
        // answers for.
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(m_focused);
        QAccessible::updateAccessibility(&event);
    }
}

void HeatmapGrid::describeFocusedDay()
{
    // The day the arrow keys are on, which Return selects: a reader told of the grid hears where
    // it stands.
    const std::vector<DayBreakdown> list = dayList();
    setAccessibleDescription(m_focused >= 0 && m_focused < int(list.size()) ? list[std::size_t(m_focused)].dateKey
                                                                            : QString());
}

void HeatmapGrid::keyPressEvent(QKeyEvent* event)
{
    // With no days there is no place, and every key goes to the default handling.
    const auto place = placeOf(m_columns, m_focused);
    if (!place) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int count = int(dayList().size());
    auto [c, r] = *place;
    int next = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        // Within a column, index order is weekday order, so Up from a Monday lands on the previous
        // column's Sunday.
        next = m_focused - 1; // the day before, over a week's end
        break;
    case Qt::Key_Down:
        next = m_focused + 1;
        break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // The same weekday a week away; at a partial first or last week, the nearest day there is.
        const int step = event->key() == Qt::Key_Left ? -1 : 1;
        // The search runs outward from the same row, earlier weekday first at each distance. Right
        // from a Saturday (row 5) into a last week holding only Monday to Wednesday tries rows 5,
        // then 4 and 6, then 3, then 2, and lands on Wednesday. With no column in that direction,
        // the focus stays where it is.
        for (int cc = c + step; cc >= 0 && cc < int(m_columns.size()) && next < 0; cc += step)
            for (int d = 0; d < 7 && next < 0; ++d)
                for (int rr : {r - d, r + d})
                    if (next < 0 && rr >= 0 && rr < 7 && m_columns[std::size_t(cc)][std::size_t(rr)])
                        next = indexAt(m_columns, cc, rr);
        if (next < 0)
            next = m_focused;
        break;
    }
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = count - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Only the signal is sent; m_selectedKey changes, and the selection ring moves, only when
        // the owner passes a key back through setDays.
        Q_EMIT daySelected(dayList().at(std::size_t(m_focused)));
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // There is at least one day here, because the focused day was found, so count - 1 is a valid
    // upper bound.
    focusDay(std::clamp(next, 0, count - 1));
}

void HeatmapGrid::setDays(std::vector<DayBreakdown> days, std::optional<QString> selectedKey)
{
    m_days = std::move(days);
    m_selectedKey = std::move(selectedKey);
    // The columns come first: dayList() and describeFocusedDay below both read m_columns.
    m_columns = weekColumns(m_days);
    m_maxActivity = maxActivity(m_days);
    // The keyboard starts on the selected day, or the last (today's) when none is.
    const std::vector<DayBreakdown> list = dayList();
    // With no days this gives 0. When several days match the selected key, the loop keeps the last
    // one.
    m_focused = std::max(0, int(list.size()) - 1);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (m_selectedKey && list[i].dateKey == *m_selectedKey)
            m_focused = int(i);
    describeFocusedDay();
    updateGeometry();
    update();
}

std::vector<HeatmapGrid::Column> HeatmapGrid::weekColumns(std::vector<DayBreakdown> days)
{
    // Keys in yyyy-MM-dd order sort by date as plain strings. Two days with the same key fall into
    // the same cell, and the later one replaces the earlier.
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
    // A final week without a Sunday is kept only if it holds a day, so a list that ends on a
    // Sunday adds no empty column.
    if (std::any_of(current.begin(), current.end(), [](const auto& cell) { return cell.has_value(); }))
        columns.push_back(std::move(current));
    return columns;
}

qint64 HeatmapGrid::activityScore(const DayBreakdown& d)
{
    // For 3 projects, 2 commits and some time: 3 + 4 + 1 = 8.
    return d.projectCount + 2 * d.commitCount + (d.seconds > 0 ? 1 : 0);
}

qint64 HeatmapGrid::maxActivity(const std::vector<DayBreakdown>& days)
{
    // Starting at 1 keeps the division in color() off zero even when every day is idle.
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
    // A score of 8 against a busiest of 16 gives a share of 0.5 and an opacity of 0.65. A day
    // scoring above the max it is given is held at full opacity.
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
    // With the default 16-pixel cells and 4-pixel gaps this is 136.
    return 7 * m_cell + 6 * m_gap;
}

QRectF HeatmapGrid::cellRect(int column, int row) const
{
    // With the defaults, column 0 starts at x = 4 + 22 + 4 = 30 and each further column or row
    // adds 20.
    return {ringInset + labelWidth() + m_gap + column * (m_cell + m_gap), ringInset + row * (m_cell + m_gap), m_cell,
            m_cell};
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
    // The width is whichever is wider, the grid or the legend. Thirteen weeks give 22 + 4 + 13 *
    // 20 = 286, plus 8 for the ring inset on both sides.
    const qreal gridWidth = labelWidth() + m_gap + qreal(m_columns.size()) * (m_cell + m_gap);
    const QFontMetricsF fm(labelFont());
    const qreal legendWidth = fm.horizontalAdvance(QStringLiteral("Less")) +
                              fm.horizontalAdvance(QStringLiteral("More")) + 5 * legendCell + 6 * m_gap;
    return {qCeil(std::max(gridWidth, legendWidth) + 2 * ringInset),
            qCeil(gridHeight() + legendTop + legendCell + 2 * ringInset)};
}

void HeatmapGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = Appearance::secondary(palette());
    p.setFont(labelFont());
    p.setPen(secondary);
    // Every other row is labelled; the rows between stay bare.
    const std::pair<int, QString> labels[] = {{0, tr("Mon")}, {2, tr("Wed")}, {4, tr("Fri")}, {6, tr("Sun")}};
    for (const auto& [row, text] : labels)
        p.drawText(QRectF(ringInset, ringInset + row * (m_cell + m_gap), labelWidth(), m_cell),
                   Qt::AlignLeft | Qt::AlignVCenter, text);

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
                // Inset by half the 1.5-pixel pen, so the stroke stays inside the cell.
                p.drawPath(Glass::roundedRect(cell.adjusted(0.75, 0.75, -0.75, -0.75), 3));
            }
        }
    }
    // The ring is around the focused cell only, not the whole grid.
    if (hasFocus() && Appearance::showsFocusRing(this))
        if (const auto place = placeOf(m_columns, m_focused))
            Appearance::paintFocusRing(p, cellRect(place->first, place->second), 3, palette());

    // Legend: "Less", five levels, "More".
    const qreal top = ringInset + gridHeight() + legendTop;
    const QFontMetricsF fm(labelFont());
    // The legend runs left to right from the ring inset, advancing by one gap after each element.
    qreal x = ringInset;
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
        if (const std::optional<DayBreakdown> day = dayAt(event->position())) {
            const std::vector<DayBreakdown> list = dayList();
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i].dateKey == day->dateKey)
                    focusDay(int(i));
            Q_EMIT daySelected(*day);
        }
    QWidget::mouseReleaseEvent(event);
}

bool HeatmapGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The tooltip follows the day under the pointer; between cells it is hidden. Returning
        // true in both cases keeps QWidget from showing a tooltip of its own.
        if (const std::optional<DayBreakdown> day = dayAt(help->pos()))
            QToolTip::showText(help->globalPos(), tooltip(*day), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
