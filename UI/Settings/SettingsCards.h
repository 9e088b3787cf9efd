#pragma once

#include <functional>

class QWidget;
class SettingsModel;

// The cards of the settings sections. Each is drawn from the live configuration and redrawn
// whenever it or the model's view state changes; its controls change the configuration through
// the model.
namespace SettingsCards {

QWidget* general(SettingsModel& model, QWidget* parent);
QWidget* scanFolders(SettingsModel& model, QWidget* parent);
QWidget* repositories(SettingsModel& model, QWidget* parent);
QWidget* reminders(SettingsModel& model, QWidget* parent);
// The Sync & GitHub section: the sync card, the matching card and the accounts hint.
QWidget* syncSection(SettingsModel& model, QWidget* parent);
QWidget* ai(SettingsModel& model, QWidget* parent);
QWidget* agent(SettingsModel& model, QWidget* parent);

// Runs `refresh` now and after every change of the configuration or of the model's state, for
// as long as `card` lives.
void follow(QWidget* card, SettingsModel& model, std::function<void()> refresh);

} // namespace SettingsCards
