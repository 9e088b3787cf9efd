#include "JsonReader.h"

#include "IsoDate.h"

#include <cmath>
#include <cstring>

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string quoted(std::string_view s)
{
    return "\"" + std::string(s) + "\"";
}

} // namespace

bool JsonIn::isNull()
{
    bool null = false;
    return !m_value.is_null().get(null) && null;
}

bool JsonIn::hasEscape(const char* raw)
{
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
    std::string_view token = m_value.raw_json_token();
    while (!token.empty() &&
           (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
        const std::string_view inner = token.substr(1, token.size() - 2);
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
    if (!m_value.get_int64().get(n))
        return n;
    // An integral number written with a fraction or exponent (3.0, 1e3) is still an integer;
    // 1.5, a string or anything past 64 bits is not.
    double d = 0;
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
    return m_texts->list(std::move(out));
}

QString JsonTextPool::text(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const auto found = m_texts.find(utf8);
    if (found != m_texts.end())
        return found->second;
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    m_texts.emplace(std::string(utf8), text);
    return text;
}

QStringList JsonTextPool::list(QStringList texts)
{
    if (texts.isEmpty())
        return texts;
    const auto found = m_lists.constFind(texts);
    if (found != m_lists.cend())
        return *found;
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
    if (type == simdjson::ondemand::json_type::object) {
        simdjson::ondemand::object object;
        failed = m_value.get_object().get(object) || object.raw_json().get(raw);
    } else if (type == simdjson::ondemand::json_type::array) {
        simdjson::ondemand::array array;
        failed = m_value.get_array().get(array) || array.raw_json().get(raw);
    } else {
        raw = m_value.raw_json_token();
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t'))
            raw.remove_suffix(1);
    }
    if (failed)
        throw JsonReadError("malformed value");
    return raw;
}
