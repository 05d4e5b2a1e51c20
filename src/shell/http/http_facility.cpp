/*
 * Registers the page's http operations on a facility table, each as a closure that holds the same
 * shared HttpClient. "http.fetch" parses the page's request, checks its URL against the call's
 * allowed patterns and starts the transfer, answering the id that the other fetch operations take
 * as `rid`. "http.fetch_send" and "http.fetch_read_body" answer later, from a callback the client
 * runs once the head or the body is there, while the two cancel operations answer null as soon as
 * the client call returns. The cookie operations check their origin or URL against the same
 * patterns before the client's cookie store is touched.
 */
#include "shell/http/http_facility.hpp"

#include <fmt/format.h>

#include "shell/bridge/facility_args.hpp"
#include "shell/bridge/permissions.hpp"
#include "shell/http/http_request.hpp"
#include "support/app_data_dir.hpp"
#include "support/base64.hpp"
#include "support/utf8.hpp"

namespace corvane::shell {

namespace {

// Removed by body_text only from the very front of a body.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads the `rid` member of the call's arguments as an unsigned integer. A missing member,
// arguments that are not an object, or a `rid` that is negative, fractional or not a number all
// give the same error, named by the operation.
Result<std::uint64_t> request_id(const FacilityCall& call) {
  const Json* rid = nullptr;
  if (call.args.is_object()) {
    auto found = call.args.find("rid");
    if (found != call.args.end()) rid = &*found;
  }
  if (!rid || !rid->is_number_unsigned()) {
    return make_error(fmt::format("{}: `rid` must be a request id", call.operation));
  }
  return rid->get<std::uint64_t>();
}

// The text form of a body, as a page's `text()` reads it. Most bodies are valid UTF-8 already
// and are handed on as they are, without a copy.
std::string body_text(std::string bytes) {
  std::string text = is_valid_utf8(bytes) ? std::move(bytes) : decode_utf8_lossy(bytes);
  // Only a mark at the start goes; one further inside stays in the text.
  if (std::string_view(text).starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  return text;
}

}  // namespace

// Headers go out as a list of [name, value] pairs in the head's own order rather than as an
// object, one pair per entry, so entries that share a name stay separate.
Json head_json(const HttpHead& head) {
  Json headers = Json::array();
  for (const auto& [name, value] : head.headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", head.status},
              {"statusText", head.status_text},
              {"url", head.url},
              {"headers", std::move(headers)},
              {"setCookies", head.set_cookies}};
}

void register_http_facility(FacilityTable& table, std::shared_ptr<HttpClient> client) {
  table.add("http.fetch", [client](const FacilityCall& call) -> Result<Json> {
    const Json request = call.args.is_object() ? call.args.value("request", Json()) : Json();
    auto parsed = TRY(parse_wire_request(call.operation, request));
    if (auto scoped = url_with_port(parsed.url); scoped && !url_in_scope(call.allow, *scoped)) {
      return make_error(fmt::format("Not allowed to fetch URL: {}", parsed.url));
    }
    // `start` takes the parsed request over, and its id is what the later operations look the
    // transfer up by.
    const auto id = TRY(client->start(std::move(parsed)));
    return Json{{"rid", id}};
  });

  table.add("http.fetch_send",
            answers_later([client](const FacilityCall& call, FacilityReply reply) -> Status {
              // A bad `rid` is answered at once as the handler's own error. A good one is answered
              // only when the client calls back, either with the head's error as it stands or with
              // the head as JSON.
              const auto id = TRY(request_id(call));
              client->head(id, [reply](Result<HttpHead> head) {
                if (!head) return reply(Error{head.error()});
                reply(head_json(*head));
              });
              return success();
            }));

  table.add("http.fetch_read_body",
            answers_later([client](const FacilityCall& call, FacilityReply reply) -> Status {
              const auto id = TRY(request_id(call));
              // `as` defaults to "text" when the member is absent.
              const auto as = TRY(optional_text(call.operation, call.args, "as", "text"));
              if (as != "text" && as != "bytes" && as != "utf-8") {
                return make_error(fmt::format("{}: `as` must be \"text\", \"bytes\" or \"utf-8\"",
                                              call.operation));
              }
              client->body(id, [reply, as](Result<std::string> body) {
                if (!body) return reply(Error{body.error()});
                // "utf-8" keeps a body that is not valid UTF-8 as its bytes: the page shows such a
                // body as what it is, where replacement marks would pass it off as text.
                if (as == "bytes" || (as == "utf-8" && !is_valid_utf8(*body))) {
                  // For "bytes" the answer is the bare base64 string; for "utf-8" it is wrapped as
                  // {"bytes": ...} so the page can tell it apart from text. For example, a body of
                  // the single byte 0xFF answers {"bytes": "/w=="}.
                  const auto bytes = base64_encode(*body);
                  return reply(as == "bytes" ? Json(bytes) : Json{{"bytes", bytes}});
                }
                // A "text" body, and a "utf-8" body that is valid, both go through body_text,
                // which also drops a leading byte order mark.
                reply(Json(body_text(std::move(*body))));
              });
              return success();
            }));

  table.add("http.fetch_cancel", [client](const FacilityCall& call) -> Result<Json> {
    client->cancel(TRY(request_id(call)));
    return Json(nullptr);
  });

  table.add("http.fetch_cancel_body", [client](const FacilityCall& call) -> Result<Json> {
    client->release(TRY(request_id(call)));
    return Json(nullptr);
  });

  table.add("http.clear_cookies",
            answers_later([client](const FacilityCall& call, FacilityReply reply) -> Status {
              const auto origin = TRY(required_text(call.operation, call.args, "origin"));
              auto parsed = parse_origin(origin);
              if (!parsed) {
                return make_error(
                    fmt::format("{}: `origin` must be an http or https origin such as "
                                "\"http://localhost:8000\", not {}",
                                call.operation, dump_json(origin)));
              }
              if (auto scoped = url_with_port(origin + "/");
                  scoped && !url_in_scope(call.allow, *scoped)) {
                return make_error(fmt::format("Not allowed to clear the cookies of {}", origin));
              }
              // Cookies are cleared by host alone, so the origin's scheme and port do not narrow
              // what goes. A failed status is reported as a failure to write the cookie file.
              client->clear_cookies(parsed->host, [reply](Status cleared) {
                if (!cleared) {
                  return reply(make_error(
                      fmt::format("Could not write the cookie file: {}", cleared.error())));
                }
                reply(Json(nullptr));
              });
              return success();
            }));

  // The cookies a fetch of the URL would carry, as its Cookie header: what a command line
  // that repeats the request needs beside the headers the page builds itself.
  table.add("http.cookie_header",
            answers_later([client](const FacilityCall& call, FacilityReply reply) -> Status {
              const auto url = TRY(required_text(call.operation, call.args, "url"));
              // The URL must pass cookie_request before the scope check, which then uses the URL
              // as given, with its port written out.
              auto target = cookie_request(url);
              if (!target) {
                return make_error(fmt::format("{}: `url` must be an http or https URL, not {}",
                                              call.operation, dump_json(url)));
              }
              if (auto scoped = url_with_port(url); scoped && !url_in_scope(call.allow, *scoped)) {
                return make_error(fmt::format("Not allowed to read the cookies of {}", url));
              }
              // The header comes back as a plain string, empty when no cookie would be sent, so
              // once the request is accepted this reply has no error path.
              client->cookie_header(std::move(*target), [reply](std::string header) {
                reply(Json(std::move(header)));
              });
              return success();
            }));
}

void register_http_facility(FacilityTable& table, FacilityServices&) {
  HttpClientOptions options;
  // Without an application data folder no cookie file is set, and the client keeps its options'
  // default.
  if (auto folder = resolve_app_data_dir()) options.cookie_file = *folder / ".cookies";
  register_http_facility(table, std::make_shared<HttpClient>(std::move(options)));
}

}  // namespace corvane::shell
