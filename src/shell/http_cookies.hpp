// The one cookie store of the page's HTTP calls: libcurl's cookie engine shared by every
// transfer, loaded from a file at start and written back whenever a response changed it, so
// that cookies (session cookies too) outlive the run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace corvane::shell {

class CookieJar {
 public:
  // Without a file the cookies live as long as the jar.
  explicit CookieJar(std::optional<std::filesystem::path> file);
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // The CURLSH* that transfers join to use the store.
  void* share() const { return share_; }

  // Writes the file (mode 0600, through a temporary file renamed into place) when the store
  // differs from what was last read or written. Call on the thread that runs the transfers.
  Status save();

 private:
  std::string snapshot() const;

  void* share_ = nullptr;
  void* handle_ = nullptr;  // a transfer handle that only reads and fills the store
  std::optional<std::filesystem::path> file_;
  std::string saved_;
};

}  // namespace corvane::shell
