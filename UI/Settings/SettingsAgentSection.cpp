// The Agent (MCP) settings card.
#include "SettingsCards.h"
#include "SettingsModel.h"
#include "SettingsWidgets.h"
#include "Theme/Appearance.h"
#include "Theme/Symbols.h"
#include "UI/Components/FolderPicker.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"
#include "UI/Components/PickerChoice.h"
#include "UI/Components/ScreenPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace SettingsWidgets;
using Appearance::TextStyle;

namespace {

// Stored when auto-approve is turned on, and shown by the hidden stepper while no threshold is
// stored; it lies inside the stepper's range of 60 to 100.
constexpr qint64 autoApproveDefault = 96;

// Builds the allowed-roots block: a list of root rows with remove buttons, a picker-based add
// button, and a button that adds the home folder.
QWidget* allowedRoots(SettingsModel& model, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto* title = new QLabel(QObject::tr("Allowed scan roots"), block);
    title->setFont(Appearance::font(TextStyle::callout, QFont::Medium));
    rows->addWidget(title);
    rows->addWidget(secondaryText(QObject::tr("Local-scan tools may only read paths under these roots."), block, true));
    auto* list = new QWidget(block);
    auto* listBox = new QVBoxLayout(list);
    listBox->setContentsMargins(0, 0, 0, 0);
    listBox->setSpacing(6);
    rows->addWidget(list);

    auto* buttons = new QHBoxLayout;
    QPushButton* add = button(QObject::tr("Add root…"), QStringLiteral("plus"), false, block);
    const QString home = SettingsModel::homeFolder();
    QPushButton* addHome = button(QObject::tr("Add %1").arg(home), QStringLiteral("house"), false, block);
    buttons->addWidget(add);
    buttons->addWidget(addHome);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    QObject::connect(add, &QPushButton::clicked, block, [&model, block] {
        // Each chosen folder is added through its own addRoot call.
        for (const QString& path : FolderPicker::choose(block->window(), QObject::tr("Add"),
                                                        QObject::tr("Choose folders the agent may scan")))
            model.addRoot(path);
    });
    QObject::connect(addHome, &QPushButton::clicked, block, [&model, home] { model.addRoot(home); });

    // Starts as nullopt, which equals no root list, so the first pass draws the rows even when
    // there are no roots.
    auto shown = std::make_shared<std::optional<QStringList>>();
    SettingsCards::follow(block, model, [&model, list, listBox, addHome, home, shown] {
        const QStringList& roots = model.env().config().agent.allowedRoots;
        // This runs before the early return, so the home button follows every change, even when
        // the list itself is unchanged.
        addHome->setEnabled(!roots.contains(home));
        if (*shown == roots)
            return;
        *shown = roots;
        ScreenPage::clear(listBox);
        if (roots.isEmpty())
            listBox->addWidget(secondaryText(
                QObject::tr("None — defaults to your scan folders when the agent server next starts."), list));
        for (qsizetype i = 0; i < roots.size(); ++i) {
            auto* row = new QWidget(list);
            auto* box = new QHBoxLayout(row);
            box->setContentsMargins(0, 0, 0, 0);
            auto* icon = new QLabel(row);
            icon->setPixmap(
                Symbols::icon(QStringLiteral("folder"), Appearance::secondary(row->palette())).pixmap(16, 16));
            box->addWidget(icon);
            QLabel* path = pathLabel(roots[i], row);
            path->setFont(Appearance::font(TextStyle::callout));
            box->addWidget(path, 1);
            QToolButton* remove = iconButton(QStringLiteral("trash"), QObject::tr("Remove root %1").arg(roots[i]), row);
            // The captured index matches the row because any change to the roots rebuilds every
            // row.
            QObject::connect(remove, &QToolButton::clicked, row, [&model, i] { model.removeRoot(i); });
            box->addWidget(remove);
            listBox->addWidget(row);
        }
    });
    return block;
}

} // namespace

