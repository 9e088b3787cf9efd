#pragma once

#include "EnumText.h"
#include "JsonKeptMembers.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Writes JSON text directly, without building a document first: the store files reach tens of
// megabytes and a DOM followed by a dump costs many times the write itself. Callers write each
// object's keys in sorted (code point) order, which is the order our files promise; a checked
// build stops at the first key out of order.
class JsonWriter {
public:
    enum class Style { Pretty, Compact };

    explicit JsonWriter(Style style = Style::Pretty);
    Style style() const { return m_style; }

    void beginObject();
    // An object that also holds `kept`, the members read but not understood: each goes in at its
    // place in key order among the keys written, its value as the text it was read as. `kept` must
    // outlive the object's endObject().
    void beginObject(const JsonKeptMembers& kept);
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const QString& text);
    void value(qint64 number);
    void value(int number) { value(static_cast<qint64>(number)); }
    void value(bool flag);
    // JSON has no form for NaN or infinity: such a value marks the whole output failed (see ok()).
    void value(double number);
    // Likewise a date outside the years our date form holds (see IsoDate::isWritable).
    void value(const QDateTime& date);
    void value(const QUuid& uuid);
    void value(const QStringList& texts);
    // A value that is none of the enum's cases marks the output failed, as NaN does.
    template <TextEnum E> void value(E e)
    {
        if (!isKnownCase(e)) {
            fail(QStringLiteral("a choice numbered %1 that has no name").arg(qint64(e)));
            null();
            return;
        }
        value(rawName(e));
    }
    template <TextEnum E> void value(const std::vector<E>& cases)
    {
        beginArray();
        for (E e : cases)
            value(e);
        endArray();
    }
    void null();
    // Pre-formed JSON text, inserted as one value.
    void rawValue(std::string_view json);

    template <class T> void field(std::string_view name, const T& v)
    {
        key(name);
        value(v);
    }
    // Absent optionals are left out, never written as null.
    template <class T> void field(std::string_view name, const std::optional<T>& v)
    {
        if (v) {
            key(name);
            value(*v);
        }
    }
    // A nested record: anything with toJson(JsonWriter&).
    template <class R> void record(std::string_view name, const R& r)
    {
        key(name);
        r.toJson(*this);
    }
    template <class R> void recordArray(const std::vector<R>& records)
    {
        beginArray();
        for (const auto& r : records)
            r.toJson(*this);
        endArray();
    }

    // Starts this writer inside an array another writer has begun, as if it had written the
    // array's elements so far (`elementsBefore`: whether there were any). What follows is the text
    // that writer would write next, so the pieces of one long array can be written apart (on
    // several threads) and joined. Ending the array here writes the close that writer would.
    void resumeArray(bool elementsBefore);
    // Marks the text as failed, as a value it cannot hold does: a part of it written elsewhere
    // failed. The first failure is the one kept.
    void fail(const QString& why)
    {
        if (m_error.isEmpty())
            m_error = why;
    }

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    const std::string& text() const { return m_out; }
    // Drops the text written so far but not the place in the document: a large document can be
    // written out piece by piece through one small buffer.
    void clearText() { m_out.clear(); }
    std::string take() { return std::move(m_out); }
    void reserve(std::size_t bytes) { m_out.reserve(bytes); }

    // Upper-case, hyphenated, no braces: the form of every UUID we write.
    static QString uuidText(const QUuid& uuid);

private:
    void beforeValue();
    void newline();
    void writeKey(std::string_view name);
    // Writes the kept members of the current object whose keys sort before `name` (all of the rest
    // when there is no name).
    void writeKeptBefore(const std::string_view* name);
    void writeEscaped(std::string_view utf8);

    struct Level {
        bool isObject;
        bool empty = true;
        std::string lastKey = {};
        const JsonKeptMembers* kept = nullptr;
        JsonKeptMembers::const_iterator nextKept = {};
    };

    Style m_style;
    std::string m_out;
    std::vector<Level> m_levels;
    bool m_afterKey = false;
    QString m_error;
};

namespace Json {

template <class R> std::string encode(const R& record, JsonWriter::Style style = JsonWriter::Style::Pretty)
{
    JsonWriter w(style);
    record.toJson(w);
    return w.take();
}

} // namespace Json
