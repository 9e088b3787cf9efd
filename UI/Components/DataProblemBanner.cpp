/*
 * Shows up to three wrapped, selectable lines, for a failed save, set-aside files and passed-over
 * settings, each built by DataProblems from AppEnvironment state. Each of the environment's three
 * change signals re-runs refresh. refresh updates every line and hides the whole strip when all
 * three are hidden. paintEvent draws a faint red fill with a red bottom line.
 */
#include "DataProblemBanner.h"

#include "Environment/AppEnvironment.h"
#include "Environment/DataProblems.h"
#include "FitText.h"
#include "Theme/Appearance.h"
#include "Theme/GlassTheme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

WrapLabel* problemLine(const QString& objectName, QWidget* parent)
{
    auto* label = new WrapLabel(QString(), parent);
    label->setObjectName(objectName);
    label->setFont(Appearance::font(Appearance::TextStyle::callout));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Hidden until refresh gives it text.
    label->hide();
    return label;
}

void showLine(WrapLabel* label, const QString& text)
{
    // The text and accessible name are reset only when they change; an empty text hides the line.
    if (label->text() != text) {
        label->setText(text);
        label->setAccessibleName(text);
    }
    label->setVisible(!text.isEmpty());
}

} // namespace

DataProblemBanner::DataProblemBanner(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
{
    setObjectName(QStringLiteral("dataProblemBanner"));
    setAccessibleName(tr("Data problem"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(4);
    m_saveFailure = problemLine(QStringLiteral("saveFailure"), this);
    m_setAside = problemLine(QStringLiteral("setAsideFiles"), this);
    m_passedOver = problemLine(QStringLiteral("settingsPassedOver"), this);
    column->addWidget(m_saveFailure);
    column->addWidget(m_setAside);
    column->addWidget(m_passedOver);
    connect(&m_env, &AppEnvironment::saveFailureChanged, this, &DataProblemBanner::refresh);
    connect(&m_env, &AppEnvironment::setAsideFilesChanged, this, &DataProblemBanner::refresh);
    connect(&m_env, &AppEnvironment::settingsPassedOverChanged, this, &DataProblemBanner::refresh);
    refresh();
}

QString DataProblemBanner::text() const
{
    QStringList lines;
    // Asks whether each line would show along with the banner, so the result does not depend on
    // the banner's window having been shown yet.
    for (const WrapLabel* label : {m_saveFailure, m_setAside, m_passedOver})
        if (label->isVisibleTo(this))
            lines << label->text();
    return lines.join(QLatin1Char('\n'));
}

void DataProblemBanner::refresh()
{
    // A save failure with no text to give comes back empty, which hides its line.
    showLine(m_saveFailure, DataProblems::saveFailureText(m_env.saveFailures()).value_or(QString()));
    showLine(m_setAside, DataProblems::setAsideText(m_env.setAsideFiles()));
    showLine(m_passedOver, DataProblems::settingsPassedOverText(m_env.settingsPassedOver()));
    // isHidden reads each line's own flag, set just above, whether or not the banner itself is on
    // screen.
    setVisible(!m_saveFailure->isHidden() || !m_setAside->isHidden() || !m_passedOver->isHidden());
}

void DataProblemBanner::paintEvent(QPaintEvent*)
{
    // A red wash under the window's own text colour: readable in either theme.
    QPainter p(this);
    QColor wash = GlassTheme::red();
    wash.setAlphaF(0.16f);
    p.fillRect(rect(), wash);
    // A one-pixel line along the bottom edge in full red.
    p.fillRect(QRect(0, height() - 1, width(), 1), GlassTheme::red());
}
