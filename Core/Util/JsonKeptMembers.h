#pragma once

#include <map>
#include <string>

// The members of a settings object that this version does not read, by key (unescaped UTF-8),
// each with its value's JSON text exactly as the file held it. A newer version may have written
// them; writing the object back puts them in again, so running an older version loses nothing.
// When the file names a key twice, the last one counts, as for the keys we read.
using JsonKeptMembers = std::map<std::string, std::string>;
