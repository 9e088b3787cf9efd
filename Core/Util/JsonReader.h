#pragma once

// Strict reading of our records straight from simdjson's On-Demand parser: each object's fields are
// visited once, dispatched on the key and checked against the record's key table; unknown keys
// are skipped. Include only from .cpp files: simdjson is a heavy header.

#include "EnumText.h"
#include "JsonKeptMembers.h"
#include "Result.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Why a record or document did not read. Thrown inside the reader only; the document-level
// functions turn it into a failed Result.
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value of its field's form that the field cannot hold (a choice no version has, a number out of
// its range). Where a reading notes such values (JsonValueNotes), an optional field keeps its
// default and the reading goes on; anywhere else it fails the record as any JsonReadError does.
class JsonValueError : public JsonReadError {
public:
    using JsonReadError::JsonReadError;
};

// The values a reading passed over (see JsonValueError), each named by its place in the document,
// as "repositories[2].priority: unknown value \"urgent\"". One reading's, on one thread.
struct JsonValueNotes {
    std::vector<std::string> notes;
    // The place being read, kept up to date as the reading goes in and out of values.
    std::string path;
};

enum class KeyRule : std::uint8_t {
    Required, // missing or null fails the record
    Optional, // missing or null leaves the field absent (or at its default, for lenient records)
};

struct JsonKey {
    std::string_view name;
    KeyRule rule;
};

// Makes equal texts read from documents share one allocation. Repository ids, author names,
// branch names and day keys repeat across hundreds of thousands of records; shared, each is
// converted and kept once. Lives as long as one load.
class JsonTextPool {
public:
    QString text(std::string_view utf8);
    // A list equal to one seen before comes back as that list (a day's branches and statuses
    // repeat whole).
    QStringList list(QStringList texts);

private:
    // Open addressing over a table that stays small (a few thousand distinct texts at most) and
    // so in the cache: this lookup runs for several fields of every record.
    struct Entry {
        std::uint64_t hash = 0;
        std::string utf8; // empty: a free slot (empty texts are never pooled)
        QString text;
    };
    static std::uint64_t hashOf(std::string_view utf8);
    void grow();

    std::vector<Entry> m_entries;
    std::size_t m_used = 0;
    QSet<QStringList> m_lists;
};

// One JSON value being read. Scalar readers throw JsonReadError on a wrong type.
class JsonIn {
public:
    // With `texts`, the shared readers below take repeated texts from that pool.
    explicit JsonIn(simdjson::ondemand::value value, JsonTextPool* texts = nullptr, JsonValueNotes* notes = nullptr)
        : m_value(value)
        , m_texts(texts)
        , m_notes(notes)
    {
    }

    bool isNull();
    QString string();
    std::string_view stringView();
    qint64 integer();
    bool boolean();
    double number();
    QDateTime date();
    QUuid uuid();
    QStringList stringList();
    // For fields whose text repeats across many records: equal texts share one allocation when
    // the document is read with a pool, and read as string() / stringList() otherwise.
    QString sharedString();
    QStringList sharedStringList();
    // A string holding one of the enum's raw values; any other text fails.
    template <TextEnum E> E enumValue()
    {
        const std::string_view text = stringView();
        if (auto e = fromRawValue<E>(text))
            return *e;
        throw JsonValueError("unknown value \"" + std::string(text) + "\"");
    }
    // A list fails whole on an unknown element: it is not one value the field could fall back on.
    template <TextEnum E> std::vector<E> enumList()
    {
        std::vector<E> out;
        forEachElement([&](JsonIn& element) {
            try {
                out.push_back(element.enumValue<E>());
            } catch (const JsonValueError& e) {
                throw JsonReadError(e.what());
            }
        });
        return out;
    }
    // The value's own JSON text, unparsed (for payloads kept as text).
    std::string_view rawJson();

    template <class R> std::vector<R> recordList()
    {
        std::vector<R> out;
        forEachElementSized([&](std::size_t count) { out.reserve(count); },
                            [&](JsonIn& element) { out.push_back(R::fromJson(element)); });
        return out;
    }

    template <class F> void forEachElement(F&& f)
    {
        simdjson::ondemand::array array;
        if (m_value.get_array().get(array))
            throw JsonReadError("expected an array");
        std::size_t index = 0;
        for (auto element : array) {
            simdjson::ondemand::value v;
            if (element.get(v))
                throw JsonReadError("malformed array element");
            JsonIn in(v, m_texts, m_notes);
            const PathStep step(m_notes, index++);
            f(in);
        }
    }

