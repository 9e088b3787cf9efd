/*
 * Converts between parsed request JSON and the AgentJSON values the tools answer with, and reads
 * typed tool arguments out of a parsed request. Agent text goes through AgentArgsRead::parse,
 * which rejects deep nesting before nlohmann parses it. AgentJSON::from then maps the parse tree
 * onto the variant, turning integral numbers below 1e15 into int64. write walks the variant
 * recursively, and the two public writers differ only in how they escape backspace and form feed.
 * The argument readers share a thread-local pointer that a Strict scope sets, and while it is set
 * a mistyped member throws instead of reading as absent.
 */
#include "AgentJSON.h"

#include "AgentArgs.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace {

// Magnitude bound below which an integral number is held and written as an int64; at 1e15 and
// above it stays a double. Parsing and writing use the same bound, so both agree.
constexpr double integralLimit = 1e15;

// True for finite values with no fraction and magnitude below 1e15: 42.0 qualifies, while 42.5,
// 1e15 and NaN do not.
bool writesAsInteger(double d)
{
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < integralLimit;
}

void appendEscaped(std::string& out, std::string_view text, bool shortForms)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : text) {
        // Compared as unsigned so that UTF-8 bytes are not read as negative and caught by the c <
        // 0x20 test.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            if (shortForms) {
                out += "\\b";
                break;
            }
            [[fallthrough]];
        case '\f':
            // c is checked again because a backspace falling through from above also lands here;
            // only a real form feed takes \f.
            if (shortForms && c == '\f') {
                out += "\\f";
                break;
            }
            [[fallthrough]];
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

} // namespace

void AgentJSONText::appendDouble(std::string& out, double value)
{
    // JSON has no form for NaN or infinity, so they are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (writesAsInteger(value)) {
        // -0.0 too: it is written as the integer 0.
        out += std::to_string(static_cast<std::int64_t>(value));
        return;
    }
    // The result's ptr marks where to_chars stopped writing its shortest round-trip text.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Counts brackets only outside string literals, and tracks backslashes so that an escaped quote
// does not end a string. It returns as soon as depth passes maxDepth, so 65 opening brackets in a
// row return true at the 65th. Closing brackets only decrement; checking balance is left to the
// parser.
bool AgentJSONText::nestsTooDeep(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

bool AgentJSON::operator==(const AgentJSON& other) const
{
    // Compares the variants, so int64 3 and double 3.0 differ; from() makes parsed numbers settle
    // into one of the two forms.
    return m_value == other.m_value;
}

std::string AgentJSON::serialized() const
{
    std::string out;
    write(out, Escapes::fourDigit);
    return out;
}

std::string MCPJSON::jsonString() const
{
    std::string out;
    write(out, Escapes::shortForms);
    return out;
}

// Objects are std::map, so members come out in key byte order and equal values write equal text.
// The Null alternative falls to the final branch.
void AgentJSON::write(std::string& out, Escapes escapes) const
{
    const bool shortForms = escapes == Escapes::shortForms;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                AgentJSONText::appendDouble(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                appendEscaped(out, v, shortForms);
            } else if constexpr (std::is_same_v<T, Array>) {
                out.push_back('[');
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i)
                        out.push_back(',');
                    v[i].write(out, escapes);
                }
                out.push_back(']');
            } else if constexpr (std::is_same_v<T, Object>) {
                out.push_back('{');
                bool first = true;
                for (const auto& [key, member] : v) {
                    if (!first)
                        out.push_back(',');
                    first = false;
                    appendEscaped(out, key, shortForms);
                    out.push_back(':');
                    member.write(out, escapes);
                }
                out.push_back('}');
            } else {
                out += "null";
            }
        },
        m_value);
}

AgentJSON AgentJSON::from(const nlohmann::json* parsed)
{
    // Both a null pointer and JSON null give Null. nlohmann reports unsigned numbers as integers
    // too, which is why the signed branch excludes them. Integers of magnitude below 1e15 become
    // int64 and larger ones become double. A float such as 7.0 becomes int64 7, while 7.5 stays a
    // double.
    if (!parsed || parsed->is_null())
        return AgentJSON();
    const nlohmann::json& j = *parsed;
    if (j.is_string())
        return AgentJSON(j.get_ref<const std::string&>());
    if (j.is_array()) {
        Array out;
        out.reserve(j.size());
        for (const auto& element : j)
            out.push_back(from(&element));
        return AgentJSON(std::move(out));
    }
    if (j.is_object()) {
        Object out;
        for (auto it = j.begin(); it != j.end(); ++it)
            out.emplace(it.key(), from(&it.value()));
        return AgentJSON(std::move(out));
    }
    if (j.is_boolean())
        return AgentJSON(j.get<bool>());
    if (j.is_number_integer() && !j.is_number_unsigned()) {
        const auto i = j.get<std::int64_t>();
        // The interval is open, so exactly ±1e15 goes to double, matching the strict < in
        // writesAsInteger.
        if (i > -std::int64_t(integralLimit) && i < std::int64_t(integralLimit))
            return AgentJSON(i);
        return AgentJSON(static_cast<double>(i));
    }
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u < std::uint64_t(integralLimit))
            return AgentJSON(std::int64_t(u));
        return AgentJSON(static_cast<double>(u));
    }
    const double d = j.get<double>();
    if (writesAsInteger(d))
        return AgentJSON(static_cast<std::int64_t>(d));
    return AgentJSON(d);
}

