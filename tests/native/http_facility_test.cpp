// The page's HTTP facility against local servers: what goes over the wire, the head and body
// phases, cookies kept between runs, redirects, cancel and timeout in every phase, failure
// texts as the interface sorts them, TLS checks, the body limit and decompression.
#include "shell/http/http_facility.hpp"

#include <brotli/encode.h>
#include <curl/curl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fmt/format.h>

#include <cerrno>
#include <future>
#include <memory>

#include "../fixtures/http/scripted_server.hpp"
#include "../fixtures/mcp/mcp_http_client.hpp"
#include "support/process.hpp"
#include "test_support.hpp"

namespace corvane::shell {
namespace {

using testing::eventually;
using testing::http_reply;
using testing::RawReply;
using testing::RawRequest;
using testing::ScriptedServer;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Cancel failures are checked with starts_with, so the facility may add words after this prefix
// and the tests still pass.
constexpr std::string_view kAborted = "Request was cancelled";
// Timeout failures are matched by prefix only, both for head waits and for body reads, so the
// duration or other detail may follow.
constexpr std::string_view kTimedOut = "Request timed out";

// The rows by which the interface words a failed send, tried in this order.
enum class Row { Refused, Certificate, SendFailed, Dns, Other };

// Checks the phrases in a fixed order and returns at the first hit. A text that holds both
// "Connection refused" and "error sending request for url" is therefore Refused, not SendFailed.
// Texts that match none of the phrases, such as cancels and timeouts, land in Other.
Row classify(const std::string& text) {
  if (text.find("Connection refused") != std::string::npos) return Row::Refused;
  if (text.find("certificate") != std::string::npos) return Row::Certificate;
  if (text.find("error sending request for url") != std::string::npos) return Row::SendFailed;
  // Either phrase is enough for the Dns row, but only once the three earlier phrases have failed
  // to match.
  if (text.find("dns error") != std::string::npos || text.find("resolve") != std::string::npos) {
    return Row::Dns;
  }
  return Row::Other;
}

// Headers become an array of two-element arrays rather than an object, so order, repeated names
// and empty values all reach the facility as given. A null body means the request carries none.
Json request(std::string method, std::string url, Pairs headers = {}, Json body = nullptr) {
  Json list = Json::array();
  for (auto& [name, value] : headers) list.push_back(Json::array({name, value}));
  return Json{{"method", std::move(method)},
              {"url", std::move(url)},
              {"headers", std::move(list)},
              {"body", std::move(body)}};
}

// Wire form of a text body. With no Content-Type header of its own, it is sent as
// text/plain;charset=UTF-8, as a later test checks.
Json text_body(std::string text) {
  return Json{{"kind", "text"}, {"text", std::move(text)}};
}

// Standard padded base64: each group of up to three bytes becomes four characters, with '=' for
// absent bytes. For example, "a" (0x61) gives n = 0x610000, whose six-bit indices 24 and 16 yield
// "YQ", followed by "==".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Casting through unsigned char keeps bytes of 0x80 and above from sign-extending into the
    // upper bits of n.
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    // The third and fourth characters exist only when the second and third input bytes exist.
    // Otherwise padding takes their place.
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Every byte value, twice, so that NUL, CR, LF and high bytes all travel.
std::string binary_bytes() {
  // Yields 512 bytes, which later tests repeat to build large payloads or embed as file contents.
  std::string bytes;
  for (int round = 0; round < 2; ++round) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

// A self-signed certificate for 127.0.0.1, made once for the whole suite.
struct Certificate {
  // Declared before cert and key, because both paths are built from dir during member
  // initialisation, which follows declaration order.
  testing::TempDir dir;
  std::filesystem::path cert = dir.path() / "cert.pem";
  std::filesystem::path key = dir.path() / "key.pem";
  // Stays false when openssl is missing or fails. TLS tests assert on it before relying on the
  // files.
  bool made = false;

  Certificate() {
    ProcessSpec spec{"openssl",
                     {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "2",
                      "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                     std::nullopt,
                     std::nullopt,
                     {},
                     std::chrono::seconds(60)};
    auto result = run_process(spec);
    // Success needs both a launched process and a successful exit status.
    made = result.ok() && result.value().succeeded();
  }
};

// Function-local static: openssl runs on the first call only, and the files and temporary
// directory stay in place for every later test in the process.
const Certificate& certificate() {
  static Certificate made;
  return made;
}

// An httplib TLS server on a free loopback port, serving "/hello" with the shared self-signed
// certificate. Each test that needs one makes its own instance.
class TlsServer {
 public:
  // Calls certificate(), so constructing the server can trigger the openssl run.
  TlsServer() : server_(certificate().cert.c_str(), certificate().key.c_str()) {
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("secure hello", "text/plain");
    });
    // One exchange per connection, so that stopping never waits for an idle client.
    server_.set_keep_alive_max_count(1);
    // Binding to port 0 lets the system choose a free port, so parallel runs do not collide. The
    // chosen port is what url() reports.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Listening happens on its own thread. The spin loop returns only once the server is running,
    // so a request made right after construction finds it accepting.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  // stop must come before join, or the listening thread would never return.
  ~TlsServer() {
    server_.stop();
    thread_.join();
  }
  // Passing "localhost" gives a URL whose host does not match the certificate's only name,
  // 127.0.0.1.
  std::string url(const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port_) + "/hello";
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

// Fixture giving each test its own data home. It holds a facility table wired to one HttpClient
// whose cookie file lives in that data home.
class HttpFacility : public testing::IsolatedDataHome {
 protected:
  // config must be built before permissions reads from it. The field declaration order below
  // guarantees that.
  HttpFacility() : config(*build_host_config()), permissions(config.permissions) {}

  // Every proxy variable, in both cases, is overridden to unset for the test, so requests to the
  // local servers go direct unless a test sets one itself.
  void SetUp() override {
    IsolatedDataHome::SetUp();
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      no_proxy.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
    }
    use_client({});
  }

  // Tears down in reverse: the table and client first, then the proxy overrides, then the data
  // home they point into.
  void TearDown() override {
    table = FacilityTable();
    client.reset();
    no_proxy.clear();
    IsolatedDataHome::TearDown();
  }

  std::filesystem::path cookie_file() const { return data_dir() / ".cookies"; }

  // Stands in for a fresh run. The old table and client are dropped before the new client is made,
  // so the new one loads whatever cookie file the old one left. Unless the caller names a cookie
  // file, the fixture's own path is used.
  void use_client(HttpClientOptions options) {
    if (!options.cookie_file) options.cookie_file = cookie_file();
    table = FacilityTable();
    client.reset();
    client = std::make_shared<HttpClient>(std::move(options));
    register_http_facility(table, client);
  }

  // The answer arrives on the client's thread; the future outlives a test that gave up.
  std::future<Result<Json>> start_call(const std::string& operation, Json args,
                                       const std::string& window = "main") {
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto future = answer->get_future();
    auto replies = std::make_shared<std::atomic<int>>(0);
    dispatch_facility(table, permissions, FacilityCall{operation, std::move(args), window, {}},
                      [answer, replies](Result<Json> r) {
                        // fetch_add returns the previous count, so only the first call sees 0.
                        if (replies->fetch_add(1) == 0) answer->set_value(std::move(r));
                      });
    return future;
  }

  // Turns a missing answer into an error result after 30 s instead of blocking the test forever.
  // The future is consumed only when ready.
  static Result<Json> wait(std::future<Result<Json>>& future) {
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      return make_error("no answer within 30 s");
    }
    return future.get();
  }

  // Synchronous form of start_call for operations expected to answer promptly.
  Result<Json> call(const std::string& operation, Json args, const std::string& window = "main") {
    auto future = start_call(operation, std::move(args), window);
    return wait(future);
  }

  // "http.fetch"; the transfer id, or 0 after a failure that the test reports.
  std::uint64_t fetch(const Json& wire) {
    // Only starts the transfer; nothing needs to reach the server until the head is asked for.
    auto started = call("http.fetch", Json{{"request", wire}});
    EXPECT_TRUE(started.ok()) << started.error();
    // Returns 0 on failure so later calls still run and fail visibly under an id that no transfer
    // uses.
    return started.ok() ? (*started)["rid"].get<std::uint64_t>() : 0;
  }
  // "http.fetch_send" answers once the response head has arrived, or with the failure that came
  // before it.
  Result<Json> head(std::uint64_t rid) { return call("http.fetch_send", Json{{"rid", rid}}); }
  // Besides the default text mode, tests use "bytes" (base64 text) and "utf-8"; other values are
  // refused.
  Result<Json> read(std::uint64_t rid, const std::string& as = "text") {
    return call("http.fetch_read_body", Json{{"rid", rid}, {"as", as}});
  }
  // Head and text body of one exchange; fails the test when either fails.
  std::pair<Json, std::string> exchange(const Json& wire) {
    // When the head fails the body is never read, and the returned pair is empty.
    const auto rid = fetch(wire);
    auto answered = head(rid);
    EXPECT_TRUE(answered.ok()) << answered.error();
    if (!answered.ok()) return {};
    auto body = read(rid);
    EXPECT_TRUE(body.ok()) << body.error();
    // A failed body read is reported by the EXPECT and yields an empty string, so callers
    // comparing bodies also fail.
    return {*answered, body.ok() ? body->get<std::string>() : ""};
  }
  // The failure text of an exchange that must fail before its head.
  std::string failed_head(const Json& wire) {
    // Used for failures that arrive before the head: fetch itself must succeed, and only the send
    // step fails.
    const auto rid = fetch(wire);
    auto answered = head(rid);
    // The message is built only when the expectation fails, that is when answered holds a value,
    // so dump is never called on an error.
    EXPECT_FALSE(answered.ok()) << answered->dump();
    return answered.ok() ? "" : answered.error();
  }

  // Must stay above permissions, whose initialiser reads config.permissions.
  HostConfig config;
  PermissionTable permissions;
  FacilityTable table;
  std::shared_ptr<HttpClient> client;
  // Keeps the proxy overrides alive for the test's duration. Clearing it in TearDown ends them.
  std::vector<std::unique_ptr<testing::ScopedEnv>> no_proxy;
};

// Permission rules: only window "main" may fetch, and only http or https URLs. The settings window
// is refused every operation.
TEST_F(HttpFacility, GrantsEveryHttpAndHttpsUrlToWindowMainOnly) {
  ScriptedServer server;
  struct Case {
    std::string url;
    std::string window;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {server.url("/x"), "main", true},
      // The default port is left out of the URL and still matches "http://*:*".
      {"http://localhost/", "main", true},
      {"https://localhost/", "main", true},
      {server.url("/x"), "settings", false},
      {"ftp://127.0.0.1/file", "main", false},
      {"file:///etc/passwd", "main", false},
  };
  // Each allowed fetch is cancelled at once, so no transfer stays open. Cancelling before send
  // also means the localhost URLs need no listener.
  for (const auto& c : cases) {
    auto started = call("http.fetch", Json{{"request", request("GET", c.url)}}, c.window);
    EXPECT_EQ(started.ok(), c.allowed) << c.url << " from " << c.window;
    if (started.ok()) {
      EXPECT_TRUE(call("http.fetch_cancel", Json{{"rid", (*started)["rid"]}}).ok());
    }
  }
  // rid 1 need not exist. The refusal checked is the permission one, which must come before any
  // lookup of the id.
  for (const char* operation : {"http.fetch_send", "http.fetch_read_body", "http.fetch_cancel",
                                "http.fetch_cancel_body", "http.clear_cookies"}) {
    auto refused = call(operation, Json{{"rid", 1}}, "settings");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("not allowed"), std::string::npos) << refused.error();
  }
}

TEST_F(HttpFacility, SendsHeadersInOrderWithEmptyValuesAndAnswersTheHeadAsReceived) {
  // Replies with a repeated X-Zeta and two Set-Cookie lines, one holding a comma, to show that
  // nothing is merged, reordered or split.
  ScriptedServer server([](const RawRequest&) {
    RawReply reply = http_reply(201, "Created Here",
                                {{"X-Zeta", "1"},
                                 {"Set-Cookie", "a=1; Path=/"},
                                 {"X-Alpha", "2"},
                                 {"Set-Cookie", "b=2, c=3; HttpOnly"},
                                 {"X-Zeta", "3"}},
                                "made");
    return reply;
  });
  auto [answered, body] = exchange(
      request("GET", server.url("/items?q=1"),
              {{"X-Second", "b"}, {"X-First", "a"}, {"X-Empty", ""}, {"X-Second", "again"}}));

  // at(0) is the one request this exchange made. The server records requests in arrival order.
  const RawRequest sent = server.requests().at(0);
  EXPECT_EQ(sent.target, "/items?q=1");
  Pairs custom;
  for (const auto& header : sent.headers) {
    // Only the X- headers are compared, because libcurl adds its own Host, Accept and similar
    // headers.
    if (header.first.starts_with("X-")) custom.push_back(header);
  }
  EXPECT_EQ(custom,
            (Pairs{{"X-Second", "b"}, {"X-First", "a"}, {"X-Empty", ""}, {"X-Second", "again"}}));
  // The server would otherwise get an Expect header and wait for a 100 Continue round.
  EXPECT_FALSE(sent.header("expect"));

  EXPECT_EQ(answered["status"], 201);
  EXPECT_EQ(answered["statusText"], "Created Here");
  // With no redirect, the answered url is the requested one unchanged, query included.
  EXPECT_EQ(answered["url"], server.url("/items?q=1"));
  Json custom_in = Json::array();
  for (const auto& pair : answered["headers"]) {
    // Answered header names are lowercase, but values and order are kept as received.
    if (pair[0].get<std::string>().starts_with("x-") || pair[0] == "set-cookie") {
      custom_in.push_back(pair);
    }
  }
  EXPECT_EQ(custom_in, parse_json(R"([["x-zeta","1"],["set-cookie","a=1; Path=/"],
      ["x-alpha","2"],["set-cookie","b=2, c=3; HttpOnly"],["x-zeta","3"]])")
                           .value());
  // setCookies lists each Set-Cookie line whole, so "b=2, c=3; HttpOnly" stays one entry.
  EXPECT_EQ(answered["setCookies"], parse_json(R"(["a=1; Path=/","b=2, c=3; HttpOnly"])").value());
  EXPECT_EQ(body, "made");
}

