// The transfer core that every sender shares, against a local server that shows the wire: the
// answer's head as read line by line, what a request puts on the wire for each body, the
// redirect policy, the body cap and the events that may end a hop.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>

#include "../fixtures/http/scripted_server.hpp"
#include "http/blocking_client.hpp"
#include "http/head_parser.hpp"
#include "test_support.hpp"

namespace corvane::http {
namespace {

using testing::http_reply;
using testing::RawReply;
using testing::RawRequest;
using testing::ScriptedServer;
using Kind = TransferFailure::Kind;

// One table row: the raw lines fed to the parser, then the status, reason, headers, Location and
// cookies the finished head must hold.
struct HeadCase {
  std::string label;
  std::vector<std::string> lines;
  int status;
  std::string reason;
  HeaderList headers;
  std::optional<std::string> location;
  std::vector<std::string> set_cookies;
};

class HeadParserCases : public ::testing::TestWithParam<HeadCase> {};

// The parser is fed one CRLF-terminated line at a time, as a transfer would read them. The test
// then checks the parsed head and that feeding stops counting once the head is complete.
TEST_P(HeadParserCases, ReadsTheFinalHeadAsTheServerWroteIt) {
  const HeadCase& c = GetParam();
  HeadParser parser;
  std::vector<HeadParser::Step> steps;
  // Each feed's step is kept so the test can count how many lines reported Complete.
  for (const auto& line : c.lines) steps.push_back(parser.feed(line));
  // ASSERT stops this case here, because reading head() before completion would compare fields
  // that were never set.
  ASSERT_TRUE(parser.complete());
  EXPECT_EQ(parser.head().status, c.status);
  EXPECT_EQ(parser.head().reason, c.reason);
  EXPECT_EQ(parser.head().headers, c.headers);
  EXPECT_EQ(parser.head().location, c.location);
  EXPECT_EQ(parser.head().set_cookies, c.set_cookies);
  // Exactly one line completes the head; nothing after it counts.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), HeadParser::Step::Complete), 1);
  // A header line fed after completion must report After and leave the stored headers untouched.
  // The comparison on the next line checks that it was not appended.
  EXPECT_EQ(parser.feed("X-Late: 1\r\n"), HeadParser::Step::After);
  EXPECT_EQ(parser.head().headers, c.headers);
}

// Each row pins one parsing rule. Field names are lower-cased and values trimmed, so "X-Zeta:  1 "
// becomes {"x-zeta","1"}. Repeated names stay as separate entries in arrival order, and the reason
// keeps its inner space. A 100 head and its fields are dropped. A line starting with a tab or
// spaces joins its field with one space, as "/a" plus "\t/b" gives "/a /b". A blank Location stays
// in headers as "" but leaves location empty. A status line with no reason yields "", and a line
// with no colon is discarded.
INSTANTIATE_TEST_SUITE_P(
    Lines, HeadParserCases,
    ::testing::Values(HeadCase{"fields in order, names in lower case, values trimmed",
                               {"HTTP/1.1 201 Created Here\r\n", "X-Zeta:  1 \r\n",
                                "Set-Cookie: a=1\r\n", "x-zeta:3\r\n", "\r\n"},
                               201,
                               "Created Here",
                               {{"x-zeta", "1"}, {"set-cookie", "a=1"}, {"x-zeta", "3"}},
                               std::nullopt,
                               {"a=1"}},
                      HeadCase{"an interim head is skipped",
                               {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n",
                                "HTTP/1.1 200 OK\r\n", "X-Final: 2\r\n", "\r\n"},
                               200,
                               "OK",
                               {{"x-final", "2"}},
                               std::nullopt,
                               {}},
                      HeadCase{"a folded line continues its field",
                               {"HTTP/1.1 302 Found\r\n", "Location: /a\r\n", "\t/b\r\n",
                                "Set-Cookie: s=1;\r\n", "  Path=/\r\n", "\r\n"},
                               302,
                               "Found",
                               {{"location", "/a /b"}, {"set-cookie", "s=1; Path=/"}},
                               "/a /b",
                               {"s=1; Path=/"}},
                      HeadCase{"an empty Location is none",
                               {"HTTP/1.1 301 Moved\r\n", "Location:   \r\n", "\r\n"},
                               301,
                               "Moved",
                               {{"location", ""}},
                               std::nullopt,
                               {}},
                      HeadCase{"a line without a colon is no field",
                               {"HTTP/2 204\r\n", "garbage\r\n", "\r\n"},
                               204,
                               "",
                               {},
                               std::nullopt,
                               {}}),
    testing::CaseLabel());

// content_length() is given a value only when the field is all digits. An empty value, trailing
// letters, a sign or no field at all yield nullopt.
TEST(ResponseHead, AnnouncesOnlyAWellFormedLength) {
  const std::vector<std::pair<HeaderList, std::optional<std::uint64_t>>> cases = {
      {{{"content-length", "1234"}}, 1234},       {{{"content-type", "text/plain"}}, std::nullopt},
      {{{"content-length", ""}}, std::nullopt},   {{{"content-length", "12x"}}, std::nullopt},
      {{{"content-length", "-1"}}, std::nullopt},
  };
  for (const auto& [headers, length] : cases) {
    ResponseHead head;
    head.headers = headers;
    // The raw header value is streamed into the failure message, so a failing row shows which
    // input it was.
    EXPECT_EQ(head.content_length(), length) << headers.at(0).second;
  }
}

// Shared fixture for the tests that run the blocking client against local scripted servers.
class BlockingTransfer : public ::testing::Test {
 protected:
  // Each proxy variable, in both spellings, is cleared with a ScopedEnv held until the fixture is
  // destroyed. This keeps requests to the local servers from being routed through a proxy taken
  // from the environment.
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      no_proxy_.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
    }
  }

