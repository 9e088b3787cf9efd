/*
 * Checks and reads JSON values from simdjson's On-Demand parser for JsonIn, and pools repeated
 * texts in JsonTextPool. A value that readObject skips goes through checkValue, which walks it
 * recursively because the parser's skipping only counts brackets. keep also copies the value's
 * text and checks it again in a parse of its own. The scalar readers take the current value and
 * throw JsonReadError on a wrong type, and the string readers return a view into the document when
 * the string holds no escape. JsonTextPool interns UTF-8 texts in an open-addressed table and
 * whole lists in a set, so equal values come back as one shared QString or QStringList.
 */
#include "JsonReader.h"

#include "IsoDate.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string quoted(std::string_view s)
{
    return "\"" + std::string(s) + "\"";
}

// The token of a scalar as the parser found it, without the blanks after it.
std::string_view trimmedToken(simdjson::ondemand::value& value)
{
    std::string_view token = value.raw_json_token();
    // The raw token of a scalar runs on to the next token, so it takes in the white space that
    // follows it.
    while (!token.empty() &&
           (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    return token;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view s)
{
    std::size_t i = 0;
    auto digitsFrom = [&] {
        const std::size_t start = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        return i > start;
    };
    if (i < s.size() && s[i] == '-')
        ++i;
    if (i < s.size() && s[i] == '0')
        ++i;
    else if (!digitsFrom())
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digitsFrom())
            return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digitsFrom())
            return false;
    }
    return i == s.size();
}

} // namespace

void JsonIn::checkValue(simdjson::ondemand::value value)
{
    simdjson::ondemand::json_type type;
    if (value.type().get(type))
        throw JsonReadError("malformed value");
    switch (type) {
    case simdjson::ondemand::json_type::object: {
        simdjson::ondemand::object object;
        if (value.get_object().get(object))
            throw JsonReadError("malformed object");
        for (auto member : object) {
            simdjson::ondemand::field field;
            std::string_view key;
            // The key is unescaped only so that a bad escape in it fails the value.
            if (std::move(member).get(field) || field.unescaped_key().get(key))
                throw JsonReadError("malformed key");
            checkValue(field.value());
        }
        return;
    }
    case simdjson::ondemand::json_type::array: {
        simdjson::ondemand::array array;
        if (value.get_array().get(array))
            throw JsonReadError("malformed array");
        for (auto element : array) {
            simdjson::ondemand::value v;
            if (element.get(v))
                throw JsonReadError("malformed array element");
            checkValue(v);
        }
        return;
    }
    case simdjson::ondemand::json_type::string: {
        std::string_view s;
        if (value.get_string().get(s))
            throw JsonReadError("malformed string");
        return;
    }
    case simdjson::ondemand::json_type::number:
        // The number's own token is held to JSON's grammar, because the parser's type guess looks
        // at the first character only.
        if (!isJsonNumber(trimmedToken(value)))
            throw JsonReadError("malformed number");
        return;
    case simdjson::ondemand::json_type::boolean: {
        const std::string_view token = trimmedToken(value);
        if (token != "true" && token != "false")
            throw JsonReadError("malformed value");
        return;
    }
    case simdjson::ondemand::json_type::null:
        if (trimmedToken(value) != "null")
            throw JsonReadError("malformed value");
        return;
    }
    // Reached only for a type none of the cases above handles.
    throw JsonReadError("malformed value");
}

void JsonIn::checkSkipped(const char* record, simdjson::ondemand::value value)
{
    try {
        checkValue(value);
    } catch (const JsonReadError& e) {
        throw JsonReadError(std::string(record) + ": " + e.what());
    }
}

