#pragma once

#include <QString>

// A test's literal as the QString the code under test takes.
inline QString arg(const char* text)
{
    return QString::fromUtf8(text);
}