  // Builds a plain GET with no headers and no body, certificates verified and the last field left
  // unset.
  static Request get(std::string url) {
    return Request{"GET", std::move(url), {}, {}, CertificateCheck::Verify, std::nullopt};
  }

  std::vector<std::unique_ptr<testing::ScopedEnv>> no_proxy_;
};

// The requests the server saw for `target`. The suites' processes run side by side, and one that
// frees a port and then checks that nothing answers there may reach this server, which the system
// can have given that port in between: a request is found by its target, never by its place among
// all that arrived.
std::vector<RawRequest> sent_to(ScriptedServer& server, const std::string& target) {
  // Requests are matched on the exact target string, so two targets that differ only in dot
  // segments or escapes count as different.
  std::vector<RawRequest> found;
  for (RawRequest& request : server.requests()) {
    if (request.target == target) found.push_back(std::move(request));
  }
  return found;
}

// One client sends every row, each to its own target, so the single request found for "/case/i"
// belongs to that row alone.
TEST_F(BlockingTransfer, PutsEachBodyOnTheWireWithItsTypeAndLength) {
  ScriptedServer server;
  struct Case {
    std::string label;
    std::string method;
    RequestBody body;
    HeaderList headers;
    std::optional<std::string> content_type;
    std::optional<std::string> content_length;
    std::string sent;
  };
  // The rows cover these rules. A body's own type is sent unless the request headers already carry
  // Content-Type. An empty type sends no Content-Type. POST and PUT without a body announce length
  // 0, while PATCH and DELETE announce no length. A GET may still carry data.
  const std::vector<Case> cases = {
      {"data with a default type",
       "POST",
       {BodyKind::Data, "{}", {}, "application/json"},
       {},
       "application/json",
       "2",
       "{}"},
      {"the request's own type wins",
       "PUT",
       {BodyKind::Data, "a", {}, "application/json"},
       {{"Content-Type", "text/csv"}},
       "text/csv",
       "1",
       "a"},
      {"data without a type announces none",
       "PATCH",
       {BodyKind::Data, "x", {}, ""},
       {},
       std::nullopt,
       "1",
       "x"},
      {"a POST without a body sends an empty one", "POST", {}, {}, std::nullopt, "0", ""},
      {"a PUT without a body sends an empty one", "PUT", {}, {}, std::nullopt, "0", ""},
      {"a PATCH without a body sends no length", "PATCH", {}, {}, std::nullopt, std::nullopt, ""},
      {"a DELETE without a body sends no length", "DELETE", {}, {}, std::nullopt, std::nullopt, ""},
      {"a GET may carry data",
       "GET",
       {BodyKind::Data, "q", {}, "text/plain"},
       {},
       "text/plain",
       "1",
       "q"},
  };
  BlockingClient client(TransferSettings{});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string target = "/case/" + std::to_string(i);
    // The row's headers and body go in unchanged, with the last field left empty as in get().
    Request request{c.method, server.url(target), c.headers, c.body, CertificateCheck::Verify, {}};
    auto sent = client.send(request);
    ASSERT_TRUE(sent.ok()) << c.label << ": " << sent.error();
    const auto arrived = sent_to(server, target);
    // Exactly one arrival is required, so a resend or a stray duplicate fails the row.
    ASSERT_EQ(arrived.size(), 1u) << c.label;
    const RawRequest& seen = arrived.front();
    EXPECT_EQ(seen.method, c.method) << c.label;
    EXPECT_EQ(seen.header("content-type"), c.content_type) << c.label;
    EXPECT_EQ(seen.header("content-length"), c.content_length) << c.label;
    EXPECT_EQ(seen.body, c.sent) << c.label;
    // No row may put an Expect or a User-Agent header on the wire, whatever its method or body.
    EXPECT_FALSE(seen.header("expect")) << c.label;
    EXPECT_FALSE(seen.header("user-agent")) << c.label;
  }
}

