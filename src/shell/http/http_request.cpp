/*
 * Turns the JSON request a page sends into an http::Request, checking each member in turn and
 * returning the first error with the operation's name in front. parse_origin and url_with_port
 * give the forms that the facility checks against its allowed patterns. The rest builds the
 * messages a failed transfer reports. transfer_failure_text chooses between a body-read failure, a
 * name-resolution failure and a send failure, and the send and read reasons turn libcurl codes
 * into short phrases, together with the OS error number or the certificate chain's verdict.
 */
#include "shell/http/http_request.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/x509_vfy.h>

#include <cerrno>

#include "shell/bridge/facility_args.hpp"
#include "support/base64.hpp"

namespace corvane::shell {

namespace {

using http::BodyKind;
using http::HeaderList;
using http::is_header_token;
using http::is_header_value;
using http::MultipartPart;
using http::RequestBody;

// The content type a "text" body is sent with; "bytes" bodies carry none of their own.
constexpr std::string_view kTextType = "text/plain;charset=UTF-8";

// A missing or non-text member gives required_text's error. Text that does not decode gives this
// function's own error, which names the key but not its content.
Result<std::string> base64_member(std::string_view operation, const Json& object,
                                  std::string_view key) {
  auto text = required_text(operation, object, key);
  if (!text) return text;
  auto bytes = base64_decode(*text);
  if (!bytes) return make_error(fmt::format("{}: `{}` is not valid base64", operation, key));
  return std::move(*bytes);
}

bool free_of_nul(std::string_view text) {
  return text.find('\0') == std::string_view::npos;
}

// A part without `fileName` is a plain field whose `value` is sent as text, with no file name and
// an empty content type. With `fileName` it is a file whose bytes come from `base64`. Every member
// is read before any is checked, so a missing `base64` is reported ahead of a NUL in the file
// name.
Result<MultipartPart> parse_part(std::string_view operation, const Json& part) {
  if (!part.is_object())
    return make_error(fmt::format("{}: a multipart part must be an object", operation));
  auto name = TRY(required_text(operation, part, "name"));
  if (!free_of_nul(name)) {
    return make_error(fmt::format("{}: a multipart part name holds a NUL character", operation));
  }
  if (!part.contains("fileName")) {
    auto value = TRY(required_text(operation, part, "value"));
    return MultipartPart{std::move(name), std::move(value), std::nullopt, ""};
  }
  auto file_name = TRY(required_text(operation, part, "fileName"));
  auto type = TRY(optional_text(operation, part, "contentType", "application/octet-stream"));
  auto bytes = TRY(base64_member(operation, part, "base64"));
  if (!free_of_nul(file_name)) {
    return make_error(fmt::format("{}: a multipart file name holds a NUL character", operation));
  }
  // The type becomes a header line of the part, so CR, LF and NUL are refused here.
  if (!is_header_value(type)) {
    return make_error(fmt::format("{}: invalid multipart content type", operation));
  }
  // An empty type given outright falls back the same way as an absent one: "contentType": "" sends
  // application/octet-stream.
  if (type.empty()) type = "application/octet-stream";
  return MultipartPart{std::move(name), std::move(bytes), std::move(file_name), std::move(type)};
}

// An absent or null `body` gives an empty RequestBody. "text" sends the text with kTextType,
// "bytes" sends the decoded base64 with no content type, and "multipart" sends its parts in list
// order. The first bad part ends parsing with its error, and any other kind is refused.
Result<RequestBody> parse_body(std::string_view operation, const Json& request) {
  auto found = request.find("body");
  if (found == request.end() || found->is_null()) return RequestBody{};
  const Json& body = *found;
  if (!body.is_object()) return make_error(fmt::format("{}: `body` must be an object", operation));
  const auto kind = TRY(required_text(operation, body, "kind"));
  if (kind == "text") {
    return RequestBody{
        BodyKind::Data, TRY(required_text(operation, body, "text")), {}, std::string(kTextType)};
  }
  if (kind == "bytes") {
    return RequestBody{BodyKind::Data, TRY(base64_member(operation, body, "base64")), {}, {}};
  }
  if (kind == "multipart") {
    auto parts = body.find("parts");
    if (parts == body.end() || !parts->is_array()) {
      return make_error(fmt::format("{}: `parts` must be a list", operation));
    }
    RequestBody out{BodyKind::Multipart, {}, {}, {}};
    for (const Json& part : *parts) {
      out.parts.push_back(TRY(parse_part(operation, part)));
    }
    return out;
  }
  return make_error(fmt::format("{}: unknown body kind `{}`", operation, kind));
}

// An absent or null `headers` gives an empty list. Pairs are kept in the order given, repeated
// names included, and the first bad pair stops parsing.
Result<HeaderList> parse_headers(std::string_view operation, const Json& request) {
  HeaderList headers;
  auto found = request.find("headers");
  if (found == request.end() || found->is_null()) return headers;
  if (!found->is_array()) return make_error(fmt::format("{}: `headers` must be a list", operation));
  for (const Json& pair : *found) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return make_error(
          fmt::format("{}: every header must be a [name, value] pair of strings", operation));
    }
    auto name = pair[0].get<std::string>();
    auto value = pair[1].get<std::string>();
    // The value is not repeated: it may be a credential.
    if (!is_header_token(name)) {
      return make_error(fmt::format("{}: invalid header name {}", operation, dump_json(name)));
    }
    if (!is_header_value(value)) {
      return make_error(fmt::format("{}: the value of header {} holds CR, LF or NUL", operation,
                                    dump_json(name)));
    }
    headers.emplace_back(std::move(name), std::move(value));
  }
  return headers;
}

