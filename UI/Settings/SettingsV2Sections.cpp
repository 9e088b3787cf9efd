// The Sync & GitHub section (sync, matching, accounts hint) and the AI summaries card.
#include "SettingsCards.h"
#include "SettingsModel.h"
#include "SettingsWidgets.h"
#include "Theme/Appearance.h"
#include "Theme/Glass.h"
#include "Theme/GlassTheme.h"
#include "Theme/Symbols.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/PickerChoice.h"
#include "UI/Components/ScreenPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace SettingsWidgets;
using Appearance::TextStyle;

namespace {

// A Field<T> maps a configuration to a pointer to one of its T values, as the lambdas passed below
// show.
template <class T> using Field = ConfigEditor::Field<T>;

// A check box bound to one Bool of the configuration, saved on every change.
QCheckBox* boundToggle(SettingsModel& model, const QString& text, Field<bool> field, QWidget* card, QVBoxLayout* rows)
{
    QCheckBox* box = toggle(text, card);
    rows->addWidget(box);
    // Each toggle commits the field at once. The card is the connection's context, so the
    // connection ends with the card.
    QObject::connect(box, &QCheckBox::toggled, card, [&model, field](bool on) { model.commit<bool>(field, on); });
    // The refresh copies the configuration because fields take a non-const AppConfig, and it
    // dereferences the result unchecked, so only fields that always exist may be bound here.
    SettingsCards::follow(box, model, [&model, box, field] {
        AppConfig cfg = model.env().config();
        setChecked(box, *field(cfg));
    });
    return box;
}

// A titled text field bound to one text of the configuration: live on typing, saved on Return.
QLineEdit* boundText(SettingsModel& model, const QString& title, const QString& placeholder, int width,
                     const QString& key, Field<QString> field, QWidget* card, QVBoxLayout* rows)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(title, card));
    row->addStretch(1);
    QLineEdit* edit = textField(title, placeholder, width, card);
    row->addWidget(edit);
    rows->addLayout(row);
    // textEdited fires only for user typing, not for setText, so the refresh below does not feed
    // back into editText. Each keystroke applies under `key`, and Return submits that key.
    QObject::connect(edit, &QLineEdit::textEdited, card,
                     [&model, key, field](const QString& text) { model.editText(key, field, text); });
    QObject::connect(edit, &QLineEdit::returnPressed, card, [&model, key] { model.submitText(key); });
    SettingsCards::follow(edit, model, [&model, edit, field] {
        AppConfig cfg = model.env().config();
        setText(edit, *field(cfg));
    });
    return edit;
}

QWidget* syncCard(SettingsModel& model, QWidget* parent)
{
    QVBoxLayout* rows = nullptr;
    QWidget* c = card(parent, &rows);
    rows->addWidget(heading(QObject::tr("GitHub sync"), QStringLiteral("arrow.triangle.2.circlepath"), c));
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(new QLabel(QObject::tr("Interval"), c));
    // The index maps straight onto SyncPrefs::Interval, so the label order must follow the enum.
    // Example: choosing the third label (index 2) commits Interval(2), and the refresh selects
    // int(interval).
    QComboBox* interval =
        picker(QObject::tr("Interval"),
               {QObject::tr("Manual"), QObject::tr("15 min"), QObject::tr("30 min"), QObject::tr("1 hour")}, c);
    intervalRow->addWidget(interval);
    intervalRow->addStretch(1);
    rows->addLayout(intervalRow);
    PickerChoice::onChosen(interval, c, [&model](int index) {
        model.commit<SyncPrefs::Interval>([](AppConfig& cfg) { return &cfg.sync.interval; },
                                          SyncPrefs::Interval(index));
    });
    SettingsCards::follow(interval, model,
                          [&model, interval] { setCurrentIndex(interval, int(model.env().config().sync.interval)); });
    // Each toggle binds one sync flag and keeps itself in step with the configuration through its
    // own follow.
    boundToggle(model, QObject::tr("Sync on launch"), [](AppConfig& cfg) { return &cfg.sync.syncOnStart; }, c, rows);
    boundToggle(model, QObject::tr("Wi-Fi only"), [](AppConfig& cfg) { return &cfg.sync.wifiOnly; }, c, rows);
    boundToggle(model, QObject::tr("Include private repositories"),
                [](AppConfig& cfg) { return &cfg.sync.syncPrivate; }, c, rows);
    boundToggle(model, QObject::tr("Include archived repositories"),
                [](AppConfig& cfg) { return &cfg.sync.syncArchived; }, c, rows);
    return c;
}