// A path parameter's value is placed in the URL by whoever built it; resolving its dot
// segments on the way out would send the request to another route.
TEST_F(BlockingTransfer, SendsThePathAsBuiltWithItsDotSegments) {
  ScriptedServer server;
  BlockingClient client(TransferSettings{});
  // The paths include a percent-escaped dot pair and a trailing "..". Each must reach the server
  // byte for byte, which sent_to's exact target match checks.
  const std::string paths[] = {"/files/../../orders", "/a/./b/", "/a/%2E%2E/b", "/x/.."};
  for (std::size_t i = 0; i < std::size(paths); ++i) {
    auto sent = client.send(get(server.url(paths[i])));
    ASSERT_TRUE(sent.ok()) << paths[i] << ": " << sent.error();
    EXPECT_EQ(sent_to(server, paths[i]).size(), 1u) << paths[i];
  }
}

// One test walks the redirect rules in order: a 303 on the same server, a 307 to another server,
// the refused targets, the hop limit, and an event that vetoes a hop.
TEST_F(BlockingTransfer, FollowsRedirectsByThePolicyAndAsksBeforeEachTarget) {
  // A second server on its own port gives a target of a different origin for the 307 case.
  ScriptedServer other([](const RawRequest&) { return http_reply(200, "OK", {}, "away"); });
  ScriptedServer server([&other](const RawRequest& r) {
    if (r.target == "/away") return http_reply(307, "Moved", {{"Location", other.url("/in")}});
    if (r.target == "/see") return http_reply(303, "See Other", {{"Location", "/landed"}});
    if (r.target == "/loop") return http_reply(302, "Found", {{"Location", "/loop"}});
    if (r.target == "/ftp") return http_reply(301, "Moved", {{"Location", "ftp://h.test/x"}});
    if (r.target == "/bad") return http_reply(302, "Found", {{"Location", "http://[bad/"}});
    return http_reply(200, "OK", {}, "here");
  });
  // The headers are chosen so that each hop shows which ones are carried forward and which are
  // dropped.
  const HeaderList sent_headers = {{"Authorization", "Bearer t"}, {"Cookie", "a=1"},
                                   {"Proxy-Authorization", "p"},  {"X-XSRF-TOKEN", "x"},
                                   {"Content-Language", "en"},    {"X-Other", "kept"}};
  BlockingClient client(TransferSettings{});
  std::vector<std::string> asked;
  BlockingClient::Events events;
  // The event is asked with each absolute target before it is requested, and it records the target
  // and allows the hop.
  events.redirect = [&](const std::string& target) -> Status {
    asked.push_back(target);
    return success();
  };

  Request post{"POST",
               server.url("/see"),
               sent_headers,
               {BodyKind::Data, "{}", {}, "a/b"},
               CertificateCheck::Verify,
               std::nullopt};
  // A POST to "/see" receives a 303 whose relative Location "/landed" is resolved against the
  // server, so the final url is server.url("/landed").
  auto seen = client.send(post, events);
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen->url, server.url("/landed"));
  EXPECT_EQ(seen->body, "here");
  const auto at_landed = sent_to(server, "/landed");
  ASSERT_EQ(at_landed.size(), 1u);
  const RawRequest& landed = at_landed.front();
  // After a 303 the request becomes a GET with no body. Content-Type and Content-Language go with
  // the body, while Authorization stays on this same-server hop.
  EXPECT_EQ(landed.method, "GET");
  EXPECT_EQ(landed.body, "");
  for (const char* gone : {"content-type", "content-language"}) EXPECT_FALSE(landed.header(gone));
  EXPECT_EQ(landed.header("authorization"), "Bearer t");

  // The same POST now meets a 307 pointing at the other server. The method and body are kept, but
  // the credential-carrying headers are dropped and other headers survive.
  post.url = server.url("/away");
  auto away = client.send(post, events);
  ASSERT_TRUE(away.ok()) << away.error();
  const auto at_in = sent_to(other, "/in");
  ASSERT_EQ(at_in.size(), 1u);
  const RawRequest& arrived = at_in.front();
  EXPECT_EQ(arrived.method, "POST");
  EXPECT_EQ(arrived.body, "{}");
  for (const char* gone : {"authorization", "cookie", "proxy-authorization", "x-xsrf-token"}) {
    EXPECT_FALSE(arrived.header(gone)) << gone;
  }
  EXPECT_EQ(arrived.header("x-other"), "kept");
  // Only the two followed hops were asked about. The refused cases below are sent without events,
  // so they add nothing here.
  EXPECT_EQ(asked, (std::vector<std::string>{server.url("/landed"), other.url("/in")}));

  struct Refused {
    std::string path;
    Kind kind;
    std::string words;
  };
  // An empty words string matches any error text, so the loop row checks only the failure kind.
  const std::vector<Refused> refused = {
      {"/loop", Kind::TooManyRedirects, ""},
      {"/ftp", Kind::NotHttp, "refused to follow a redirect to ftp://h.test/x"},
      {"/bad", Kind::InvalidLocation, "the Location header is not a valid URL"},
  };
  for (const auto& r : refused) {
    auto failed = client.send(get(server.url(r.path)));
    ASSERT_FALSE(failed.ok()) << r.path;
    EXPECT_EQ(failed.failure().kind, r.kind) << r.path;
    EXPECT_NE(failed.error().find(r.words), std::string::npos) << failed.error();
  }
  // Eleven hops: the first and ten redirects.
  const auto all = server.requests();
  // The loop is counted only among requests whose target is "/loop", so arrivals from the other
  // cases do not disturb the count.
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const RawRequest& r) { return r.target == "/loop"; }),
            kMaxRedirects + 1);

  // The count at "/in" is taken before the vetoing event is installed, so a request that slipped
  // through would raise it.
  const std::size_t before = sent_to(other, "/in").size();
  events.redirect = [](const std::string& target) -> Status {
    return make_error("not there: " + target);
  };
  // The veto ends the transfer with kind Refused and exactly the event's own text. The unchanged
  // count at "/in" shows the refused target was never contacted.
  auto stopped = client.send(get(server.url("/away")), events);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.failure().kind, Kind::Refused);
  EXPECT_EQ(stopped.error(), "not there: " + other.url("/in"));
  EXPECT_EQ(sent_to(other, "/in").size(), before);
}

