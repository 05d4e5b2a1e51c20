// One HTTP request as every sender in the program hands it to a transfer: method, URL, headers
// in their order, the body, the certificate check and the time the whole exchange may take.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::http {

// No answer body is held beyond this many bytes unless the sender names its own cap: an
// answer is shown or kept whole, and a larger one would only fill memory.
inline constexpr std::size_t kMaxBodyBytes = 50 * 1024 * 1024;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct MultipartPart {
  std::string name;
  std::string data;  // the text value, or the file's bytes
  // Set for a file part.
  std::optional<std::string> file_name;
  std::string content_type;
};

enum class BodyKind { None, Data, Multipart };

struct RequestBody {
  BodyKind kind = BodyKind::None;
  std::string data;
  std::vector<MultipartPart> parts;
  // Sent as Content-Type when the headers name none. Empty: no type at all, where libcurl would
  // otherwise announce a form.
  std::string default_type;
};

enum class CertificateCheck { Verify, AcceptInvalid };

struct Request {
  std::string method;
  std::string url;
  HeaderList headers;
  RequestBody body;
  CertificateCheck certificates = CertificateCheck::Verify;
  // The most the whole exchange may take, redirects included; none: no limit of its own.
  std::optional<std::chrono::milliseconds> timeout;
};

// Header names (and methods) are tokens; a value holds no CR, LF or NUL, so that no value can
// start a header or a request of its own.
bool is_header_token(std::string_view text);
bool is_header_value(std::string_view value);
// Header names compare without regard to ASCII letter case.
bool has_header(const HeaderList& headers, std::string_view name);
void drop_headers(HeaderList& headers, const std::vector<std::string_view>& names);

}  // namespace corvane::http
