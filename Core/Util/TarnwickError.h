#pragma once

#include <QString>

#include <exception>
#include <string>

// The one error the GitHub client and the AI providers throw; its description is what the rest of
// the system shows or records for the failure.
class TarnwickError : public std::exception {
public:
    enum class Kind { msg, auth, rateLimit, notFound, network, http };

    static TarnwickError msg(QString text) { return {Kind::msg, std::move(text)}; }
    static TarnwickError auth(QString text) { return {Kind::auth, std::move(text)}; }
    static TarnwickError rateLimit(QString text) { return {Kind::rateLimit, std::move(text)}; }
    static TarnwickError notFound(QString text) { return {Kind::notFound, std::move(text)}; }
    static TarnwickError network(QString text) { return {Kind::network, std::move(text)}; }
    static TarnwickError http(int code, QString text) { return {Kind::http, std::move(text), code}; }

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    int httpCode() const { return m_code; } // 0 unless kind() is http

    // The text; for http followed by " (HTTP <code>)".
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const TarnwickError& other) const
    {
        return m_kind == other.m_kind && m_text == other.m_text && m_code == other.m_code;
    }

private:
    TarnwickError(Kind kind, QString text, int code = 0);

    Kind m_kind;
    QString m_text;
    int m_code;
    std::string m_what;
};
