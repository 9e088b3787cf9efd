#pragma once

#include "Util/TarnwickError.h"

#include <QString>

#include <functional>

// The failure text of `call`, or "(no failure)".
inline QString failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const TarnwickError& error) {
        return error.errorDescription();
    }
    return QStringLiteral("(no failure)");
}