QWidget* mappingCard(SettingsModel& model, QWidget* parent)
{
    QVBoxLayout* rows = nullptr;
    QWidget* c = card(parent, &rows);
    rows->addWidget(heading(QObject::tr("Local ↔ remote matching"), QStringLiteral("link"), c));
    boundToggle(model, QObject::tr("Match automatically by URL"),
                [](AppConfig& cfg) { return &cfg.mapping.autoMapByURL; }, c, rows);
    boundToggle(model, QObject::tr("Ask before matching"),
                [](AppConfig& cfg) { return &cfg.mapping.askBeforeMapping; }, c, rows);
    boundToggle(model, QObject::tr("Ignore archived remote repositories"),
                [](AppConfig& cfg) { return &cfg.mapping.ignoreRemoteArchived; }, c, rows);
    // The placeholder is only a hint; the saved value is whatever the field holds.
    boundText(model, QObject::tr("Default clone folder"), QStringLiteral("~/Developer"), 220,
              QStringLiteral("defaultCloneFolder"), [](AppConfig& cfg) { return &cfg.mapping.defaultCloneFolder; }, c,
              rows);
    return c;
}

QWidget* accountsHintCard(QWidget* parent)
{
    // The hint binds nothing in the configuration, so it never needs a refresh.
    auto* c = new GlassCard(false, nullptr, parent);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* icon = new QLabel(c);
    icon->setPixmap(
        Symbols::icon(QStringLiteral("person.crop.circle"), Appearance::secondary(c->palette())).pixmap(18, 18));
    row->addWidget(icon);
    QLabel* text = secondaryText(
        QObject::tr("GitHub accounts (adding a PAT, importing from gh, revalidating) are managed in the Accounts tab."),
        c);
    row->addWidget(text, 1);
    c->layout()->addItem(row);
    return c;
}

// What leaves the machine for the chosen provider.
QWidget* confidentialityWarning(AIPrefs::Provider provider, QWidget* parent)
{
    auto* note = new GlassSurface(GlassSurface::Shape::rounded, 12, parent);
    note->setTint(GlassTheme::accentSoft());
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    auto* icon = new QLabel(note);
    icon->setPixmap(Symbols::icon(QStringLiteral("exclamationmark.shield"), GlassTheme::accent()).pixmap(18, 18));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new QLabel(QObject::tr("Privacy"), note);
    title->setFont(Appearance::font(TextStyle::callout, QFont::DemiBold));
    texts->addWidget(title);
    // Any provider other than the cloud one is described as the configured local server; ai()
    // builds this warning only when AI is not off.
    const QString destination = provider == AIPrefs::Provider::anthropic ? QObject::tr("Anthropic (cloud)")
                                                                         : QObject::tr("the configured Ollama server");
    texts->addWidget(secondaryText(
        QObject::tr("Sends commit messages and the number of changed files to %1 — never source code.").arg(destination),
        note, true));
    row->addLayout(texts, 1);
    return note;
}

} // namespace

namespace SettingsCards {

QWidget* syncSection(SettingsModel& model, QWidget* parent)
{
    // The cards stack with no outer margin and 24 px between them; each card follows the model
    // itself.
    auto* section = new QWidget(parent);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);
    stack->addWidget(syncCard(model, section));
    stack->addWidget(mappingCard(model, section));
    stack->addWidget(accountsHintCard(section));
    return section;
}

