// The JSON types of the native side. Records keep their field order (ordered_json);
// documents whose keys must be ascending use the sorted form.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corvane {

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

// Two-space indentation, keys in ascending byte order, no trailing line feed.
std::string to_pretty_sorted_text(const Json& value);

}  // namespace corvane