// The cap is 10 bytes. A body of exactly 10 must pass and one of 11 must fail, both when the reply
// announces its length and when it streams chunks.
TEST_F(BlockingTransfer, StopsAtTheBodyCapWhetherTheLengthIsAnnouncedOrNot) {
  // Wraps a body in a single chunk whose size is written in hex, so 10 bytes give "a" and 11 give
  // "b", followed by the closing zero chunk.
  auto chunked = [](const std::string& body) {
    return RawReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                        fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", body.size(), body),
                    false};
  };
  ScriptedServer server([&](const RawRequest& r) {
    // The path picks the body size through its "/over" prefix and the framing through its
    // "chunked" suffix, giving four combinations from "/at/plain" to "/over/chunked".
    const std::string body = r.target.starts_with("/over") ? "0123456789X" : "0123456789";
    return r.target.ends_with("chunked") ? chunked(body) : http_reply(200, "OK", {}, body);
  });
  TransferSettings small;
  small.max_body = 10;
  BlockingClient client(small);
  for (const std::string form : {"plain", "chunked"}) {
    auto whole = client.send(get(server.url("/at/" + form)));
    ASSERT_TRUE(whole.ok()) << form << ": " << whole.error();
    EXPECT_EQ(whole->body, "0123456789") << form;
    auto over = client.send(get(server.url("/over/" + form)));
    ASSERT_FALSE(over.ok()) << form;
    EXPECT_EQ(over.failure().kind, Kind::BodyTooLarge) << form;
    // Going over the cap is reported as BodyTooLarge with the head already received, because the
    // status and fields arrived before the body grew too long.
    EXPECT_TRUE(over.failure().detail.head_received) << form;
  }
}

