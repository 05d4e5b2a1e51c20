// The pieces of an outgoing request: the settings reader, the Authorization header, the base
// URL and URL, body decoding and cutting.
#include <gtest/gtest.h>

#include <cctype>
#include <random>

#include "../fixtures/mcp/running_server.hpp"
#include "mcp_server/request/auth_header.hpp"
#include "mcp_server/request/charset.hpp"
#include "mcp_server/request/execute_request.hpp"
#include "mcp_server/request/request_url.hpp"
#include "mcp_server/request/settings_reader.hpp"

namespace corvane::testing {
namespace {

using mcp::HeaderMap;

// Folds the three outcomes of build_auth_header into one comparable value: a refusal becomes
// "refused: " plus its error text, a header set without an exact "Authorization" key becomes
// nullopt, and otherwise the header's value is returned.
std::optional<std::string> auth_value(const std::string& settings,
                                      CredentialStore* store = nullptr) {
  auto headers = mcp::build_auth_header(settings, store);
  if (!headers) return "refused: " + headers.error();
  auto found = headers->find("Authorization");
  if (found == headers->end()) return std::nullopt;
  return found->second;
}

TEST(McpAuthHeader, SchemesAndDocumentsGiveTheirHeaderOrNone) {
  struct Case {
    const char* settings;
    std::optional<std::string> header;
  };
  // Built the same way auth_value builds a refusal, so a case matches only when build_auth_header
  // fails with exactly kSanctumRefusal.
  const std::string refused = "refused: " + std::string(mcp::kSanctumRefusal);
  // A bearer token goes out verbatim, spaces included, but an empty or null token gives no header.
  // The type must match exactly in case and spacing. A basic header is still built when the
  // username or password is absent. Only the top-level "auth" key counts, not copies nested under
  // "ui" or an environment. Trailing whitespace after the document is accepted, but trailing text,
  // duplicate keys or a wrong-typed field make the document unreadable.
  const Case cases[] = {
      {"{}", std::nullopt},
      {R"({"auth":{"type":"bearer","bearer_token":"t0k"}})", "Bearer t0k"},
      {R"({"auth":{"type":"bearer","bearer_token":" t "}})", "Bearer  t "},
      {R"({"auth":{"type":"bearer","bearer_token":""}})", std::nullopt},
      {R"({"auth":{"type":"bearer","bearer_token":null}})", std::nullopt},
      {R"({"auth":{"type":"bearer","bearer_auto":true,"bearer_auto_fields":[{"k":1}]}})",
       std::nullopt},
      {R"({"auth":{"type":"Bearer","bearer_token":"t"}})", std::nullopt},
      {R"({"auth":{"type":"basic","basic_username":"ann","basic_password":"pw"}})",
       "Basic YW5uOnB3"},
      {R"({"auth":{"type":"basic","basic_password":"pw"}})", "Basic OnB3"},
      {R"({"auth":{"type":"basic"}})", "Basic Og=="},
      {R"({"auth":{"type":"basic","basic_username":"j\u00fcrgen"}})", "Basic asO8cmdlbjo="},
      {R"({"auth":{"type":"basic "}})", std::nullopt},
      {R"({"auth":{"type":"sanctum","sanctum_login_fields":[]}})", refused},
      {R"({"auth":{"type":"none","bearer_token":"t"}})", std::nullopt},
      // Unreadable documents mean no authentication, and then sanctum is not refused either.
      {R"({"auth":null})", std::nullopt},
      {R"({"auth":"bearer"})", std::nullopt},
      {R"({"auth":{"bearer_token":"t"}})", std::nullopt},
      {R"({"auth":{"type":null,"bearer_token":"t"}})", std::nullopt},
      {R"({"auth":{"type":"bearer","bearer_token":"t","basic_username":5}})", std::nullopt},
      {R"({"auth":{"type":"bearer","bearer_token":"t"},"auth":{"type":"bearer","bearer_token":"t"}})",
       std::nullopt},
      {R"({"auth":{"type":"bearer","type":"bearer","bearer_token":"t"}})", std::nullopt},
      {R"({"auth":{"type":"sanctum"}} x)", std::nullopt},
      {"{\"auth\":{\"type\":\"bearer\",\"bearer_token\":\"t\"}} \n\t", "Bearer t"},
      {R"({"Auth":{"type":"bearer","bearer_token":"t"}})", std::nullopt},
      {R"({"auth":{"TYPE":"bearer","bearer_token":"t"}})", std::nullopt},
      {R"({"ui":{"auth":{"type":"sanctum"}},"auth":{"type":"bearer","bearer_token":"t"}})",
       "Bearer t"},
      {R"({"live_request":{"environments":[{"name":"s","url":"http://x","auth":{"type":"sanctum"}}]}})",
       std::nullopt},
      {"not json", std::nullopt},
  };
  // Streams the settings so a failing row names its own case.
  for (const auto& c : cases) EXPECT_EQ(auth_value(c.settings), c.header) << c.settings;
}

TEST(McpAuthHeader, SecretsMayBeCredentialReferences) {
  // The fake store maps reference names to secrets, and its unreachable flag makes every lookup
  // fail.
  FakeCredentialStore store;
  store.entries["proj-token"] = "from-store";
  store.entries["proj-pass"] = "pw";
  // The token is an object with a single "$credential" key, which is resolved through the store
  // instead of being sent as text.
  const std::string bearer =
      R"({"auth":{"type":"bearer","bearer_token":{"$credential":"proj-token"}}})";
  EXPECT_EQ(auth_value(bearer, &store), "Bearer from-store");
  EXPECT_EQ(
      auth_value(
          R"({"auth":{"type":"basic","basic_username":"ann","basic_password":{"$credential":"proj-pass"}}})",
          &store),
      "Basic YW5uOnB3");
  // A missing entry or an unreachable store means no secret: no bearer header, an empty password.
  EXPECT_EQ(
      auth_value(R"({"auth":{"type":"bearer","bearer_token":{"$credential":"gone"}}})", &store),
      std::nullopt);
  EXPECT_EQ(
      auth_value(
          R"({"auth":{"type":"basic","basic_username":"ann","basic_password":{"$credential":"gone"}}})",
          &store),
      "Basic YW5uOg==");
  store.unreachable = true;
  EXPECT_EQ(auth_value(bearer, &store), std::nullopt);
  // A null store behaves like an unreachable one: the reference resolves to nothing, so no bearer
  // header is built.
  EXPECT_EQ(auth_value(bearer, nullptr), std::nullopt);
  // Only the two secrets may be references, and only in the exact form.
  store.unreachable = false;
  // A basic document with no username at all still yields a header, so nullopt here means a
  // reference in the username makes the whole document unreadable rather than leaving the name
  // empty.
  EXPECT_EQ(auth_value(R"({"auth":{"type":"basic","basic_username":{"$credential":"proj-pass"}}})",
                       &store),
            std::nullopt);
  // Any key besides "$credential" means the object is not a reference, and the document is
  // rejected the same way.
  EXPECT_EQ(
      auth_value(R"({"auth":{"type":"bearer","bearer_token":{"$credential":"proj-token","x":1}}})",
                 &store),
      std::nullopt);
}

// apply_auth merges the generated header into the custom ones. Any custom key that spells
// Authorization in any letter case suppresses the generated header, and custom keys keep their own
// spelling, even two differently cased copies of the same name.
TEST(McpAuthHeader, CustomHeadersWinOverTheGeneratedOne) {
  const std::string bearer = R"({"auth":{"type":"bearer","bearer_token":"t"}})";
  struct Case {
    std::string settings;
    mcp::TextMap custom;
    HeaderMap expected;
  };
  const Case cases[] = {
      {"{}", {}, {}},
      {"{}", {{"Accept", "x"}}, {{"Accept", "x"}}},
      {R"({"auth":{"type":"none"}})", {{"Authorization", "mine"}}, {{"Authorization", "mine"}}},
      {bearer, {{"authorization", "mine"}}, {{"authorization", "mine"}}},
      {bearer, {{"Accept", "x"}}, {{"Accept", "x"}, {"Authorization", "Bearer t"}}},
      {bearer,
       {{"authorization", "a"}, {"AUTHORIZATION", "b"}},
       {{"authorization", "a"}, {"AUTHORIZATION", "b"}}},
      {R"({"auth":{"type":"sanctum"}})", {{"X", "1"}}, {{"X", "1"}}},
  };
  for (const auto& c : cases) {
    auto generated = mcp::build_auth_header(c.settings, nullptr);
    // The sanctum refusal is not ok, so it is replaced by an empty map; only the custom headers
    // then remain.
    EXPECT_EQ(mcp::apply_auth(generated.ok() ? *generated : HeaderMap{}, c.custom), c.expected)
        << c.settings;
  }
}

// add_default_accept compares whole header names ignoring case. "Accept-Language" is therefore not
// an Accept header, and the JSON default is still added next to it.
TEST(McpAuthHeader, AJsonAcceptGoesOutUnlessTheAssistantNamedOne) {
  struct Case {
    HeaderMap headers;
    HeaderMap expected;
  };
  const Case cases[] = {
      {{}, {{"Accept", "application/json"}}},
      {{{"Authorization", "Bearer t"}},
       {{"Accept", "application/json"}, {"Authorization", "Bearer t"}}},
      {{{"accept", "text/html"}}, {{"accept", "text/html"}}},
      {{{"ACCEPT", "*/*"}}, {{"ACCEPT", "*/*"}}},
      {{{"Accept-Language", "de"}}, {{"Accept", "application/json"}, {"Accept-Language", "de"}}},
  };
  // Each case is copied by value, because add_default_accept edits the map in place and the case
  // table is const.
  for (auto c : cases) {
    mcp::add_default_accept(c.headers);
    EXPECT_EQ(c.headers, c.expected);
  }
}

// The built-in name is checked before the list and only in the spellings "Local" and "local", so
// "LOCAL" falls through to the list and matches the entry named "local". List names match ignoring
// ASCII case only: "STAGING" skips the first "Staging" entry, which has no url, and "ärger" does
// not find "Ärger". An empty name matches the entry whose name is empty.
TEST(McpRequestUrl, BaseUrlComesFromTheProjectOrANamedEnvironment) {
  mcp::ProjectRow project;
  project.base_url = "http://local.test";
  project.settings = R"({"live_request":{"environments":[
      {"name":"Staging"},{"name":"staging","url":"https://staging.test"},
      {"name":"local","url":"http://wrong"},{"name":7,"url":"http://seven"},"junk",
      {"name":"\u00c4rger","url":"http://a"},{"name":"","url":"http://empty"}]}})";
  struct Case {
    std::optional<std::string> environment;
    std::string answer;
  };
  // The Available list is "Local" followed by every entry whose name is a string, in order, each
  // followed by ", ". The number name and the bare string are left out, and the empty name leaves
  // the trailing separator.
  const std::string all = "Local, Staging, staging, local, \u00c4rger, ";
  const Case cases[] = {
      {std::nullopt, "http://local.test"},
      {"Local", "http://local.test"},
      {"local", "http://local.test"},
      {"STAGING", "https://staging.test"},
      {"\u00c4rger", "http://a"},
      {"", "http://empty"},
      {"LOCAL", "http://wrong"},
      {"\u00e4rger", "Environment '\u00e4rger' not found. Available: " + all},
      {"prod", "Environment 'prod' not found. Available: " + all},
  };
  for (const auto& c : cases) {
    auto url = mcp::resolve_base_url(project, c.environment);
    EXPECT_EQ(url ? *url : url.error(), c.answer) << c.environment.value_or("(none)");
  }
  // Settings that are unreadable or lack an environments array leave only the built-in name.
  // "LOCAL" is not one of its accepted spellings, so the lookup fails and .error() is read
  // directly.
  for (std::string settings :
       {"{}", "not json", R"({"live_request":{}})", R"({"live_request":{"environments":{}}})"}) {
    project.settings = settings;
    EXPECT_EQ(mcp::resolve_base_url(project, std::string("LOCAL")).error(),
              "Environment 'LOCAL' not found. Available: Local")
        << settings;
  }
}

