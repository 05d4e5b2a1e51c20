/*
 * Asks the update service for an offer and installs the offered package over the running program.
 * Both the manifest request and the package download go through http_get, which drives one
 * BlockingClient per call. Its head and body callbacks keep the status, drop the bodies of
 * failures and send a success's bytes to memory or to a writer. download_and_install keeps a
 * strict order. It checks the offered version, the package address, the key and the signature's
 * trusted comment before anything is fetched or created on disk. Then the download streams into a
 * ReplacementFile, the signature is checked against the file's checked copy, and only that copy is
 * renamed over the target.
 */
#include "shell/updater/updater.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>

#include "http/blocking_client.hpp"
#include "shell/host/test_hooks.hpp"
#include "shell/http/http_request.hpp"
#include "shell/updater/minisign.hpp"
#include "support/platform.hpp"

namespace corvane::shell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kConnectTimeout{30};
// A limit on the whole manifest request; downloads set no total limit and rely on the stall limit
// alone.
constexpr std::chrono::seconds kCheckTimeout{30};
// A download may take long on a slow line, but not stall.
constexpr std::chrono::seconds kStallLimit{60};
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// The text Linux appends to the /proc/self/exe link once the running file has been unlinked or
// renamed over.
constexpr std::string_view kDeletedSuffix = " (deleted)";
constexpr std::string_view kReleaseProduct = "corvane";

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again: "{{a}}" to "x{{a}}" gives "x{{a}}" once.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Splits on dots and parses each part as a decimal long: "v1.2.10" gives [1, 2, 10]. An empty part
// ("1..2") or one with trailing text ("2-rc") clears `valid` but is still pushed as its parsed or
// zero value. `valid` is only ever cleared, so two calls can share one flag.
std::vector<long> version_parts(std::string_view version, bool& valid) {
  if (version.starts_with('v')) version.remove_prefix(1);
  std::vector<long> parts;
  for (;;) {
    const auto dot = version.find('.');
    const std::string_view part = version.substr(0, dot);
    long number = 0;
    const auto [end, failure] = std::from_chars(part.data(), part.data() + part.size(), number);
    if (part.empty() || failure != std::errc() || end != part.data() + part.size()) valid = false;
    parts.push_back(number);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

bool is_version_text(std::string_view text) {
  bool valid = true;
  version_parts(text, valid);
  return valid;
}

// max_bytes feeds both the client's body limit and the Content-Length check in the head callback.
struct GetOptions {
  std::size_t max_bytes = 0;
  std::optional<std::chrono::milliseconds> total_timeout;  // none: only the stall limit
  // Called once the final answer's head is in, when it is a success.
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  std::function<void(std::size_t length)> on_chunk;
  // Where a 2xx body goes as it arrives; unset: into the answer. A failure stops the transfer.
  std::function<Status(std::string_view bytes)> write_body;
};

struct GetAnswer {
  int status = 0;
  std::string body;
};

bool succeeded(int status) {
  return status >= 200 && status < 300;
}

// The status kept is that of the last head seen, so after redirects it is the final answer's. A
// non-2xx status is not an error here; the caller decides what it means.
Result<GetAnswer> http_get(const std::string& url, PlainHttp plain_http,
                           const std::string& user_agent, const GetOptions& options) {
  http::TransferSettings settings;
  settings.https_only = plain_http == PlainHttp::Refused;
  settings.max_body = options.max_bytes;
  settings.user_agent = user_agent;
  settings.connect_timeout = kConnectTimeout;
  settings.stall_limit = kStallLimit;
  http::BlockingClient client(std::move(settings));

  // Built once so that a refused Content-Length and a body that grows past the cap report the same
  // text.
  const std::string too_large =
      fmt::format("the answer of {} is larger than {} bytes", url, options.max_bytes);
  GetAnswer answer;
  http::BlockingClient::Events events;
  // A redirect may only lead where the first address could have been.
  events.redirect = [plain_http](const std::string& target) {
    return check_update_address(target, plain_http, "redirect target");
  };
  // A 2xx answer whose announced length exceeds the cap is refused before any body byte is read.
  // on_start fires only for 2xx answers.
  events.hop.head = [&](const http::ResponseHead& head) -> Status {
    answer.status = head.status;
    if (!succeeded(head.status)) return success();
    const auto length = head.content_length();
    if (length && *length > options.max_bytes) return make_error(too_large);
    if (options.on_start) options.on_start(length);
    return success();
  };
  events.hop.body = [&](std::string_view bytes) -> Status {
    // Nobody reads the body of a failure; only its status is reported.
    if (!succeeded(answer.status)) return success();
    if (options.write_body) {
      // A failed write, such as a full disk in ReplacementFile::append, ends the transfer with
      // that error.
      TRY(options.write_body(bytes));
    } else {
      answer.body.append(bytes);
    }
    if (options.on_chunk) options.on_chunk(bytes.size());
    return success();
  };
  // Certificates are always verified; total_timeout is empty for downloads, so only the stall
  // limit applies.
  http::Request request{"GET", url, {}, {}, http::CertificateCheck::Verify, options.total_timeout};
  auto sent = client.send(std::move(request), events);
  if (sent) return answer;
  const http::TransferFailure& failure = sent.failure();
  using Kind = http::TransferFailure::Kind;
  switch (failure.kind) {
    case Kind::Refused:
      return make_error(failure.text);
    case Kind::BodyTooLarge:
      return make_error(too_large);
    case Kind::TooManyRedirects:
      return make_error(too_many_redirects_text(failure.url));
    case Kind::InvalidLocation:
    case Kind::NotHttp:
      return make_error(redirect_refused_text(failure.url, failure.text));
    // Transfer errors and timeouts share the generic text, built from the failing URL and the
    // client's detail.
    case Kind::Transfer:
    case Kind::TimedOut:
      break;
  }
  return make_error(transfer_failure_text(failure.url, failure.detail));
}

std::string user_agent(const UpdaterSettings& settings) {
  // For example "corvane/0.11.0".
  return fmt::format("corvane/{}", settings.current_version);
}

}  // namespace

UpdaterSettings updater_settings(const HostConfig& config) {
  UpdaterSettings settings{config.updater.endpoints, config.updater.pubkey, config.identity.version,
                           PlainHttp::Refused};
  // An empty test base leaves no endpoints, so check() answers that no update service is
  // configured.
  if (const auto base = test_hook(TestHook::UpdateUrl)) {
    settings.endpoints.clear();
    if (!base->empty()) settings.endpoints.push_back(*base + std::string(kUpdateEndpointPath));
    // Plain http to the loopback stub is admitted only when the test URL hook is present.
    settings.plain_http = PlainHttp::LoopbackAllowed;
  }
  // The test key hook overrides the key on its own, independent of the URL hook.
  if (auto key = test_hook(TestHook::UpdatePubkey)) settings.pubkey = std::move(*key);
  return settings;
}

// Both sides share one validity flag, so one malformed side makes the comparison undecided. Parts
// compare as numbers, with missing ones as 0. "1.10" is above "1.9", and "v1.2" equals "1.2.0".
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  bool valid = true;
  const auto left = version_parts(a, valid);
  const auto right = version_parts(b, valid);
  if (!valid) return std::nullopt;
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const long l = i < left.size() ? left[i] : 0;
    const long r = i < right.size() ? right[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

bool is_newer_version(std::string_view offered, std::string_view running) {
  const auto order = compare_versions(offered, running);
  // An undecided comparison counts as not newer.
  return order && *order > 0;
}

std::string endpoint_url(std::string_view endpoint, std::string_view target, std::string_view arch,
                         std::string_view version) {
  std::string url(endpoint);
  url = replace_all(std::move(url), "{{target}}", target);
  url = replace_all(std::move(url), "{{arch}}", arch);
  return replace_all(std::move(url), "{{current_version}}", version);
}

std::string_view update_target() {
  switch (kBuildOs) {
    case Os::Windows:
      return "windows";
    case Os::MacOs:
      return "darwin";
    case Os::Linux:
      break;
  }
  return "linux";
}

std::string_view update_arch() {
  switch (kBuildCpu) {
    case Cpu::X86_64:
      return "x86_64";
    case Cpu::Aarch64:
      return "aarch64";
    case Cpu::X86:
      return "i686";
    case Cpu::Arm:
      return "armv7";
    case Cpu::Unknown:
      break;
  }
  return "unknown";
}

Status check_update_address(const std::string& url, PlainHttp plain_http, std::string_view what) {
  auto origin = http::http_origin(url);
  if (!origin) return make_error(fmt::format("Invalid {} address: {}", what, url));
  if (origin->scheme == "https") return success();
  if (origin->scheme == "http" && plain_http == PlainHttp::LoopbackAllowed &&
      origin->host == "127.0.0.1") {
    return success();
  }
  return make_error(fmt::format("The {} address must use https: {}", what, url));
}

// The version is checked first. A manifest whose version is not newer yields no offer even if it
// lacks `url` or `signature`. A running version that does not parse also makes every manifest fail
// as "not a number".
Result<std::optional<UpdateOffer>> read_manifest(const std::string& body,
                                                 std::string_view running) {
  // The check runs by itself at every start: a hostile answer must not be able to end the
  // program, so deep nesting is refused while it is read.
  auto read = parse_json_bounded(body);
  if (!read) {
    return make_error(fmt::format(
        "Invalid update manifest: not JSON, or nested deeper than {} levels", kMaxJsonNesting));
  }
  const Json& raw = *read;
  if (!raw.is_object()) return make_error("Invalid update manifest: not a JSON object");
  auto member = [&raw](const char* key) -> const Json* {
    auto found = raw.find(key);
    return found == raw.end() ? nullptr : &*found;
  };
  auto text = [&member](const char* key) -> std::optional<std::string> {
    const Json* found = member(key);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  auto version = text("version");
  if (!version || version->empty()) return make_error("Invalid update manifest: no `version`");
  if (!compare_versions(*version, running)) {
    return make_error(
        fmt::format("Invalid update manifest: version \"{}\" is not a number", *version));
  }
  if (!is_newer_version(*version, running)) return std::optional<UpdateOffer>();
  auto url = text("url");
  auto signature = text("signature");
  if (!url || url->empty()) return make_error("Invalid update manifest: no `url`");
  if (!signature || signature->empty())
    return make_error("Invalid update manifest: no `signature`");
  UpdateOffer offer;
  offer.version = *version;
  // Falls back to a `body` key when `notes` is absent or not a string, and then to empty text.
  offer.notes = text("notes").value_or(text("body").value_or(""));
  offer.date = text("pub_date").value_or("");
  offer.url = *url;
  offer.signature = *signature;
  // Copied only when they have the type the page reads them as; other keys are dropped.
  if (const Json* force = member("force"); force && force->is_boolean()) {
    offer.raw_for_page["force"] = *force;
  }
  if (const Json* minimum = member("min_version"); minimum && minimum->is_string()) {
    offer.raw_for_page["min_version"] = *minimum;
  }
  return std::optional<UpdateOffer>(std::move(offer));
}

Status check_release_comment(std::string_view comment, std::string_view offered_version,
                             std::string_view target, std::string_view arch) {
  std::vector<std::string_view> words;
  // Splits on single spaces, so a doubled or trailing space yields an empty word and the comment
  // fails the four-word test.
  for (std::string_view rest = comment;;) {
    const auto space = rest.find(' ');
    words.push_back(rest.substr(0, space));
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  const bool named = words.size() == 4 && words[0] == kReleaseProduct &&
                     is_version_text(words[1]) && !words[2].empty() && !words[3].empty();
  if (!named) {
    return make_error(fmt::format(
        "Update rejected: the signature's trusted comment \"{}\" does not name a release (it "
        "must read \"{} VERSION TARGET ARCH\")",
        comment, kReleaseProduct));
  }
  // Versions are compared numerically, so a comment signed "0.12" accepts an offer of "v0.12.0".
  // Target and arch below must match exactly.
  if (compare_versions(words[1], offered_version) != 0) {
    return make_error(
        fmt::format("Update rejected: the package is signed as version {} but offered as {}",
                    words[1], offered_version));
  }
  if (words[2] != target || words[3] != arch) {
    return make_error(fmt::format("Update rejected: the package is signed for {} {}, not {} {}",
                                  words[2], words[3], target, arch));
  }
  return success();
}

Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  // Linux only; on failure the error carries the filesystem message.
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return make_error(fmt::format("Cannot find the running program: {}", ec.message()));
  // Once the file was replaced, the link names the old, unlinked one.
  if (std::string_view(self).ends_with(kDeletedSuffix)) {
    self.resize(self.size() - kDeletedSuffix.size());
  }
  return std::filesystem::path(self);
}

Updater::Updater(UpdaterSettings settings, TargetFn target)
    : settings_(std::move(settings)), target_(std::move(target)) {}

// Only an address refusal, a transfer error or a status other than 200 and 204 moves on to the
// next endpoint. A 200 decides even when its manifest is invalid. When all fail, the last error is
// returned; `last` is set because endpoints is non-empty and each path that continues sets it.
Result<std::optional<UpdateOffer>> Updater::check() const {
  if (settings_.endpoints.empty()) return make_error("No update service is configured");
  std::optional<Error> last;
  for (const auto& endpoint : settings_.endpoints) {
    const std::string url =
        endpoint_url(endpoint, update_target(), update_arch(), settings_.current_version);
    if (auto allowed = check_update_address(url, settings_.plain_http, "update service");
        !allowed) {
      last = Error{allowed.error()};
      continue;
    }
    GetOptions options;
    options.max_bytes = kMaxManifestBytes;
    options.total_timeout = kCheckTimeout;
    auto answer = http_get(url, settings_.plain_http, user_agent(settings_), options);
    if (!answer) {
      last = Error{answer.error()};
      continue;
    }
    if (answer->status == 204) return std::optional<UpdateOffer>();
    if (answer->status != 200) {
      last = make_error(fmt::format("The update service answered {}", answer->status));
      continue;
    }
    return read_manifest(answer->body, settings_.current_version);
  }
  return *last;
}

Status Updater::download(const UpdateOffer& offer, const DownloadListener& listener,
                         ReplacementFile& file) const {
  // Bytes received since the last Progress event.
  std::size_t pending = 0;
  // The first bytes are reported at once, so the page can show that the download moves.
  Clock::time_point last_report{};
  GetOptions options;
  options.max_bytes = settings_.max_package_bytes;
  options.on_start = [&](std::optional<std::uint64_t> length) {
    listener(DownloadEvent{DownloadEventKind::Started, length, 0});
  };
  // Reports are gathered so that a fast line does not flood the page with events.
  options.on_chunk = [&](std::size_t length) {
    pending += length;
    const auto now = Clock::now();
    if (now - last_report < kProgressInterval) return;
    last_report = now;
    listener(DownloadEvent{DownloadEventKind::Progress, std::nullopt, pending});
    pending = 0;
  };
  // Straight to disk: a package near the cap is never held in memory, let alone twice.
  options.write_body = [&file](std::string_view bytes) { return file.append(bytes); };
  auto answer = http_get(offer.url, settings_.plain_http, user_agent(settings_), options);
  if (!answer) return make_error(fmt::format("Update download failed: {}", answer.error()));
  // A non-2xx answer had its body skipped in http_get, so nothing of it reached the file.
  if (!succeeded(answer->status)) {
    return make_error(
        fmt::format("Update download failed: the server answered {}", answer->status));
  }
  // Bytes held back by the interval are reported before Finished, so the Progress events add up to
  // the whole download.
  if (pending > 0) listener(DownloadEvent{DownloadEventKind::Progress, std::nullopt, pending});
  listener(DownloadEvent{DownloadEventKind::Finished, std::nullopt, 0});
  return success();
}

Status Updater::download_and_install(const UpdateOffer& offer, const DownloadListener& listener) {
  // exchange returns the earlier value, so a concurrent second call sees true and leaves. Done
  // clears the flag on every return below, failures included.
  if (installing_.exchange(true)) return make_error("An update is already being installed");
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(false); }
  } done{installing_};

  if (!is_newer_version(offer.version, settings_.current_version)) {
    return make_error(fmt::format("Version {} is not newer than the running version {}",
                                  offer.version, settings_.current_version));
  }
  if (auto allowed = check_update_address(offer.url, settings_.plain_http, "update package");
      !allowed) {
    return allowed;
  }
  if (settings_.pubkey.empty()) return make_error("No update signing key is configured");
  auto key = parse_minisign_key(settings_.pubkey);
  if (!key) return make_error(fmt::format("Update rejected: {}", key.error()));
  // What the release says it is holds before a byte is fetched: the version the page was
  // offered, for this platform.
  auto signature = read_minisign_signature(offer.signature, *key);
  if (!signature) return make_error(fmt::format("Update rejected: {}", signature.error()));
  TRY(check_release_comment(signature->trusted_comment, offer.version, update_target(),
                            update_arch()));
  // The target is resolved and opened only after every check that needs no download.
  // ReplacementFile::open refuses an unwritable target and clears stale temporary files before any
  // byte arrives.
  auto target = TRY(target_());
  auto file = TRY(ReplacementFile::open(target));

  TRY(download(offer, listener, file));
  // The signature is checked over the copy's mapped bytes, the same file install() renames. If
  // this or the install fails, the file's destructor removes its temporary files and the target
  // stays as it was.
  if (auto verified = file.check_contents([&](std::string_view package) {
        return verify_minisign_file(package, *signature, *key);
      });
      !verified) {
    return make_error(fmt::format("Update rejected: {}", verified.error()));
  }
  return file.install();
}

}  // namespace corvane::shell
