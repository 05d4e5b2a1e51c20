// UTC timestamps in the log line form "%Y-%m-%dT%H:%M:%S%.3fZ".
#pragma once

#include <chrono>
#include <string>

namespace corvane {

std::string format_utc_timestamp(std::chrono::system_clock::time_point when);
std::string utc_timestamp_now();

}  // namespace corvane