// --- Arguments -------------------------------------------------------------------------------

std::optional<nlohmann::json> AgentArgsRead::parse(std::string_view text, bool scalarsAllowed)
{
    // Depth is checked on the raw text first so the parser never descends past maxDepth. With
    // exceptions off, bad text yields a discarded value instead of throwing. Without
    // scalarsAllowed, only an object or array is accepted at the top level.
    if (AgentJSONText::nestsTooDeep(text))
        return std::nullopt;
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return std::nullopt;
    if (!scalarsAllowed && !parsed.is_object() && !parsed.is_array())
        return std::nullopt;
    return parsed;
}

namespace {

// The arguments the readers are strict about on this thread (see AgentArgsRead::Strict).
thread_local const AgentArgs* strictArgs = nullptr;

// The member `key` of `args` when it is present and not null; a member of the wrong type (`fits`
// false) throws in a strict scope and counts as absent outside one.
template <class Fits>
const nlohmann::json* typed(const AgentArgs& args, const char* key, const char* expected, Fits fits,
                            AgentArgsRead::Mistyped mistyped)
{
    const nlohmann::json* value = AgentArgsRead::member(args, key);
    if (!value || value->is_null())
        return nullptr;
    if (fits(*value))
        return value;
    // Throws only when these exact args, compared by address, are the ones the innermost Strict
    // scope named and the caller asked for Mistyped::refused.
    if (&args == strictArgs && mistyped == AgentArgsRead::Mistyped::refused)
        throw AgentArgsRead::WrongType{key, expected};
    return nullptr;
}

std::optional<qint64> wholeNumber(const nlohmann::json& value)
{
    if (!value.is_number())
        return std::nullopt;
    // The same rule that turns a parsed number into an integer answer value.
    const AgentJSON converted = AgentJSON::from(&value);
    if (const auto* whole = std::get_if<std::int64_t>(&converted.value()))
        return *whole;
    return std::nullopt;
}

bool onlyStrings(const nlohmann::json& value)
{
    // An empty array passes because all_of over nothing is true, and it reads as an empty list.
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const nlohmann::json& element) { return element.is_string(); });
}

} // namespace

// Saves the previous pointer and restores it in the destructor, so nested scopes unwind in order.
AgentArgsRead::Strict::Strict(const AgentArgs& args)
    : m_previous(std::exchange(strictArgs, &args))
{
}

AgentArgsRead::Strict::~Strict()
{
    strictArgs = m_previous;
}

const nlohmann::json* AgentArgsRead::member(const AgentArgs& args, const char* key)
{
    // Args that are not an object have no members, so any key gives nullptr.
    if (!args.is_object())
        return nullptr;
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

std::optional<QString> AgentArgsRead::string(const AgentArgs& args, const char* key, Mistyped mistyped)
{
    const nlohmann::json* value = typed(
        args, key, "a string", [](const nlohmann::json& v) { return v.is_string(); }, mistyped);
    if (!value)
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string&>());
}

std::optional<qint64> AgentArgsRead::integer(const AgentArgs& args, const char* key, Mistyped mistyped)
{
    // Any integral number is of the right type; one too large to be a count takes the default.
    const nlohmann::json* value = typed(
        args, key, "a whole number",
        [](const nlohmann::json& v) {
            // A float fits when it is finite and has no fraction: 5.0 is accepted, while 5.5 and
            // NaN are mistyped.
            return v.is_number_integer() || (v.is_number_float() && std::isfinite(v.get<double>()) &&
                                             std::trunc(v.get<double>()) == v.get<double>());
        },
        mistyped);
    if (!value)
        return std::nullopt;
    return wholeNumber(*value);
}

std::optional<bool> AgentArgsRead::boolean(const AgentArgs& args, const char* key, Mistyped mistyped)
{
    const nlohmann::json* value = typed(
        args, key, "true or false", [](const nlohmann::json& v) { return v.is_boolean(); }, mistyped);
    if (!value)
        return std::nullopt;
    return value->get<bool>();
}

std::optional<QStringList> AgentArgsRead::stringList(const AgentArgs& args, const char* key, Mistyped mistyped)
{
    // One non-string element makes the whole member mistyped; that element is not dropped on its
    // own.
    const nlohmann::json* value = typed(args, key, "an array of strings", onlyStrings, mistyped);
    if (!value)
        return std::nullopt;
    QStringList out;
    for (const auto& element : *value)
        out.push_back(QString::fromStdString(element.get_ref<const std::string&>()));
    return out;
}

const nlohmann::json* AgentArgsRead::object(const AgentArgs& args, const char* key, Mistyped mistyped)
{
    return typed(
        args, key, "an object", [](const nlohmann::json& v) { return v.is_object(); }, mistyped);
}
