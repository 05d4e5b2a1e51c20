// The masking of URLs in the MCP server's log lines: the same rule as the interface's, so the
// table holds the interface's cases in the same order.
#include <gtest/gtest.h>

#include "mcp_server/url_redaction.hpp"

namespace corvane::testing {
namespace {

TEST(McpUrlRedaction, MasksFragmentsUserInformationAndSecretQueryValues) {
  struct Case {
    const char* label;
    std::string url;
    std::string expected;
  };
  const Case cases[] = {
      {"no query", "http://a.test/x", "http://a.test/x"},
      {"a secret key among others, order kept", "http://a.test/x?page=2&api_key=abc&q=1",
       "http://a.test/x?page=2&api_key=[REDACTED]&q=1"},
      {"letter case ignored, matched anywhere", "/x?Access-Token=1&AUTHOR=me",
       "/x?Access-Token=[REDACTED]&AUTHOR=[REDACTED]"},
      {"every secret-looking name",
       "/x?key=1&sig=2&Signature=3&session_id=4&code=5&pwd=6&passphrase=7&credentials=8&client_"
       "secret=9&bearer=10&page=11",
       "/x?key=[REDACTED]&sig=[REDACTED]&Signature=[REDACTED]&session_id=[REDACTED]&code=["
       "REDACTED]&pwd=[REDACTED]&passphrase=[REDACTED]&credentials=[REDACTED]&client_secret=["
       "REDACTED]&bearer=[REDACTED]&page=11"},
      {"a piece without \"=\" and a plain key stay", "/x?flag&page=1", "/x?flag&page=1"},
      {"a percent-encoded key is decoded to match and kept encoded", "/x?api%5Fkey=s",
       "/x?api%5Fkey=[REDACTED]"},
      {"an escaped letter makes a secret name", "/x?s%69g=1", "/x?s%69g=[REDACTED]"},
      {"a broken escape is matched as written", "/x?%E0%A4=1&password=p",
       "/x?%E0%A4=1&password=[REDACTED]"},
      {"a fragment is masked beside the redacted value", "/x?token=a#frag",
       "/x?token=[REDACTED]#[REDACTED]"},
      {"a fragment without a query", "http://a.test/cb#access_token=abc&state=x",
       "http://a.test/cb#[REDACTED]"},
      {"a \"?\" inside the fragment starts no query", "http://a.test/x#a?token=1&page=2",
       "http://a.test/x#[REDACTED]"},
      {"a fragment after a plain query", "/x?page=1#section", "/x?page=1#[REDACTED]"},
      {"an empty fragment stays", "/x?page=1#", "/x?page=1#"},
      {"user information is masked", "http://user:pass@host.test/x",
       "http://[REDACTED]@host.test/x"},
      {"user information and query together", "https://u:p@h.test:8443/?secret=1&a=2",
       "https://[REDACTED]@h.test:8443/?secret=[REDACTED]&a=2"},
      {"user information, query and fragment together", "https://u:p@h.test:8443/?secret=1&a=2#t",
       "https://[REDACTED]@h.test:8443/?secret=[REDACTED]&a=2#[REDACTED]"},
      {"user information runs to its last \"@\"", "http://u:p@ss@h.test/",
       "http://[REDACTED]@h.test/"},
      {"an \"@\" in the path is not user information", "http://h.test/users/@me?x=1",
       "http://h.test/users/@me?x=1"},
      {"a \"+\" in a key stays", "/x?auth+x=1", "/x?auth+x=[REDACTED]"},
      {"a path without a leading slash", "api/users?api_token=t&page=1",
       "api/users?api_token=[REDACTED]&page=1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mcp::redact_url(c.url), c.expected) << c.label;
    EXPECT_EQ(mcp::redact_url(c.expected), c.expected) << "masked twice: " << c.label;
  }
}

}  // namespace
}  // namespace corvane::testing
