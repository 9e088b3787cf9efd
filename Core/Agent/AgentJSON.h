#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The JSON value the agent tools answer with. Texts are held as UTF-8; object keys are kept sorted
// by code point (byte order of UTF-8), which is the order the compact writer needs, so the same
// value always writes the same text.
class AgentJSON {
public:
    using Array = std::vector<AgentJSON>;
    using Object = std::map<std::string, AgentJSON>;
    struct Null {
        bool operator==(const Null&) const = default;
    };
    using Storage = std::variant<bool, std::int64_t, double, std::string, Array, Object, Null>;

    AgentJSON()
        : m_value(Null{})
    {
    }
    AgentJSON(Null)
        : m_value(Null{})
    {
    }
    AgentJSON(bool b)
        : m_value(b)
    {
    }
    AgentJSON(int i)
        : m_value(std::int64_t(i))
    {
    }
    AgentJSON(std::int64_t i)
        : m_value(i)
    {
    }
    AgentJSON(long long i)
        : m_value(std::int64_t(i))
    {
    }
    AgentJSON(double d)
        : m_value(d)
    {
    }
    AgentJSON(std::string s)
        : m_value(std::move(s))
    {
    }
    AgentJSON(const char* s)
        : m_value(std::string(s))
    {
    }
    AgentJSON(const QString& s)
        : m_value(s.toStdString())
    {
    }
    AgentJSON(Array a)
        : m_value(std::move(a))
    {
    }
    AgentJSON(Object o)
        : m_value(std::move(o))
    {
    }

    const Storage& value() const { return m_value; }
    bool isNull() const { return std::holds_alternative<Null>(m_value); }
    bool operator==(const AgentJSON& other) const;

    // Compact text: no white space, keys sorted, integral doubles below 1e15 as integers.
    std::string serialized() const;
    QString serializedText() const { return QString::fromStdString(serialized()); }

    // A parsed value (or none): null, text, array, object, boolean, then numbers, where a number
    // whose value is integral and below 1e15 in magnitude becomes an integer.
    static AgentJSON from(const nlohmann::json* parsed);

protected:
    enum class Escapes { fourDigit, shortForms };
    void write(std::string& out, Escapes escapes) const;

private:
    Storage m_value;
};

// The socket's value: the same cases, written with the short escapes for backspace and form feed.
class MCPJSON : public AgentJSON {
public:
    using AgentJSON::AgentJSON;
    MCPJSON(AgentJSON v)
        : AgentJSON(std::move(v))
    {
    }
    static MCPJSON from(const nlohmann::json* parsed) { return MCPJSON(AgentJSON::from(parsed)); }
    std::string jsonString() const;
};

namespace AgentJSONText {
// The deepest nesting of arrays and objects a request may carry.
constexpr int maxDepth = 64;
// Whether the text nests arrays and objects deeper than maxDepth (strings are skipped correctly).
bool nestsTooDeep(std::string_view text);
// Writes a double as the shortest text that reads back as the same value; "null" when not finite.
void appendDouble(std::string& out, double value);
} // namespace AgentJSONText
