/*
 * Filters a combo box's index signal so the callback sees only indices of real entries, never the
 * -1 of an emptied picker.
 */
#include "PickerChoice.h"

#include <QComboBox>

namespace PickerChoice {

void onChosen(QComboBox* picker, const QObject* context, std::function<void(int)> chosen)
{
    QObject::connect(picker, &QComboBox::currentIndexChanged, context, [picker, chosen = std::move(chosen)](int index) {
        if (index >= 0 && index < picker->count())
            chosen(index);
    });
}

} // namespace PickerChoice