QWidget* ai(SettingsModel& model, QWidget* parent)
{
    QVBoxLayout* rows = nullptr;
    QWidget* c = card(parent, &rows);
    rows->addWidget(heading(QObject::tr("AI summaries (optional)"), QStringLiteral("sparkles"), c));
    // The picked index is cast straight to AIPrefs::Provider and the refresh shows int(provider),
    // so the labels must stay in the enum's order.
    auto* provider = new Segmented(
        QObject::tr("Provider"), {QObject::tr("Off"), QObject::tr("Anthropic (cloud)"), QObject::tr("Ollama (local)")}, c);
    rows->addWidget(provider);
    QObject::connect(provider, &Segmented::picked, c, [&model](int index) {
        model.commit<AIPrefs::Provider>([](AppConfig& cfg) { return &cfg.ai.provider; }, AIPrefs::Provider(index));
    });

    // The rows below the picker follow the provider; rebuilt only when it changes.
    auto* body = new QWidget(c);
    auto* bodyRows = new QVBoxLayout(body);
    bodyRows->setContentsMargins(0, 0, 0, 0);
    bodyRows->setSpacing(16);
    rows->addWidget(body);
    // Shared between every run of the refresh. It starts empty, so the first run always builds the
    // rows.
    auto built = std::make_shared<std::optional<AIPrefs::Provider>>();
    follow(c, model, [&model, provider, body, bodyRows, built] {
        const AIPrefs::Provider current = model.env().config().ai.provider;
        // The picker is synced on every refresh, even when the rows are kept.
        provider->setCurrent(int(current));
        // stateChanged also fires on every keystroke of the key draft; rebuilding then would
        // destroy the very field being typed into, so the rows are rebuilt only when the provider
        // changes.
        if (*built == current)
            return;
        *built = current;
        // The old rows and their bound widgets go away here, and each widget's follow ends with
        // it.
        ScreenPage::clear(bodyRows);
        if (current == AIPrefs::Provider::disabled) {
            bodyRows->addWidget(secondaryText(QObject::tr("AI is off. Nothing leaves this computer."), body, true));
            return;
        }
        bodyRows->addWidget(confidentialityWarning(current, body));
        // Defined once because both providers show the same file-count toggle.
        const Field<bool> diffStat = [](AppConfig& cfg) { return &cfg.ai.includeDiffStat; };
        if (current == AIPrefs::Provider::ollama) {
            boundText(model, QObject::tr("Model"), QStringLiteral("llama3.1"), 220, QStringLiteral("ollamaModel"),
                      [](AppConfig& cfg) { return &cfg.ai.ollamaModel; }, body, bodyRows);
            // The placeholder is the base URL of a default-constructed AIPrefs.
            boundText(model, QObject::tr("Base URL"), AIPrefs().ollamaBaseURL, 260, QStringLiteral("ollamaBaseURL"),
                      [](AppConfig& cfg) { return &cfg.ai.ollamaBaseURL; }, body, bodyRows);
            boundToggle(model, QObject::tr("Sends the number of changed files (NOT code)"), diffStat, body, bodyRows);
            return;
        }
        boundText(model, QObject::tr("Model"), QStringLiteral("claude-opus-4-8"), 220, QStringLiteral("anthropicModel"),
                  [](AppConfig& cfg) { return &cfg.ai.anthropicModel; }, body, bodyRows);
        bodyRows->addWidget(secondaryText(
            QObject::tr("Defaults to claude-opus-4-8. Use claude-haiku-4-5 for lower cost."), body, true));
        boundToggle(model, QObject::tr("Sends the number of changed files (NOT code)"), diffStat, body, bodyRows);

        auto* keyRow = new QHBoxLayout;
        // Masked, and a password field offers neither copy nor cut: the key goes to the Secret
        // Service and nowhere else.
        QLineEdit* key = textField(QObject::tr("Anthropic API key"), QObject::tr("Anthropic API key"), 0, body);
        // Password echo keeps the key masked while it is typed.
        key->setEchoMode(QLineEdit::Password);
        key->setMinimumWidth(240);
        key->setMaximumWidth(320);
        keyRow->addWidget(key, 1);
        QPushButton* save = button(QObject::tr("Save key"), {}, false, body);
        keyRow->addWidget(save);
        keyRow->addStretch(1);
        bodyRows->addLayout(keyRow);
        auto* saved = new QLabel(body);
        saved->setPixmap(Symbols::icon(QStringLiteral("checkmark.seal"), GlassTheme::green()).pixmap(14, 14));
        auto* savedText = new QLabel(QObject::tr("Key saved to the Secret Service"), body);
        savedText->setFont(Appearance::font(TextStyle::caption));
        Labels::paint(savedText, GlassTheme::green());
        auto* savedRow = new QHBoxLayout;
        savedRow->setSpacing(6);
        savedRow->addWidget(saved);
        savedRow->addWidget(savedText);
        savedRow->addStretch(1);
        bodyRows->addLayout(savedRow);
        QLabel* keyError = secondaryText({}, body, true);
        Labels::paint(keyError, GlassTheme::red());
        bodyRows->addWidget(keyError);
        // Typing only updates the model's draft; nothing is stored until Return or the button.
        QObject::connect(key, &QLineEdit::textEdited, key, [&model](const QString& text) { model.setApiKeyDraft(text); });
        QObject::connect(key, &QLineEdit::returnPressed, key, [&model] { model.saveAPIKey(); });
        QObject::connect(save, &QPushButton::clicked, save, [&model] { model.saveAPIKey(); });
        // Tied to the key field, so this refresh stops when a provider change clears the rows.
        follow(key, model, [&model, key, save, saved, savedText, keyError] {
            setText(key, model.apiKeyDraft());
            // The button is disabled on an empty draft, matching saveAPIKey's own early return.
            save->setEnabled(!model.apiKeyDraft().isEmpty());
            // After a successful save the draft is empty, so the field clears and the button
            // disables while the saved mark shows.
            saved->setVisible(model.apiKeySaved());
            savedText->setVisible(model.apiKeySaved());
            keyError->setText(model.apiKeyError());
            keyError->setAccessibleName(model.apiKeyError());
            // The error row shows only when there is an error; its accessible name carries the
            // same text for screen readers.
            keyError->setVisible(!model.apiKeyError().isEmpty());
        });
    });
    return c;
}

} // namespace SettingsCards