TEST_F(HttpFacility, SendsEachBodyKindWithItsOwnContentType) {
  // Default ScriptedServer, which records each request.
  ScriptedServer server;
  // Past the size from which libcurl would otherwise announce "Expect: 100-continue".
  std::string bytes;
  while (bytes.size() < 1536 * 1024) bytes += binary_bytes();
  // Each case names the request, the method the server must see, the Content-Type the facility
  // must add (or none), and the exact body bytes.
  struct Case {
    std::string name;
    Json wire;
    std::string method;
    std::optional<std::string> content_type;
    std::string body;
  };
  // Bytes bodies and empty POST or DELETE bodies get no Content-Type. Text gets one only when the
  // page gave none.
  const std::vector<Case> cases = {
      {"text without a type", request("POST", server.url(), {}, text_body("héllo")), "POST",
       "text/plain;charset=UTF-8", "héllo"},
      {"text with its own type",
       request("PUT", server.url(), {{"Content-Type", "application/json"}},
               text_body(R"({"a":1})")),
       "PUT", "application/json", R"({"a":1})"},
      {"bytes",
       request("PATCH", server.url(), {}, Json{{"kind", "bytes"}, {"base64", base64(bytes)}}),
       "PATCH", std::nullopt, bytes},
      {"no body on POST", request("POST", server.url()), "POST", std::nullopt, ""},
      {"no body on DELETE", request("DELETE", server.url()), "DELETE", std::nullopt, ""},
  };
  // Request i belongs to case i, because each exchange finishes before the next one starts.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    exchange(c.wire);
    const RawRequest sent = server.requests().at(i);
    EXPECT_EQ(sent.method, c.method) << c.name;
    EXPECT_EQ(sent.header("content-type"), c.content_type) << c.name;
    EXPECT_EQ(sent.body, c.body) << c.name;
    EXPECT_FALSE(sent.header("expect")) << c.name;
  }
}

// The parts of a multipart/form-data body: each part's header block and its bytes.
std::vector<std::pair<std::string, std::string>> multipart_parts(const RawRequest& request) {
  // The boundary is everything after "boundary=" (9 characters), prefixed with the "--" that the
  // body uses before each delimiter.
  const std::string type = request.header("content-type").value_or("");
  const std::string boundary = "--" + type.substr(type.find("boundary=") + 9);
  std::vector<std::pair<std::string, std::string>> parts;
  std::size_t at = request.body.find(boundary);
  // For "--B\r\nH\r\n\r\ndata\r\n--B--": start is 3; the head runs from 5 to head_end 6, giving
  // "H". The data runs from 10 to next 14, giving "data". at becomes 16, and the "--" after it
  // ends the loop.
  while (at != std::string::npos) {
    const std::size_t start = at + boundary.size();
    // A delimiter followed by "--" is the closing one.
    if (request.body.compare(start, 2, "--") == 0) break;
    const std::size_t head_end = request.body.find("\r\n\r\n", start);
    const std::size_t next = request.body.find("\r\n" + boundary, head_end);
    // start + 2 skips the CRLF after the delimiter, and head_end + 4 skips the blank line. The
    // part's bytes stop before the CRLF that belongs to the next delimiter.
    parts.emplace_back(request.body.substr(start + 2, head_end - start - 2),
                       request.body.substr(head_end + 4, next - head_end - 4));
    // next + 2 steps over that CRLF onto the delimiter itself, matching how the loop began.
    at = next == std::string::npos ? next : next + 2;
  }
  return parts;
}

