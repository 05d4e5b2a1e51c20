/*
 * Builds a response head from lines fed one at a time. Each status line starts a fresh head, which
 * drops an interim 1xx head once its blank line has passed. Any other blank line completes the
 * head, and later lines such as trailers leave it untouched. Set-Cookie and Location go into the
 * header list and also into fields of their own, and folded lines update both.
 */
#include "http/head_parser.hpp"

#include <charconv>

#include "support/ascii.hpp"

namespace corvane::http {

namespace {

// "HTTP/1.1 404 Not Found" -> 404, "Not Found".
std::pair<int, std::string> parse_status_line(std::string_view line) {
  line = trim_ascii_blank(line);
  const auto space = line.find(' ');
  // A line with no space yields status 0, which the blank line then treats as a final head.
  if (space == std::string_view::npos) return {0, {}};
  std::string_view rest = line.substr(space + 1);
  int status = 0;
  std::size_t digits = 0;
  // "HTTP/2 200" gives 200 with an empty reason; "HTTP/1.1 abc" gives 0 and reason "abc".
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    status = status * 10 + (rest[digits] - '0');
    ++digits;
  }
  return {status, std::string(trim_ascii_blank(rest.substr(digits)))};
}

}  // namespace

// Only the first Content-Length counts: a malformed one such as "12abc" or "-1" gives none instead
// of falling through to a later field.
std::optional<std::uint64_t> ResponseHead::content_length() const {
  for (const auto& [name, value] : headers) {
    if (name != "content-length") continue;
    std::uint64_t length = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (value.empty() || failure != std::errc() || end != value.data() + value.size()) break;
    return length;
  }
  return std::nullopt;
}

HeadParser::Step HeadParser::feed(std::string_view line) {
  if (complete_) return Step::After;
  if (line.starts_with("HTTP/")) {
    auto [status, reason] = parse_status_line(line);
    head_ = ResponseHead{};
    head_.status = status;
    head_.reason = std::move(reason);
    return Step::Partial;
  }
  if (trim_ascii_blank(line).empty()) {
    // An interim head is followed by another status line, which starts over.
    if (head_.status >= 100 && head_.status < 200) return Step::Partial;
    complete_ = true;
    return Step::Complete;
  }
  // A continuation line joins the previous field with one space; its Set-Cookie entry exists
  // because that field pushed one.
  if ((line[0] == ' ' || line[0] == '\t') && !head_.headers.empty()) {
    auto& folded = head_.headers.back();
    folded.second += ' ';
    folded.second += trim_ascii_blank(line);
    if (folded.first == "set-cookie") head_.set_cookies.back() = folded.second;
    if (folded.first == "location") head_.location = folded.second;
    return Step::Partial;
  }
  const auto colon = line.find(':');
  // A line without a colon is neither a field nor a continuation and is dropped.
  if (colon == std::string_view::npos) return Step::Partial;
  std::string name = lower_ascii(trim_ascii_blank(line.substr(0, colon)));
  std::string value(trim_ascii_blank(line.substr(colon + 1)));
  if (name == "set-cookie") head_.set_cookies.push_back(value);
  // A later Location replaces an earlier one, and an empty one clears it.
  if (name == "location") {
    if (value.empty()) {
      head_.location.reset();
    } else {
      head_.location = value;
    }
  }
  head_.headers.emplace_back(std::move(name), std::move(value));
  return Step::Partial;
}

}  // namespace corvane::http
