#pragma once

#include "Models/SettingsSection.h"

#include <QWidget>

class AppEnvironment;
class SettingsModel;

// One settings tab: the cards of its section in a scrolling column at most 820 points wide and
// centred, under a line that says when a change could not be saved.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(AppEnvironment& env, SettingsSection section, QWidget* parent = nullptr);

    SettingsModel& model() const { return *m_model; }

    static constexpr int maxColumnWidth = 820;

private:
    SettingsModel* m_model;
};
