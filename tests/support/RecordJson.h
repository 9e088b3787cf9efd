#pragma once

#include "Util/JsonWriter.h"

#include <QDateTime>

#include <string>
#include <string_view>

// Helpers for tests of record JSON: build fixtures, vary one key, compare written forms.
namespace RecordJson {

// A date in our files' form ("2026-03-01T08:15:00Z"); aborts the test run on a malformed fixture.
QDateTime at(const char* iso);

// The record's compact text: the key order and value forms of a file, without the whitespace.
template <class R>
std::string compact(const R& record)
{
    return Json::encode(record, JsonWriter::Style::Compact);
}

// `object` (a JSON object's text) with `key` set to the JSON text `value`, or removed when `value`
// is empty: one fixture serves every row of a reader's failure table.
std::string withKey(std::string_view object, std::string_view key, std::string_view value);

} // namespace RecordJson
