// The program's own updates: asking the update service whether a newer version exists,
// downloading the offered package with progress, checking its signature against the configured
// key, and putting it in place of the running executable. Blocking; callers run it off the
// main thread.
//
// The service answers the check with 204 (no update) or with a manifest, a JSON object:
//   {"version": "0.12.0", "notes": "...", "pub_date": "...", "url": "https://.../corvane",
//    "signature": "<minisign signature file, as text or base64>", ...}
// Of its further keys the page reads `force` and `min_version`; they alone travel on.
//
// The manifest is not signed, so the package's signature carries what it must not lie about in
// its trusted comment: "corvane VERSION TARGET ARCH", for example "corvane 0.12.0 linux x86_64".
// Without it an old signed release with a known hole could be offered as any newer version.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/host/host_config.hpp"
#include "shell/updater/replacement_file.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace corvane::shell {

inline constexpr std::string_view kUpdateEndpointPath =
    "/updates/check/{{target}}/{{arch}}/{{current_version}}";
inline constexpr std::size_t kMaxPackageBytes = 512 * 1024 * 1024;

enum class PlainHttp { Refused, LoopbackAllowed };

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // with the three placeholders; empty: no update service
  std::string pubkey;
  std::string current_version;
  // Update addresses are https; a test build may admit a stub on 127.0.0.1.
  PlainHttp plain_http = PlainHttp::Refused;
  // A larger package is refused as it arrives.
  std::size_t max_package_bytes = kMaxPackageBytes;
};

// From the host configuration. A test build lets CORVANE_TEST_UPDATE_URL (a base address; empty
// for none) and CORVANE_TEST_UPDATE_PUBKEY replace the configured ones.
UpdaterSettings updater_settings(const HostConfig& config);

// Negative, zero or positive as `a` is lower, equal or higher; none when either has a part that
// is not a number. One leading "v" is ignored; a missing part counts as 0.
std::optional<int> compare_versions(std::string_view a, std::string_view b);
// Only a decided comparison that finds `offered` higher counts as newer.
bool is_newer_version(std::string_view offered, std::string_view running);

struct UpdateOffer {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;
  // The keys of the service's answer that the page reads (`force`, `min_version`) where they
  // have the kind it reads them as; the rest of the answer stays here.
  Json raw_for_page = Json::object();
};

// The endpoint with its placeholders filled in.
std::string endpoint_url(std::string_view endpoint, std::string_view target, std::string_view arch,
                         std::string_view version);
// "linux", "windows" or "darwin"; "x86_64", "aarch64" ...
std::string_view update_target();
std::string_view update_arch();

// An https address, or plain http to 127.0.0.1 where the settings admit it. `what` names the
// address in the failure text.
Status check_update_address(const std::string& url, PlainHttp plain_http, std::string_view what);

// The offer in a 200 answer's body; none when its version is not above `running`.
Result<std::optional<UpdateOffer>> read_manifest(const std::string& body, std::string_view running);

// Success when a package's trusted comment names the release `offered_version` (the same
// version in the order of `compare_versions`) for `target` and `arch`.
Status check_release_comment(std::string_view comment, std::string_view offered_version,
                             std::string_view target, std::string_view arch);

enum class DownloadEventKind { Started, Progress, Finished };

struct DownloadEvent {
  DownloadEventKind kind;
  std::optional<std::uint64_t> content_length;  // Started: as announced, if it was
  std::uint64_t chunk_length = 0;               // Progress: bytes since the last report
};
using DownloadListener = std::function<void(const DownloadEvent&)>;

// The file this process runs, also after it was replaced on disk.
Result<std::filesystem::path> running_executable();

class Updater {
 public:
  using TargetFn = std::function<Result<std::filesystem::path>()>;
  explicit Updater(UpdaterSettings settings, TargetFn target = running_executable);

  // Asks the endpoints in order; the first that answers decides. None: no newer version.
  Result<std::optional<UpdateOffer>> check() const;

  // Checks the signature's trusted comment, downloads into a file beside the target, checks the
  // package against the signature, then renames it over the target; the target is touched only
  // once both hold. One installation at a time: a second call while one runs is refused.
  Status download_and_install(const UpdateOffer& offer, const DownloadListener& listener);

  const UpdaterSettings& settings() const { return settings_; }

 private:
  Status download(const UpdateOffer& offer, const DownloadListener& listener,
                  ReplacementFile& file) const;

  UpdaterSettings settings_;
  TargetFn target_;
  std::atomic<bool> installing_{false};
};

}  // namespace corvane::shell
