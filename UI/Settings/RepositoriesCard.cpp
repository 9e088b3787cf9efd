/*
 * Builds the repositories card of the settings screen. It shows a header with tracked and total
 * counts, a filter capsule with a tracked-only toggle, and a lazily filled column of one editor
 * per shown repository. Each editor writes through the model's commit, editText and submitText,
 * with fields addressed by the repository's position in the configuration, and display() refills
 * its controls from a RepoConfig. The callback handed to follow() redraws the counts and filter
 * state. It rebuilds the rows only when the shown positions or their ids differ from the last ones
 * drawn, and otherwise just refreshes the editors already made.
 */
#include "SettingsCards.h"
#include "SettingsModel.h"
#include "SettingsWidgets.h"
#include "Theme/Appearance.h"
#include "Theme/Glass.h"
#include "Theme/Symbols.h"
#include "UI/Components/AccessibleRoles.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/ListParts.h"
#include "UI/Components/PickerChoice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace SettingsWidgets;
using Appearance::TextStyle;

namespace {

// An optional text as a field shows it and as the field stores it: empty means absent.
std::optional<QString> storedText(const QString& text)
{
    // An emptied field clears the optional, so typing "a" and then deleting it stores nullopt
    // rather than an empty string.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The editor of the repository at one position of the configuration.
class RepoRowEditor : public QWidget {
public:
    // `position` must index config().repositories when the row is made; the id read here, not the
    // position, names the row's pending text edits.
    RepoRowEditor(SettingsModel& model, std::size_t position, QWidget* parent)
        : QWidget(parent)
    {
        const QString id = model.env().config().repositories[position].id;
        auto* lines = new QVBoxLayout(this);
        lines->setContentsMargins(0, 4, 0, 4);
        lines->setSpacing(8);

        auto* first = new QHBoxLayout;
        m_tracking = new QCheckBox(this);
        first->addWidget(m_tracking);
        // Name and path shrink alike when the row is short of room (a stretch factor on either
        // would make the layout take the other's room first).
        m_title = new ElidedLabel({}, Qt::ElideRight, this);
        m_title->setFont(Appearance::font(TextStyle::callout, QFont::Medium));
        first->addWidget(m_title);
        first->addStretch(1);
        m_path = pathLabel({}, this);
        m_path->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_path->setFont(Appearance::font(TextStyle::caption));
        Appearance::markSecondary(m_path);
        first->addWidget(m_path);
        lines->addLayout(first);

        auto* second = new QHBoxLayout;
        second->setSpacing(16);
        m_displayName = textField({}, QObject::tr("Display name"), 180, this);
        m_category = textField({}, QObject::tr("Category"), 140, this);
        // The labels follow the order of RepoConfig::Priority, because the chosen index is cast
        // straight to that enum and display() casts it back.
        m_priority = picker({}, {QObject::tr("Low"), QObject::tr("Normal"), QObject::tr("High")}, this);
        m_priority->setFixedWidth(110);
        second->addWidget(m_displayName);
        second->addWidget(m_category);
        second->addWidget(m_priority);
        second->addStretch(1);
        lines->addLayout(second);

        auto* third = new QHBoxLayout;
        third->setSpacing(16);
        // Ranges from 0 to 60 in steps of 1; 0 means the repository has no threshold of its own
        // and is shown as "default".
        m_stale = new Stepper(QObject::tr("Stale days"), 0, 60, 1, this);
        m_stale->setTitleFont(Appearance::font(TextStyle::caption));
        m_stale->setValueText([](int v) { return v == 0 ? QObject::tr("default") : QString::number(v); });
        m_ignore = new ElidedCheckBox(QObject::tr("Ignore untracked"), this);
        m_ignore->setFont(Appearance::font(TextStyle::caption));
        third->addWidget(m_stale);
        third->addWidget(m_ignore);
        third->addStretch(1);
        lines->addLayout(third);
        lines->addSpacing(8);
        lines->addWidget(Labels::divider(0.25, this));

        using F = SettingsModel;
        // Handlers capture the position, not the repository, so they write to whichever repository
        // sits at that index when they fire; commit changes nothing when the field yields no slot.
        connect(m_tracking, &QCheckBox::toggled, this, [&model, position](bool on) {
            model.commit<bool>(F::repoField(position, &RepoConfig::trackingEnabled), on);
        });
        // Pairing the field name with the repository id gives each field of each repository its
        // own pre-typing value to restore if the save on Return fails.
        const QString nameKey = QStringLiteral("displayName:") + id;
        connect(m_displayName, &QLineEdit::textEdited, this, [&model, position, nameKey](const QString& text) {
            // Keystrokes change only the live configuration; the save and its possible undo wait
            // for Return, in submitText.
            model.editText(nameKey, F::repoField(position, &RepoConfig::displayName), storedText(text));
        });
        connect(m_displayName, &QLineEdit::returnPressed, this, [&model, nameKey] { model.submitText(nameKey); });
        const QString categoryKey = QStringLiteral("category:") + id;
        connect(m_category, &QLineEdit::textEdited, this, [&model, position, categoryKey](const QString& text) {
            model.editText(categoryKey, F::repoField(position, &RepoConfig::category), storedText(text));
        });
        connect(m_category, &QLineEdit::returnPressed, this, [&model, categoryKey] { model.submitText(categoryKey); });
        PickerChoice::onChosen(m_priority, this, [&model, position](int index) {
            model.commit<RepoConfig::Priority>(F::repoField(position, &RepoConfig::priority),
                                               RepoConfig::Priority(index));
        });
        // Stepping to 0 stores nullopt, the reverse of display(), which shows a missing threshold
        // as 0.
        connect(m_stale, &Stepper::stepped, this, [&model, position](int days) {
            model.commit<std::optional<qint64>>(F::repoField(position, &RepoConfig::staleDaysThreshold),
                                                days == 0 ? std::nullopt : std::optional<qint64>(days));
        });
        connect(m_ignore, &QCheckBox::toggled, this, [&model, position](bool on) {
            model.commit<bool>(F::repoField(position, &RepoConfig::ignoreUntracked), on);
        });
    }

    void display(const RepoConfig& repo)
    {
        // The title falls back to the repository name when no display name is set, while the
        // accessible names always use the name.
        const QString title = repo.displayName.value_or(repo.name);
        m_title->setFullText(title);
        m_path->setFullText(repo.localPath);
        m_tracking->setAccessibleName(QObject::tr("Track %1").arg(repo.name));
        m_displayName->setAccessibleName(QObject::tr("Display name of %1").arg(repo.name));
        m_category->setAccessibleName(QObject::tr("Category of %1").arg(repo.name));
        m_priority->setAccessibleName(QObject::tr("Priority of %1").arg(repo.name));
        m_ignore->setAccessibleName(QObject::tr("Ignore untracked in %1").arg(repo.name));
        m_stale->setAccessibleName(QObject::tr("Stale days of %1").arg(repo.name));
        m_stale->setValueName(QObject::tr("Stale days of %1").arg(repo.name));
        m_stale->setButtonNames(QObject::tr("Decrease stale days for %1").arg(repo.name),
                                QObject::tr("Increase stale days for %1").arg(repo.name));
        setChecked(m_tracking, repo.trackingEnabled);
        setText(m_displayName, repo.displayName.value_or(QString()));
        setText(m_category, repo.category.value_or(QString()));
        setCurrentIndex(m_priority, int(repo.priority));
        // A missing threshold becomes 0, which the stepper's value text shows as "default".
        m_stale->setValue(int(repo.staleDaysThreshold.value_or(0)));
        setChecked(m_ignore, repo.ignoreUntracked);
    }

private:
    QCheckBox* m_tracking;
    ElidedLabel* m_title;
    ElidedLabel* m_path;
    QLineEdit* m_displayName;
    QLineEdit* m_category;
    QComboBox* m_priority;
    Stepper* m_stale;
    QCheckBox* m_ignore;
};

} // namespace

namespace SettingsCards {

QWidget* repositories(SettingsModel& model, QWidget* parent)
{
    QVBoxLayout* rows = nullptr;
    // card() hands back, through `rows`, the layout that the card's contents go into.
    QWidget* c = card(parent, &rows);
    auto* header = new QHBoxLayout;
    header->addWidget(heading(QObject::tr("Repositories"), QStringLiteral("shippingbox"), c));
    header->addStretch(1);
    auto* counts = new QLabel(c);
    counts->setFont(Appearance::font(TextStyle::caption, QFont::Normal, true));
    Appearance::markSecondary(counts);
    header->addWidget(counts);
    rows->addLayout(header);

    // Visible only when the configuration holds no repositories at all; the filter is hidden in
    // that case.
    QLabel* empty = secondaryText(QObject::tr("No repositories tracked yet. Add a scan folder and discover repos."), c);
    rows->addWidget(empty);

    auto* filter = new QWidget(c);
    auto* filterBox = new QHBoxLayout(filter);
    filterBox->setContentsMargins(0, 0, 0, 0);
    filterBox->setSpacing(16);
    auto* capsule = new GlassSurface(GlassSurface::Shape::capsule, 0, filter);
    capsule->setField(true);
    auto* capsuleBox = new QHBoxLayout(capsule);
    capsuleBox->setContentsMargins(10, 6, 10, 6);
    capsuleBox->setSpacing(6);
    auto* glass = new QLabel(capsule);
    glass->setPixmap(
        Symbols::icon(QStringLiteral("magnifyingglass"), Appearance::secondary(capsule->palette())).pixmap(14, 14));
    capsuleBox->addWidget(glass);
    QLineEdit* search =
        textField(QObject::tr("Filter repositories"), QObject::tr("Filter by name, category or path"), 0, capsule);
    search->setFrame(false);
    search->setMinimumWidth(240);
    capsuleBox->addWidget(search, 1);
    QToolButton* clear = iconButton(QStringLiteral("xmark.circle.fill"), QObject::tr("Clear filter"), capsule);
    capsuleBox->addWidget(clear);
    filterBox->addWidget(capsule, 1);
    auto* trackedOnly = new QPushButton(QObject::tr("Tracked only"), filter);
    trackedOnly->setCheckable(true);
    trackedOnly->setAccessibleName(QObject::tr("Tracked only"));
    AccessibleRoles::toggleButton(trackedOnly);
    Glass::glassButton(trackedOnly);
    filterBox->addWidget(trackedOnly);
    rows->addWidget(filter);
    // The filter controls only tell the model; the search text, clear button and toggle are set
    // again from the model in the follow() callback.
    QObject::connect(search, &QLineEdit::textEdited, c, [&model](const QString& text) { model.setRepoSearch(text); });
    QObject::connect(clear, &QToolButton::clicked, c, [&model] { model.setRepoSearch({}); });
    QObject::connect(trackedOnly, &QPushButton::toggled, c, [&model](bool on) { model.setShowTrackedOnly(on); });

    // Visible only when there are repositories but none of them passes the filter.
    QLabel* noMatch = secondaryText(QObject::tr("No repository matches this filter."), c);
    rows->addWidget(noMatch);
    QLabel* shown = secondaryText({}, c, true);
    shown->setFont(Appearance::font(TextStyle::caption2));
    rows->addWidget(shown);

    // A hundred editors of a dozen controls each are too many to make at once: rows are made as they
    // scroll into view.
    auto* list = new LazyColumn(16, c, 8);
    rows->addWidget(list);

    // The rows stay while the same repositories are shown, so a field being typed in keeps its focus.
    struct Shown {
        std::vector<std::size_t> positions;
        QStringList ids;
        std::vector<RepoRowEditor*> editors; // one per shown position; null until made
    };
    // Shared by the follow() callback and the row factory, so a row made later while scrolling
    // reads the positions of the most recent setRows.
    auto state = std::make_shared<Shown>();
    follow(c, model, [&model, counts, empty, filter, search, clear, trackedOnly, noMatch, shown, list, state] {
        const std::vector<RepoConfig>& repos = model.env().config().repositories;
        const auto tracked =
            std::count_if(repos.begin(), repos.end(), [](const RepoConfig& r) { return r.trackingEnabled; });
        counts->setText(QObject::tr("%1 tracked · %2 total").arg(tracked).arg(repos.size()));
        counts->setAccessibleName(counts->text());
        // Indexes into `repos` of the repositories that pass the current search and tracked-only
        // filter.
        const std::vector<std::size_t> positions = model.visiblePositions();
        empty->setVisible(repos.empty());
        filter->setVisible(!repos.empty());
        setText(search, model.repoSearch());
        clear->setVisible(!model.repoSearch().isEmpty());
        setChecked(trackedOnly, model.showTrackedOnly());
        noMatch->setVisible(!repos.empty() && positions.empty());
        shown->setVisible(!positions.empty());
        shown->setText(QObject::tr("%1 shown").arg(positions.size()));
        list->setVisible(!positions.empty());

        // Ids are compared as well as positions because the same positions can hold other
        // repositories after a removal: shown positions [0, 1] holding ids [a, b] become [0, 1]
        // holding [b, c] once a is removed.
        QStringList ids;
        for (std::size_t p : positions)
            ids.append(repos[p].id);
        // Any difference remakes every row, which drops the focus of a field being typed in;
        // otherwise the existing editors are only refreshed.
        if (positions != state->positions || ids != state->ids) {
            state->positions = positions;
            state->ids = ids;
            state->editors.assign(positions.size(), nullptr);
            // The list calls this factory with a row index when that row is first needed; the
            // index maps through state->positions to a repository.
            list->setRows(int(positions.size()), [&model, state](int index) -> QWidget* {
                const std::size_t position = state->positions[std::size_t(index)];
                auto* editor = new RepoRowEditor(model, position, nullptr);
                // A new editor is filled at once because the refresh loop below reaches only
                // editors that already exist.
                editor->display(model.env().config().repositories[position]);
                // The list lets its rows go only when it is given new ones, after this vector is.
                state->editors[std::size_t(index)] = editor;
                return editor;
            });
            // Rows made from now on read the current configuration themselves, so no refresh pass
            // is needed.
            return;
        }
        // Rows not yet scrolled into view stay null and are skipped.
        for (std::size_t i = 0; i < positions.size(); ++i)
            if (RepoRowEditor* editor = state->editors[i])
                editor->display(repos[positions[i]]);
    });
    return c;
}

} // namespace SettingsCards