// A matched environment is refused when it has require_confirmation set to true, or when it
// carries an auth object of its own, even one of type "none". A null auth or a false flag passes.
// "Guarded" has both and gets the confirmation text, so confirmation is checked first. The refusal
// echoes the name as it was asked for, and the project-level bearer auth plays no part.
TEST(McpRequestUrl, EnvironmentsThatOnlyTheWindowServesAreRefused) {
  mcp::ProjectRow project;
  project.base_url = "http://local.test";
  project.settings =
      R"({"auth":{"type":"bearer","bearer_token":"t"},"live_request":{"environments":[
      {"name":"Prod","url":"https://prod.test","require_confirmation":true},
      {"name":"Guarded","url":"https://g.test","require_confirmation":true,"auth":{"type":"none"}},
      {"name":"Own","url":"https://own.test","auth":{"type":"none"}},
      {"name":"Keyed","url":"https://keyed.test","auth":{"type":"bearer","bearer_token":"k"}},
      {"name":"Plain","url":"https://plain.test","require_confirmation":false,"auth":null},
      {"name":"Half","require_confirmation":true},{"name":"half","url":"https://half.test"}]}})";
  struct Case {
    std::optional<std::string> environment;
    std::string answer;
  };
  const std::string confirm =
      " asks for confirmation before each request; send it from the "
      "corvane window.";
  const std::string own = " has its own authentication; send it from the corvane window.";
  const Case cases[] = {
      {"Prod", "Environment 'Prod'" + confirm},
      {"prod", "Environment 'prod'" + confirm},
      {"Guarded", "Environment 'Guarded'" + confirm},
      {"Own", "Environment 'Own'" + own},
      {"Keyed", "Environment 'Keyed'" + own},
      {"Plain", "https://plain.test"},
      // The entry passed over for its missing url does not count.
      {"Half", "https://half.test"},
      {"Local", "http://local.test"},
      {std::nullopt, "http://local.test"},
  };
  for (const auto& c : cases) {
    auto url = mcp::resolve_base_url(project, c.environment);
    EXPECT_EQ(url ? *url : url.error(), c.answer) << c.environment.value_or("(none)");
  }
}