// Events on each hop may see the head and the body pieces as they arrive, and either one can stop
// the transfer by returning an error.
TEST_F(BlockingTransfer, AnEventThatRefusesEndsTheTransferWithItsText) {
  ScriptedServer server([](const RawRequest& r) {
    return http_reply(r.target == "/missing" ? 404 : 200, "Whatever", {{"X-Seen", "yes"}},
                      "first part, second part");
  });
  BlockingClient client(TransferSettings{});
  std::vector<std::string> pieces;
  BlockingClient::Events events;
  // The head event runs before any body is read, which lets it turn a 404 into a failure.
  events.hop.head = [](const ResponseHead& head) -> Status {
    if (head.status != 200) return make_error(fmt::format("answered {}", head.status));
    return success();
  };
  events.hop.body = [&](std::string_view bytes) -> Status {
    pieces.emplace_back(bytes);
    return success();
  };
  auto taken = client.send(get(server.url("/found")), events);
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_EQ(taken->head.status, 200);
  // http_reply adds Content-Length and Connection after the scripted fields, and the head keeps
  // them in that order. The body "first part, second part" is 23 bytes.
  EXPECT_EQ(taken->head.headers,
            (HeaderList{{"x-seen", "yes"}, {"content-length", "23"}, {"connection", "close"}}));
  // The body went to the event, piece by piece, and is not kept twice.
  std::string joined;
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, "first part, second part");
  // When a body event is set, the bytes go to it and the result's body is left empty.
  EXPECT_EQ(taken->body, "");

  auto refused = client.send(get(server.url("/missing")), events);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure().kind, Kind::Refused);
  // The error text is the event's message as written, with nothing added.
  EXPECT_EQ(refused.error(), "answered 404");

  // Clearing the head event leaves only the body event, so this failure can come only from the
  // body path.
  events.hop.head = nullptr;
  events.hop.body = [](std::string_view) -> Status { return make_error("disk full"); };
  auto unwritten = client.send(get(server.url("/found")), events);
  ASSERT_FALSE(unwritten.ok());
  EXPECT_EQ(unwritten.failure().kind, Kind::Refused);
  EXPECT_EQ(unwritten.error(), "disk full");
}

// A single timeout bounds the whole request, redirects included, rather than restarting for each
// hop.
TEST_F(BlockingTransfer, TheRequestsTimeCoversEveryHop) {
  ScriptedServer silent;
  // The silent server never answers, so the second hop can only end by running out of time.
  silent.silent(true);
  ScriptedServer server([&silent](const RawRequest&) {
    return http_reply(302, "Found", {{"Location", silent.url("/never")}});
  });
  BlockingClient client(TransferSettings{});
  Request request = get(server.url("/first"));
  // The timeout is 300 ms, shared by the redirecting first hop and the silent second one.
  request.timeout = std::chrono::milliseconds(300);
  auto failed = client.send(request);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure().kind, Kind::Transfer);
  // The timeout shows up as a Transfer failure carrying libcurl's CURLE_OPERATION_TIMEDOUT code.
  EXPECT_EQ(failed.failure().detail.code, CURLE_OPERATION_TIMEDOUT);
  // The failure names the hop that timed out, which is the redirect target and not the url first
  // requested.
  EXPECT_EQ(failed.failure().url, silent.url("/never"));
  // No head arrived from the silent server, unlike the body-cap failures, where the head had been
  // received.
  EXPECT_FALSE(failed.failure().detail.head_received);
}

}  // namespace
}  // namespace corvane::http