namespace SettingsCards {

QWidget* agent(SettingsModel& model, QWidget* parent)
{
    QVBoxLayout* rows = nullptr;
    QWidget* c = card(parent, &rows);
    rows->addWidget(heading(QObject::tr("MCP agent (Claude Code)"), QStringLiteral("bolt.horizontal.circle"), c));

    QCheckBox* server = toggle(QObject::tr("Run MCP agent server"), c);
    rows->addWidget(server);
    QObject::connect(server, &QCheckBox::toggled, c, [&model](bool on) { model.setAgentEnabled(on); });

    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(new QLabel(QObject::tr("Permission level"), c));
    // The labels follow the order of AgentPermissionLevel, because the chosen index is cast
    // straight to that enum and the follow() callback casts it back.
    QComboBox* level = picker(QObject::tr("Permission level"),
                              {QObject::tr("L0 · Read-only"), QObject::tr("L1 · Propose"),
                               QObject::tr("L2 · Apply settings"), QObject::tr("L3 · Safe git")},
                              c);
    levelRow->addWidget(level);
    levelRow->addStretch(1);
    rows->addLayout(levelRow);
    PickerChoice::onChosen(level, c, [&model](int index) {
        model.commit<AgentPermissionLevel>([](AppConfig& cfg) { return &cfg.agent.permissionLevel; },
                                           AgentPermissionLevel(index));
    });

    QCheckBox* confirm = toggle(QObject::tr("Require GUI confirmation for changes"), c);
    rows->addWidget(confirm);
    QObject::connect(confirm, &QCheckBox::toggled, c, [&model](bool on) {
        model.commit<bool>([](AppConfig& cfg) { return &cfg.agent.requireGuiConfirmation; }, on);
    });

    // Limits the scan depth to 1 through 12 in steps of 1.
    auto* depth = new Stepper(QObject::tr("Max scan depth"), 1, 12, 1, c);
    rows->addWidget(depth);
    QObject::connect(depth, &Stepper::stepped, c, [&model](int value) {
        model.commit<qint64>([](AppConfig& cfg) { return &cfg.agent.maxScanDepth; }, value);
    });

    // Shared by the toggle and the stepper, so both write the same optional field.
    const ConfigEditor::Field<std::optional<qint64>> threshold = [](AppConfig& cfg) {
        return &cfg.agent.autoApproveConfidenceThreshold;
    };
    QCheckBox* autoApprove = toggle(QObject::tr("Auto-approve high-confidence mappings"), c);
    rows->addWidget(autoApprove);
    QObject::connect(autoApprove, &QCheckBox::toggled, c, [&model, threshold](bool on) {
        // Turning the toggle on stores the default of 96 and turning it off clears the threshold;
        // commit skips a value equal to the stored one.
        model.commit<std::optional<qint64>>(threshold, on ? std::optional<qint64>(autoApproveDefault) : std::nullopt);
    });
    auto* thresholdStepper = new Stepper(QObject::tr("Threshold"), 60, 100, 1, c);
    thresholdStepper->setTitleFont(Appearance::font(TextStyle::caption));
    thresholdStepper->setValueText([](int v) { return QString::number(v) + QLatin1Char('%'); });
    rows->addWidget(thresholdStepper);
    // The stepper is visible only while a threshold is stored, so stepping changes the value of an
    // auto-approve that is already on.
    QObject::connect(thresholdStepper, &Stepper::stepped, c,
                     [&model, threshold](int value) { model.commit<std::optional<qint64>>(threshold, qint64(value)); });

    rows->addWidget(Labels::divider(0.3, c));
    rows->addWidget(allowedRoots(model, c));

    // Every pass sets each control from the agent configuration, including after a failed save
    // puts the previous value back.
    follow(c, model, [&model, server, level, confirm, depth, autoApprove, thresholdStepper] {
        const AgentConfig& agentConfig = model.env().config().agent;
        setChecked(server, agentConfig.enabled);
        setCurrentIndex(level, int(agentConfig.permissionLevel));
        setChecked(confirm, agentConfig.requireGuiConfirmation);
        depth->setValue(int(agentConfig.maxScanDepth));
        setChecked(autoApprove, agentConfig.autoApproveConfidenceThreshold.has_value());
        thresholdStepper->setVisible(agentConfig.autoApproveConfidenceThreshold.has_value());
        // value_or keeps an in-range value on the stepper while it is hidden.
        thresholdStepper->setValue(int(agentConfig.autoApproveConfidenceThreshold.value_or(autoApproveDefault)));
    });
    return c;
}

} // namespace SettingsCards