TEST_F(HttpFacility, SendsMultipartFormsWithFileBytesIntact) {
  ScriptedServer server;
  const std::string bytes = binary_bytes();
  // Three parts: a plain field with non-ASCII text, a file with its own type and all 256 byte
  // values, and an empty file with a null type.
  Json parts = Json::array(
      {Json{{"name", "title"}, {"value", "ünïcode text"}},
       Json{{"name", "upload"},
            {"fileName", "photo.png"},
            {"contentType", "image/png"},
            {"base64", base64(bytes)}},
       Json{
           {"name", "blank"}, {"fileName", "data.bin"}, {"contentType", nullptr}, {"base64", ""}}});
  exchange(request("POST", server.url(), {}, Json{{"kind", "multipart"}, {"parts", parts}}));

  const RawRequest sent = server.requests().at(0);
  // libcurl chooses the boundary, so only the prefix can be checked.
  EXPECT_TRUE(sent.header("content-type")->starts_with("multipart/form-data; boundary="));
  const auto received = multipart_parts(sent);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_NE(received[0].first.find(R"(name="title")"), std::string::npos);
  EXPECT_EQ(received[0].second, "ünïcode text");
  EXPECT_NE(received[1].first.find(R"(name="upload"; filename="photo.png")"), std::string::npos);
  EXPECT_NE(received[1].first.find("Content-Type: image/png"), std::string::npos);
  EXPECT_EQ(received[1].second, bytes);
  // A null contentType must come out as application/octet-stream.
  EXPECT_NE(received[2].first.find("Content-Type: application/octet-stream"), std::string::npos);
  EXPECT_EQ(received[2].second, "");
}

// Each case is refused at "http.fetch" itself, before any connection is made.
TEST_F(HttpFacility, RefusesRequestsThatCouldChangeWhatGoesOnTheWire) {
  ScriptedServer server;
  struct Case {
    Json wire;
    std::string expected;
  };
  // Header names with a blank, a colon or nothing at all. Values with CR, LF or NUL. A method
  // carrying a second request line. A URL with NUL or a blank. Bad base64. A relative URL, which
  // the facility words like a send failure.
  const std::vector<Case> cases = {
      {request("GET", server.url(), {{"Bad Name", "x"}}), "invalid header name \"Bad Name\""},
      {request("GET", server.url(), {{"X:Y", "x"}}), "invalid header name \"X:Y\""},
      {request("GET", server.url(), {{"", "x"}}), "invalid header name \"\""},
      {request("GET", server.url(), {{"X-A", "1\r\nX-Injected: 1"}}),
       "the value of header \"X-A\" holds CR, LF or NUL"},
      {request("GET", server.url(), {{"X-A", "1\nX"}}), "holds CR, LF or NUL"},
      {request("GET", server.url(), {{"X-A", std::string("1\0x", 3)}}), "holds CR, LF or NUL"},
      {request("GET HTTP/1.1\r\nX: y", server.url()), "invalid method"},
      {request("GET", server.url() + std::string("\0.evil", 6)), "blanks or control characters"},
      {request("GET", server.url("/a b")), "blanks or control characters"},
      {request("POST", server.url(), {}, Json{{"kind", "bytes"}, {"base64", "not base64!"}}),
       "`base64` is not valid base64"},
      {request("GET", "/api/users"), "error sending request for url (/api/users)"},
  };
  // The error need only contain the expected words; any prefix the facility adds is allowed.
  for (const auto& c : cases) {
    auto started = call("http.fetch", Json{{"request", c.wire}});
    ASSERT_FALSE(started.ok()) << c.wire.dump();
    EXPECT_NE(started.error().find(c.expected), std::string::npos) << started.error();
  }
  // Every case was refused before any connection, so the server recorded no request.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpFacility, KeepsCookiesBetweenRunsAndSendsThemToTheSameSiteOnly) {
  // "/login" sets one session cookie and one with Max-Age. Every other path echoes the Cookie
  // header it got, or "(none)".
  ScriptedServer server([](const RawRequest& r) {
    if (r.target == "/login") {
      return http_reply(204, "No Content",
                        {{"Set-Cookie", "session=abc123; Path=/; HttpOnly"},
                         {"Set-Cookie", "remember=yes; Max-Age=3600; Path=/"}});
    }
    return http_reply(200, "OK", {}, r.header("cookie").value_or("(none)"));
  });
  exchange(request("GET", server.url("/login")));
  // Written after the response, before the run ends.
  EXPECT_TRUE(eventually(
      [&] { return testing::read_file(cookie_file()).find("abc123") != std::string::npos; }));

  // The new client must read the file written by the old one for the cookies below to be sent.
  use_client({});  // a new run
  struct stat info {};
  ASSERT_EQ(::stat(cookie_file().c_str(), &info), 0);
  // The cookie file must be readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // No temporary or sibling file may remain next to .cookies in the data directory.
  for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
    EXPECT_EQ(entry.path().filename(), ".cookies") << "left behind: " << entry.path();
  }

  auto [same_site, cookies] = exchange(request("GET", server.url("/check")));
  EXPECT_NE(cookies.find("session=abc123"), std::string::npos) << cookies;
  EXPECT_NE(cookies.find("remember=yes"), std::string::npos) << cookies;
  const std::string other_site = "http://localhost:" + std::to_string(server.port()) + "/check";
  EXPECT_EQ(exchange(request("GET", other_site)).second, "(none)");
}