TEST(McpRequestUrl, PathParametersOptionalPlaceholdersAndQuery) {
  struct Case {
    std::string base;
    std::string uri;
    mcp::TextMap parameters;
    mcp::TextMap query;
    std::string url;
  };
  // A trailing slash on the base and a leading slash on the uri collapse to a single joining
  // slash. An optional placeholder without a value becomes empty but keeps its slashes, which is
  // why "{locale?}/users" yields a double slash. "{}" and "x{y?}" are not whole placeholder
  // segments and stay literal. In the query, "&", "=" and spaces are escaped, while "~!*'()" goes
  // out as is.
  const Case cases[] = {
      {"http://h",
       "/api/users/{user}",
       {{"user", "a b/\u00fc"}},
       {},
       "http://h/api/users/a%20b/%C3%BC"},
      {"http://h/",
       "posts/{post}/comments/{comment?}",
       {{"post", "7"}},
       {},
       "http://h/posts/7/comments/"},
      // A required placeholder without a value refuses the URL (below); after a filled one the
      // trailing slashes of the base still collapse.
      {"http://h///", "users/{id}/{tab?}", {{"id", "1"}}, {}, "http://h/users/1/"},
      {"http://h", "{locale?}/users", {}, {}, "http://h//users"},
      {"http://h", "items/{}/x{y?}", {}, {}, "http://h/items/{}/x{y?}"},
      {"http://h", "items/{id?}", {{"id", "3"}}, {}, "http://h/items/3"},
      {"http://h", "a/{x}/{x}", {{"x", "#?&="}}, {}, "http://h/a/%23%3F%26%3D/%23%3F%26%3D"},
      {"http://h",
       "s",
       {},
       {{"page", "1"}, {"filter", "a&b=c"}},
       "http://h/s?filter=a%26b%3Dc&page=1"},
      {"http://h",
       "s",
       {},
       {{"a b", "~!*'()"}, {"a-b", "2"}, {"a", "1"}},
       "http://h/s?a%20b=~!*'()&a-b=2&a=1"},
      {"http://h", "", {}, {}, "http://h/"},
      {"", "api", {}, {}, "/api"},
      // A value keeps its place: its dot segments are encoded, its slashes stay.
      {"http://h",
       "files/{path}/raw",
       {{"path", "../../orders"}},
       {},
       "http://h/files/%2E%2E/%2E%2E/orders/raw"},
      {"http://h", "f/{a}/{b}", {{"a", "."}, {"b", "x/./..y/"}}, {}, "http://h/f/%2E/x/%2E/..y/"},
      {"http://h", "f/{a}", {{"a", "..."}}, {}, "http://h/f/..."},
      // A value typed encoded goes out as typed; a "%" that starts no escape is encoded.
      {"http://h",
       "f/{a}",
       {{"a", "a%20b%2F%zz%4"}},
       {{"q", "100%"}, {"r", "%E2%82%AC"}},
       "http://h/f/a%20b%2F%25zz%254?q=100%25&r=%E2%82%AC"},
  };
  for (const auto& c : cases) {
    auto url = mcp::build_request_url(c.base, c.uri, c.parameters, c.query);
    EXPECT_EQ(url ? *url : url.error(), c.url) << c.uri;
  }
}

