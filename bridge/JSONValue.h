#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Every message the bridge reads, builds or writes. Integers and doubles are distinct kinds: an id or
// a count that arrived as an integer is written back as one.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;
    struct Null {
        bool operator==(const Null&) const = default;
    };

    JSONValue()
        : v_(Null{})
    {
    }
    JSONValue(std::nullptr_t)
        : v_(Null{})
    {
    }
    JSONValue(bool b)
        : v_(b)
    {
    }
    JSONValue(int i)
        : v_(static_cast<int64_t>(i))
    {
    }
    JSONValue(int64_t i)
        : v_(i)
    {
    }
    JSONValue(double d)
        : v_(d)
    {
    }
    JSONValue(const char* s)
        : v_(std::string(s))
    {
    }
    JSONValue(std::string s)
        : v_(std::move(s))
    {
    }
    JSONValue(Array a)
        : v_(std::move(a))
    {
    }
    JSONValue(Object o)
        : v_(std::move(o))
    {
    }

    bool isNull() const { return std::holds_alternative<Null>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isInt() const { return std::holds_alternative<int64_t>(v_); }
    bool isDouble() const { return std::holds_alternative<double>(v_); }
    bool isString() const { return std::holds_alternative<std::string>(v_); }
    bool isArray() const { return std::holds_alternative<Array>(v_); }
    bool isObject() const { return std::holds_alternative<Object>(v_); }

    // Each accessor requires the matching kind.
    bool asBool() const { return std::get<bool>(v_); }
    int64_t asInt() const { return std::get<int64_t>(v_); }
    double asDouble() const { return std::get<double>(v_); }
    const std::string& asString() const { return std::get<std::string>(v_); }
    const Array& asArray() const { return std::get<Array>(v_); }
    const Object& asObject() const { return std::get<Object>(v_); }
    Array& asArray() { return std::get<Array>(v_); }
    Object& asObject() { return std::get<Object>(v_); }

    // The member under `key` when this is an object that has it.
    const JSONValue* find(const std::string& key) const;

    // Compact JSON text; "null" when a double in it is not finite.
    std::string jsonString() const;

    // Reads one JSON text. Integral numbers within the signed 64-bit range become integers (3.0 too),
    // every other number a double. Throws JSONReadError.
    static JSONValue parse(std::string_view text);

    bool operator==(const JSONValue& other) const { return v_ == other.v_; }

private:
    std::variant<bool, int64_t, double, std::string, Array, Object, Null> v_;
};

// A text that is not JSON, nests too deep or holds a number no double can hold.
class JSONReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Objects and arrays nest at most this deep in anything the bridge reads: the value's own routines
// recurse, and no message of the protocol comes near it.
inline constexpr int kMaxJSONDepth = 256;

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view bytes);
