#include "mcp_server/url_redaction.hpp"

#include <algorithm>
#include <optional>

#include "support/ascii.hpp"
#include "support/utf8.hpp"

namespace corvane::mcp {

namespace {

// "pass" and "sig" already cover "password" and "signature"; those are listed all the same, so
// that a reader looking for either finds it.
constexpr std::string_view kSecretWords[] = {
    "token", "key",       "secret",  "password",   "pass", "pwd",    "auth",
    "sig",   "signature", "session", "credential", "code", "bearer",
};

// Percent-decoding as the interface's decodeURIComponent does it: every "%" starts an escape
// of two hexadecimal digits and the bytes must be UTF-8; a "+" stays a "+". Nothing otherwise.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      out += text[at];
      continue;
    }
    if (at + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit_value(text[at + 1]);
    const int low = hex_digit_value(text[at + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    at += 2;
  }
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '.' || c == '-';
}

// Where the authority of "scheme://authority..." starts, or npos for text without a scheme.
std::size_t authority_start(std::string_view text) {
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    return std::string_view::npos;
  }
  std::size_t at = 1;
  while (at < text.size() && is_scheme_char(text[at])) ++at;
  if (text.substr(at, 3) != "://") return std::string_view::npos;
  return at + 3;
}

// "scheme://user:pass@host..." keeps the scheme and the host; the "@" that ends the user
// information is the last one before the path, query or fragment begins.
std::string mask_user_info(std::string_view text) {
  const std::size_t start = authority_start(text);
  if (start == std::string_view::npos) return std::string(text);
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  const std::size_t at = text.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, start));
  out += kRedacted;
  out += text.substr(start + at);
  return out;
}

// Whether a query parameter of this name (as decoded) carries a secret: its name holds one of
// the secret-looking words, in any letter case.
bool is_secret_query_name(std::string_view name) {
  const std::string lowered = lower_ascii(name);
  return std::any_of(std::begin(kSecretWords), std::end(kSecretWords), [&](std::string_view word) {
    return lowered.find(word) != std::string::npos;
  });
}

std::string mask_query_piece(std::string_view piece) {
  const std::size_t equals = piece.find('=');
  if (equals == std::string_view::npos) return std::string(piece);
  const std::string_view key = piece.substr(0, equals);
  const std::string decoded = percent_decoded(key).value_or(std::string(key));
  if (!is_secret_query_name(decoded)) return std::string(piece);
  return std::string(key) + "=" + std::string(kRedacted);
}

}  // namespace

std::string redact_url(std::string_view text) {
  const std::string masked = mask_user_info(text);
  std::string_view rest = masked;
  std::string fragment;
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    // A fragment is the page's own: sign-in answers put their tokens there.
    fragment = hash + 1 == rest.size() ? "#" : "#" + std::string(kRedacted);
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question == std::string_view::npos) return std::string(rest) + fragment;
  std::string out(rest.substr(0, question + 1));
  std::string_view query = rest.substr(question + 1);
  for (bool first = true;; first = false) {
    if (!first) out += '&';
    const std::size_t amp = query.find('&');
    out += mask_query_piece(query.substr(0, amp));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out + fragment;
}

}  // namespace corvane::mcp