TEST_F(HttpFacility, ClearingAnOriginForgetsItsHostsCookiesAndKeepsTheOthers) {
  ScriptedServer server([](const RawRequest& r) {
    if (r.target == "/login") {
      // The Host header tells which name the client used, so each name gets its own distinct
      // session cookie value.
      const bool numeric = r.header("host").value_or("").starts_with("127.0.0.1");
      return http_reply(204, "No Content",
                        {{"Set-Cookie", numeric ? "session=numeric; Path=/" : "session=named"}});
    }
    return http_reply(200, "OK", {}, r.header("cookie").value_or("(none)"));
  });
  const std::string named = "http://localhost:" + std::to_string(server.port());
  const std::string numeric = "http://127.0.0.1:" + std::to_string(server.port());
  exchange(request("GET", numeric + "/login"));
  exchange(request("GET", named + "/login"));
  // Both logins must be on disk before clearing, or the file check below could pass by accident.
  ASSERT_TRUE(eventually([&] {
    const std::string file = testing::read_file(cookie_file());
    return file.find("numeric") != std::string::npos && file.find("named") != std::string::npos;
  }));

  auto cleared = call("http.clear_cookies", Json{{"origin", numeric}});
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  // A successful clear answers JSON null.
  EXPECT_EQ(*cleared, Json(nullptr));
  // Written before the answer.
  const std::string file = testing::read_file(cookie_file());
  // No line may still name the numeric host.
  EXPECT_EQ(file.find("127.0.0.1"), std::string::npos) << file;
  // The cookie file uses tab-separated fields, so the surviving cookie appears as "session", a
  // tab, then "named".
  EXPECT_NE(file.find("session\tnamed"), std::string::npos) << file;
  struct stat info {};
  ASSERT_EQ(::stat(cookie_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
    EXPECT_EQ(entry.path().filename(), ".cookies") << "left behind: " << entry.path();
  }

  // The cleared state must hold both in the current client and in a new one that reloads the file.
  for (bool new_run : {false, true}) {
    if (new_run) use_client({});
    EXPECT_EQ(exchange(request("GET", numeric + "/check")).second, "(none)") << new_run;
    EXPECT_EQ(exchange(request("GET", named + "/check")).second, "session=named") << new_run;
  }
}

TEST_F(HttpFacility, ClearingAnOriginTakesItsHostOnlyAndDomainCookies) {
  // One line of a cookie file in the Netscape format, which this test writes by hand.
  struct Line {
    std::string text;
    bool cleared;  // by clearing http://app.test:8000
  };
  // The tab-separated fields are: domain, include-subdomains flag, path, secure flag, expiry,
  // name, value. The lines that must go are the host's own cookies (any case, HttpOnly or not) and
  // domain cookies of the host or its parent. Subhosts, a mere suffix, a longer host and another
  // host must remain.
  const std::vector<Line> lines = {
      {"app.test\tFALSE\t/\tFALSE\t0\thost_only\t1", true},
      {".app.test\tTRUE\t/\tFALSE\t0\tdomain_wide\t2", true},
      {"#HttpOnly_app.test\tFALSE\t/api\tTRUE\t0\thttp_only_secure_path\t3", true},
      {".test\tTRUE\t/\tFALSE\t0\tparent_domain\t4", true},
      {".APP.TEST\tTRUE\t/\tFALSE\t0\tcapitals\t5", true},
      {"api.app.test\tFALSE\t/\tFALSE\t0\tsub_host\t6", false},
      {".api.app.test\tTRUE\t/\tFALSE\t0\tsub_domain\t7", false},
      {".pp.test\tTRUE\t/\tFALSE\t0\tsuffix_not_domain\t8", false},
      {"app.test.evil\tFALSE\t/\tFALSE\t0\tlonger_host\t9", false},
      {"other.test\tFALSE\t/\tFALSE\t4102444800\tother_host\t10", false},
  };
  std::string file = "# Netscape HTTP Cookie File\n";
  for (const auto& line : lines) file += line.text + "\n";
  testing::write_file(cookie_file(), file);
  // The client reads the prepared file when it is made, so the file must be written first.
  use_client({});  // the store loads the file

  auto cleared = call("http.clear_cookies", Json{{"origin", "http://app.test:8000"}});
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  const std::string written = testing::read_file(cookie_file());
  for (const auto& line : lines) {
    // Drops the value field and then keeps everything from the last tab, so cookie is a tab
    // followed by the name. For "app.test\tFALSE\t/\tFALSE\t0\thost_only\t1" that is
    // "\thost_only", searched for as "\thost_only\t".
    const std::string name = line.text.substr(0, line.text.rfind('\t'));
    const std::string cookie = name.substr(name.rfind('\t'));
    EXPECT_EQ(written.find(cookie + "\t") == std::string::npos, line.cleared) << line.text;
  }
  // A surviving line is rewritten with its expiry field as it was loaded.
  EXPECT_NE(written.find("\t4102444800\tother_host\t10\n"), std::string::npos) << written;
}

TEST_F(HttpFacility, AnswersTheCookieHeaderAFetchOfTheUrlCarries) {
  // Cookies differing by path, flag, secure bit, expiry, subdomain reach and host, so each case
  // below selects a different subset.
  const std::string lines =
      "# Netscape HTTP Cookie File\n"
      "app.test\tFALSE\t/\tFALSE\t0\tsession\ts1\n"
      "#HttpOnly_app.test\tFALSE\t/api\tFALSE\t0\tapi_only\ta2\n"
      ".app.test\tTRUE\t/\tFALSE\t4102444800\twide\tw3\n"
      "app.test\tFALSE\t/\tTRUE\t0\tsecure_only\tx4\n"
      "app.test\tFALSE\t/\tFALSE\t946684800\texpired\te5\n"
      "app.test\tFALSE\t/apiary\tFALSE\t0\tother_folder\to6\n"
      "other.test\tFALSE\t/\tFALSE\t0\tother_host\th7\n";
  // Written before use_client so the new store loads these lines.
  testing::write_file(cookie_file(), lines);
  use_client({});
  struct Case {
    std::string url;
    std::string header;
  };
  // Longer paths come first: "/api" matches a cookie of path "/api", but "/apiary/x" matches only
  // "/apiary". Secure cookies go only over https. Host-only cookies skip sub.app.test, while the
  // domain cookie reaches it. The host compares without regard to case.
  const std::vector<Case> cases = {
      {"http://app.test:8000/", "session=s1; wide=w3"},
      {"http://app.test/api/users?x=1", "api_only=a2; session=s1; wide=w3"},
      {"http://app.test/api", "api_only=a2; session=s1; wide=w3"},
      {"http://app.test/apiary/x", "other_folder=o6; session=s1; wide=w3"},
      {"https://app.test/", "secure_only=x4; session=s1; wide=w3"},
      {"http://sub.app.test/", "wide=w3"},
      {"http://APP.test/", "session=s1; wide=w3"},
      {"http://nobody.test/", ""},
  };
  for (const auto& c : cases) {
    auto answered = call("http.cookie_header", Json{{"url", c.url}});
    ASSERT_TRUE(answered.ok()) << c.url << ": " << answered.error();
    EXPECT_EQ(*answered, Json(c.header)) << c.url;
  }
  // A non-http scheme, a bare host and a non-string url are all refused rather than answered with
  // "".
  for (const Json& url : {Json("ftp://app.test/"), Json("app.test"), Json(8000)}) {
    EXPECT_FALSE(call("http.cookie_header", Json{{"url", url}}).ok()) << url.dump();
  }
  // The operation is limited to window "main" like the others.
  EXPECT_FALSE(call("http.cookie_header", Json{{"url", "http://app.test/"}}, "settings").ok());
}

// Cookies set by servers of many names, then asked for at many URLs: the header the facility
// answers is the one the next fetch of the URL carries, which is what libcurl's engine writes,
// and the table says what that is: longer paths, domains and names first, then the newer
// cookie. A local server serves every name, as the proxy of plain http, so that no name is
// looked up.
TEST_F(HttpFacility, TheCookieHeaderIsWhatTheNextFetchSends) {
  // Cookies a server sets when its URL is fetched.
  struct Setter {
    std::string url;
    std::vector<std::string> cookies;
  };
  // Each URL's host decides which of its cookies libcurl accepts. For example, "elsewhere" names a
  // domain that does not cover other.test.
  const std::vector<Setter> setters = {
      {"http://app.test/login",
       {"session=abc; Path=/", "XSRF-TOKEN=t%3D; Path=/", "panel=p; Path=/admin",
        "folder=f; Path=/api/", "wide=w; Domain=app.test; Path=/", "gone=g; Max-Age=0"}},
      {"http://a.0.0.1/set", {"numeric=n; Domain=0.0.1; Path=/"}},
      {"http://localhost/set", {"local=l; Domain=.localhost; Path=/", "plain=p2; Path=/"}},
      {"http://127.0.0.1/set", {"loop_secure=s; Secure; Path=/", "loop=o; Path=/"}},
      {"http://localhost/secure", {"local_secure=ls; Secure; Path=/"}},
      {"http://sub.app.test/set", {"sub_only=so; Path=/", "__Secure-x=sx; Secure; Path=/"}},
      {"http://other.test/set", {"elsewhere=e; Domain=app.test; Path=/"}},
  };
  struct Asked {
    std::string url;
    std::string header;
  };
  // Each row is both the answer of http.cookie_header and the Cookie header the fetch of the same
  // URL must carry.
  const std::vector<Asked> table = {
      {"http://app.test/", "XSRF-TOKEN=t%3D; session=abc; wide=w"},
      {"http://APP.TEST:8000/check?x=1", "XSRF-TOKEN=t%3D; session=abc; wide=w"},
      {"http://app.test/admin/users", "panel=p; XSRF-TOKEN=t%3D; session=abc; wide=w"},
      {"http://app.test/administrator", "XSRF-TOKEN=t%3D; session=abc; wide=w"},
      // A cookie of the folder "/api/" goes to "/api" itself too.
      {"http://app.test/api", "folder=f; XSRF-TOKEN=t%3D; session=abc; wide=w"},
      {"http://app.test/api/users", "folder=f; XSRF-TOKEN=t%3D; session=abc; wide=w"},
      {"http://app.test/apis", "XSRF-TOKEN=t%3D; session=abc; wide=w"},
      {"http://sub.app.test/", "sub_only=so; wide=w"},
      {"http://deep.sub.app.test/", "wide=w"},
      {"http://notapp.test/", ""},
      // A domain of digits never reaches an address.
      {"http://127.0.0.1/", "loop_secure=s; loop=o"},
      {"http://b.0.0.1/", "numeric=n"},
      // Loopback names are a secure context over plain http.
      {"http://localhost/", "local_secure=ls; plain=p2; local=l"},
      {"http://localhost/x/y", "local_secure=ls; plain=p2; local=l"},
      // libcurl keeps the domain cookies of "localhost" to that name alone.
      {"http://sub.localhost/", ""},
      {"http://other.test/", ""},
  };
  // Requests reach this server as a proxy, so the request target is the full URL. That is why it
  // can be compared with setter.url directly.
  ScriptedServer server([&](const RawRequest& r) {
    for (const auto& setter : setters) {
      if (r.target == setter.url) {
        Pairs headers;
        for (const auto& cookie : setter.cookies) headers.emplace_back("Set-Cookie", cookie);
        return http_reply(204, "No Content", headers);
      }
    }
    // Any URL without a setter answers the Cookie header it received, empty when there was none.
    return http_reply(200, "OK", {}, r.header("cookie").value_or(""));
  });
  // Replaces the unset proxy from SetUp for this test, sending every plain-http request to the
  // local server.
  testing::ScopedEnv proxy("http_proxy", "http://127.0.0.1:" + std::to_string(server.port()));
  // All cookies are set before any row is asked, so each row sees the full store.
  for (const auto& setter : setters) exchange(request("GET", setter.url));

  for (const auto& asked : table) {
    auto header = call("http.cookie_header", Json{{"url", asked.url}});
    ASSERT_TRUE(header.ok()) << asked.url << ": " << header.error();
    // The header is asked for before the fetch, so the answer must predict what the next fetch
    // sends, not report what one already sent.
    const std::string sent = exchange(request("GET", asked.url)).second;
    EXPECT_EQ(header->get<std::string>(), sent) << asked.url;
    EXPECT_EQ(sent, asked.header) << asked.url;
  }
  // Asking changes nothing in the store: the file holds what the servers set.
  const std::string file = testing::read_file(cookie_file());
  // No "_~Secure" name ended up in the file from the rows above.
  EXPECT_EQ(file.find("_~Secure"), std::string::npos) << file;
}

// Over https every cookie of the host goes, the secure ones and those whose names only a secure
// cookie may carry; the names come back as stored.
TEST_F(HttpFacility, TheCookieHeaderOfAnHttpsUrlCarriesItsSecureCookies) {
  // Two secure cookies with "__Host-" and "__Secure-" names, one plain cookie, and a non-secure
  // one whose name only resembles such a prefix.
  testing::write_file(cookie_file(),
                      "# Netscape HTTP Cookie File\n"
                      "app.test\tFALSE\t/\tTRUE\t0\t__Host-id\th1\n"
                      ".app.test\tTRUE\t/\tTRUE\t0\t__Secure-wide\ts2\n"
                      "app.test\tFALSE\t/\tFALSE\t0\tplain\tp3\n"
                      "app.test\tFALSE\t/\tFALSE\t0\t_~Host-id\tlookalike\n");
  use_client({});
  // Over https all four go. Over http only the two whose secure field is FALSE go, the look-alike
  // name included.
  for (const auto& [url, header] : std::vector<std::pair<std::string, std::string>>{
           {"https://app.test/", "__Secure-wide=s2; _~Host-id=lookalike; __Host-id=h1; plain=p3"},
           {"http://app.test/", "_~Host-id=lookalike; plain=p3"},
       }) {
    auto answered = call("http.cookie_header", Json{{"url", url}});
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(answered->get<std::string>(), header) << url;
  }
}

TEST_F(HttpFacility, ClearsCookiesOnlyForAnHttpOrHttpsOrigin) {
  // Every malformed origin gets this same prefix. The offending value follows it.
  const std::string refused = "http.clear_cookies: `origin` must be an http or https origin";
  struct Case {
    Json args;
    std::optional<std::string> error;  // words of the refusal, or success
  };
  // Accepted: a scheme and host with an optional port, in any case, IPv6 included. Refused: any
  // path (even "/"), user info, query, fragment, empty host, blank, or a non-http scheme.
  const std::vector<Case> cases = {
      {{{"origin", "http://app.test:8000"}}, std::nullopt},
      {{{"origin", "http://app.test"}}, std::nullopt},
      {{{"origin", "https://app.test:443"}}, std::nullopt},
      {{{"origin", "HTTP://APP.TEST"}}, std::nullopt},
      {{{"origin", "http://[::1]:8000"}}, std::nullopt},
      {{{"origin", "ftp://app.test"}}, refused},
      {{{"origin", "file:///etc"}}, refused},
      {{{"origin", "app.test:8000"}}, refused},
      {{{"origin", "http://app.test/"}}, refused},
      {{{"origin", "http://app.test:8000/login"}}, refused},
      {{{"origin", "http://user:pw@app.test"}}, refused},
      {{{"origin", "http://app.test?x=1"}}, refused},
      {{{"origin", "http://app.test#x"}}, refused},
      {{{"origin", "http://"}}, refused},
      {{{"origin", "http://app test"}}, refused},
      {{{"origin", ""}}, refused},
      {{{"origin", 8000}}, "http.clear_cookies: `origin` must be a string"},
      {Json::object(), "http.clear_cookies: `origin` is required"},
  };
  for (const auto& c : cases) {
    auto answered = call("http.clear_cookies", c.args);
    if (!c.error) {
      EXPECT_TRUE(answered.ok()) << c.args.dump() << ": " << answered.error();
    } else {
      ASSERT_FALSE(answered.ok()) << c.args.dump();
      // Matches by prefix, because the refusal continues with the rejected value.
      EXPECT_TRUE(answered.error().starts_with(*c.error)) << answered.error();
    }
  }
  auto named = call("http.clear_cookies", Json{{"origin", "ftp://app.test"}});
  // The refusal quotes the rejected origin.
  EXPECT_NE(named.error().find("\"ftp://app.test\""), std::string::npos) << named.error();
}

TEST_F(HttpFacility, FollowsRedirectsByTheMethodAndOriginRules) {
  ScriptedServer other([](const RawRequest&) { return http_reply(200, "OK", {}, "landed"); });
  // Targets "/to/<status>/here" redirect to "/landed" on this server. Targets ending in "away"
  // redirect to the other server. Everything else answers "landed".
  ScriptedServer server([&other](const RawRequest& r) {
    if (r.target.starts_with("/to/")) {
      // "/to/<status>/<where>": "here" stays on this server, "away" goes to the other one.
      const std::string status = r.target.substr(4, 3);
      const bool away = r.target.ends_with("away");
      return http_reply(std::stoi(status), "Moved",
                        {{"Location", away ? other.url("/landed") : "/landed"}}, "moved body");
    }
    return http_reply(200, "OK", {}, "landed");
  });
  // Four credential headers that must be dropped when the origin changes, one ordinary header that
  // must always be kept, and a Content-Type that goes with the body.
  const Pairs credentials = {{"Authorization", "Bearer t"}, {"Cookie", "a=1"},
                             {"Proxy-Authorization", "p"},  {"X-XSRF-TOKEN", "x"},
                             {"X-Other", "kept"},           {"Content-Type", "application/json"}};
  struct Case {
    std::string path;
    std::string method;
    bool keeps_body;
    bool keeps_credentials;
  };
  // 301, 302 and 303 turn the POST into a GET without a body. 307 and 308 repeat the POST with its
  // body. Only the away cases lose the credentials.
  const std::vector<Case> cases = {
      {"/to/301/here", "GET", false, true},  {"/to/302/here", "GET", false, true},
      {"/to/303/here", "GET", false, true},  {"/to/307/here", "POST", true, true},
      {"/to/308/here", "POST", true, true},  {"/to/302/away", "GET", false, false},
      {"/to/307/away", "POST", true, false},
  };
  for (const auto& c : cases) {
    // Counting requests on both servers shows that exactly two were made: the redirecting one and
    // the landing one.
    const std::size_t before = server.requests().size() + other.requests().size();
    auto [answered, body] =
        exchange(request("POST", server.url(c.path), credentials, text_body(R"({"n":1})")));
    EXPECT_EQ(body, "landed") << c.path;
    const bool away = c.path.ends_with("away");
    const std::string landed_url = away ? other.url("/landed") : server.url("/landed");
    // The answered url is the final one after redirects, not the one requested.
    EXPECT_EQ(answered["url"], landed_url) << c.path;
    const RawRequest landed = away ? other.requests().back() : server.requests().back();
    EXPECT_EQ(server.requests().size() + other.requests().size(), before + 2) << c.path;
    EXPECT_EQ(landed.target, "/landed");
    EXPECT_EQ(landed.method, c.method) << c.path;
    EXPECT_EQ(landed.body, c.keeps_body ? R"({"n":1})" : "") << c.path;
    // Content-Type travels with the body and is dropped when the body is.
    EXPECT_EQ(landed.header("content-type").has_value(), c.keeps_body) << c.path;
    for (const char* name : {"Authorization", "Cookie", "Proxy-Authorization", "X-XSRF-TOKEN"}) {
      EXPECT_EQ(landed.header(name).has_value(), c.keeps_credentials) << c.path << " " << name;
    }
    // Ordinary headers survive every redirect, both same-origin and cross-origin.
    EXPECT_EQ(landed.header("x-other"), "kept") << c.path;
  }
}

TEST_F(HttpFacility, TakesNoUserInformationFromARedirectsLocation) {
  ScriptedServer other([](const RawRequest& r) {
    return http_reply(200, "OK", {}, r.header("authorization").value_or("(none)"));
  });
  ScriptedServer server([&](const RawRequest& r) {
    // Both Location headers carry user info. One points at the other server, the other at this
    // same server.
    const std::string away = "127.0.0.1:" + std::to_string(other.port());
    const std::string here = "127.0.0.1:" + std::to_string(server.port());
    if (r.target == "/away")
      return http_reply(302, "Found", {{"Location", "http://a.test:pw@" + away + "/landed"}});
    if (r.target == "/here")
      return http_reply(307, "Moved", {{"Location", "http://a.test:pw@" + here + "/landed"}});
    if (r.target == "/relative") return http_reply(302, "Found", {{"Location", "/landed"}});
    return http_reply(200, "OK", {}, r.header("authorization").value_or("(none)"));
  });
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    std::string landed_url;
    std::string authorization;  // as the landing request carried it
  };
  // A Location's user info is never turned into an Authorization header. The page's own user info
  // survives a relative redirect and is still part of the answered url.
  const std::vector<Case> cases = {
      {server.url("/away"), other.url("/landed"), "(none)"},
      {server.url("/here"), server.url("/landed"), "(none)"},
      // The page's own user information stays on the origin it named.
      {"http://me:pw@127.0.0.1:" + port + "/relative", "http://me:pw@127.0.0.1:" + port + "/landed",
       "Basic bWU6cHc="},
  };
  for (const auto& c : cases) {
    auto [answered, body] = exchange(request("GET", c.url));
    EXPECT_EQ(body, c.authorization) << c.url;
    EXPECT_EQ(answered["url"], c.landed_url) << c.url;
  }
}

