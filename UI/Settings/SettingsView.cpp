/*
 * Builds one settings tab and the General and Reminders cards. SettingsView creates a
 * SettingsModel owned by the view, puts a width-capped column inside a scroll area, and fills it
 * with a save-error line and the cards for its section. Each card wires its controls' change
 * signals to model writes. It then registers a refresh through follow. That refresh copies the
 * stored configuration back into the controls through setters that block signals, so it never
 * writes back what it has just read.
 */
#include "SettingsView.h"

#include "SettingsCards.h"
#include "SettingsModel.h"
#include "SettingsWidgets.h"
#include "Theme/Appearance.h"
#include "Theme/GlassTheme.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/PickerChoice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTime>
#include <QVBoxLayout>

using namespace SettingsWidgets;

// The model is created in the initializer and parented to this view, so every card built below can
// hold a reference to it for as long as the view exists.
SettingsView::SettingsView(AppEnvironment& env, SettingsSection section, QWidget* parent)
    : QWidget(parent)
    , m_model(new SettingsModel(env, section, this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // A resizable widget lets the canvas take the viewport's width, which the stretches beside the
    // column need in order to centre it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always shown, the viewport width does not change when the cards grow taller
    // than the window, so the column does not shift sideways.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto* canvas = new QWidget(scroll);
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("settingsColumn"));
    column->setMaximumWidth(maxColumnWidth);
    // At most 820 wide and centred: the margins share what is left.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Stretch factors 1, 100 and 1: the column takes width up to 820, and in a 1000-point viewport
    // each side gets roughly 90.
    centre->addStretch(1);
    centre->addWidget(column, 100, Qt::AlignTop);
    centre->addStretch(1);
    auto* cards = new QVBoxLayout(column);
    // Sets the 24-point margin around the cards and the 24-point gap between them.
    cards->setContentsMargins(24, 24, 24, 24);
    cards->setSpacing(24);
    scroll->setWidget(canvas);

    // The error line is the first row, above every card. PlainText shows the error message exactly
    // as written instead of reading it as markup.
    auto* failure = new QLabel(column);
    failure->setObjectName(QStringLiteral("saveError"));
    failure->setWordWrap(true);
    failure->setTextFormat(Qt::PlainText);
    Labels::paint(failure, GlassTheme::red());
    cards->addWidget(failure);
    // follow runs the lambda once right away, so the line starts hidden when there is no error. It
    // runs again on each config, state or save-error signal.
    SettingsCards::follow(failure, *m_model, [this, failure] {
        failure->setText(m_model->saveError());
        failure->setAccessibleName(m_model->saveError());
        failure->setVisible(!m_model->saveError().isEmpty());
    });

    // Only the repositories section gets two cards, with scan folders above the repository list.
    switch (section) {
    case SettingsSection::general:
        cards->addWidget(SettingsCards::general(*m_model, column));
        break;
    case SettingsSection::repositories:
        cards->addWidget(SettingsCards::scanFolders(*m_model, column));
        cards->addWidget(SettingsCards::repositories(*m_model, column));
        break;
    case SettingsSection::reminders:
        cards->addWidget(SettingsCards::reminders(*m_model, column));
        break;
    case SettingsSection::sync:
        cards->addWidget(SettingsCards::syncSection(*m_model, column));
        break;
    case SettingsSection::ai:
        cards->addWidget(SettingsCards::ai(*m_model, column));
        break;
    case SettingsSection::agent:
        cards->addWidget(SettingsCards::agent(*m_model, column));
        break;
    }
    // The trailing stretch keeps the cards at the top when together they are shorter than the
    // viewport.
    cards->addStretch(1);
}