// `os_errno` is the OS error number recorded for a failed connect; a zero or unlisted value falls
// back to a general phrase.
std::string connect_reason(long os_errno) {
  switch (os_errno) {
    case ECONNREFUSED:
      return "Connection refused";
    case ENETUNREACH:
      return "the network is unreachable";
    case EHOSTUNREACH:
      return "the host is unreachable";
    case ETIMEDOUT:
      return "the connection timed out";
    default:
      return "could not connect to the server";
  }
}

// `verify_result` is OpenSSL's verdict on the peer's chain. Codes that mean the same thing to a
// user share a phrase, and any other code gets the general one.
std::string certificate_reason(long verify_result) {
  switch (verify_result) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "self-signed certificate";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "the certificate's issuer is not trusted";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "the certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "the certificate is not valid yet";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
      // libcurl checks the name itself once the chain has passed, before it records the
      // chain's verdict, which then still holds its initial "unspecified".
      return "the certificate is not valid for this host name";
    default:
      return "the certificate could not be verified";
  }
}

// Gives the reason for a transfer that failed before its head arrived. A connect failure is
// refined by the OS error number, and each certificate failure is followed by the chain's verdict:
// a failed verification with an expired certificate reads "invalid peer certificate: the
// certificate has expired". Any other code is shown by its number.
std::string send_reason(const http::TransferError& error) {
  switch (error.code) {
    case CURLE_COULDNT_CONNECT:
      return connect_reason(error.os_errno);
    case CURLE_OPERATION_TIMEDOUT:
      return "the connection timed out";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
      return "invalid peer certificate: " + certificate_reason(error.verify_result);
    case CURLE_SSL_CONNECT_ERROR:
      return "the TLS handshake failed";
    case CURLE_SEND_ERROR:
      return "the connection was lost while the request was sent";
    case CURLE_RECV_ERROR:
      return "the connection was lost before the answer arrived";
    case CURLE_GOT_NOTHING:
      return "the server closed the connection without answering";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "the server's answer is not valid HTTP";
    case CURLE_URL_MALFORMAT:
      return "the URL is not valid";
    case CURLE_OUT_OF_MEMORY:
      return "out of memory";
    default:
      return fmt::format("the transfer failed (code {})", error.code);
  }
}

// Gives the reason for a failure once the head has arrived; a receive error here means the body
// was cut short, not that no answer came.
std::string read_reason(int code) {
  switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
      return "the connection closed before the whole body arrived";
    case CURLE_BAD_CONTENT_ENCODING:
      return "the body could not be decompressed";
    case CURLE_OUT_OF_MEMORY:
      return "out of memory";
    default:
      return fmt::format("the transfer failed (code {})", code);
  }
}

}  // namespace

