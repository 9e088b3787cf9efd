#pragma once

// Metatypes that data-driven tests of several folders need. Declared once here: a declaration of
// the same type in two test files clashes when a unity build compiles the files together.

#include "Models/LocalProjectMatch.h"
#include "Models/RepoSnapshot.h"
#include "Models/SyncState.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(std::optional<QDateTime>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<RepoSnapshot>)
Q_DECLARE_METATYPE(SyncStateStatus)
Q_DECLARE_METATYPE(LocalProjectMatch)
