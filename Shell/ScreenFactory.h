#pragma once

#include "AppTab.h"

class AppEnvironment;
class QWidget;

// Builds the screen of a tab, new each time: a screen starts from its initial state whenever its
// tab is selected. The onboarding is built the same way.
namespace ScreenFactory {

QWidget* screen(AppTab tab, AppEnvironment& env);
QWidget* onboarding(AppEnvironment& env);

} // namespace ScreenFactory
