// The head of an answer as libcurl hands it over, one line at a time: the status line, the
// fields, folded continuation lines, interim 1xx heads (skipped) and the trailers after a
// chunked body (ignored).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"

namespace corvane::http {

struct ResponseHead {
  int status = 0;
  std::string reason;  // as the server wrote it
  HeaderList headers;  // names in lower case, in the order received
  std::vector<std::string> set_cookies;
  std::optional<std::string> location;  // an empty Location counts as none

  // The announced body length; none when the answer announces none or a malformed one.
  std::optional<std::uint64_t> content_length() const;
};

class HeadParser {
 public:
  enum class Step { Partial, Complete, After };
  // Partial while the final head is still being read; Complete for the blank line that ends it;
  // After for every line once it is complete.
  Step feed(std::string_view line);
  bool complete() const { return complete_; }
  const ResponseHead& head() const { return head_; }

 private:
  ResponseHead head_;
  bool complete_ = false;
};

}  // namespace corvane::http