// The refusal names the first required placeholder left unfilled, reading the path left to right.
// Parameter names must match exactly, so "pth" does not fill "path".
TEST(McpRequestUrl, ARequiredPlaceholderWithoutAValueRefusesTheUrlNamingIt) {
  struct Case {
    std::string uri;
    mcp::TextMap parameters;
    std::string refused;
  };
  const Case cases[] = {
      {"files/{path}", {{"pth", "x"}}, "path"},
      {"users/{id}/{tab?}", {}, "id"},
      {"{locale?}/posts/{post}/{comment}", {{"post", "1"}}, "comment"},
      {"items/{}/{id}", {}, "id"},
  };
  for (const auto& c : cases) {
    auto url = mcp::build_request_url("http://h", c.uri, c.parameters, {});
    ASSERT_FALSE(url.ok()) << c.uri;
    EXPECT_EQ(url.error(),
              "The route parameter `" + c.refused + "` has no value: give it in `parameters`");
  }
  // No placeholder left unfilled: an empty pair and optional ones after it are no parameters.
  EXPECT_TRUE(mcp::build_request_url("http://h", "items/{}/x{y?}", {}, {}).ok());
}

// Percent-decoding of whatever is a valid escape, the rest as it stands.
std::string decoded_escapes(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // An escape counts only when two hex digits follow the "%", so "%zz" and a "%4" at the end are
    // copied as plain text.
    if (text[at] == '%' && at + 2 < text.size() && std::isxdigit((unsigned char)text[at + 1]) &&
        std::isxdigit((unsigned char)text[at + 2])) {
      // Reads the two hex digits as a single byte: "%C3" becomes the byte 0xC3.
      out += static_cast<char>(std::stoi(std::string(text.substr(at + 1, 2)), nullptr, 16));
      at += 2;
    } else {
      out += text[at];
    }
  }
  return out;
}

