#pragma once

#include <QString>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// A tool's arguments as the request carried them: a JSON object of any member values. Tools read
// a member by key with a type test. A member that is absent or null takes the tool's default. One
// of another type is the caller's mistake, and each read says what becomes of it (Mistyped): where
// the default would act on something other than what the caller named, it must not quietly become
// the default: while a Strict scope is open on a request's arguments, reading such a member throws
// WrongType, which the service answers "invalid_params" before the tool has filed or changed anything.
using AgentArgs = nlohmann::json;

namespace AgentArgsRead {
// What a read makes of a member of the wrong type inside a Strict scope (outside one it is absent).
enum class Mistyped {
    // Refused: the default would name another target than the caller's (a branch, the folders to
    // search, an account, a day, a report's kind).
    refused,
    // Absent, as for a missing member: the tool then refuses a required argument with its own code
    // and hint ("missing repoId"), or takes a default that only shapes its answer or a label (a limit,
    // a filter of a read, a proposal's scope) or that the user reviews before anything is applied.
    absent,
};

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
std::optional<QString> string(const AgentArgs& args, const char* key, Mistyped mistyped = Mistyped::refused);
// The member `key` when it is a whole number that fits a JSON integer (a number such as 5.0 counts;
// 2.5 is of the wrong type; a magnitude of 1e15 or more counts as absent), else none.
std::optional<qint64> integer(const AgentArgs& args, const char* key, Mistyped mistyped = Mistyped::refused);
// The member `key` when it is true or false (else none).
std::optional<bool> boolean(const AgentArgs& args, const char* key, Mistyped mistyped = Mistyped::refused);
// The member `key` when it is a list of strings only (else none).
std::optional<QStringList> stringList(const AgentArgs& args, const char* key, Mistyped mistyped = Mistyped::refused);
// The member `key` when it is an object (else null).
const nlohmann::json* object(const AgentArgs& args, const char* key, Mistyped mistyped = Mistyped::refused);
// The member `key` when it is present, whatever its type (else null).
const nlohmann::json* member(const AgentArgs& args, const char* key);
} // namespace AgentArgsRead
