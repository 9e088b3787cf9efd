/*
 * Builds the error's description once at construction, so what() can return stable text.
 */
#include "TarnwickError.h"

// m_what is declared last, so errorDescription() runs only after the other members are set.
TarnwickError::TarnwickError(Kind kind, QString text, int code)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_code(code)
    , m_what(errorDescription().toStdString())
{
}

QString TarnwickError::errorDescription() const
{
    if (m_kind == Kind::http)
        return m_text + QStringLiteral(" (HTTP ") + QString::number(m_code) + QLatin1Char(')');
    return m_text;
}
