/*
 * Converts between JSONValue trees and compact JSON text. Parsing feeds nlohmann's SAX events into
 * a Builder, which keeps a stack of pointers to the open containers and places each new value at
 * the root, at the end of the open array, or under the pending object key. It refuses nesting past
 * kMaxJSONDepth. Writing recurses through the tree and escapes strings. Both writing and
 * replaceInvalidUtf8 use the same sequence check, putting U+FFFD in place of each ill-formed byte.
 */
#include "JSONValue.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is ill-formed
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t utf8SequenceLength(std::string_view s)
{
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80)
        return 1;
    size_t len = 0;
    // These are the bounds for the second byte. Lead 0xE0 needs at least 0xA0, which refuses
    // overlong forms. Lead 0xED stops at 0x9F, which refuses surrogates. Lead 0xF4 stops at 0x8F,
    // which refuses code points past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    // The size is checked before any continuation byte is read, so a sequence cut off by the end
    // of the input counts as ill-formed.
    if (s.size() < len || b(1) < lo || b(1) > hi)
        return 0;
    for (size_t i = 2; i < len; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF)
            return 0;
    return len;
}

// Copies the sequence at the start of `s` to `out`, U+FFFD in place of an ill-formed byte; answers
// how many bytes of `s` it took.
size_t appendUtf8Sequence(std::string& out, std::string_view s)
{
    const size_t len = utf8SequenceLength(s);
    if (len == 0) {
        out += "\xEF\xBF\xBD";
        // Only one byte is taken, so the bytes after it are examined again. For example, E2 82 'A'
        // becomes U+FFFD, U+FFFD, 'A'.
        return 1;
    }
    out.append(s.substr(0, len));
    return len;
}

void writeString(std::string& out, std::string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            i += appendUtf8Sequence(out, s.substr(i));
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else
                out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
}

// False when a double that is not finite makes the whole text unwritable.
bool write(std::string& out, const JSONValue& v)
{
    if (v.isNull())
        out += "null";
    else if (v.isBool())
        out += v.asBool() ? "true" : "false";
    else if (v.isInt())
        out += std::to_string(v.asInt());
    else if (v.isDouble()) {
        const double d = v.asDouble();
        if (!std::isfinite(d))
            return false;
        char buf[32];
        // to_chars without a format gives the shortest text that reads back as the same double.
        // For example, 3.0 yields "3" and gets ".0" below, while 1e+20 is kept as it is.
        const auto res = std::to_chars(buf, buf + sizeof buf, d);
        const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
        out += text;
        // Keep a double recognisable as one for readers that tell "3" from "3.0".
        if (text.find_first_of(".eE") == std::string_view::npos)
            out += ".0";
    } else if (v.isString())
        writeString(out, v.asString());
    else if (v.isArray()) {
        out += '[';
        bool first = true;
        for (const JSONValue& e : v.asArray()) {
            if (!first)
                out += ',';
            first = false;
            // A failure stops the walk at once. jsonString then discards the partial text.
            if (!write(out, e))
                return false;
        }
        out += ']';
    } else {
        out += '{';
        bool first = true;
        // std::map iterates keys in sorted order, so objects are always written with sorted keys.
        for (const auto& [key, e] : v.asObject()) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            if (!write(out, e))
                return false;
        }
        out += '}';
    }
    return true;
}

// Here 3.0 becomes the integer 3 and -0.0 becomes 0. Both 2.5 and 1e19, which is at or above 2^63,
// stay doubles.
JSONValue number(double d)
{
    // 2^63 is exact as a double; everything integral below it and from -2^63 up fits an int64_t.
    if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return JSONValue(static_cast<int64_t>(d));
    return JSONValue(d);
}

// Builds the value straight from the parser's events, so nesting can be refused before it is built.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    JSONValue root;
    std::string error;

    bool null() override { return put(JSONValue()); }
    bool boolean(bool b) override { return put(JSONValue(b)); }
    bool number_integer(number_integer_t i) override { return put(JSONValue(static_cast<int64_t>(i))); }
    bool number_unsigned(number_unsigned_t u) override
    {
        // A larger value, such as 18446744073709551615, becomes a double and may lose precision.
        if (u <= static_cast<number_unsigned_t>(INT64_MAX))
            return put(JSONValue(static_cast<int64_t>(u)));
        return put(JSONValue(static_cast<double>(u)));
    }
    bool number_float(number_float_t d, const string_t&) override
    {
        // A non-finite number is refused instead of being stored, so parsed trees never hold one.
        if (!std::isfinite(d)) {
            error = "number out of range";
            return false;
        }
        return put(number(d));
    }
    bool string(string_t& s) override { return put(JSONValue(std::move(s))); }
    bool binary(binary_t&) override
    {
        error = "Unsupported JSON value";
        return false;
    }
    bool start_object(std::size_t) override { return open(JSONValue(JSONValue::Object{})); }
    bool key(string_t& k) override
    {
        // The key is held until the next value arrives, and place consumes it. For a duplicate
        // key, the later value overwrites the earlier one.
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JSONValue(JSONValue::Array{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override
    {
        error = ex.what();
        return false;
    }

private:
    // These pointers point into root. They stay valid because new elements only ever go into the
    // innermost open container, never into an ancestor's vector.
    std::vector<JSONValue*> stack_;
    std::string key_;

    // Where the next value goes: the root, the end of the open array, or the open object's pending key.
    JSONValue* place(JSONValue v)
    {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        JSONValue& top = *stack_.back();
        if (top.isArray()) {
            top.asArray().push_back(std::move(v));
            return &top.asArray().back();
        }
        JSONValue& slot = top.asObject()[key_];
        slot = std::move(v);
        return &slot;
    }
    bool put(JSONValue v)
    {
        place(std::move(v));
        return true;
    }
    bool open(JSONValue container)
    {
        // The stack size counts the containers that are open now. With a limit of 256, opening a
        // 257th level fails.
        if (static_cast<int>(stack_.size()) >= kMaxJSONDepth) {
            error = "JSON nested deeper than " + std::to_string(kMaxJSONDepth) + " levels";
            return false;
        }
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close()
    {
        // The parser only reports an end after the matching start, so the stack is never empty
        // here.
        stack_.pop_back();
        return true;
    }
};

} // namespace

const JSONValue* JSONValue::find(const std::string& key) const
{
    if (!isObject())
        return nullptr;
    const auto it = asObject().find(key);
    // The pointer refers into this object's map, and it is valid only while this value lives
    // unchanged.
    return it == asObject().end() ? nullptr : &it->second;
}

std::string JSONValue::jsonString() const
{
    std::string out;
    // For example, [1, NaN] is written as "null" as a whole, not as a partial array.
    if (!write(out, *this))
        return "null";
    return out;
}

JSONValue JSONValue::parse(std::string_view text)
{
    Builder builder;
    // sax_parse answers false both on a syntax error and when a Builder handler returns false.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) {
        // The parser reports some failures (a truncated text) only through its return value.
        throw JSONReadError(builder.error.empty() ? "invalid JSON text" : builder.error);
    }
    return std::move(builder.root);
}

std::string replaceInvalidUtf8(std::string_view bytes)
{
    std::string out;
    // Each replacement turns one byte into three, so the output can still outgrow this
    // reservation.
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();)
        i += appendUtf8Sequence(out, bytes.substr(i));
    return out;
}
