/*
 * Appends JSON text to one string buffer as calls arrive, and keeps each open object or array as a
 * Level on a stack. Every value passes through beforeValue, which places the comma and, in Pretty
 * style, the newline and indentation. A key does the same itself and sets m_afterKey, so the value
 * that follows adds nothing. An object begun with kept members puts them in by key order as keys
 * are written, and endObject writes the rest. A value JSON cannot hold still gets placeholder
 * text, and the first error is recorded.
 */
#include "JsonWriter.h"

#include "IsoDate.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

JsonWriter::JsonWriter(Style style)
    : m_style(style)
{
}

void JsonWriter::newline()
{
    if (m_style != Style::Pretty)
        return;
    m_out.push_back('\n');
    // Two spaces per open level: inside two open levels, a line starts with four spaces.
    m_out.append(m_levels.size() * 2, ' ');
}

void JsonWriter::beforeValue()
{
    // Right after a key, writeKey has already written the separator and newline.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // A top-level value needs no separator.
    if (m_levels.empty())
        return;
    Level& level = m_levels.back();
    if (!level.empty)
        m_out.push_back(',');
    level.empty = false;
    newline();
}

void JsonWriter::beginObject()
{
    beforeValue();
    m_out.push_back('{');
    m_levels.push_back({true});
}

void JsonWriter::beginObject(const JsonKeptMembers& kept)
{
    beginObject();
    m_levels.back().kept = &kept;
    // nextKept walks the sorted kept members once over the object's life, so each is written
    // exactly once.
    m_levels.back().nextKept = kept.begin();
}

void JsonWriter::writeKeptBefore(const std::string_view* name)
{
    Level& level = m_levels.back();
    if (!level.kept)
        return;
    // Example: with kept members b and d and keys a then c written, key("c") first writes b, and
    // endObject writes d.
    while (level.nextKept != level.kept->end() && (!name || std::string_view(level.nextKept->first) < *name)) {
        writeKey(level.nextKept->first);
        rawValue(level.nextKept->second);
        ++level.nextKept;
    }
}

void JsonWriter::endObject()
{
    writeKeptBefore(nullptr);
    const bool empty = m_levels.back().empty;
    // The level is popped before newline, so the close is indented at the parent's depth; an
    // object with no members stays {}.
    m_levels.pop_back();
    if (!empty)
        newline();
    m_out.push_back('}');
}

void JsonWriter::beginArray()
{
    beforeValue();
    m_out.push_back('[');
    m_levels.push_back({false});
}

void JsonWriter::resumeArray(bool elementsBefore)
{
    // No bracket is written here: empty is false when elements came before, so the first value
    // here starts with a comma.
    m_levels.push_back({false, !elementsBefore});
}

void JsonWriter::endArray()
{
    const bool empty = m_levels.back().empty;
    m_levels.pop_back();
    if (!empty)
        newline();
    m_out.push_back(']');
}

void JsonWriter::key(std::string_view name)
{
    writeKeptBefore(&name);
    writeKey(name);
}

void JsonWriter::writeKey(std::string_view name)
{
    Level& level = m_levels.back();
#ifdef TARNWICK_CHECKED_BUILD
    if (!level.empty && !(level.lastKey < name)) {
        std::fprintf(stderr, "JsonWriter: key \"%.*s\" written after \"%s\": keys must be sorted\n", int(name.size()),
                     name.data(), level.lastKey.c_str());
        std::abort();
    }
    level.lastKey.assign(name);
#endif
    if (!level.empty)
        m_out.push_back(',');
    level.empty = false;
    newline();
    writeEscaped(name);
    m_out.append(m_style == Style::Pretty ? ": " : ":");
    m_afterKey = true;
}

void JsonWriter::writeEscaped(std::string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    m_out.push_back('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Read as unsigned, so bytes of 0x80 and above (UTF-8 lead and continuation bytes) pass
        // through unescaped.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Flushes the run of ordinary bytes since the last escape.
        m_out.append(s.data() + start, i - start);
        start = i + 1;
        switch (c) {
        case '"':
            m_out.append("\\\"");
            break;
        case '\\':
            m_out.append("\\\\");
            break;
        case '\n':
            m_out.append("\\n");
            break;
        case '\r':
            m_out.append("\\r");
            break;
        case '\t':
            m_out.append("\\t");
            break;
        case '\b':
            m_out.append("\\b");
            break;
        case '\f':
            m_out.append("\\f");
            break;
        default:
            m_out.append("\\u00");
            m_out.push_back(hex[c >> 4]);
            m_out.push_back(hex[c & 0xf]);
        }
    }
    m_out.append(s.data() + start, s.size() - start);
    m_out.push_back('"');
}

void JsonWriter::value(std::string_view text)
{
    beforeValue();
    writeEscaped(text);
}

void JsonWriter::value(const QString& text)
{
    beforeValue();
    // Most texts are ASCII with nothing to escape: they go straight from UTF-16 into the output,
    // without a UTF-8 copy made first.
    const auto n = static_cast<std::size_t>(text.size());
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const std::size_t start = m_out.size();
    // This makes room for the text and both quotes; out points past the opening quote, so the
    // closing quote goes at out[n].
    m_out.resize(start + n + 2);
    char* out = m_out.data() + start;
    *out++ = '"';
    std::size_t i = 0;
    for (; i < n; ++i) {
        const char16_t c = units[i];
        if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\')
            break;
        out[i] = static_cast<char>(c);
    }
    if (i == n) {
        out[n] = '"';
        return;
    }
    // A unit that needs escaping or is not ASCII undoes the fast copy, and the whole text goes
    // through UTF-8 instead.
    m_out.resize(start);
    const QByteArray utf8 = text.toUtf8();
    writeEscaped(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void JsonWriter::value(qint64 number)
{
    beforeValue();
    // 24 bytes hold the longest qint64, -9223372036854775808, which is 20 characters.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, number);
    m_out.append(buf, res.ptr);
}

void JsonWriter::value(bool flag)
{
    beforeValue();
    m_out.append(flag ? "true" : "false");
}

void JsonWriter::value(double number)
{
    beforeValue();
    if (!std::isfinite(number)) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("a number that is not finite cannot be written as JSON");
        // Writing 0 keeps the text valid JSON, and ok() reports the failure.
        m_out.push_back('0');
        return;
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, number);
    m_out.append(buf, res.ptr);
}

void JsonWriter::value(const QDateTime& date)
{
    beforeValue();
    // The date is still written; only the error is recorded.
    if (!IsoDate::isWritable(date) && m_error.isEmpty())
        m_error = QStringLiteral("a date outside the years 0000 to 9999 cannot be written in our date form");
    m_out.push_back('"');
    m_out.append(IsoDate::format(date));
    m_out.push_back('"');
}

QString JsonWriter::uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

void JsonWriter::value(const QUuid& uuid)
{
    beforeValue();
    m_out.push_back('"');
    m_out.append(uuidText(uuid).toStdString());
    m_out.push_back('"');
}

void JsonWriter::value(const QStringList& texts)
{
    beginArray();
    for (const QString& t : texts)
        value(t);
    endArray();
}

void JsonWriter::null()
{
    beforeValue();
    m_out.append("null");
}

void JsonWriter::rawValue(std::string_view json)
{
    beforeValue();
    m_out.append(json);
}
