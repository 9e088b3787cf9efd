#include "FooterBar.h"

#include "AppInfo.h"
#include "BusyIndicator.h"
#include "DesktopServices.h"
#include "Environment/AppEnvironment.h"
#include "FitText.h"
#include "Labels.h"
#include "RelativeTime.h"
#include "TarnwickLogo.h"
#include "Theme/Appearance.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

using Appearance::TextStyle;

FooterBar::FooterBar(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 7, 16, 7);
    row->setSpacing(8);

    row->addWidget(new TarnwickLogo(16, this));
    auto* name = new QLabel(QStringLiteral("Tarnwick"), this);
    name->setFont(Appearance::font(TextStyle::caption, QFont::DemiBold));
    row->addWidget(name);
    m_version = new QLabel(tr("v%1").arg(AppInfo::version()), this);
    m_version->setFont(Appearance::font(TextStyle::caption, QFont::Normal, true));
    m_version->setAccessibleName(m_version->text());
    Appearance::markSecondary(m_version);
    row->addWidget(m_version);

    auto* status = new QHBoxLayout;
    status->setSpacing(5);
    status->setContentsMargins(8, 0, 0, 0);
    m_spinner = new BusyIndicator(11, this);
    m_spinner->setAccessibleName(tr("Working"));
    status->addWidget(m_spinner);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("footerStatus"));
    m_status->setFont(Appearance::font(TextStyle::caption));
    status->addWidget(m_status);
    m_problem = new ElidedLabel(QString(), Qt::ElideRight, this);
    m_problem->setObjectName(QStringLiteral("footerSyncProblem"));
    m_problem->setFont(Appearance::font(TextStyle::caption));
    // Shortened with "…" at the bar's end rather than widening the window; the tooltip and the
    // accessible name hold it whole.
    m_problem->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_problem->setMinimumWidth(0);
    Labels::paint(m_problem, GlassTheme::red());
    m_problem->hide();
    status->addSpacing(8);
    status->addWidget(m_problem, 1);
    row->addLayout(status, 1);

    row->addSpacing(16);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(12);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(divider);

    m_home = new QPushButton(tr("Tarnwick\u00a0Home"), this);
    m_home->setFlat(true);
    m_home->setFont(Appearance::font(TextStyle::caption));
    m_home->setToolTip(tr("Open the Tarnwick product page — %1").arg(AppInfo::productURL().toString()));
    m_home->setAccessibleName(tr("Tarnwick Home. Opens the product page."));
    // The accent as the palette's link colour: the shade of it that reads on this bar in either theme.
    m_home->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; color: palette(link); }"));
    Glass::linkPointer(m_home);
    connect(m_home, &QPushButton::clicked, this, [] { DesktopServices::current().openUrl(AppInfo::productURL()); });
    row->addWidget(m_home);

    m_ticker = new QTimer(this);
    m_ticker->setSingleShot(true);
    connect(m_ticker, &QTimer::timeout, this, &FooterBar::refresh);
    connect(&m_env, &AppEnvironment::isScanningChanged, this, &FooterBar::refresh);
    connect(&m_env, &AppEnvironment::isSyncingChanged, this, &FooterBar::refresh);
    connect(&m_env, &AppEnvironment::lastScanAtChanged, this, &FooterBar::refresh);
    // An account's last problem arrives with the configuration the sync or the check saves.
    connect(&m_env, &AppEnvironment::configChanged, this, &FooterBar::refresh);
    connect(&m_env, &AppEnvironment::syncProblemChanged, this, &FooterBar::refresh);
    refresh();
}

QString FooterBar::statusText(bool scanning, bool syncing, const std::optional<QDateTime>& lastScanAt,
                              const QDateTime& now)
{
    if (scanning)
        return QStringLiteral("Scanning…");
    if (syncing)
        return QStringLiteral("Syncing GitHub…");
    if (lastScanAt)
        return QStringLiteral("Scanned ") + RelativeTime::abbreviated(*lastScanAt, now);
    return QStringLiteral("Idle");
}

std::optional<QString> FooterBar::syncProblemText(const std::vector<GitHubAccount>& accounts)
{
    for (const GitHubAccount& account : accounts)
        if (account.syncEnabled && account.lastProblem)
            return tr("GitHub sync failed for %1: %2").arg(account.displayName, *account.lastProblem);
    return std::nullopt;
}

QString FooterBar::syncProblem() const
{
    return m_problem->isVisibleTo(this) ? m_problem->fullText() : QString();
}

QString FooterBar::statusText() const
{
    return m_status->text();
}

void FooterBar::setClock(Clock clock)
{
    m_clock = std::move(clock);
    refresh();
}

int FooterBar::secondsUntilPhraseChanges(qint64 ageSeconds)
{
    constexpr qint64 minute = 60;
    if (ageSeconds < minute)
        return 1;
    qint64 unit = minute;
    for (qint64 u : {qint64(86400), qint64(3600)})
        if (ageSeconds >= u) {
            unit = u;
            break;
        }
    return int(std::clamp<qint64>(unit - ageSeconds % unit, 1, minute));
}

bool FooterBar::isTicking() const
{
    return m_ticker->isActive();
}

void FooterBar::refresh()
{
    const bool busy = m_env.isScanning() || m_env.isSyncing();
    const QDateTime now = m_clock();
    const QString text = statusText(m_env.isScanning(), m_env.isSyncing(), m_env.lastScanAt(), now);
    if (m_status->text() != text) {
        m_status->setText(text);
        m_status->setAccessibleName(tr("Scan status: %1").arg(text));
    }
    m_status->setForegroundRole(busy ? QPalette::Link : QPalette::PlaceholderText);
    // The last sync's own word first: it covers the account that failed, and also a sync with
    // no account to sync, which no account's problem would tell.
    const std::optional<QString> problem =
        !m_env.syncProblem().isEmpty() ? std::optional(m_env.syncProblem()) : syncProblemText(m_env.config().accounts);
    if (m_problem->fullText() != problem.value_or(QString()))
        m_problem->setFullText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
    m_spinner->setVisible(busy);
    // Only while the phrase tells an age and someone can see it.
    if (!busy && m_env.lastScanAt() && isVisible())
        m_ticker->start(1000 * secondsUntilPhraseChanges(std::max<qint64>(m_env.lastScanAt()->secsTo(now), 0)));
    else
        m_ticker->stop();
}

void FooterBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void FooterBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_ticker->stop();
}

void FooterBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The bar material: the window colour, a shade off the screen above, and a half-strength
    // divider along the top edge.
    p.fillRect(rect(), Appearance::controls(palette()).footer);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12f);
    // A rectangle, not a line: a translucent line is drawn a pixel at a time, which the raster
    // engine hands to helper threads once it is long.
    p.fillRect(QRect(0, 0, width(), 1), line);
}