// Splits on every "/", keeping empty segments, so "a//b" gives "a", "", "b" and an empty path
// gives one empty segment. The count is therefore always the number of slashes plus one.
std::vector<std::string_view> segments_of(std::string_view path) {
  std::vector<std::string_view> segments;
  for (std::size_t slash; (slash = path.find('/')) != std::string_view::npos;) {
    segments.push_back(path.substr(0, slash));
    path.remove_prefix(slash + 1);
  }
  segments.push_back(path);
  return segments;
}

// Generated values of the characters that matter here against what a server reads back.
TEST(McpRequestUrl, APathValueDecodesToItselfAndNeverHoldsADotSegment) {
  // A fixed seed makes the 5000 generated values the same on every run.
  std::mt19937 random(39);
  // Each byte is picked on its own, so "%", "2" and "E" can form encoded dots, and the two bytes
  // of "é" can appear alone as invalid UTF-8.
  const std::string alphabet = "./%%2E0aF z?#&=+{}\u00e9\x01";
  for (int round = 0; round < 5000; ++round) {
    std::string value;
    // Values are 0 to 11 bytes long, so the empty value is tried too.
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) value += alphabet[random() % alphabet.size()];
    const std::string encoded = mcp::encode_path_value(value);
    // The server's reading of the path is the value, its own escapes read as such.
    EXPECT_EQ(decoded_escapes(encoded), decoded_escapes(value)) << value;
    // Each of its segments stays one segment, none of them "." or "..".
    const auto parts = segments_of(encoded);
    // Because segments_of counts slashes, equal sizes mean encoding neither adds nor removes a
    // "/".
    EXPECT_EQ(parts.size(), segments_of(value).size()) << value;
    for (const auto part : parts) EXPECT_TRUE(part != "." && part != "..") << value;
    // Anything outside this set must come out percent-encoded, including "+", "=", "&", "?", "#",
    // braces, spaces, control bytes and bytes of 0x80 and above.
    for (const char c : encoded) {
      EXPECT_TRUE(std::isalnum((unsigned char)c) ||
                  std::string_view("%!$'()*,-./:;@_~").find(c) != std::string_view::npos)
          << value << " -> " << encoded;
    }
    // Encoding what was sent sends it again unchanged.
    EXPECT_EQ(mcp::encode_path_value(encoded), encoded) << value;
  }
}