// Pure function of the current URL and the Location: relative references resolve against the
// current URL, and the Location's user info is always dropped.
TEST(HttpRedirectTarget, ResolvesTheLocationWithoutItsUserInformation) {
  struct Case {
    std::string current;
    std::string location;
    std::optional<std::string> target;
  };
  // The current URL's user info stays only when the target keeps its scheme, host and port. The
  // host is compared without regard to case, and an explicit default port counts as the same port.
  // An unparseable Location yields nullopt.
  const std::vector<Case> cases = {
      {"http://h.test/a/b", "c", "http://h.test/a/c"},
      {"http://h.test/a", "http://a.test@b.test/", "http://b.test/"},
      {"http://h.test/a", "http://u:p@h.test/x", "http://h.test/x"},
      {"http://h.test/a", "//u:p@x.test/y", "http://x.test/y"},
      {"http://me:pw@h.test/a", "/b?q=1", "http://me:pw@h.test/b?q=1"},
      {"http://me:pw@h.test/a", "http://H.TEST:80/b", "http://me:pw@H.TEST:80/b"},
      {"http://me:pw@h.test/a", "http://evil:x@h.test/b", "http://me:pw@h.test/b"},
      {"http://me:pw@h.test/a", "http://other.test/b", "http://other.test/b"},
      {"http://me:pw@h.test/a", "https://h.test/b", "https://h.test/b"},
      {"http://me:pw@h.test/a", "http://h.test:8080/b", "http://h.test:8080/b"},
      {"http://h.test/a", "ftp://u@f.test/x", "ftp://f.test/x"},
      {"http://h.test/a", "http://[bad/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::redirect_target(c.current, c.location), c.target) << c.location;
  }
}

TEST_F(HttpFacility, FollowsTenRedirectsAndNoMoreAndOnlyToHttpOrHttps) {
  // "/hop/N" redirects to "/hop/N-1", and "/hop/0" redirects to "/end". That makes N+1 redirects
  // in all.
  ScriptedServer server([](const RawRequest& r) {
    if (r.target.starts_with("/hop/")) {
      const int left = std::stoi(r.target.substr(5));
      const std::string next = left == 0 ? "/end" : "/hop/" + std::to_string(left - 1);
      return http_reply(302, "Found", {{"Location", next}});
    }
    if (r.target == "/ftp") return http_reply(301, "Moved", {{"Location", "ftp://127.0.0.1/x"}});
    return http_reply(200, "OK", {}, "end");
  });
  // "/hop/9" answers ten redirects before "/end".
  EXPECT_EQ(exchange(request("GET", server.url("/hop/9"))).second, "end");

  // "/hop/10" needs eleven redirects, one past the limit.
  const std::string eleven = failed_head(request("GET", server.url("/hop/10")));
  EXPECT_NE(eleven.find("more than 10 redirects"), std::string::npos) << eleven;
  const std::string ftp = failed_head(request("GET", server.url("/ftp")));
  // The failure quotes the refused target URL.
  EXPECT_NE(ftp.find("refused to follow a redirect to ftp://127.0.0.1/x"), std::string::npos)
      << ftp;
}

TEST_F(HttpFacility, CancelStopsTheTransferInEveryPhase) {
  // Accepts connections but never answers, so a transfer to it stalls in its handshake or head
  // wait until cancelled.
  ScriptedServer silent;
  silent.silent(true);
  ScriptedServer trickling([](const RawRequest&) {
    // The head promises 100 bytes but only a few follow, so reading the body stalls.
    return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart of it", true};
  });
  struct Case {
    std::string phase;
    std::string url;
    bool head_first;
    ScriptedServer& server;
  };
  // https to the plain silent server hangs in the TLS handshake, plain http to it hangs waiting
  // for the head, and the trickling server hangs in the body.
  const std::vector<Case> cases = {
      {"connecting (TLS handshake)", "https://127.0.0.1:" + std::to_string(silent.port()) + "/",
       false, silent},
      {"waiting for the head", silent.url(), false, silent},
      {"reading the body", trickling.url(), true, trickling},
  };
  // The first two cases share the silent server, whose connection count only grows: 1 after the
  // first case and 2 after the second.
  std::size_t held = 0;
  for (const auto& c : cases) {
    const auto rid = fetch(request("GET", c.url));
    std::future<Result<Json>> pending;
    if (c.head_first) {
      ASSERT_TRUE(head(rid).ok()) << c.phase;
      pending = start_call("http.fetch_read_body", Json{{"rid", rid}, {"as", "text"}});
    } else {
      pending = start_call("http.fetch_send", Json{{"rid", rid}});
    }
    // Cancelling only after the server has seen the connection makes sure the cancel hits the
    // intended phase and not an earlier one.
    ASSERT_TRUE(c.server.wait_for_connections(c.head_first ? 1 : ++held)) << c.phase;
    ASSERT_TRUE(call("http.fetch_cancel", Json{{"rid", rid}}).ok());
    auto answered = wait(pending);
    ASSERT_FALSE(answered.ok()) << c.phase;
    EXPECT_TRUE(answered.error().starts_with(kAborted)) << c.phase << ": " << answered.error();
    // A cancel must not be worded like a send failure, so it falls in the Other row.
    EXPECT_EQ(classify(answered.error()), Row::Other) << c.phase;
    // The client must really close the connection, not just answer the call.
    EXPECT_TRUE(c.server.wait_for_client_closes(c.head_first ? 1 : held)) << c.phase;
  }
  // Every transfer, across all phases, is gone from the client.
  EXPECT_TRUE(eventually([&] { return client->open_count() == 0; }));
}

TEST_F(HttpFacility, TimesOutWhileWaitingForTheHeadOrTheBody) {
  ScriptedServer silent;
  silent.silent(true);
  ScriptedServer trickling([](const RawRequest&) {
    return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", true};
  });
  Json waiting = request("GET", silent.url());
  // The per-request timeout is in milliseconds, so 200 makes the silent head wait fail quickly.
  waiting["timeoutMs"] = 200;
  const std::string head_text = failed_head(waiting);
  EXPECT_TRUE(head_text.starts_with(kTimedOut)) << head_text;
  EXPECT_EQ(classify(head_text), Row::Other);

  Json reading = request("GET", trickling.url());
  // The timeout also covers the body read. The head arrives in time, and the missing 96 bytes do
  // not.
  reading["timeoutMs"] = 300;
  const auto rid = fetch(reading);
  ASSERT_TRUE(head(rid).ok());
  auto body = read(rid);
  ASSERT_FALSE(body.ok());
  EXPECT_TRUE(body.error().starts_with(kTimedOut)) << body.error();
}

TEST_F(HttpFacility, WordsRealFailuresForTheInterfacesRowsInOrder) {
  // Closes the connection without sending anything.
  ScriptedServer hangs_up([](const RawRequest&) { return RawReply{"", false}; });
  TlsServer tls;
  ASSERT_TRUE(certificate().made);
  // A port reported free, so connecting to it is refused.
  const std::string refused_url = "http://127.0.0.1:" + std::to_string(testing::free_port()) + "/";
  struct Case {
    std::string url;
    Row row;
    std::string words;
  };
  // The refused and send-failed texts both start with the request URL. Their row is told apart
  // only by the words classify checks, in its order.
  const std::vector<Case> cases = {
      {refused_url, Row::Refused, "error sending request for url (" + refused_url + ")"},
      {tls.url(), Row::Certificate, "invalid peer certificate: self-signed certificate"},
      {hangs_up.url("/gone"), Row::SendFailed,
       "error sending request for url (" + hangs_up.url("/gone") + "): "},
  };
  for (const auto& c : cases) {
    const std::string text = failed_head(request("GET", c.url));
    EXPECT_EQ(classify(text), c.row) << text;
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
  }
}

TEST(HttpFailureText, EachTextCarriesOnlyTheWordsOfItsOwnRow) {
  const std::string url = "http://app.test:8000/api";
  struct Case {
    // Built from a libcurl code, an errno value and two further fields that are passed as given.
    http::TransferError error;
    Row row;
  };
  // The same libcurl code lands in different rows by errno: ECONNREFUSED gives Refused, while
  // ETIMEDOUT and EHOSTUNREACH give SendFailed. The failures of the last two entries fall in
  // Other.
  const std::vector<Case> cases = {
      {{CURLE_COULDNT_CONNECT, ECONNREFUSED, 0, false}, Row::Refused},
      {{CURLE_PEER_FAILED_VERIFICATION, 0, 18, false}, Row::Certificate},
      {{CURLE_PEER_FAILED_VERIFICATION, 0, 0, false}, Row::Certificate},
      {{CURLE_PEER_FAILED_VERIFICATION, 0, 10, false}, Row::Certificate},
      {{CURLE_SSL_CACERT_BADFILE, 0, 0, false}, Row::Certificate},
      {{CURLE_COULDNT_CONNECT, ETIMEDOUT, 0, false}, Row::SendFailed},
      {{CURLE_COULDNT_CONNECT, EHOSTUNREACH, 0, false}, Row::SendFailed},
      {{CURLE_OPERATION_TIMEDOUT, 0, 0, false}, Row::SendFailed},
      {{CURLE_SSL_CONNECT_ERROR, 0, 0, false}, Row::SendFailed},
      {{CURLE_GOT_NOTHING, 0, 0, false}, Row::SendFailed},
      {{CURLE_RECV_ERROR, 0, 0, false}, Row::SendFailed},
      {{CURLE_COULDNT_RESOLVE_HOST, 0, 0, false}, Row::Dns},
      {{CURLE_COULDNT_RESOLVE_PROXY, 0, 0, false}, Row::Dns},
      {{CURLE_PARTIAL_FILE, 0, 0, true}, Row::Other},
      {{CURLE_BAD_CONTENT_ENCODING, 0, 0, true}, Row::Other},
  };
  for (const auto& c : cases) {
    const std::string text = transfer_failure_text(url, c.error);
    EXPECT_EQ(classify(text), c.row) << text;
    // The three rows that look like a failed send quote the full URL in parentheses.
    if (c.row == Row::SendFailed || c.row == Row::Refused || c.row == Row::Certificate) {
      EXPECT_NE(text.find("(" + url + ")"), std::string::npos) << text;
    }
  }
  // The DNS text names only the host, without scheme, port or path.
  EXPECT_EQ(transfer_failure_text(url, {CURLE_COULDNT_RESOLVE_HOST, 0, 0, false}),
            "dns error: could not resolve app.test");
  // Cancel, timeout, body-limit and redirect-limit texts must avoid every phrase classify looks
  // for.
  for (const std::string& text :
       {std::string(kCancelledText), timed_out_text(std::chrono::milliseconds(1500)),
        body_too_large_text(kMaxBodyBytes), too_many_redirects_text(url)}) {
    EXPECT_EQ(classify(text), Row::Other) << text;
  }
  EXPECT_TRUE(timed_out_text(std::chrono::milliseconds(1500)).starts_with(kTimedOut));
}

TEST_F(HttpFacility, VerifiesCertificatesUnlessOneCallAcceptsInvalidOnes) {
  ASSERT_TRUE(certificate().made);
  TlsServer tls;
  Json insecure = request("GET", tls.url());
  insecure["acceptInvalidCerts"] = true;
  struct Step {
    Json wire;
    std::optional<std::string> failure;  // words of the failure, or success
  };
  // Copied from insecure, so accepting invalid certificates also skips the host-name check.
  Json wrong_name = insecure;
  wrong_name["url"] = tls.url("localhost");
  const std::vector<Step> steps = {
      {request("GET", tls.url()), "self-signed certificate"},
      {insecure, std::nullopt},
      // The next call checks again: nothing of the accepting call stays behind.
      {request("GET", tls.url()), "self-signed certificate"},
      {wrong_name, std::nullopt},
  };
  // The steps run in order, so the third one shows the second left no trust behind.
  for (const auto& step : steps) {
    if (step.failure) {
      const std::string text = failed_head(step.wire);
      EXPECT_NE(text.find(*step.failure), std::string::npos) << text;
    } else {
      EXPECT_EQ(exchange(step.wire).second, "secure hello");
    }
  }

  // With the certificate trusted, a verified call passes and a wrong host name does not.
  HttpClientOptions trusting;
  trusting.ca_file = certificate().cert;
  use_client(trusting);
  EXPECT_EQ(exchange(request("GET", tls.url())).second, "secure hello");
  // Once the chain is trusted, the host name is still checked: "localhost" is not a name in the
  // certificate.
  const std::string mismatch = failed_head(request("GET", tls.url("localhost")));
  EXPECT_NE(mismatch.find("the certificate is not valid for this host name"), std::string::npos)
      << mismatch;
  EXPECT_EQ(classify(mismatch), Row::Certificate);
}

TEST_F(HttpFacility, RefusesToReadABodyOverTheLimit) {
  // Exactly the limit, which must be readable. "/over" adds one byte.
  const std::string at_limit(kMaxBodyBytes, 'a');
  ScriptedServer server([&at_limit](const RawRequest& r) {
    return http_reply(200, "OK", {}, r.target == "/over" ? at_limit + "b" : at_limit);
  });
  const auto over = fetch(request("GET", server.url("/over")));
  ASSERT_TRUE(head(over).ok());
  auto refused = read(over);
  ASSERT_FALSE(refused.ok());
  // The exact text reports the limit in MiB.
  EXPECT_EQ(refused.error(),
            "The response body is larger than the limit of 50 MiB and was not read");
  // The body is read without first asking for the head, and the test expects that to work.
  // Comparing the length of the base64 text avoids decoding 50 MiB again.
  auto whole = read(fetch(request("GET", server.url("/at"))), "bytes");
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->get_ref<const std::string&>().size(), base64(at_limit).size());
}