    // forEachElement, after telling `reserve` how many elements there are, so that a large
    // container is sized once instead of growing (and copying) its way there.
    template <class Reserve, class F> void forEachElementSized(Reserve&& reserve, F&& f)
    {
        simdjson::ondemand::array array;
        if (m_value.get_array().get(array))
            throw JsonReadError("expected an array");
        std::size_t count = 0;
        if (array.count_elements().get(count))
            throw JsonReadError("malformed array");
        reserve(count);
        std::size_t index = 0;
        for (auto element : array) {
            simdjson::ondemand::value v;
            if (element.get(v))
                throw JsonReadError("malformed array element");
            JsonIn in(v, m_texts, m_notes);
            const PathStep step(m_notes, index++);
            f(in);
        }
    }

    // Visits every field whose key is in `keys`, as f(index into keys, value). Null values of
    // optional keys are skipped; a missing or null required key throws once the object is done.
    // Fields of other keys are checked and skipped, or, with `kept`, checked and kept there.
    template <std::size_t N, class F>
    void readObject(const char* record, const std::array<JsonKey, N>& keys, F&& f, JsonKeptMembers* kept = nullptr)
    {
        static_assert(N <= 64, "a record with more than 64 keys needs a wider mask");
        simdjson::ondemand::object object;
        if (m_value.get_object().get(object))
            throw JsonReadError(std::string(record) + ": expected an object");
        std::uint64_t seen = 0;
        std::size_t expected = 0;
        for (auto member : object) {
            simdjson::ondemand::field field;
            if (std::move(member).get(field))
                throw JsonReadError(std::string(record) + ": malformed key");
            std::string_view unescaped;
            const int index = keyIndex(keys, field, expected, unescaped);
            if (index == malformedKey)
                throw JsonReadError(std::string(record) + ": malformed key");
            if (index < 0) {
                // Skipped, but still read through: text that is not JSON fails the file wherever
                // it stands.
                if (kept)
                    keep(record, field, unescaped, *kept);
                else
                    checkSkipped(record, field.value());
                continue;
            }
            expected = static_cast<std::size_t>(index) + 1;
            const std::string_view key = keys[index].name;
            JsonIn in(field.value(), m_texts, m_notes);
            if (in.isNull()) {
                if (keys[index].rule == KeyRule::Required)
                    throw JsonReadError(std::string(record) + ": \"" + std::string(key) + "\" is null");
                continue;
            }
            const PathStep step(m_notes, key);
            try {
                f(index, in);
            } catch (const JsonValueError& e) {
                // Only a value of this very field is passed over (the key is there, with a value
                // of its form): whatever fails a record inside it is no such value, and fails
                // the container as before.
                if (!m_notes)
                    throw JsonReadError(std::string(record) + "." + std::string(key) + ": " + e.what());
                m_notes->notes.push_back(m_notes->path + ": " + e.what());
            } catch (const JsonReadError& e) {
                throw JsonReadError(std::string(record) + "." + std::string(key) + ": " + e.what());
            }
            seen |= std::uint64_t(1) << index;
        }
        for (std::size_t i = 0; i < N; ++i)
            if (keys[i].rule == KeyRule::Required && !(seen & (std::uint64_t(1) << i)))
                throw JsonReadError(std::string(record) + ": missing \"" + std::string(keys[i].name) + "\"");
    }

    // Reads a value through without keeping it, failing on anything that is not JSON (a bare word
    // such as tru, an empty array element, a number with a leading zero): the parser's skipping
    // only counts brackets.
    static void checkValue(simdjson::ondemand::value value);

private:
    static constexpr int malformedKey = -2;

    // One step into a value while values are noted: the place a note names.
    class PathStep {
    public:
        PathStep(JsonValueNotes* notes, std::string_view key)
            : m_notes(notes)
        {
            if (!m_notes)
                return;
            m_length = m_notes->path.size();
            if (!m_notes->path.empty())
                m_notes->path += '.';
            m_notes->path += key;
        }
        PathStep(JsonValueNotes* notes, std::size_t index)
            : m_notes(notes)
        {
            if (!m_notes)
                return;
            m_length = m_notes->path.size();
            m_notes->path += '[' + std::to_string(index) + ']';
        }
        ~PathStep()
        {
            if (m_notes)
                m_notes->path.resize(m_length);
        }
        PathStep(const PathStep&) = delete;
        PathStep& operator=(const PathStep&) = delete;

    private:
        JsonValueNotes* m_notes;
        std::size_t m_length = 0;
    };

    static void checkSkipped(const char* record, simdjson::ondemand::value value);
    // Checks the field's value and keeps it, as its own text, under its key. `unescaped` is the
    // key when keyIndex() had to unescape it (it can be unescaped once only), else empty.
    void keep(const char* record, simdjson::ondemand::field& field, std::string_view unescaped, JsonKeptMembers& kept);

