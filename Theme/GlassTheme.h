#pragma once

#include "Models/RepoStatus.h"
#include "Models/SyncState.h"

#include <QColor>
#include <QString>

// The palette: the accent, and for every repository and alignment status the colour, the symbol
// and the short label every screen shows it with, so a status looks and reads the same everywhere.
// Symbols are the interface's own names; Symbols maps them to icons.
namespace GlassTheme {

QColor accent();
QColor accentSoft();

QColor status(RepoStatus status);
QString symbol(RepoStatus status);
QString label(RepoStatus status);

QColor syncStatus(SyncStateStatus status);
QString syncSymbol(SyncStateStatus status);
QString syncLabel(SyncStateStatus status);

// The colour of a confidence percentage; any integer.
QColor confidence(int value);

// Colours used by several components beside the status maps.
QColor green();
QColor blue();
QColor purple();
QColor red();
QColor grey();

} // namespace GlassTheme