void JsonIn::keep(const char* record, simdjson::ondemand::field& field, std::string_view unescaped,
                  JsonKeptMembers& kept)
{
    std::string key;
    if (!unescaped.empty()) {
        key.assign(unescaped);
    } else {
        // No escape in it (or keyIndex() would have unescaped it): the key is its raw text.
        const char* raw = field.key().raw();
        // With no backslash in the key, the first quote after its start is its closing quote.
        key.assign(raw, std::strchr(raw, '"'));
    }
    // The text first: reading the value through would move past it. The parser finds an object's
    // or array's end by counting brackets only, so the text is then checked on its own, in an
    // array because a scalar alone is not a document here.
    JsonIn value(field.value(), m_texts);
    std::string_view raw = value.rawJson();
    // An object's or array's text runs on to the next token: the white space after it is not its.
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t'))
        raw.remove_suffix(1);
    std::string text(raw);
    try {
        // Wrapped in brackets, a bare word such as tru becomes "[tru]" and fails as an array
        // element.
        const simdjson::padded_string wrapped("[" + text + "]");
        simdjson::ondemand::parser parser;
        simdjson::ondemand::document doc;
        simdjson::ondemand::value root;
        if (parser.iterate(wrapped).get(doc) || doc.get_value().get(root))
            throw JsonReadError("malformed value");
        checkValue(root);
        const char* trailing = nullptr;
        // current_location succeeds only when text follows the closing bracket: a kept text of "1]
        // [2" wraps to "[1] [2]" and fails here.
        if (!doc.current_location().get(trailing))
            throw JsonReadError("malformed value");
    } catch (const JsonReadError& e) {
        throw JsonReadError(std::string(record) + ": " + e.what());
    } catch (const simdjson::simdjson_error& e) {
        throw JsonReadError(std::string(record) + ": " + e.what());
    }
    // When a key appears twice, the later value replaces the earlier one.
    kept.insert_or_assign(std::move(key), std::move(text));
}

bool JsonIn::isNull()
{
    bool null = false;
    // An error from is_null counts as not null, so the typed reader that follows reports the
    // value.
    return !m_value.is_null().get(null) && null;
}

bool JsonIn::hasEscape(const char* raw)
{
    // An escaped quote comes after its backslash, so the scan returns true before it could take
    // that quote for the end.
    for (; *raw != '"'; ++raw)
        if (*raw == '\\')
            return true;
    return false;
}

std::string_view JsonIn::stringView()
{
    // A string without escapes is read in place in the document. Most of ours have none, and
    // the parser would otherwise copy each one into its string buffer: as much memory again as
    // the text of the file, and time with it.
    const std::string_view token = trimmedToken(m_value);
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
        const std::string_view inner = token.substr(1, token.size() - 2);
        // The returned view points into the document's own text and lives only as long as that
        // text.
        if (std::memchr(inner.data(), '\\', inner.size()) == nullptr)
            return inner;
    }
    std::string_view s;
    if (m_value.get_string().get(s))
        throw JsonReadError("expected a string");
    return s;
}

QString JsonIn::string()
{
    const std::string_view s = stringView();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

qint64 JsonIn::integer()
{
    std::int64_t n = 0;
    // get_int64 rejects 3.0 and 1e3, so these fall through to the double path below.
    if (!m_value.get_int64().get(n))
        return n;
    // An integral number written with a fraction or exponent (3.0, 1e3) is still an integer;
    // 1.5, a string or anything past 64 bits is not.
    double d = 0;
    // Bounds of plus or minus 2^63: 1e3 gives 1000, while 1.5 and 9.3e18 fail.
    if (m_value.get_double().get(d) || !std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18 ||
        d >= 9.2233720368547758e18)
        throw JsonReadError("expected an integer");
    return static_cast<qint64>(d);
}

bool JsonIn::boolean()
{
    bool b = false;
    if (m_value.get_bool().get(b))
        throw JsonReadError("expected true or false");
    return b;
}

double JsonIn::number()
{
    double d = 0;
    if (m_value.get_double().get(d))
        throw JsonReadError("expected a number");
    return d;
}

QDateTime JsonIn::date()
{
    const std::string_view s = stringView();
    // Fractions are not allowed here, so a stored date must have whole seconds.
    auto date = IsoDate::parse(s);
    if (!date)
        throw JsonReadError("not an ISO-8601 UTC date-time with whole seconds: " + quoted(s));
    return *date;
}

QUuid JsonIn::uuid()
{
    const std::string_view s = stringView();
    bool valid = s.size() == 36;
    for (std::size_t i = 0; valid && i < s.size(); ++i)
        valid = (i == 8 || i == 13 || i == 18 || i == 23) ? s[i] == '-' : isHex(s[i]);
    if (!valid)
        throw JsonReadError("not a UUID: " + quoted(s));
    return QUuid::fromString(QLatin1StringView(s.data(), static_cast<qsizetype>(s.size())));
}

QStringList JsonIn::stringList()
{
    QStringList out;
    forEachElement([&](JsonIn& element) { out.push_back(element.string()); });
    return out;
}

QString JsonIn::sharedString()
{
    // Without a pool, the text is read unshared, the same way string() reads it.
    if (!m_texts)
        return string();
    return m_texts->text(stringView());
}

QStringList JsonIn::sharedStringList()
{
    if (!m_texts)
        return stringList();
    QStringList out;
    forEachElement([&](JsonIn& element) { out.push_back(element.sharedString()); });
    // Each element is taken from the pool first, and then the whole list is pooled too.
    return m_texts->list(std::move(out));
}

std::uint64_t JsonTextPool::hashOf(std::string_view utf8)
{
    // The length seeds the hash, whole 8-byte words are mixed in turn, and a shorter tail is
    // copied into a zeroed word. The value is only compared within this table.
    std::uint64_t h = utf8.size() * 0x9E3779B97F4A7C15u;
    std::size_t i = 0;
    for (; i + 8 <= utf8.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, utf8.data() + i, 8);
        h = (h ^ word) * 0xBF58476D1CE4E5B9u;
        h ^= h >> 31;
    }
    if (i < utf8.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, utf8.data() + i, utf8.size() - i);
        h = (h ^ word) * 0x94D049BB133111EBu;
        h ^= h >> 29;
    }
    return h;
}

