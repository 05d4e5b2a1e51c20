/*
 * Splits a time point into whole seconds for gmtime_r and a millisecond remainder, then prints
 * them as an ISO 8601 UTC string.
 */
#include "support/utc_time.hpp"

#include <fmt/format.h>

#include <ctime>

namespace corvane {

std::string format_utc_timestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  int fraction = static_cast<int>(millis % 1000);
  // Before the epoch the remainder is negative: -1 ms gives 0 and -1, and this borrow turns them
  // into seconds -1 and fraction 999.
  if (fraction < 0) {
    fraction += 1000;
    seconds -= 1;
  }
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", parts.tm_year + 1900,
                     parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                     fraction);
}

std::string utc_timestamp_now() {
  return format_utc_timestamp(std::chrono::system_clock::now());
}

}  // namespace corvane
