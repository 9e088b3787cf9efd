/*
 * Checks whether a path is ignored by searching it for each listed fragment, stopping at the first
 * one found.
 */
#include "Watch/IgnoreRules.h"

namespace IgnoreRules {

bool isIgnored(QStringView path)
{
    for (const QStringView fragment : ignoredFragments)
        if (path.contains(fragment))
            return true;
    return false;
}

} // namespace IgnoreRules