TEST_F(HttpFacility, ReadsChunkedBodiesUpToASmallerLimitToo) {
  HttpClientOptions small;
  // A ten-byte limit for this client only.
  small.max_body = 10;
  use_client(small);
  // No Content-Length, so the limit can only be found while reading the chunks. The size line is
  // hex: 10 bytes give "a", 11 give "b".
  auto chunked = [](const std::string& body) {
    return RawReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                        fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", body.size(), body),
                    false};
  };
  ScriptedServer server([&](const RawRequest& r) {
    return chunked(r.target == "/over" ? "0123456789X" : "0123456789");
  });
  // Ten bytes is at the limit and is read whole.
  EXPECT_EQ(exchange(request("GET", server.url("/at"))).second, "0123456789");
  const auto over = fetch(request("GET", server.url("/over")));
  ASSERT_TRUE(head(over).ok());
  auto refused = read(over);
  ASSERT_FALSE(refused.ok());
  // The limit is worded in bytes when it is not a whole MiB.
  EXPECT_NE(refused.error().find("limit of 10 bytes"), std::string::npos) << refused.error();
}

// With zlib, window bits of 15 + 16 produce a gzip wrapper and plain 15 produce a zlib wrapper,
// which is what HTTP "deflate" carries.
std::string gzip(const std::string& text, int window_bits) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus a margin leaves enough room that a single Z_FINISH call finishes the stream,
  // and total_out then gives the real size.
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string brotli(const std::string& text) {
  // The buffer is sized to the worst case. BrotliEncoderCompress overwrites size with the bytes
  // actually written.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

TEST_F(HttpFacility, DecompressesGzipDeflateAndBrotliBodies) {
  std::string original;
  // A repetitive text of 200 short records, so each encoding gives a body clearly different from
  // the plain one.
  for (int i = 0; i < 200; ++i) original += "{\"line\":" + std::to_string(i) + "} ";
  ScriptedServer server([&original](const RawRequest& r) {
    // The path without its leading "/" names the encoding to use.
    const std::string encoding = r.target.substr(1);
    const std::string packed = encoding == "gzip"      ? gzip(original, 15 + 16)
                               : encoding == "deflate" ? gzip(original, 15)
                                                       : brotli(original);
    return http_reply(200, "OK", {{"Content-Encoding", encoding}}, packed);
  });
  // The answered body is already decoded. The server sent only compressed bytes.
  for (const std::string encoding : {"gzip", "deflate", "br"}) {
    auto [answered, body] = exchange(request("GET", server.url("/" + encoding)));
    EXPECT_EQ(body, original) << encoding;
  }
  // The first request's Accept-Encoding must offer all three encodings.
  const auto offered = server.requests().at(0).header("accept-encoding").value_or("");
  for (const char* encoding : {"gzip", "deflate", "br"}) {
    EXPECT_NE(offered.find(encoding), std::string::npos) << offered;
  }
}

TEST_F(HttpFacility, ReadsTheBodyOnceAsTextOrBytes) {
  const std::string raw = "\xEF\xBB\xBFok \xFF done";
  ScriptedServer server([&raw](const RawRequest&) { return http_reply(200, "OK", {}, raw); });
  const auto as_text = fetch(request("GET", server.url()));
  ASSERT_TRUE(head(as_text).ok());
  // The byte-order mark goes, an invalid byte becomes U+FFFD.
  EXPECT_EQ(*read(as_text), Json("ok \xEF\xBF\xBD done"));
  // A successful read releases the response, so a second read finds nothing open.
  auto again = read(as_text);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("no open response"), std::string::npos) << again.error();

  const auto as_bytes = fetch(request("GET", server.url()));
  // Bytes mode keeps the byte-order mark and the invalid byte, returned as base64 of the raw body.
  // This read also needed no prior head call.
  EXPECT_EQ(*read(as_bytes, "bytes"), Json(base64(raw)));

  const auto released = fetch(request("GET", server.url()));
  ASSERT_TRUE(head(released).ok());
  // Releasing the body twice succeeds both times.
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_TRUE(call("http.fetch_cancel_body", Json{{"rid", released}}).ok());
  }
  // After release, the body can no longer be read.
  EXPECT_FALSE(read(released).ok());
  EXPECT_TRUE(eventually([&] { return client->open_count() == 0; }));
}