// The charset parameter is matched ignoring case, quotes and surrounding spaces. The "latin1"
// label maps 0x80 to the euro sign, so it is read as windows-1252. A missing or unknown label, or
// a Content-Type that does not parse as a media type, falls back to UTF-8 with the replacement
// character. A byte order mark overrides the label and is dropped from the text.
TEST(McpResponseBody, CharsetLabelsByteOrderMarksAndCuts) {
  struct Case {
    std::string bytes;
    std::optional<std::string> content_type;
    std::string text;
  };
  const Case cases[] = {
      {"caf\xe9", "text/plain; charset=ISO-8859-1", "caf\u00e9"},
      {"\x80", "text/html;charset=\"latin1\"", "\u20ac"},
      {"caf\xe9", "text/plain", "caf\xef\xbf\xbd"},
      {"caf\xe9", "text/plain; charset=klingon", "caf\xef\xbf\xbd"},
      {"caf\xe9", "not a media type; charset=latin1", "caf\xef\xbf\xbd"},
      {"\xef\xbb\xbfhi", "text/plain; charset=latin1", "hi"},
      {std::string("\xff\xfeh\0i\0", 6), std::nullopt, "hi"},
      {std::string("\xfe\xff\0h\0i", 6), std::nullopt, "hi"},
      {"\xcf\xf0\xe8", " TEXT/PLAIN ; Charset = windows-1251 ", "\u041f\u0440\u0438"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mcp::decode_body(c.bytes, c.content_type), c.text) << c.content_type.value_or("-");
  }
  // A body exactly at the limit is not cut.
  EXPECT_EQ(mcp::truncate_body(std::string(20000, 'a'), 20000).second, false);
  // 19999 "a" plus the two-byte "é" make 20001 bytes. Cutting at 20000 would split the "é", so the
  // cut backs off to 19999 and keeps the text whole characters.
  auto [cut, truncated] = mcp::truncate_body(std::string(19999, 'a') + "\u00e9", 20000);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(cut.size(), 19999u);
}

}  // namespace
}  // namespace corvane::testing
