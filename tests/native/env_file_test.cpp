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

}  // namespace
}  // namespace corvane::project
