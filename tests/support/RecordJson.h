#pragma once

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <QDateTime>
#include <QTest>

#include <string>
#include <string_view>

// Helpers for tests of record JSON: build fixtures, vary one key, compare written forms.
namespace RecordJson {

// A date in our files' form ("2026-03-01T08:15:00Z"); aborts the test run on a malformed fixture.
QDateTime at(const char* iso);

// The record's compact text: the key order and value forms of a file, without the whitespace.
template <class R> std::string compact(const R& record)
{
    return Json::encode(record, JsonWriter::Style::Compact);
}

// `object` (a JSON object's text) with `key` set to the JSON text `value`, or removed when `value`
// is empty: one fixture serves every row of a reader's failure table.
std::string withKey(std::string_view object, std::string_view key, std::string_view value);

// A text the test expects to read; a failure is recorded and a default record returned, so that a
// broken reader fails the test instead of ending the run.
template <class R> R readValid(std::string_view text)
{
    auto r = Json::decode<R>(text);
    if (!r.ok()) {
        QTest::qFail(qPrintable(QStringLiteral("does not read: ") + r.error()), __FILE__, __LINE__);
        return R();
    }
    return std::move(r).value();
}

// `expected` read and written again gives itself: every field survives both directions, and the key
// order is the files' sorted order.
template <class R> void checkReadsBackUnchanged(const std::string& expected)
{
    QCOMPARE(QString::fromStdString(compact(readValid<R>(expected))), QString::fromStdString(expected));
}

// The record written compact gives exactly `expected`, which reads back unchanged.
template <class R> void checkFixedForm(const R& record, const std::string& expected)
{
    QCOMPARE(QString::fromStdString(compact(record)), QString::fromStdString(expected));
    checkReadsBackUnchanged<R>(expected);
}

} // namespace RecordJson
