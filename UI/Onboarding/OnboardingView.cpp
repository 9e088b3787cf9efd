/*
 * The first-run wizard's window, driven by OnboardingModel: the model's changed signal runs
 * refresh(), which moves the step indicator, relabels and enables the footer buttons, and builds a
 * fresh card only when the step number differs from the one last built. Within a step, the card's
 * m_refreshStep closure redraws what changes, such as the folder rows, the found repositories and
 * their ticks, the reminder switches or the save error. Before a control under the focus is
 * hidden, greyed or destroyed, focusPrimary() moves the focus to primaryAction(), so that Enter
 * never falls through to "Back". An application-wide event filter records whether the last input
 * came from keys or a click, which decides whether the moved focus shows its ring.
 */
#include "OnboardingView.h"

#include "OnboardingModel.h"
#include "Theme/Appearance.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Glyphs.h"
#include "Theme/Symbols.h"
#include "UI/Components/BusyIndicator.h"
#include "UI/Components/DefaultButton.h"
#include "UI/Components/FocusOrder.h"
#include "UI/Components/FolderPicker.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/RovingFocus.h"
#include "UI/Components/ScreenPage.h"
#include "UI/Settings/SettingsWidgets.h"
#include "Util/Plural.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace SettingsWidgets;
using Appearance::TextStyle;

namespace {

// Five capsules: the steps done and the current one in the accent, the current one wider.
class StepIndicator : public QWidget {
public:
    explicit StepIndicator(QWidget* parent)
        : QWidget(parent)
    {
        // One wide capsule of 26, four narrow ones of 14 and four gaps of 6 make 106 points for
        // the five steps; paintEvent lays them out to fill exactly this width.
        setFixedSize(26 + 4 * 14 + 4 * 6, 5);
    }
    void setStep(int step)
    {
        m_step = step;
        // The step is zero-based, so step 0 reads "Step 1 of 5".
        setAccessibleName(tr("Step %1 of %2").arg(step + 1).arg(OnboardingModel::lastStep + 1));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        qreal x = 0;
        // With m_step 2, capsules 0 and 1 are accent and 14 wide, capsule 2 is accent and 26 wide,
        // and 3 and 4 are the secondary colour at 25% opacity; 14+6+14+6+26+6+14+6+14 ends at 106.
        for (int i = 0; i <= OnboardingModel::lastStep; ++i) {
            const qreal w = i == m_step ? 26 : 14;
            QColor fill = i <= m_step ? GlassTheme::accent() : Appearance::secondary(palette());
            if (i > m_step)
                fill.setAlphaF(0.25);
            p.setBrush(fill);
            // A radius of half the 5-point height rounds both ends into a capsule.
            p.drawRoundedRect(QRectF(x, 0, w, 5), 2.5, 2.5);
            x += w + 6;
        }
    }

private:
    int m_step = 0;
};

// Whether `widget` is where its window's focus rests, the window active or not: a step can change
// while the folder dialog still holds the keyboard, and the focus chosen then is the one the
// window gets back.
bool holdsFocus(const QWidget* widget)
{
    // focusWidget() is the child the window will focus when it is active again, so this holds even
    // while another window, like the folder dialog, has the keyboard.
    return widget && widget->window()->focusWidget() == widget;
}

QLabel* title(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Appearance::font(TextStyle::title2, QFont::Bold));
    return label;
}