// The page reads text bodies in this mode instead of decoding bytes itself, so each ill-formed
// sequence must become the same U+FFFD marks as under the page's own UTF-8 decoder (one mark per
// maximal invalid prefix, one leading byte-order mark dropped).
TEST_F(HttpFacility, TextModeDecodesInvalidUtf8AsThePageDecoder) {
  using namespace std::string_literals;
  const struct {
    std::string raw, text;
  } cases[] = {
      {"\x61\xFF\x62"s, "\x61\xEF\xBF\xBD\x62"s},
      {"\xE2\x82"s, "\xEF\xBF\xBD"s},
      {"\xED\xA0\x80"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},
      {"\xC0\xAF"s, "\xEF\xBF\xBD\xEF\xBF\xBD"s},
      {"\xF4\x90\x80\x80"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},
      {"\xF0\x90\x80"s, "\xEF\xBF\xBD"s},
      {"\xE0\xA0"s, "\xEF\xBF\xBD"s},
      {"\xE0\x9F\x80"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},
      {"\xF0\x80\x80\x80"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},
      {"\x80\xBF"s, "\xEF\xBF\xBD\xEF\xBF\xBD"s},
      {"\xC2"s, "\xEF\xBF\xBD"s},
      {"\xF5"s, "\xEF\xBF\xBD"s},
      {"\xEF\xBB\xBF\x61"s, "\x61"s},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"s, "\xEF\xBB\xBF"s},
      {"\xF0\x9F\x98\x80"s, "\xF0\x9F\x98\x80"s},
      {"\xF0\x9F\x98"s, "\xEF\xBF\xBD"s},
      {"\xC3\xA9\xFF"s, "\xC3\xA9\xEF\xBF\xBD"s},
      {"\x00"s, "\x00"s},
      {"\xED\xA0\xBD\xED\xB8\x80"s,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},
      {"\xF8\x88\x80\x80"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},
      {"\xED\x9F\xBF"s, "\xED\x9F\xBF"s},
  };
  // Each case gets its own server. The base64 of the raw bytes names the case in a failure
  // message.
  for (const auto& c : cases) {
    ScriptedServer server([&c](const RawRequest&) { return http_reply(200, "OK", {}, c.raw); });
    const auto rid = fetch(request("GET", server.url()));
    ASSERT_TRUE(head(rid).ok());
    EXPECT_EQ(*read(rid), Json(c.text)) << base64(c.raw);
  }
}