// Members are checked in this order: method, url, headers, body, acceptInvalidCerts, timeoutMs,
// and the first failure is returned. The method must be a header token, so "GET" passes and "GE T"
// does not; the URL only has to be text here.
Result<http::Request> parse_wire_request(std::string_view operation, const Json& request) {
  if (!request.is_object()) {
    return make_error(fmt::format("{}: `request` must be an object", operation));
  }
  http::Request out;
  out.method = TRY(required_text(operation, request, "method"));
  if (!is_header_token(out.method)) {
    return make_error(fmt::format("{}: invalid method {}", operation, dump_json(out.method)));
  }
  out.url = TRY(required_text(operation, request, "url"));
  out.headers = TRY(parse_headers(operation, request));
  out.body = TRY(parse_body(operation, request));
  // Certificates are verified unless the page sets `acceptInvalidCerts` to true.
  const bool insecure = TRY(optional_flag(operation, request, "acceptInvalidCerts", false));
  out.certificates =
      insecure ? http::CertificateCheck::AcceptInvalid : http::CertificateCheck::Verify;
  // 0 is both the default and a value a page may send, so the member is looked at again. An absent
  // or null member leaves no timeout, an explicit 0 is refused, and 1500 sets 1500 ms.
  const auto timeout = TRY(optional_integer(operation, request, "timeoutMs", 0));
  if (timeout < 0 ||
      (timeout == 0 && request.contains("timeoutMs") && !request["timeoutMs"].is_null())) {
    return make_error(fmt::format("{}: `timeoutMs` must be a positive integer", operation));
  }
  if (timeout > 0) out.timeout = std::chrono::milliseconds(timeout);
  return out;
}

Result<http::Origin> parse_origin(const std::string& text) {
  const auto authority = text.find("://");
  if (authority == std::string::npos ||
      text.find_first_of("/?#@", authority + 3) != std::string::npos) {
    return make_error("it is not a bare scheme, host and port");
  }
  return http::http_origin(text);
}

Result<std::string> url_with_port(const std::string& url) {
  const auto parsed = TRY(http::parse_http_url(url));
  auto port = http::url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port || curl_url_set(parsed.get(), CURLUPART_PORT, port->c_str(), 0) != CURLUE_OK) {
    return make_error("the URL has no port");
  }
  auto full = http::url_part(parsed.get(), CURLUPART_URL);
  if (!full) return make_error("the URL is not valid");
  return *full;
}

std::string timed_out_text(std::chrono::milliseconds limit) {
  return fmt::format("Request timed out after {} ms", limit.count());
}

std::string too_many_redirects_text(const std::string& url) {
  return fmt::format("error following redirect for url ({}): more than {} redirects", url,
                     http::kMaxRedirects);
}

std::string redirect_refused_text(const std::string& url, std::string_view reason) {
  return fmt::format("error following redirect for url ({}): {}", url, reason);
}

// Whole mebibytes are shown in MiB and anything else in bytes: 8388608 reads "8 MiB", and 1000000
// reads "1000000 bytes".
std::string body_too_large_text(std::size_t limit) {
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string amount =
      limit % kMiB == 0 ? fmt::format("{} MiB", limit / kMiB) : fmt::format("{} bytes", limit);
  return fmt::format("The response body is larger than the limit of {} and was not read", amount);
}

std::string send_failure_text(const std::string& url, std::string_view reason) {
  return fmt::format("error sending request for url ({}): {}", url, reason);
}

// A failure after the head is a body-read failure whatever its code. Before the head, a host that
// would not resolve is named by the origin's host when the URL parses and by the whole URL
// otherwise, while a proxy that would not resolve gets a fixed phrase. Anything else is a send
// failure with send_reason's phrase.
std::string transfer_failure_text(const std::string& url, const http::TransferError& error) {
  if (error.head_received) {
    return fmt::format("error reading the response body from url ({}): {}", url,
                       read_reason(error.code));
  }
  if (error.code == CURLE_COULDNT_RESOLVE_HOST || error.code == CURLE_COULDNT_RESOLVE_PROXY) {
    auto origin = http::http_origin(url);
    const std::string what = error.code == CURLE_COULDNT_RESOLVE_PROXY ? "the proxy's host name"
                             : origin                                  ? origin->host
                                                                       : url;
    return fmt::format("dns error: could not resolve {}", what);
  }
  return send_failure_text(url, send_reason(error));
}

}  // namespace corvane::shell