QLabel* body(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

OnboardingView::OnboardingView(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_model(new OnboardingModel(env, this))
{
    setObjectName(QStringLiteral("onboarding"));
    setAccessibleName(tr("Welcome to Tarnwick"));
    setMinimumSize(720, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* brand = new QHBoxLayout;
    brand->setSpacing(8);
    brand->addStretch(1);
    auto* bolt = new QLabel(this);
    // The app name in the header is 1.45 times the title size, and the icon is made exactly one
    // line of that font tall.
    const QFont large = [] {
        QFont f = Appearance::font(TextStyle::title2, QFont::Bold);
        f.setPointSizeF(f.pointSizeF() * 1.45);
        return f;
    }();
    const int side = QFontMetrics(large).height();
    bolt->setPixmap(Symbols::icon(QStringLiteral("bolt.heart.fill"), GlassTheme::accent()).pixmap(side, side));
    brand->addWidget(bolt);
    auto* name = new QLabel(tr("Orvel Tarnwick"), this);
    name->setFont(large);
    brand->addWidget(name);
    brand->addStretch(1);
    header->addLayout(brand);
    auto* tagline = new QLabel(tr("Daily Git work tracker — local-first"), this);
    Appearance::markSecondary(tagline);
    header->addWidget(tagline, 0, Qt::AlignHCenter);
    header->addSpacing(4);
    m_indicator = new StepIndicator(this);
    header->addWidget(m_indicator, 0, Qt::AlignHCenter);
    column->addLayout(header);

    // The step takes up to 620 points of the width, centred, and all the height.
    auto* middle = new QHBoxLayout;
    auto* area = new QWidget(this);
    area->setMaximumWidth(620);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_stepArea = new QVBoxLayout(area);
    m_stepArea->setContentsMargins(0, 0, 0, 0);
    m_stepArea->setAlignment(Qt::AlignTop);
    middle->addStretch(1);
    // Against the stretch of 1 on each side, the weight of 100 gives the area almost all spare
    // width until it reaches 620, after which the two stretches split what is left evenly and
    // centre it.
    middle->addWidget(area, 100);
    middle->addStretch(1);
    column->addLayout(middle, 1);

    auto* footer = new QHBoxLayout;
    m_back = button(tr("Back"), {}, false, this);
    footer->addWidget(m_back);
    footer->addStretch(1);
    m_forward = button(tr("Start"), {}, true, this);
    footer->addWidget(m_forward);
    column->addLayout(footer);
    // Enter moves on, as a dialog's default button does.
    DefaultButton::set(this, m_forward);
    connect(m_back, &QPushButton::clicked, this, [this] { m_model->back(); });
    // On the last step the same button saves; elsewhere next() itself refuses to move while
    // nextDisabled() holds.
    connect(m_forward, &QPushButton::clicked, this, [this] {
        if (m_model->step() >= OnboardingModel::lastStep)
            m_model->finish();
        else
            m_model->next();
    });

    // Run once here because m_builtStep starts at -1, so this first refresh builds step 0.
    connect(m_model, &OnboardingModel::changed, this, &OnboardingView::refresh);
    refresh();
    // Tells a step reached from the keys (Enter, Space) from one reached by a click.
    qApp->installEventFilter(this);
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event)
{
    // Only observes: the event is passed on unchanged, so no key or click is swallowed anywhere in
    // the application.
    if (event->type() == QEvent::KeyPress)
        m_keyboardInput = true;
    else if (event->type() == QEvent::MouseButtonPress)
        m_keyboardInput = false;
    return QWidget::eventFilter(watched, event);
}

QWidget* OnboardingView::primaryAction() const
{
    // Step 1 with no folders points at "Add folder…" because "Continue" is greyed; step 2 points
    // at "Scan" only while nothing is found, no scan runs and there are folders to scan.
    // m_stepAction is a QPointer, so a deleted card's action reads as null and the forward button
    // is used.
    switch (m_model->step()) {
    case 1:
        if (m_model->folders().isEmpty() && m_stepAction)
            return m_stepAction;
        break;
    case 2:
        if (m_model->discovered().isEmpty() && !m_model->isScanning() && !m_model->folders().isEmpty() &&
            m_stepAction)
            return m_stepAction;
        break;
    default:
        break;
    }
    return m_forward;
}

void OnboardingView::focusPrimary()
{
    QWidget* target = primaryAction();
    // Refocusing the control that already holds the focus would only repeat the focus change, so
    // it is skipped.
    if (!target || holdsFocus(target))
        return;
    // A control that vanishes or goes grey under the focus would hand it to the next in the chain
    // ("Back"), where the next Enter undoes the step.
    if (m_keyboardInput)
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
    target->setFocus(Qt::OtherFocusReason);
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming on screen, not a window restored from the taskbar: that keeps what was chosen.
    if (!event->spontaneous()) {
        // Each time the wizard is shown anew, the folders and reminder switches start again from
        // what the configuration holds now.
        m_model->reload();
        focusPrimary();
    }
}

void OnboardingView::refresh()
{
    const int step = m_model->step();
    static_cast<StepIndicator*>(m_indicator)->setStep(step);
    // m_builtStep starts at -1, so the first refresh always builds.
    const bool arrived = step != m_builtStep;
    if (arrived)
        buildStep();
    m_back->setVisible(step >= 1);
    QString forward;
    if (step >= OnboardingModel::lastStep)
        forward = m_model->finishing() ? tr("Saving…") : tr("Open Dashboard");
    else
        forward = step == 0 ? tr("Start") : tr("Continue");
    m_forward->setText(forward);
    m_forward->setAccessibleName(forward);
    const bool forwardEnabled =
        step >= OnboardingModel::lastStep ? !m_model->finishing() : !m_model->nextDisabled();
    // Greyed out under the focus, it would hand the focus on to whatever comes next in the chain.
    if (!forwardEnabled && holdsFocus(m_forward))
        focusPrimary();
    m_forward->setEnabled(forwardEnabled);
    // After the forward button: a step may hand the focus to it.
    if (m_refreshStep)
        m_refreshStep();
    // Last, so that primaryAction() sees the controls the new step's closure has just set up.
    if (arrived)
        focusPrimary();
}

void OnboardingView::buildStep()
{
    // Hidden now so it disappears from the step area at once; deleted later, once control is back
    // in the event loop.
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
    }
    // Cleared first, so a step without its own closure or action never runs or focuses one that
    // refers to the card being deleted.
    m_refreshStep = {};
    m_stepAction = nullptr;
    m_builtStep = m_model->step();
    switch (m_builtStep) {
    case 0:
        m_card = welcomeStep();
        break;
    case 1:
        m_card = foldersStep();
        break;
    case 2:
        m_card = discoverStep();
        break;
    case 3:
        m_card = remindersStep();
        break;
    // Step 4 and anything past it show the final card.
    default:
        m_card = finishStep();
        break;
    }
    // The card hugs its rows; the step area keeps the height.
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_stepArea->addWidget(m_card);
    m_card->show();
}

QWidget* OnboardingView::welcomeStep()
{
    QVBoxLayout* rows = nullptr;
    QWidget* c = card(this, &rows);
    QLabel* welcome = title(QString(), c);
    welcome->setText(Glyphs::withFallbacks(tr("Welcome 👋"), welcome->font()));
    rows->addWidget(welcome);
    rows->addWidget(body(tr("Tarnwick tracks your daily work across your local Git repositories: what you worked on "
                            "today, where you have unpushed commits, what you changed without committing, and which "
                            "projects you moved forward this week."),
                         c));
    rows->addWidget(secondaryText(tr("Everything stays local on your computer. Nothing is sent out, and Tarnwick runs "
                                     "no git command that modifies your repository on its own — one an agent asks "
                                     "for runs only after you confirm it."),
                                  c));
    return c;
}

QWidget* OnboardingView::foldersStep()
{
    QVBoxLayout* rows = nullptr;
    QWidget* c = card(this, &rows);
    rows->addWidget(title(tr("Where are your projects?"), c));
    rows->addWidget(secondaryText(
        tr("Add the folders where you keep your Git repositories (for example ~/orvel-apps, ~/Developer)."), c));
    auto* list = new QWidget(c);
    auto* listBox = new QVBoxLayout(list);
    listBox->setContentsMargins(0, 0, 0, 0);
    listBox->setSpacing(6);
    rows->addWidget(list);
    QPushButton* add = button(tr("Add folder…"), QStringLiteral("plus"), false, c);
    rows->addWidget(add, 0, Qt::AlignLeft);
    // The step's action, so primaryAction() can send the focus here while the list is empty.
    m_stepAction = add;
    // With the card as context, the connection goes when the card is deleted; addFolders() drops
    // paths already on the list.
    connect(add, &QPushButton::clicked, c,
            [this, c] { m_model->addFolders(FolderPicker::choose(c->window(), tr("Add"))); });

    // Starts with no value, so the first call always draws the list, even when it is empty, and
    // later calls return early when nothing changed.
    auto shown = std::make_shared<std::optional<QStringList>>();
    m_refreshStep = [this, add, list, listBox, shown] {
        const QStringList& folders = m_model->folders();
        if (*shown == folders)
            return;
        // True when the list goes from never drawn or empty to holding folders, e.g. from none to
        // "~/a": "Continue" then becomes the primary action and takes the focus from "Add
        // folder…".
        const bool first = (!shown->has_value() || (*shown)->isEmpty()) && !folders.isEmpty();
        *shown = folders;
        // A row's remove button goes with its row: the focus it held goes to the step's action. The
        // first folder chosen makes "Continue" the step's action.
        if (list->isAncestorOf(list->window()->focusWidget()) || (first && holdsFocus(add)))
            focusPrimary();
        ScreenPage::clear(listBox);
        if (folders.isEmpty()) {
            QLabel* none = secondaryText(tr("No folders yet."), list);
            none->setContentsMargins(0, 4, 0, 4);
            listBox->addWidget(none);
        }
        for (const QString& folder : folders) {
            auto* row = new QWidget(list);
            auto* box = new QHBoxLayout(row);
            box->setContentsMargins(0, 0, 0, 0);
            auto* icon = new QLabel(row);
            icon->setPixmap(Symbols::icon(QStringLiteral("folder"), GlassTheme::accent()).pixmap(16, 16));
            box->addWidget(icon);
            box->addWidget(pathLabel(folder, row), 1);
            QToolButton* remove = iconButton(QStringLiteral("minus.circle"), tr("Remove %1").arg(folder), row);
            // The folder is captured by value and the row is the context, so a click removes
            // exactly that path and the connection dies with its row.
            connect(remove, &QToolButton::clicked, row, [this, folder] { m_model->removeFolder(folder); });
            box->addWidget(remove);
            listBox->addWidget(row);
            FocusOrder::placeBefore(add, row);
        }
    };
    return c;
}

QWidget* OnboardingView::discoverStep()
{
    QVBoxLayout* rows = nullptr;
    QWidget* c = card(this, &rows);
    auto* top = new QHBoxLayout;
    top->addWidget(title(tr("Repositories found"), c));
    top->addStretch(1);
    auto* spinner = new BusyIndicator(14, c);
    top->addWidget(spinner);
    QPushButton* cancel = button(tr("Cancel"), {}, false, c);
    top->addWidget(cancel);
    // "Scan" is the step's action only while nothing has been found; once results exist, the focus
    // goes to "Continue".
    QPushButton* scan = button(tr("Scan"), QStringLiteral("magnifyingglass"), false, c);
    top->addWidget(scan);
    m_stepAction = scan;
    rows->addLayout(top);
    connect(scan, &QPushButton::clicked, c, [this] { m_model->runDiscover(); });
    connect(cancel, &QPushButton::clicked, c, [this] { m_model->cancelDiscover(); });

    QLabel* note = secondaryText({}, c);
    rows->addWidget(note);
    auto* scroll = new QScrollArea(c);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    // The boxes take the focus, not the area around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* list = new QWidget(scroll);
    list->setAccessibleName(tr("Repositories found"));
    list->setAutoFillBackground(false);
    auto* listBox = new QVBoxLayout(list);
    listBox->setContentsMargins(0, 0, 0, 0);
    listBox->setSpacing(4);
    listBox->setAlignment(Qt::AlignTop);
    scroll->setWidget(list);
    rows->addWidget(scroll);

    // Reports only while a scan runs and no result is shown yet; the model keeps the last results
    // during a rescan, and then the selection count is left in place instead.
    auto progress = [this, note] {
        if (!m_model->isScanning() || !m_model->discovered().isEmpty())
            return;
        const QString text = tr("Looking for repositories… (%1 walked, %2 found)")
                                 .arg(Plural::count(m_model->progressFolders(), tr("folder"), tr("folders")))
                                 .arg(m_model->progressRepositories());
        note->setText(text);
        note->setAccessibleName(text);
    };
    // progressed fires every 150 ms from the model's timer during a scan; the counts come from the
    // Progress object shared with the discovery.
    connect(m_model, &OnboardingModel::progressed, note, progress);

    auto shown = std::make_shared<std::optional<QList<DiscoveredRepo>>>();
    // Pairs each repository id with its checkbox, so ticks can follow the model without rebuilding
    // the rows.
    auto boxes = std::make_shared<QList<std::pair<QString, QCheckBox*>>>();
    // The list is one Tab stop, however many repositories it holds: the arrows move within it.
    auto* roving = new RovingFocus(list, scroll);
    m_refreshStep = [this, scan, cancel, spinner, note, scroll, list, listBox, shown, boxes, progress, roving] {
        const bool scanning = m_model->isScanning();
        // "Scan" greys out while it runs and "Cancel" goes when it ends: either one's focus moves
        // on to the step's action first, never down the chain to "Back".
        if (scanning && holdsFocus(scan))
            focusPrimary();
        scan->setText(scanning ? tr("Scanning…") : tr("Scan"));
        scan->setAccessibleName(scan->text());
        // Scanning needs at least one folder, and a second scan cannot start while one runs.
        scan->setEnabled(!scanning && !m_model->folders().isEmpty());
        if (!scanning && holdsFocus(cancel))
            focusPrimary();
        spinner->setVisible(scanning);
        cancel->setVisible(scanning);
        const QList<DiscoveredRepo>& found = m_model->discovered();
        scroll->setVisible(!found.isEmpty());
        if (found.isEmpty()) {
            note->setText(scanning ? tr("Looking for repositories…")
                                   : tr("Press “Scan” to detect the repositories in the folders you chose."));
            // While scanning, this replaces the plain "Looking for repositories…" with the live
            // counts.
            progress();
        } else {
            note->setText(tr("Select the repositories you want to track (%1/%2).")
                              .arg(m_model->selected().size())
                              .arg(found.size()));
        }
        note->setAccessibleName(note->text());
        // Rows are rebuilt only when the found list itself changes; a tick emits changed() and
        // comes back here without tearing the list down.
        if (*shown != found) {
            *shown = found;
            ScreenPage::clear(listBox);
            boxes->clear();
            for (const DiscoveredRepo& repo : found) {
                auto* row = new QWidget(list);
                auto* box = new QHBoxLayout(row);
                box->setContentsMargins(0, 0, 0, 0);
                auto* check = new QCheckBox(row);
                check->setAccessibleName(repo.name);
                box->addWidget(check, 0, Qt::AlignTop);
                auto* texts = new QVBoxLayout;
                texts->setSpacing(0);
                auto* repoName = new ElidedLabel(repo.name, Qt::ElideRight, row);
                repoName->setFont(Appearance::font(TextStyle::body, QFont::Medium));
                texts->addWidget(repoName);
                QLabel* path = pathLabel(repo.localPath, row);
                path->setFont(Appearance::font(TextStyle::caption));
                Appearance::markSecondary(path);
                texts->addWidget(path);
                box->addLayout(texts, 1);
                listBox->addWidget(row);
                // Shown now so the row counts in the layout's size hint read below.
                row->show(); // counted by the height below
                const QString id = repo.repoID;
                connect(check, &QCheckBox::toggled, row, [this, id](bool on) { m_model->setSelected(id, on); });
                boxes->append({id, check});
            }
            QList<QWidget*> order;
            for (const auto& entry : std::as_const(*boxes))
                order.append(entry.second);
            roving->setItems(order);
            // As tall as the list, up to 280 points; longer lists scroll.
            scroll->setFixedHeight(std::min(280, listBox->sizeHint().height() + 4));
        }
        // Each box follows the model's selection, which a finished scan fills with every
        // repository found.
        for (const auto& [id, check] : std::as_const(*boxes))
            setChecked(check, m_model->selected().contains(id));
    };
    return c;
}

QWidget* OnboardingView::remindersStep()
{
    QVBoxLayout* rows = nullptr;
    QWidget* c = card(this, &rows);
    rows->addWidget(title(tr("Reminders"), c));
    rows->addWidget(secondaryText(tr("Tarnwick can notify you when a push or a commit is due, or when a repository "
                                     "has been left dirty for too long."),
                                  c));
    using Flag = bool ReminderPrefs::*;
    // Pointers to members let setPref() write the chosen field through m_prefs.*flag with one
    // method for all five switches.
    const std::pair<QString, Flag> flags[] = {
        {tr("Push reminder (unpushed local commits)"), &ReminderPrefs::needsPush},
        {tr("Commit reminder (uncommitted changes)"), &ReminderPrefs::needsCommit},
        {tr("Reminder when the remote is ahead of you"), &ReminderPrefs::behindRemote},
        {tr("Reminder for a repository left dirty too long"), &ReminderPrefs::staleDirty},
        {tr("End-of-day review"), &ReminderPrefs::endDayReview},
    };
    auto boxes = std::make_shared<std::vector<std::pair<QCheckBox*, Flag>>>();
    for (const auto& [text, flag] : flags) {
        QCheckBox* box = toggle(text, c);
        rows->addWidget(box);
        boxes->emplace_back(box, flag);
        // A toggle updates the model, whose changed() runs the closure below, which sets each box
        // back to the model's value.
        connect(box, &QCheckBox::toggled, c, [this, flag](bool on) { m_model->setPref(flag, on); });
    }
    m_refreshStep = [this, boxes] {
        for (const auto& [box, flag] : *boxes)
            setChecked(box, m_model->prefs().*flag);
    };
    return c;
}

QWidget* OnboardingView::finishStep()
{
    QVBoxLayout* rows = nullptr;
    QWidget* c = card(this, &rows);
    rows->addWidget(title(tr("Done"), c));
    QLabel* summary = body({}, c);
    rows->addWidget(summary);
    rows->addWidget(
        secondaryText(tr("You can change the folders, repositories and reminders at any time in Settings."), c));
    QLabel* error = secondaryText({}, c);
    Labels::paint(error, GlassTheme::red());
    rows->addWidget(error);
    // Counts ticked repositories and chosen folders, e.g. "3 repositories across 2 folders"; the
    // error line is shown only when finish() failed to save and filled finishError.
    m_refreshStep = [this, summary, error] {
        summary->setText(tr("You will track %1 across %2.")
                             .arg(Plural::count(m_model->selected().size(), tr("repository"), tr("repositories")),
                                  Plural::count(m_model->folders().size(), tr("folder"), tr("folders"))));
        summary->setAccessibleName(summary->text());
        error->setText(m_model->finishError());
        error->setAccessibleName(m_model->finishError());
        error->setVisible(!m_model->finishError().isEmpty());
    };
    return c;
}
