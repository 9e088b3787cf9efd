#pragma once

#include <functional>

class QComboBox;
class QObject;

namespace PickerChoice {

// Calls `chosen` with the index of each entry the picker comes to show, for as long as `context`
// lives. A picker that shows no entry (its list emptied, its entry let go) has chosen nothing:
// nothing is set from it, so a blank picker never becomes a saved value of -1 or 0.
void onChosen(QComboBox* picker, const QObject* context, std::function<void(int)> chosen);

} // namespace PickerChoice