namespace SettingsCards {

// The card is the context object of all three connections, so Qt drops them when the card is
// destroyed. Each connection holds its own copy of refresh. The direct call at the end makes the
// controls start from the current state before any signal fires.
void follow(QWidget* card, SettingsModel& model, std::function<void()> refresh)
{
    QObject::connect(&model.env(), &AppEnvironment::configChanged, card, refresh);
    QObject::connect(&model, &SettingsModel::stateChanged, card, refresh);
    QObject::connect(&model, &SettingsModel::saveErrorChanged, card, refresh);
    refresh();
}

// Each control writes through the model when the user changes it. The closing follow reads every
// value back from the configuration, so what is shown always comes from the stored configuration.
QWidget* general(SettingsModel& model, QWidget* parent)
{
    QVBoxLayout* rows = nullptr;
    QWidget* c = card(parent, &rows);
    rows->addWidget(heading(QObject::tr("General"), QStringLiteral("gearshape"), c));

    // The list follows the picker's item order, so picker index i stands for intervals[i]; index 2
    // ("15 min") is 15 minutes.
    static const QList<qint64> intervals{5, 10, 15, 30};
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(new QLabel(QObject::tr("Scan interval"), c));
    QComboBox* interval =
        picker(QObject::tr("Scan interval"),
               {QObject::tr("5 min"), QObject::tr("10 min"), QObject::tr("15 min"), QObject::tr("30 min")}, c);
    intervalRow->addWidget(interval);
    intervalRow->addStretch(1);
    rows->addLayout(intervalRow);
    // The chosen index goes through intervals, so picking "30 min" (index 3) stores 30.
    PickerChoice::onChosen(interval, c, [&model](int index) { model.setScanInterval(intervals.at(index)); });

    auto* reviewRow = new QHBoxLayout;
    reviewRow->addWidget(new QLabel(QObject::tr("Daily review time"), c));
    QLineEdit* review = textField(QObject::tr("Daily review time"), QStringLiteral("HH:mm"), 80, c);
    reviewRow->addWidget(review);
    reviewRow->addStretch(1);
    rows->addLayout(reviewRow);
    // Only a time of day is taken: "25:99" would name a review no clock shows. Anything else is
    // said under the field and goes nowhere; the time in force stays.
    auto* reviewProblem = new QLabel(c);
    reviewProblem->setObjectName(QStringLiteral("reviewTimeProblem"));
    reviewProblem->setWordWrap(true);
    reviewProblem->setTextFormat(Qt::PlainText);
    reviewProblem->setFont(Appearance::font(Appearance::TextStyle::caption));
    Labels::paint(reviewProblem, GlassTheme::red());
    reviewProblem->hide();
    rows->addWidget(reviewProblem);
    // "HH:mm" asks for two-digit hours 00–23 and minutes 00–59. For example, "21:30" passes, while
    // "9:30" and "24:00" do not.
    const auto isTime = [](const QString& text) { return QTime::fromString(text, QStringLiteral("HH:mm")).isValid(); };
    // Shared by both handlers below. An empty problem hides the label and clears the field's
    // accessible description.
    const auto tell = [review, reviewProblem](const QString& problem) {
        reviewProblem->setText(problem);
        reviewProblem->setAccessibleName(problem);
        reviewProblem->setVisible(!problem.isEmpty());
        review->setAccessibleDescription(problem);
    };
    // Gives editText the address of the review time inside a config, so the model can write the
    // text to the right field.
    const ConfigEditor::Field<QString> reviewField = [](AppConfig& cfg) { return &cfg.dailyReviewTime; };
    // textEdited fires only for the user's typing, never for the refresh's setText. Each time the
    // typed text becomes a valid time, it is written at once and any earlier problem is cleared.
    QObject::connect(review, &QLineEdit::textEdited, c, [&model, reviewField, isTime, tell](const QString& text) {
        if (!isTime(text))
            return; // half typed, or no time: said when the field is left
        tell({});
        model.editText(QStringLiteral("dailyReviewTime"), reviewField, text);
    });
    // Runs when focus leaves the field or Return is pressed. A valid time was already written by
    // textEdited. For an invalid one, the message quotes the typed text and the time still in the
    // configuration, and nothing is written.
    QObject::connect(review, &QLineEdit::editingFinished, c, [&model, review, isTime, tell] {
        if (isTime(review->text()))
            return;
        tell(QObject::tr("“%1” is not a time of day: give hours and minutes from 00:00 to 23:59, as in 21:30. "
                         "The review stays at %2.")
                 .arg(review->text(), model.env().config().dailyReviewTime));
    });
    // Return with a valid time also submits the key. Return with invalid text is handled by the
    // editingFinished message.
    QObject::connect(review, &QLineEdit::returnPressed, c, [&model, review, isTime] {
        if (isTime(review->text()))
            model.submitText(QStringLiteral("dailyReviewTime"));
    });

    auto* theme =
        new Segmented(QObject::tr("Theme"), {QObject::tr("System"), QObject::tr("Light"), QObject::tr("Dark")}, c);
    rows->addWidget(theme);
    // The segment index is cast straight to ThemePref, so the System, Light and Dark order must
    // match the enum's order.
    QObject::connect(theme, &Segmented::picked, c, [&model](int index) {
        model.commit<AppConfig::ThemePref>([](AppConfig& cfg) { return &cfg.theme; }, AppConfig::ThemePref(index));
    });

    QCheckBox* login = toggle(QObject::tr("Start at login"), c);
    rows->addWidget(login);
    // Start at login goes through setStartAtLogin, not through commit like the other settings.
    QObject::connect(login, &QCheckBox::toggled, c, [&model](bool on) { model.setStartAtLogin(on); });

    // A stored interval that is not in the list gives indexOf -1, which leaves the picker with no
    // entry selected. The login box is read from SettingsModel::startAtLogin(), not from the
    // configuration.
    follow(c, model, [&model, interval, review, theme, login] {
        const AppConfig& cfg = model.env().config();
        setCurrentIndex(interval, int(intervals.indexOf(cfg.scanIntervalMinutes)));
        setText(review, cfg.dailyReviewTime);
        theme->setCurrent(int(cfg.theme));
        setChecked(login, SettingsModel::startAtLogin());
    });
    return c;
}

QWidget* reminders(SettingsModel& model, QWidget* parent)
{
    QVBoxLayout* rows = nullptr;
    QWidget* c = card(parent, &rows);
    rows->addWidget(heading(QObject::tr("Reminders"), QStringLiteral("bell"), c));

    using Flag = bool ReminderPrefs::*;
    // Each row pairs a label with a member pointer into ReminderPrefs. A new reminder switch needs
    // only a row here, because the loops below and the refresh handle every row.
    const std::pair<QString, Flag> flags[] = {
        {QObject::tr("Needs push"), &ReminderPrefs::needsPush},
        {QObject::tr("Needs commit"), &ReminderPrefs::needsCommit},
        {QObject::tr("Behind remote"), &ReminderPrefs::behindRemote},
        {QObject::tr("Stale & dirty"), &ReminderPrefs::staleDirty},
        {QObject::tr("End-of-day review"), &ReminderPrefs::endDayReview},
    };
    std::vector<std::pair<QCheckBox*, Flag>> boxes;
    for (const auto& [text, flag] : flags) {
        QCheckBox* box = toggle(text, c);
        rows->addWidget(box);
        boxes.emplace_back(box, flag);
        // The flag is captured by value. The accessor returns the address of that member inside
        // cfg.reminders, so commit writes exactly one switch.
        QObject::connect(box, &QCheckBox::toggled, c, [&model, flag](bool on) {
            model.commit<bool>([flag](AppConfig& cfg) { return &(cfg.reminders.*flag); }, on);
        });
    }
    rows->addWidget(Labels::divider(0.3, c));

    using Threshold = qint64 ReminderPrefs::*;
    // Range and step for each threshold. Push after starts at 5, so + goes to 20, and from 1430 it
    // stops at 1440.
    struct StepperSpec {
        QString title;
        Threshold field;
        int minimum, maximum, step;
    };
    const StepperSpec specs[] = {
        {QObject::tr("Push after (min)"), &ReminderPrefs::pushAfterMinutes, 5, 1440, 15},
        {QObject::tr("Commit after work (min)"), &ReminderPrefs::commitAfterWorkMinutes, 5, 1440, 15},
        {QObject::tr("Stale & dirty after (days)"), &ReminderPrefs::staleDirtyAfterDays, 1, 60, 1},
    };
    std::vector<std::pair<Stepper*, Threshold>> steppers;
    for (const StepperSpec& spec : specs) {
        auto* stepper = new Stepper(spec.title, spec.minimum, spec.maximum, spec.step, c);
        rows->addWidget(stepper);
        steppers.emplace_back(stepper, spec.field);
        // The init-capture copies this spec's member pointer, because spec is gone once the loop
        // moves on.
        QObject::connect(stepper, &Stepper::stepped, c, [&model, field = spec.field](int value) {
            model.commit<qint64>([field](AppConfig& cfg) { return &(cfg.reminders.*field); }, value);
        });
    }

    // The refresh keeps copies of both lists. setChecked blocks toggled and Stepper::setValue
    // emits nothing, so loading the values triggers no commits.
    follow(c, model, [&model, boxes, steppers] {
        const ReminderPrefs& prefs = model.env().config().reminders;
        for (const auto& [box, flag] : boxes)
            setChecked(box, prefs.*flag);
        for (const auto& [stepper, field] : steppers)
            stepper->setValue(int(prefs.*field));
    });
    return c;
}

} // namespace SettingsCards
