/*
 * Reads minisign public keys and signature files and checks them with libsodium's Ed25519.
 * read_minisign_signature requires the signature's key id to match the key, and its global
 * signature to cover the file signature plus the trusted comment. verify_minisign_file then checks
 * the file's bytes, hashed first with BLAKE2b-512 when the algorithm is "ED". verify_minisign runs
 * both and answers the trusted comment. Either file may be given as text or as the base64 of that
 * text.
 */
#include "shell/updater/minisign.hpp"
#include "support/ascii.hpp"
#include "support/base64.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace corvane::shell {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;           // 64
constexpr std::size_t kPublicKeyBytes = crypto_sign_PUBLICKEYBYTES;  // 32
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kHashBytes = crypto_generichash_BYTES_MAX;  // 64, BLAKE2b-512

bool sodium_ready() {
  // A function-local static runs sodium_init once, even when several threads call. sodium_init
  // returns 1 when already initialized, so only a negative result means failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Key and signature files may be handed over with their line breaks.
std::optional<std::string> base64_decode(std::string_view text) {
  return corvane::base64_decode(text, " \t\r\n");
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\r\nb\n" gives ["a", "b"]; a final newline adds no empty line, and empty text gives no
  // lines.
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A signature file or key file is handed over as it stands or as the base64 of its text.
std::string file_text(std::string_view given) {
  const std::string_view trimmed = trim_ascii_blank(given);
  // Otherwise the text is tried as base64. If it does not decode to such a text, the trimmed input
  // is kept, as with a bare base64 key line.
  if (trimmed.starts_with(kUntrusted)) return std::string(trimmed);
  if (auto decoded = base64_decode(trimmed); decoded && decoded->starts_with(kUntrusted)) {
    return *decoded;
  }
  return std::string(trimmed);
}

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  // Stored little-endian; minisign prints the number in hex without leading zeros, and the
  // text must match what its key files say.
  std::uint64_t number = 0;
  // Bytes are folded from last to first: key id 01 02 00 00 00 00 00 00 gives 0x0201, printed as
  // "201".
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) number = (number << 8) | *byte;
  return fmt::format("{:X}", number);
}

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  const std::string whole = file_text(text);
  std::string_view line = whole;
  if (line.starts_with(kUntrusted)) {
    // A full key file holds its key on the second line; text without the untrusted comment is
    // taken as the key line itself.
    auto lines = lines_of(whole);
    if (lines.size() < 2) return make_error("Invalid public key: the key line is missing");
    line = trim_ascii_blank(lines[1]);
  }
  auto decoded = base64_decode(line);
  // The key line must decode to 42 bytes: "Ed", an 8-byte key id, then the 32-byte public key.
  if (!decoded || decoded->size() != kAlgorithmBytes + kKeyIdBytes + kPublicKeyBytes ||
      !decoded->starts_with("Ed")) {
    return make_error("Invalid public key: not a minisign Ed25519 key");
  }
  MinisignKey key;
  std::copy_n(decoded->begin() + kAlgorithmBytes, kKeyIdBytes, key.key_id.begin());
  std::copy_n(decoded->begin() + kAlgorithmBytes + kKeyIdBytes, kPublicKeyBytes,
              key.public_key.begin());
  return key;
}

Result<MinisignSignature> read_minisign_signature(std::string_view signature,
                                                  const MinisignKey& key) {
  if (!sodium_ready()) return make_error("Signature check unavailable: libsodium failed to start");
  const std::string whole = file_text(signature);
  const auto lines = lines_of(whole);
  // Expected order: untrusted comment, signature, trusted comment, global signature; lines after
  // the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return make_error("Invalid signature: not a minisign signature file");
  }
  auto signed_part = base64_decode(trim_ascii_blank(lines[1]));
  auto global = base64_decode(trim_ascii_blank(lines[3]));
  // The signature line decodes to 74 bytes (algorithm, key id, 64-byte signature), and the global
  // one to 64.
  if (!signed_part || signed_part->size() != kAlgorithmBytes + kKeyIdBytes + kSignatureBytes ||
      !global || global->size() != kSignatureBytes) {
    return make_error("Invalid signature: damaged signature lines");
  }
  const std::string_view algorithm = std::string_view(*signed_part).substr(0, kAlgorithmBytes);
  MinisignSignature read;
  // "ED" marks a signature over the file's BLAKE2b-512 hash and "Ed" one over the file itself.
  read.prehashed = algorithm == "ED";
  if (!read.prehashed && algorithm != "Ed") {
    return make_error(fmt::format("Invalid signature: unknown algorithm \"{}\"", algorithm));
  }
  std::array<std::uint8_t, 8> key_id{};
  std::copy_n(signed_part->begin() + kAlgorithmBytes, kKeyIdBytes, key_id.begin());
  if (key_id != key.key_id) {
    return make_error(fmt::format("Signature made with another key: key id {}, expected {}",
                                  key_id_text(key_id), key_id_text(key.key_id)));
  }
  std::copy_n(signed_part->begin() + kAlgorithmBytes + kKeyIdBytes, kSignatureBytes,
              read.file_signature.begin());

  // The global signature covers the file's signature followed by the trusted comment, so the
  // comment cannot be swapped for another one.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The signed bytes are the 64 signature bytes followed by the comment without its "trusted
  // comment: " prefix.
  std::string bound(read.file_signature.begin(), read.file_signature.end());
  bound.append(comment);
  if (crypto_sign_verify_detached(bytes(*global), bytes(bound), bound.size(),
                                  key.public_key.data()) != 0) {
    return make_error("Signature verification failed: the trusted comment was altered");
  }
  // Copied out of `whole`, which the comment's view points into and which ends with this call.
  read.trusted_comment = std::string(comment);
  return read;
}

Status verify_minisign_file(std::string_view message, const MinisignSignature& signature,
                            const MinisignKey& key) {
  if (!sodium_ready()) return make_error("Signature check unavailable: libsodium failed to start");
  std::string hash;
  std::string_view covered = message;
  if (signature.prehashed) {
    // No key and a 64-byte output make this BLAKE2b-512 of the whole message.
    hash.resize(kHashBytes);
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(), bytes(message),
                       message.size(), nullptr, 0);
    covered = hash;
  }
  if (crypto_sign_verify_detached(signature.file_signature.data(), bytes(covered), covered.size(),
                                  key.public_key.data()) != 0) {
    return make_error("Signature verification failed: the file does not match its signature");
  }
  return success();
}

Result<std::string> verify_minisign(std::string_view message, std::string_view signature,
                                    const MinisignKey& key) {
  auto read = TRY(read_minisign_signature(signature, key));
  TRY(verify_minisign_file(message, read, key));
  return std::move(read.trusted_comment);
}

}  // namespace corvane::shell
