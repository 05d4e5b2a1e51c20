/*
 * Fills a buffer from getrandom, continuing after partial reads and EINTR, then writes each byte
 * as two lower-case hex digits. Any other failure gives the empty text instead of a partial token,
 * as does a request for zero bytes.
 */
#include "support/random_hex.hpp"

#include <fmt/format.h>
#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace corvane {

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    const ssize_t got = ::getrandom(buffer.data() + filled, bytes - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      return {};
    }
  }
  std::string text;
  text.reserve(2 * bytes);
  for (const unsigned char byte : buffer) text += fmt::format("{:02x}", byte);
  return text;
}

}  // namespace corvane