    template <std::size_t N> static int indexOf(const std::array<JsonKey, N>& keys, std::string_view key)
    {
        for (std::size_t i = 0; i < N; ++i)
            if (keys[i].name == key)
                return static_cast<int>(i);
        return -1;
    }

    // The field's index in `keys`, -1 for a key not in the table. Keys are compared in place in the
    // document, starting with the one after the previous match: our writers emit keys in table
    // order. Only a key written with escapes is unescaped first, into `unescaped`.
    template <std::size_t N>
    static int keyIndex(const std::array<JsonKey, N>& keys, simdjson::ondemand::field& field, std::size_t expected,
                        std::string_view& unescaped)
    {
        const simdjson::ondemand::raw_json_string raw = field.key();
        for (std::size_t k = 0; k < N; ++k) {
            const std::size_t i = (expected + k) % N;
            if (raw.unsafe_is_equal(keys[i].name))
                return static_cast<int>(i);
        }
        if (!hasEscape(raw.raw()))
            return -1;
        if (field.unescaped_key().get(unescaped))
            return malformedKey;
        return indexOf(keys, unescaped);
    }
    // Whether a raw string (from after its opening quote) holds a backslash before its end.
    static bool hasEscape(const char* raw);

    simdjson::ondemand::value m_value;
    JsonTextPool* m_texts = nullptr;
    JsonValueNotes* m_notes = nullptr;
};

namespace Json {

// Runs `read` on the document's single top-level value, then checks that nothing follows it.
// A caller reading several large documents passes one parser for all: its buffers are then
// allocated once. With `texts`, repeated texts are shared through that pool.
template <class T, class F>
Result<T> readDocument(simdjson::ondemand::parser& parser, const simdjson::padded_string_view& text, F&& read,
                       JsonTextPool* texts = nullptr, JsonValueNotes* notes = nullptr)
{
    try {
        simdjson::ondemand::document doc;
        if (auto err = parser.iterate(text).get(doc))
            return Result<T>::failure(QString::fromUtf8(simdjson::error_message(err)));
        simdjson::ondemand::value root;
        if (auto err = doc.get_value().get(root)) {
            // A top-level scalar is not a record or an array of them.
            return Result<T>::failure(QString::fromUtf8(simdjson::error_message(err)));
        }
        JsonIn in(root, texts, notes);
        T value = read(in);
        // Past the end, current_location() answers OUT_OF_BOUNDS; anything else is trailing content.
        const char* trailing = nullptr;
        if (!doc.current_location().get(trailing))
            return Result<T>::failure(QStringLiteral("trailing content after the JSON value"));
        return value;
    } catch (const JsonReadError& e) {
        return Result<T>::failure(QString::fromUtf8(e.what()));
    } catch (const simdjson::simdjson_error& e) {
        return Result<T>::failure(QString::fromUtf8(e.what()));
    }
}

template <class T, class F> Result<T> readDocument(const simdjson::padded_string_view& text, F&& read)
{
    simdjson::ondemand::parser parser;
    return readDocument<T>(parser, text, std::forward<F>(read));
}

// A document holding an array of records, read with `parser` (and `texts`, when given).
template <class R>
Result<std::vector<R>> readArray(simdjson::ondemand::parser& parser, const simdjson::padded_string_view& text,
                                 JsonTextPool* texts = nullptr)
{
    return readDocument<std::vector<R>>(
        parser, text, [](JsonIn& in) { return in.recordList<R>(); }, texts);
}

template <class R> Result<std::vector<R>> decodeArray(const simdjson::padded_string_view& text)
{
    simdjson::ondemand::parser parser;
    return readArray<R>(parser, text);
}

template <class R> Result<R> decode(const simdjson::padded_string_view& text)
{
    return readDocument<R>(text, [](JsonIn& in) { return R::fromJson(in); });
}

// A record whose optional fields holding values they cannot hold keep their defaults, each such
// value noted in `notes`: one value set by hand wrongly costs that value, not the whole record.
template <class R> Result<R> decodeNoting(std::string_view text, JsonValueNotes& notes)
{
    const simdjson::padded_string padded(text);
    simdjson::ondemand::parser parser;
    return readDocument<R>(
        parser, simdjson::padded_string_view(padded), [](JsonIn& in) { return R::fromJson(in); }, nullptr, &notes);
}

// Convenience for small texts (tests, single records): copies into a padded buffer.
template <class R> Result<R> decode(std::string_view text)
{
    const simdjson::padded_string padded(text);
    return decode<R>(simdjson::padded_string_view(padded));
}

template <class R> Result<std::vector<R>> decodeArray(std::string_view text)
{
    const simdjson::padded_string padded(text);
    return decodeArray<R>(simdjson::padded_string_view(padded));
}

} // namespace Json
