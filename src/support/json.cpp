#include "support/json.hpp"

namespace corvane {

std::string to_pretty_sorted_text(const Json& value) {
  // Parsing into the sorted form reorders every object level at once.
  SortedJson sorted = SortedJson::parse(value.dump());
  return sorted.dump(2);
}

}  // namespace corvane
