#pragma once

#include "JSONValue.h"

#include <string>

// The fixed tools, resources and prompts the bridge announces. Each table is built once, on first
// use, and never changes; it does not depend on the application or on whether it runs.
namespace Catalog {

// The 60 tool descriptors, in catalog order.
const JSONValue& tools();
// The 9 resource descriptors.
const JSONValue& resources();
// The 6 prompt descriptors.
const JSONValue& prompts();
// {"messages": [the user message of the prompt `name`]}; `name` must be one of prompts().
JSONValue promptMessages(const std::string& name);

} // namespace Catalog