QString JsonTextPool::text(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    // The table grows before it would pass half full: with 64 slots, the 33rd distinct text
    // doubles it to 128. This half-full limit ensures the probe loop below always meets a free
    // slot.
    if (m_entries.empty() || (m_used + 1) * 2 > m_entries.size())
        grow();
    const std::uint64_t hash = hashOf(utf8);
    // Masking needs a power-of-two size, which grow keeps by starting at 64 and doubling.
    const std::size_t mask = m_entries.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Entry& entry = m_entries[i];
        if (entry.utf8.empty()) {
            entry.hash = hash;
            entry.utf8.assign(utf8);
            entry.text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
            ++m_used;
            return entry.text;
        }
        // Comparing hashes first avoids most string comparisons on collisions.
        if (entry.hash == hash && entry.utf8 == utf8)
            return entry.text;
    }
}

void JsonTextPool::grow()
{
    const std::size_t size = std::max<std::size_t>(64, m_entries.size() * 2);
    std::vector<Entry> old = std::exchange(m_entries, std::vector<Entry>(size));
    const std::size_t mask = m_entries.size() - 1;
    for (Entry& entry : old) {
        if (entry.utf8.empty())
            continue;
        std::size_t i = entry.hash & mask;
        // Entries in the old table are all distinct, so reinserting only needs a free slot and no
        // comparison.
        while (!m_entries[i].utf8.empty())
            i = (i + 1) & mask;
        m_entries[i] = std::move(entry);
    }
}

QStringList JsonTextPool::list(QStringList texts)
{
    if (texts.isEmpty())
        return texts;
    const auto found = m_lists.constFind(texts);
    if (found != m_lists.cend())
        return *found;
    // The stored copy shares its data with what is returned, so later equal lists come back
    // sharing it too.
    m_lists.insert(texts);
    return texts;
}

std::string_view JsonIn::rawJson()
{
    simdjson::ondemand::json_type type;
    if (m_value.type().get(type))
        throw JsonReadError("malformed value");
    std::string_view raw;
    bool failed = false;
    // Taking an object's or array's raw_json reads it through, so the value cannot be read again
    // afterwards. Scalars give their token instead.
    if (type == simdjson::ondemand::json_type::object) {
        simdjson::ondemand::object object;
        failed = m_value.get_object().get(object) || object.raw_json().get(raw);
    } else if (type == simdjson::ondemand::json_type::array) {
        simdjson::ondemand::array array;
        failed = m_value.get_array().get(array) || array.raw_json().get(raw);
    } else {
        raw = trimmedToken(m_value);
    }
    if (failed)
        throw JsonReadError("malformed value");
    return raw;
}