// The response view's reading: text only when every byte is valid UTF-8, else the bytes.
TEST_F(HttpFacility, Utf8ModeAnswersTextOnlyForValidUtf8) {
  using namespace std::string_literals;
  // Text is answered as a JSON string without its leading byte-order mark. Anything with an
  // invalid sequence is answered as an object holding the raw bytes in base64, mark included.
  const struct {
    std::string raw;
    Json answer;
  } cases[] = {
      {"caf\xC3\xA9 \xF0\x9F\x98\x80"s, Json("caf\xC3\xA9 \xF0\x9F\x98\x80"s)},
      {"\xEF\xBB\xBFok"s, Json("ok")},
      {""s, Json("")},
      {"\x00\x01"s, Json("\x00\x01"s)},
      {"ok \xFF"s, Json{{"bytes", base64("ok \xFF"s)}}},
      {"\x89PNG\r\n\x1A\n\x00"s, Json{{"bytes", base64("\x89PNG\r\n\x1A\n\x00"s)}}},
      {"\xEF\xBB\xBF\xED\xA0\x80"s, Json{{"bytes", base64("\xEF\xBB\xBF\xED\xA0\x80"s)}}},
  };
  for (const auto& c : cases) {
    ScriptedServer server([&c](const RawRequest&) { return http_reply(200, "OK", {}, c.raw); });
    const auto rid = fetch(request("GET", server.url()));
    ASSERT_TRUE(head(rid).ok());
    EXPECT_EQ(*read(rid, "utf-8"), c.answer) << base64(c.raw);
  }
  ScriptedServer server([](const RawRequest&) { return http_reply(200, "OK", {}, "x"); });
  const auto rid = fetch(request("GET", server.url()));
  ASSERT_TRUE(head(rid).ok());
  // An encoding name outside the accepted set is refused when the body is read.
  auto refused = read(rid, "latin1");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("`as` must be"), std::string::npos) << refused.error();
}

TEST_F(HttpFacility, ReleasesAResponseThatNobodyReads) {
  HttpClientOptions quick;
  // A head that has been answered but whose body is never read is released after this delay, here
  // 100 ms.
  quick.unread_release = std::chrono::milliseconds(100);
  use_client(quick);
  ScriptedServer server;
  const auto rid = fetch(request("GET", server.url()));
  ASSERT_TRUE(head(rid).ok());
  EXPECT_TRUE(eventually([&] { return client->open_count() == 0; }));
  // The released body can no longer be read.
  EXPECT_FALSE(read(rid).ok());
}

TEST_F(HttpFacility, ASlowServerHoldsNoOtherCall) {
  ScriptedServer silent;
  silent.silent(true);
  ScriptedServer fast;
  const auto slow = fetch(request("GET", silent.url()));
  // Left waiting on the silent server while another exchange runs.
  auto waiting = start_call("http.fetch_send", Json{{"rid", slow}});
  // The test expects the default script to answer "ok".
  EXPECT_EQ(exchange(request("GET", fast.url())).second, "ok");
  // A zero wait confirms the slow call is still pending, so the fast exchange did not wait behind
  // it.
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  ASSERT_TRUE(call("http.fetch_cancel", Json{{"rid", slow}}).ok());
  // Cancelling ends the pending send with a failure rather than leaving it open.
  EXPECT_FALSE(wait(waiting).ok());
}

}  // namespace
}  // namespace corvane::shell
