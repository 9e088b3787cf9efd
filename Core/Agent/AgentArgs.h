#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// A tool's arguments as the request carried them: a JSON object of any member values. Tools read
// a member by key with a type test. A member that is absent or null takes the tool's default; one of
// another type is the caller's mistake, which must not quietly become the default: while a Strict
// scope is open on a request's arguments, reading such a member throws WrongType, which the service
// answers "invalid_params" before the tool has filed or changed anything.
using AgentArgs = nlohmann::json;

namespace AgentArgsRead {
// A member of the request's arguments that is not of the type its tool reads it as.
struct WrongType {
    std::string key;
    const char* expected; // "a string", "a whole number", ...
};
// Makes the readers below strict about `args` (that object only, not its members' members, and
// only on this thread) for the scope's lifetime.
class Strict {
public:
    explicit Strict(const AgentArgs& args);
    ~Strict();
    Strict(const Strict&) = delete;
    Strict& operator=(const Strict&) = delete;

private:
    const AgentArgs* m_previous;
};

// Parses a JSON text; none when it does not parse, nests too deeply or, unless scalars are allowed,
// is not an array or object. Never throws.
std::optional<nlohmann::json> parse(std::string_view text, bool scalarsAllowed);
// The member `key` when it is a string (else none).
std::optional<QString> string(const AgentArgs& args, const char* key);
// The member `key` when it is a whole number that fits a JSON integer (a number such as 5.0 counts;
// 2.5 is of the wrong type; a magnitude of 1e15 or more counts as absent), else none.
std::optional<qint64> integer(const AgentArgs& args, const char* key);
// The member `key` when it is true or false (else none).
std::optional<bool> boolean(const AgentArgs& args, const char* key);
// The member `key` when it is a list of strings only (else none).
std::optional<QStringList> stringList(const AgentArgs& args, const char* key);
// The member `key` when it is an object (else null).
const nlohmann::json* object(const AgentArgs& args, const char* key);
// The member `key` when it is present, whatever its type (else null).
const nlohmann::json* member(const AgentArgs& args, const char* key);
} // namespace AgentArgsRead
