// Checking a file against a minisign signature: the key id, the Ed25519 signature over the
// file (its BLAKE2b-512 hash in the prehashed form) and the global signature that binds the
// trusted comment to it. Nothing of the file is trusted before this answers success.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace corvane::shell {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// The key as a setting holds it: the base64 of a whole public-key file ("untrusted comment:"
// line and key line). The key line alone is accepted as well.
Result<MinisignKey> parse_minisign_key(std::string_view text);

// The key id as minisign prints it: the number in upper-case hex, most significant digit first,
// without leading zeros.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// A signature file read and its trusted comment checked under `key`: what the comment says
// holds before the signed file is at hand (an updater can refuse a release by its comment alone).
struct MinisignSignature {
  bool prehashed = true;  // the file's BLAKE2b-512 hash was signed, not the file itself
  std::array<std::uint8_t, 64> file_signature{};
  std::string trusted_comment;
};

// Reads a signature file's text (or the base64 of that text) made with `key`.
Result<MinisignSignature> read_minisign_signature(std::string_view signature,
                                                  const MinisignKey& key);

// Whether `message` is the file that `signature` signed.
Status verify_minisign_file(std::string_view message, const MinisignSignature& signature,
                            const MinisignKey& key);

// Both steps. Answers the trusted comment.
Result<std::string> verify_minisign(std::string_view message, std::string_view signature,
                                    const MinisignKey& key);

}  // namespace corvane::shell
