// Reason phrases of the status codes that send_request names.
#pragma once

#include <string_view>

namespace corvane::mcp {

// The phrase for the code, or the empty text for a code without one.
std::string_view status_reason(int code);

}  // namespace corvane::mcp
