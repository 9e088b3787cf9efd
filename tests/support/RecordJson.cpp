/*
 * Fixture helpers for record JSON tests: a date parser that aborts the run on bad input, and a key
 * editor that works on parsed JSON.
 */
#include "RecordJson.h"

#include "Util/IsoDate.h"

#include <QtGlobal>

#include <nlohmann/json.hpp>

namespace RecordJson {

QDateTime at(const char* iso)
{
    const auto date = IsoDate::parse(iso);
    if (!date)
        qFatal("malformed fixture date %s", iso);
    return *date;
}

std::string withKey(std::string_view object, std::string_view key, std::string_view value)
{
    auto json = nlohmann::json::parse(object);
    // An empty value removes the key; erasing a key that is absent leaves the object as it was.
    if (value.empty())
        json.erase(std::string(key));
    else
        json[std::string(key)] = nlohmann::json::parse(value);
    return json.dump();
}

} // namespace RecordJson
