// APP_URL from .env text: quoting, inline comments, references in passes, and the size cap.
#include <gtest/gtest.h>

#include "commands/project/env_file.hpp"

namespace corvane::project {
namespace {

TEST(ReadEnvAppUrl, LinesQuotesCommentsAndReferences) {
  const struct {
    const char* text;
    std::optional<std::string> url;
  } cases[] = {
      {"APP_URL=site:8000", "site:8000"},
      {"  APP_URL = site  ", "site"},
      {"APP_URL=\"site\"", "site"},
      {"APP_URL='site'", "site"},
      {"APP_URL=site # local", "site"},
      {"APP_URL= # none", "# none"},
      {"APP_URL=site#x", "site#x"},
      {"APP_URL=\"site\" # dev", "\"site\""},
      {"APP_HOST=site\nAPP_URL=//${APP_HOST}:8000", "//site:8000"},
      {"APP_URL=//${APP_HOST}:8000\nAPP_HOST=site", "//site:8000"},
      {"APP_HOST=site\r\nAPP_URL=//$APP_HOST:8000\r\n", "//site:8000"},
      {"APP_URL=//${MISSING}/app", "///app"},
      {"APP_HOST=site\nAPP_URL='${APP_HOST}'", "${APP_HOST}"},
      {"APP_HOST=site\nLINK='$APP_HOST'\nAPP_URL=$LINK", "site"},
      {"APP_URL=$APP_URL/x", "${APP_URL}/x"},
      {"A=$B\nB=$A\nAPP_URL=$A", "${A}"},
      {"APP_URL=$A\nA=$B\nB=site", "site"},
      {"APP_URL=", std::nullopt},
      {"APP=x", std::nullopt},
      {"APP_URL", std::nullopt},
      {"#APP_URL=x", std::nullopt},
      {"export APP_URL=x", std::nullopt},
      {"APP_URL=a\nAPP_URL=b", "b"},
      {"APP_URL=${APP_HOST", "${APP_HOST"},
      {"", std::nullopt},
      {"APP_URL=$ÜBER\nÜBER=x", "x"},  // names are Unicode words
      // References that only expansion forms, from text joined across references.
      {"P=$\nQ=${P}HOST\nHOST=$H2\nH2=site\nAPP_URL=$Q", "site"},
      {"APP_URL=${P}${R}\nP=$\nR=HOST\nHOST=$H2\nH2=site", "site"},
      {"UNUSED=$UNUSED$UNUSED\nAPP_URL=x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_env_app_url(c.text), c.url) << c.text;
}

TEST(ReadEnvAppUrl, ExponentialGrowthStopsAtTheCap) {
  // Each variable doubles the one before: unbounded, APP_URL would reach 2^40 bytes.
  std::string text = "V0=abcdefgh\n";
  for (int i = 1; i <= 40; ++i) {
    text += "V" + std::to_string(i) + "=$V" + std::to_string(i - 1) + "$V" + std::to_string(i - 1) +
            "\n";
  }
  text += "APP_URL=$V40\n";
  const auto url = read_env_app_url(text);
  ASSERT_TRUE(url);
  EXPECT_LE(url->size(), kEnvValueCap);
  EXPECT_GE(url->size(), kEnvValueCap - 8);
  EXPECT_TRUE(url->starts_with("abcdefghabcdefgh"));
}

TEST(ReadEnvAppUrl, OnlyWhatTheUrlNeedsIsExpandedWithinATotalBudget) {
  // Many values that each grow to the cap but that APP_URL never names cost nothing.
  const std::string block(60 * 1024, 'x');
  std::string unrelated = "BIG=" + block + "\n";
  for (int i = 0; i < 2000; ++i) unrelated += "U" + std::to_string(i) + "=$BIG$BIG\n";
  EXPECT_EQ(read_env_app_url(unrelated + "HOST=site\nAPP_URL=//$HOST"), "//site");

  // A chain that APP_URL does name, each link under the value cap, but together past the
  // budget: no address rather than hundreds of megabytes of text.
  std::string chain = "K0=" + block + "\n";
  for (int i = 1; i <= 200; ++i) {
    chain += "K" + std::to_string(i) + "=$K" + std::to_string(i - 1) + "\n";
  }
  EXPECT_EQ(read_env_app_url(chain + "APP_URL=$K200\n"), std::nullopt);
  EXPECT_EQ(read_env_app_url(chain + "APP_URL=$K3\n"), block);
}

}  // namespace
}  // namespace corvane::project
