// Unguessable tokens from the kernel's random source, written as lower-case hexadecimal.
#pragma once

#include <cstddef>
#include <string>

namespace corvane {

// `bytes` random bytes as 2 * `bytes` hex digits; empty when the system gives no randomness,
// so a caller can refuse rather than use a guessable value.
std::string random_hex(std::size_t bytes);

}  // namespace corvane
