// The updater: minisign checks with keys made by the minisign program, the update check and the
// download against a local stub, the order of the download reports, the replacement of the
// executable and the refusals (downgrade, a release signed as another version, plain http, a
// second installation, a folder the user cannot write, hostile manifests and oversized packages).
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "../fixtures/http/scripted_server.hpp"
#include "shell/bridge/facilities.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/replacement_file.hpp"
#include "shell/updater/updater.hpp"
#include "shell/updater/updater_facility.hpp"
#include "support/base64.hpp"
#include "support/process.hpp"
#include "support/thread_pool.hpp"
#include "test_support.hpp"

namespace corvane::shell {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Short name for base64_encode, used throughout the key and signature cases.
std::string base64(std::string_view bytes) {
  return base64_encode(bytes);
}

// Runs minisign from PATH with a 30-second deadline. Since these are ASSERTs in a void helper, a
// failure ends only this helper and the caller goes on.
void run_minisign(const std::vector<std::string>& args) {
  ProcessSpec spec{"minisign", args, {}, {}, {}, std::chrono::seconds(30)};
  auto result = run_process(spec);
  ASSERT_TRUE(result.ok()) << result.error();
  const auto& output = result.value();
  ASSERT_TRUE(output.succeeded()) << output.stderr_bytes;
}

// A key pair made by minisign itself, and signatures of files made with it.
class SigningKey {
 public:
  explicit SigningKey(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder);
    // Asks minisign for a key pair, written as key.pub and key.key in this key's own folder.
    run_minisign({"-G", "-W", "-p", pub_path(), "-s", key_path()});
  }
  // The setting's form: the base64 of the whole public-key file.
  std::string setting() const { return base64(public_file()); }
  // The public-key file as minisign wrote it, untrusted comment line included; setting() is its
  // base64.
  std::string public_file() const { return read_file(pub_path()); }

  enum class Form { Prehashed, Legacy };
  // Each call writes the bytes to a newly numbered file, so earlier signatures stay valid on disk.
  // -t sets the trusted comment and -l asks for the legacy form. The result is the .minisig file
  // that minisign writes beside the input.
  std::string sign(const std::string& bytes, Form form = Form::Prehashed,
                   const std::string& comment = "corvane update") const {
    const auto file = folder_ / ("package-" + std::to_string(++count_));
    write_file(file, bytes);
    std::vector<std::string> args{"-S", "-s", key_path(), "-m", file.string(), "-t", comment};
    if (form == Form::Legacy) args.push_back("-l");
    run_minisign(args);
    return read_file(file.string() + ".minisig");
  }

 private:
  std::string pub_path() const { return (folder_ / "key.pub").string(); }
  std::string key_path() const { return (folder_ / "key.key").string(); }
  std::filesystem::path folder_;
  // Mutable so the const sign can number its files.
  mutable int count_ = 0;
};

class Keys : public ::testing::Test {
 protected:
  // Both key pairs are made once per suite and shared by every test of a suite derived from Keys;
  // first() and second() are valid only between SetUpTestSuite and TearDownTestSuite.
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    first_ = new SigningKey(folder_->path() / "first");
    second_ = new SigningKey(folder_->path() / "second");
  }
  static void TearDownTestSuite() {
    delete first_;
    delete second_;
    // The folder goes last, after the keys that were made inside it.
    delete folder_;
  }
  static const SigningKey& first() { return *first_; }
  static const SigningKey& second() { return *second_; }

 private:
  static inline TempDir* folder_ = nullptr;
  static inline SigningKey* first_ = nullptr;
  static inline SigningKey* second_ = nullptr;
};

// Splits on newlines, replaces the line at the zero-based index and rejoins with a newline after
// every line; at() throws if the index is past the end. The tests use index 2, the trusted-comment
// line of a signature file.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

using MinisignCheck = Keys;

TEST_F(MinisignCheck, AcceptsOnlyTheSignedFileWithItsCommentUnderTheConfiguredKey) {
  const std::string package = "#!/bin/sh\necho new build\n";
  // The same package is signed in both forms with the trusted comment "v0.12.0", which
  // verify_minisign returns on success.
  const std::string prehashed = first().sign(package, SigningKey::Form::Prehashed, "v0.12.0");
  const std::string legacy = first().sign(package, SigningKey::Form::Legacy, "v0.12.0");
  ASSERT_EQ(first().setting().size(), 152u);
  auto key = parse_minisign_key(first().setting());
  ASSERT_TRUE(key) << key.error();
  auto other_key = parse_minisign_key(second().setting());
  ASSERT_TRUE(other_key) << other_key.error();

  struct Case {
    const char* label;
    std::string message;
    std::string signature;
    const MinisignKey* key;
    const char* error;  // nullptr: accepted
  };
  std::string flipped = package;
  // XOR with 1 flips the lowest bit of the fourth byte, a one-bit change to the file.
  flipped[3] ^= 1;
  // Each row pairs a message, a signature and a key; error holds only the expected start of the
  // error text, matched with starts_with.
  const Case cases[] = {
      {"prehashed", package, prehashed, &*key, nullptr},
      {"legacy form", package, legacy, &*key, nullptr},
      {"signature file as base64", package, base64(prehashed), &*key, nullptr},
      {"one bit of the file changed", flipped, prehashed, &*key,
       "Signature verification failed: the file does not match its signature"},
      {"legacy, file changed", package + "x", legacy, &*key,
       "Signature verification failed: the file does not match its signature"},
      {"trusted comment changed", package, replace_line(prehashed, 2, "trusted comment: v9.0.0"),
       &*key, "Signature verification failed: the trusted comment was altered"},
      {"another key", package, second().sign(package), &*key, "Signature made with another key"},
      {"not a signature", package, "hello", &*key,
       "Invalid signature: not a minisign signature file"},
  };
  for (const auto& c : cases) {
    // On success the result is the trusted comment; on failure it is an error text.
    auto verified = verify_minisign(c.message, c.signature, *c.key);
    if (c.error == nullptr) {
      ASSERT_TRUE(verified) << c.label << ": " << verified.error();
      EXPECT_EQ(*verified, "v0.12.0") << c.label;
    } else {
      ASSERT_FALSE(verified) << c.label;
      EXPECT_TRUE(verified.error().starts_with(c.error)) << c.label << ": " << verified.error();
    }
  }
  // The wrong key's own signature passes under that key: the key id is what told them apart.
  EXPECT_TRUE(verify_minisign(package, second().sign(package), *other_key));

  // The trusted comment holds, or is refused, before the file is at hand.
  auto read = read_minisign_signature(prehashed, *key);
  // read_minisign_signature gets no message, so only the signature and key are checked here; the
  // trusted comment comes out before any package bytes exist.
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->trusted_comment, "v0.12.0");
  auto altered =
      read_minisign_signature(replace_line(prehashed, 2, "trusted comment: v9.0.0"), *key);
  ASSERT_FALSE(altered);
  EXPECT_EQ(altered.error(), "Signature verification failed: the trusted comment was altered");
}

TEST_F(MinisignCheck, ReadsTheKeyAsMinisignWritesIt) {
  const std::string file = first().public_file();
  auto from_setting = parse_minisign_key(first().setting());
  auto from_file = parse_minisign_key(file);
  // The key line alone: everything after the first newline, without the untrusted comment.
  auto from_line = parse_minisign_key(file.substr(file.find('\n') + 1));
  for (const auto* key : {&from_setting, &from_file, &from_line}) {
    ASSERT_TRUE(*key) << key->error();
    // minisign writes the key id at the end of the untrusted comment line, so comparing that line
    // with key_id_text shows that each form yielded the same id.
    EXPECT_EQ(file.substr(0, file.find('\n')),
              "untrusted comment: minisign public key " + key_id_text((*key)->key_id));
  }
  // minisign prints the id as a number: a leading zero nibble is left out.
  EXPECT_EQ(key_id_text({0x7D, 0xF6, 0x40, 0xCB, 0xC6, 0x2D, 0xE3, 0x07}), "7E32DC6CB40F67D");
  // Refused: empty input, base64 text that is not a key file, and a comment line followed by a
  // base64 line far too short for a key.
  for (const auto* damaged : {"", "bm90IGEga2V5", "untrusted comment: x\nAAAA\n"}) {
    EXPECT_FALSE(parse_minisign_key(damaged)) << damaged;
  }
}

TEST(UpdateVersions, ComparesNumbersPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  // A leading "v" and trailing zero parts leave the order unchanged. Parts compare as numbers, so
  // 10 beats 9, and the first differing part decides, so "1" is above "0.99.99". A non-numeric
  // part, an empty text or a suffix such as "-beta" gives nullopt.
  const Case cases[] = {
      {"v1.2", "1.2.0", 0},      {"0.11.0", "0.12.0", -1},
      {"1.10.0", "1.9.0", 1},    {"0.11.0", "0.11.0", 0},
      {"1", "0.99.99", 1},       {"1.x", "1.0", std::nullopt},
      {"", "0.1", std::nullopt}, {"0.12.0-beta", "0.11.0", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
  }
}

TEST(UpdateManifest, OffersOnlyAVersionAboveTheRunningOne) {
  struct Case {
    const char* label;
    const char* body;
    bool offered;
  };
  // The result is an error for a broken manifest and an empty optional for no offer. Neither
  // "force" nor a min_version above the running version turns an equal or older version into an
  // offer.
  const Case cases[] = {
      {"newer", R"({"version":"0.12.0","url":"https://x/p","signature":"s","notes":"n"})", true},
      {"newer with v", R"({"version":"v0.11.1","url":"https://x/p","signature":"s"})", true},
      {"same version, forced", R"({"version":"0.11.0","force":true,"url":"u","signature":"s"})",
       false},
      {"older, minimum above running",
       R"({"version":"0.10.0","min_version":"0.12.0","url":"u","signature":"s"})", false},
  };
  for (const auto& c : cases) {
    auto offer = read_manifest(c.body, "0.11.0");
    ASSERT_TRUE(offer) << c.label << ": " << offer.error();
    EXPECT_EQ(offer->has_value(), c.offered) << c.label;
  }
  // Reparses the first row to check that notes is copied into the offer.
  auto offer = read_manifest(cases[0].body, "0.11.0");
  EXPECT_EQ((*offer)->notes, "n");

  // Errors: not an object, not JSON, no signature, and a version that is not made of numbers.
  for (const auto* broken : {"[1]", "not json", R"({"version":"0.12.0","url":"https://x/p"})",
                             R"({"version":"soon","url":"u","signature":"s"})"}) {
    EXPECT_FALSE(read_manifest(broken, "0.11.0")) << broken;
  }
}

TEST(UpdateManifest, HandsThePageOnlyTheKeysItReads) {
  struct Case {
    const char* label;
    const char* extra;  // members after version, url and signature
    const char* for_page;
  };
  // raw_for_page keeps force only when it is a boolean and min_version only when it is a string;
  // every other member, known or not, is left out.
  const Case cases[] = {
      {"both keys", R"("force":true,"min_version":"0.12.0","mirror":{"a":[1,2]},"notes":"n")",
       R"({"force":true,"min_version":"0.12.0"})"},
      {"not forced", R"("force":false)", R"({"force":false})"},
      {"kinds the page does not read", R"("force":"yes","min_version":12)", "{}"},
      {"neither", R"("pub_date":"2025-01-31")", "{}"},
  };
  for (const auto& c : cases) {
    // The fixed members end with a comma, so each extra text must be one or more members.
    const std::string body =
        std::string(R"({"version":"0.12.0","url":"https://x/p","signature":"s",)") + c.extra + "}";
    auto offer = read_manifest(body, "0.11.0");
    ASSERT_TRUE(offer) << c.label << ": " << offer.error();
    ASSERT_TRUE(offer->has_value()) << c.label;
    EXPECT_EQ((*offer)->raw_for_page, parse_json(c.for_page).value()) << c.label;
  }
}

TEST(ReleaseComment, NamesTheOfferedVersionForThisPlatform) {
  struct Case {
    const char* label;
    const char* comment;
    const char* offered;
    const char* error;  // nullptr: accepted
  };
  // The comment must be exactly "corvane VERSION TARGET ARCH", split by single spaces. The version
  // is compared after normalising ("0.12" matches "v0.12.0"), and target and arch must equal the
  // ones passed in. Extra words, doubled spaces, other products and version suffixes are refused.
  const Case cases[] = {
      {"the release", "corvane 0.12.0 linux x86_64", "0.12.0", nullptr},
      {"the same version written otherwise", "corvane 0.12 linux x86_64", "v0.12.0", nullptr},
      {"an old release offered as new", "corvane 0.10.2 linux x86_64", "99.0.0",
       "Update rejected: the package is signed as version 0.10.2 but offered as 99.0.0"},
      {"another architecture", "corvane 0.12.0 linux aarch64", "0.12.0",
       "Update rejected: the package is signed for linux aarch64, not linux x86_64"},
      {"another target", "corvane 0.12.0 windows x86_64", "0.12.0",
       "Update rejected: the package is signed for windows x86_64, not linux x86_64"},
      {"minisign's own comment", "timestamp:1700000000	file:corvane	hashed", "0.12.0",
       "Update rejected: the signature's trusted comment "
       "\"timestamp:1700000000\tfile:corvane\thashed\" "
       "does not name a release (it must read \"corvane VERSION TARGET ARCH\")"},
      {"the version alone", "v0.12.0", "0.12.0",
       "Update rejected: the signature's trusted comment"},
      {"another product", "other 0.12.0 linux x86_64", "0.12.0",
       "Update rejected: the signature's trusted comment"},
      {"a word more", "corvane 0.12.0 linux x86_64 beta", "0.12.0",
       "Update rejected: the signature's trusted comment"},
      {"two spaces", "corvane  0.12.0 linux x86_64", "0.12.0",
       "Update rejected: the signature's trusted comment"},
      {"a version that is no number", "corvane 0.12.0-rc1 linux x86_64", "0.12.0",
       "Update rejected: the signature's trusted comment"},
      {"empty", "", "0.12.0", "Update rejected: the signature's trusted comment"},
  };
  for (const auto& c : cases) {
    // The platform is fixed at linux x86_64 here, so the rows do not depend on where the test
    // runs.
    auto checked = check_release_comment(c.comment, c.offered, "linux", "x86_64");
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << c.label << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.label;
      EXPECT_TRUE(checked.error().starts_with(c.error)) << c.label << ": " << checked.error();
    }
  }
}

TEST(UpdateAddress, HttpsOnlyUnlessALoopbackStubIsAdmitted) {
  struct Case {
    const char* url;
    PlainHttp plain;
    bool allowed;
  };
  // https is always allowed. Plain http passes only with LoopbackAllowed and the address
  // 127.0.0.1. Other schemes never pass, whatever the setting.
  const Case cases[] = {
      {"https://updates.example.test/x", PlainHttp::Refused, true},
      {"http://updates.example.test/x", PlainHttp::Refused, false},
      {"http://127.0.0.1:8080/x", PlainHttp::Refused, false},
      {"http://127.0.0.1:8080/x", PlainHttp::LoopbackAllowed, true},
      {"http://updates.example.test/x", PlainHttp::LoopbackAllowed, false},
      {"ftp://127.0.0.1/x", PlainHttp::LoopbackAllowed, false},
      {"file:///usr/bin/corvane", PlainHttp::LoopbackAllowed, false},
  };
  for (const auto& c : cases) {
    // The third argument names the address in the error text, as "update package" does in later
    // errors; only ok() is checked here.
    EXPECT_EQ(check_update_address(c.url, c.plain, "update package").ok(), c.allowed) << c.url;
  }
}

// The update service and its package files on 127.0.0.1.
class UpdateStub {
 public:
  // The check route captures three path segments and records each path requested. A body is set
  // only with status 200, so the default 204 answers "no update".
  UpdateStub() {
    server_.Get(R"(/updates/check/([^/]+)/([^/]+)/([^/]+))",
                [this](const httplib::Request& request, httplib::Response& response) {
                  std::lock_guard lock(mutex_);
                  check_paths_.push_back(request.path);
                  response.status = check_status_;
                  if (check_status_ == 200) response.set_content(manifest_, "application/json");
                });
    // The handler counts and announces the download before waiting on hold_, so wait_for_download
    // returns while the answer is still held back.
    server_.Get("/package", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      ++downloads_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !hold_; });
      // A large package, once set up, takes precedence over the chunked and plain forms.
      if (large_total_ > 0) {
        serve_large(response);
      } else if (chunked_) {
        // The provider runs after the handler has returned, so it gets its own copy of the bytes
        // and takes the lock itself when it pauses.
        auto bytes = package_;
        response.set_chunked_content_provider(
            "application/octet-stream", [this, bytes](std::size_t, httplib::DataSink& sink) {
              // It pauses only when a piece starts exactly at half, that is, when half is a
              // multiple of 1000. The 250001-byte package gives half = 125000, reached after 125
              // pieces.
              const std::size_t half = bytes.size() / 2;
              for (std::size_t at = 0; at < bytes.size(); at += 1000) {
                if (at == half) wait_at_midway();
                // The last piece is shorter when the size is not a multiple of 1000.
                sink.write(bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at));
              }
              sink.done();
              return true;
            });
      } else {
        response.set_content(package_, "application/octet-stream");
      }
    });
    // One request per connection, so every download opens a connection of its own.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The server listens on its own thread; the loop below waits until it runs, so requests made
    // right after construction are served.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~UpdateStub() {
    // Releasing first lets any handler waiting on a hold return, so stop and join can finish.
    release();
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string package_url() const { return base() + "/package"; }

  void answer_check(int status, std::string manifest = {}) {
    std::lock_guard lock(mutex_);
    check_status_ = status;
    manifest_ = std::move(manifest);
  }
  void serve_package(std::string bytes, bool chunked = false) {
    std::lock_guard lock(mutex_);
    package_ = std::move(bytes);
    chunked_ = chunked;
  }
  // A package of `total` bytes made as it is sent, with or without its length announced; the
  // stub counts what the client took before it hung up.
  void serve_large(std::size_t total, bool announce_length) {
    std::lock_guard lock(mutex_);
    // Resets the count and the finished flag so that large_bytes_sent reflects only this package.
    large_total_ = total;
    announce_length_ = announce_length;
    large_sent_ = 0;
    large_done_ = false;
  }
  std::size_t large_bytes_sent() {
    std::unique_lock lock(mutex_);
    // Waits for the finished callback, which runs when the answer ends or the client hangs up, so
    // the count is final.
    changed_.wait(lock, [this] { return large_done_; });
    return large_sent_;
  }
  // Downloads wait until `release`.
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // A chunked package stops after its first half until `release`.
  void hold_at_midway() {
    std::lock_guard lock(mutex_);
    hold_midway_ = true;
  }
  // Clears both holds and wakes every waiter: handlers as well as callers of wait_for_download.
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    hold_midway_ = false;
    changed_.notify_all();
  }
  void wait_for_download() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return downloads_ > 0; });
  }
  std::vector<std::string> check_paths() {
    std::lock_guard lock(mutex_);
    return check_paths_;
  }
  int downloads() {
    std::lock_guard lock(mutex_);
    return downloads_;
  }

 private:
  void wait_at_midway() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !hold_midway_; });
  }
  // Called with the lock held.
  void serve_large(httplib::Response& response) {
    // One 64 KiB piece, shared by pointer and written again and again, so a 256 MiB answer needs
    // no 256 MiB buffer.
    constexpr std::size_t kPiece = 64 * 1024;
    auto piece = std::make_shared<std::string>(kPiece, 'z');
    // These callbacks run later, from httplib while it writes the answer, after the handler's lock
    // is gone, so they take the lock themselves.
    auto sent = [this](std::size_t length) {
      std::lock_guard lock(mutex_);
      large_sent_ += length;
    };
    auto finished = [this](bool) {
      std::lock_guard lock(mutex_);
      large_done_ = true;
      changed_.notify_all();
    };
    const std::size_t total = large_total_;
    if (announce_length_) {
      response.set_content_provider(
          total, "application/octet-stream",
          [piece, sent](std::size_t, std::size_t length, httplib::DataSink& sink) {
            // With a length announced, each call writes at most one piece of the length asked for,
            // and only bytes the sink accepted are counted.
            const std::size_t now = std::min(length, piece->size());
            if (sink.write(piece->data(), now)) sent(now);
            return true;
          },
          finished);
    } else {
      response.set_chunked_content_provider(
          "application/octet-stream",
          [piece, sent, total](std::size_t offset, httplib::DataSink& sink) {
            // Without a length, the remaining total - offset bounds the piece. A refused write
            // returns false to end the answer, and reaching the total closes the stream.
            const std::size_t now = std::min(total - offset, piece->size());
            if (!sink.write(piece->data(), now)) return false;
            sent(now);
            if (offset + now == total) sink.done();
            return true;
          },
          finished);
    }
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // 204 until answer_check sets another status: no update.
  int check_status_ = 204;
  std::string manifest_;
  std::string package_;
  bool chunked_ = false;
  bool hold_ = false;
  bool hold_midway_ = false;
  std::size_t large_total_ = 0;
  bool announce_length_ = false;
  std::size_t large_sent_ = 0;
  bool large_done_ = false;
  int downloads_ = 0;
  std::vector<std::string> check_paths_;
};

struct Recorded {
  std::vector<DownloadEvent> events;
  // Sums chunk_length over every event; compared with the package size, it shows that the progress
  // reports cover each byte once.
  std::uint64_t progress_total() const {
    std::uint64_t total = 0;
    for (const auto& e : events) total += e.chunk_length;
    return total;
  }
};

class UpdaterFlow : public Keys {
 protected:
  // Each test starts with a fresh folder holding an executable "corvane" with the old bytes at
  // mode 0755, the path the updater is told to replace.
  void SetUp() override {
    folder_ = temp_.path() / "app";
    std::filesystem::create_directories(folder_);
    target_ = folder_ / "corvane";
    write_file(target_, old_bytes_);
    std::filesystem::permissions(target_, std::filesystem::perms(0755));
  }

  // The endpoint is the stub's base plus kUpdateEndpointPath, and signatures are checked with the
  // first key. The running version is 0.11.0, and plain http to the loopback stub is allowed
  // unless Refused is passed.
  UpdaterSettings settings(PlainHttp plain = PlainHttp::LoopbackAllowed) const {
    return UpdaterSettings{
        {stub_.base() + std::string(kUpdateEndpointPath)}, first().setting(), "0.11.0", plain};
  }
  Updater make_updater(UpdaterSettings chosen) const {
    // The updater learns its target through this callback, which always answers the test's path.
    return Updater(std::move(chosen), [target = target_] { return Result(target); });
  }
  // Offered as `version`; its signature's trusted comment names that release unless given.
  UpdateOffer offer_for(const std::string& bytes, std::string version = "0.12.0",
                        std::optional<std::string> comment = std::nullopt) const {
    UpdateOffer offer;
    offer.url = stub_.package_url();
    // The signature covers the bytes passed here, which need not be what the stub serves; the
    // rejection cases rely on that. With no comment given, the trusted comment is
    // release_of(version), for example "corvane 0.12.0 linux x86_64" on such a platform.
    offer.signature =
        first().sign(bytes, SigningKey::Form::Prehashed, comment.value_or(release_of(version)));
    offer.version = std::move(version);
    return offer;
  }
  static std::string release_of(const std::string& version) {
    return fmt::format("corvane {} {} {}", version, update_target(), update_arch());
  }
  // Everything in the folder except the target: download files the updater left behind or is still
  // writing.
  std::vector<std::filesystem::path> temp_files() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      if (entry.path() != target_) found.push_back(entry.path());
    }
    return found;
  }
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempDir temp_;
  std::filesystem::path folder_;
  std::filesystem::path target_;
  const std::string old_bytes_ = "#!/bin/sh\necho old build\n";
  // 250001 bytes: large enough to arrive in many pieces, and its half, 125000, is a multiple of
  // 1000, as hold_at_midway needs.
  const std::string new_bytes_ = std::string(250000, 'n') + "\n";
  mutable UpdateStub stub_;
};

TEST_F(UpdaterFlow, CheckAsksTheEndpointWithTargetArchAndVersion) {
  const std::string manifest = R"({"version":"0.12.0","notes":"Faster scans","url":")" +
                               stub_.package_url() + R"(","signature":"sig","force":true})";
  stub_.answer_check(200, manifest);
  auto offer = make_updater(settings()).check();
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "0.12.0");
  EXPECT_EQ((*offer)->notes, "Faster scans");
  // Of the manifest only force reaches raw_for_page; notes, url and signature do not.
  EXPECT_EQ((*offer)->raw_for_page, Json({{"force", true}}));
  // Exactly one request, with the target, the architecture and the running version in the path.
  EXPECT_EQ(stub_.check_paths(),
            std::vector<std::string>{
                fmt::format("/updates/check/{}/{}/0.11.0", update_target(), update_arch())});
}

TEST_F(UpdaterFlow, CheckAnswers) {
  struct Case {
    const char* label;
    int status;
    std::string manifest;
    std::optional<std::string> error;  // none: answered "no update"
  };
  const Case cases[] = {
      {"204", 204, "", std::nullopt},
      {"same version", 200, R"({"version":"0.11.0","url":"u","signature":"s","force":true})",
       std::nullopt},
      {"server failure", 500, "", std::string("The update service answered 500")},
      {"not JSON", 200, "<html>",
       std::string("Invalid update manifest: not JSON, or nested deeper than 128 levels")},
      {"not an object", 200, "[1]", std::string("Invalid update manifest: not a JSON object")},
  };
  for (const auto& c : cases) {
    stub_.answer_check(c.status, c.manifest);
    // A fresh updater per row, with the stub's answer changed before each.
    auto offer = make_updater(settings()).check();
    if (c.error) {
      ASSERT_FALSE(offer) << c.label;
      EXPECT_EQ(offer.error(), *c.error) << c.label;
    } else {
      ASSERT_TRUE(offer) << c.label << ": " << offer.error();
      EXPECT_FALSE(offer->has_value()) << c.label;
    }
  }
}

TEST_F(UpdaterFlow, NothingLeavesTheMachineWithoutAnHttpsService) {
  UpdaterSettings none = settings();
  none.endpoints.clear();
  // With no endpoint, the check fails before any request.
  auto unconfigured = make_updater(none).check();
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(unconfigured.error(), "No update service is configured");

  auto plain = make_updater(settings(PlainHttp::Refused)).check();
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().starts_with("The update service address must use https"))
      << plain.error();
  // The refused plain-http check never reached the stub.
  EXPECT_TRUE(stub_.check_paths().empty());

  stub_.serve_package(new_bytes_);
  Updater updater = make_updater(settings(PlainHttp::Refused));
  // The download is refused on its address before any request, and the target keeps its old bytes.
  auto installed = updater.download_and_install(offer_for(new_bytes_), [](const DownloadEvent&) {});
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("The update package address must use https"));
  EXPECT_EQ(stub_.downloads(), 0);
  EXPECT_EQ(read_file(target_), old_bytes_);
}

TEST_F(UpdaterFlow, ReportsStartedProgressFinishedThenReplacesTheExecutable) {
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with length");
    // Each round starts from the old file, since the round before replaced it.
    write_file(target_, old_bytes_);
    stub_.serve_package(new_bytes_, chunked);
    // Whoever runs the old file keeps reading it: the new one takes its name, not its bytes.
    const int old_file = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old_file, 0);

    Recorded seen;
    Updater updater = make_updater(settings());
    auto installed = updater.download_and_install(
        offer_for(new_bytes_), [&](const DownloadEvent& event) { seen.events.push_back(event); });
    ASSERT_TRUE(installed) << installed.error();

    ASSERT_GE(seen.events.size(), 3u);
    EXPECT_EQ(seen.events.front().kind, DownloadEventKind::Started);
    // Started carries a content length only when the answer announced one; the chunked answer
    // gives none.
    EXPECT_EQ(seen.events.front().content_length,
              chunked ? std::nullopt : std::optional<std::uint64_t>(new_bytes_.size()));
    EXPECT_EQ(seen.events.back().kind, DownloadEventKind::Finished);
    for (std::size_t i = 1; i + 1 < seen.events.size(); ++i) {
      EXPECT_EQ(seen.events[i].kind, DownloadEventKind::Progress);
    }
    EXPECT_EQ(seen.progress_total(), new_bytes_.size());

    EXPECT_EQ(read_file(target_), new_bytes_);
    // The new file keeps the old one's 0755 mode.
    EXPECT_EQ(std::filesystem::status(target_).permissions(), std::filesystem::perms(0755));
    // Only the target is left: no download file remains.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"corvane"});
    // Ten spare bytes in the buffer would show if the old descriptor now read something longer.
    std::string old_content(old_bytes_.size() + 10, '\0');
    const auto got = ::pread(old_file, old_content.data(), old_content.size(), 0);
    ::close(old_file);
    ASSERT_GE(got, 0);
    old_content.resize(static_cast<std::size_t>(got));
    // The descriptor opened before the install still reads the old bytes, so the new file took the
    // name by replacement rather than by overwriting the old file's content.
    EXPECT_EQ(old_content, old_bytes_);
  }
}

TEST_F(UpdaterFlow, RejectedPackagesWriteNothing) {
  struct Case {
    const char* label;
    std::string served;
    UpdateOffer offer;
    std::string error;
    bool fetched;  // whether the package was downloaded before the refusal
  };
  // Bytes other than the package, served where the offer says the package is.
  const std::string evil = "#!/bin/sh\nrm -rf ~\n";
  UpdateOffer foreign = offer_for(new_bytes_);
  // Signed by the second key, over the other bytes, with a proper release comment; the configured
  // first key does not match it.
  foreign.signature = second().sign(evil, SigningKey::Form::Prehashed, release_of("0.12.0"));
  // Signed properly but offered as the running version, 0.11.0.
  UpdateOffer downgrade = offer_for(new_bytes_, "0.11.0");
  // A release with a known hole, signed in its day as 0.10.2, offered as a far newer version.
  const std::string old_release = "#!/bin/sh\necho 0.10.2 with a hole\n";
  UpdateOffer replayed = offer_for(old_release, "0.10.2");
  // The signature's trusted comment still names 0.10.2, while the offer claims 99.0.0.
  replayed.version = "99.0.0";
  // Only the tampered package needs its bytes before it can be refused. Every other row is refused
  // from the offer and signature alone, so the stub sees no download for them.
  const Case cases[] = {
      {"tampered package", evil, offer_for(new_bytes_),
       "Update rejected: Signature verification failed: the file does not match its signature",
       true},
      {"signed with another key", evil, foreign, "Update rejected: Signature made with another key",
       false},
      {"not above the running version", new_bytes_, downgrade,
       "Version 0.11.0 is not newer than the running version 0.11.0", false},
      {"an old release offered as a new version", old_release, replayed,
       "Update rejected: the package is signed as version 0.10.2 but offered as 99.0.0", false},
      {"signed without a release comment", new_bytes_,
       offer_for(new_bytes_, "0.12.0", "corvane update"),
       "Update rejected: the signature's trusted comment \"corvane update\" does not name a "
       "release",
       false},
      {"signed for another architecture", new_bytes_,
       offer_for(new_bytes_, "0.12.0", fmt::format("corvane 0.12.0 {} other", update_target())),
       fmt::format("Update rejected: the package is signed for {} other, not {} {}",
                   update_target(), update_target(), update_arch()),
       false},
  };
  for (const auto& c : cases) {
    stub_.serve_package(c.served);
    // The stub is shared across rows, so downloads are compared as the change within each row.
    const int downloads_before = stub_.downloads();
    Updater updater = make_updater(settings());
    auto installed = updater.download_and_install(c.offer, [](const DownloadEvent&) {});
    ASSERT_FALSE(installed) << c.label;
    EXPECT_TRUE(installed.error().starts_with(c.error)) << c.label << ": " << installed.error();
    EXPECT_EQ(stub_.downloads() - downloads_before, c.fetched ? 1 : 0) << c.label;
    EXPECT_EQ(read_file(target_), old_bytes_) << c.label;
    // A refusal leaves nothing in the folder but the untouched target.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"corvane"}) << c.label;
  }
}

TEST_F(UpdaterFlow, WritesThePackageToDiskAsItArrives) {
  stub_.serve_package(new_bytes_, /*chunked=*/true);
  // The stub stops after the first half of the chunked package until release.
  stub_.hold_at_midway();
  Updater updater = make_updater(settings());
  const UpdateOffer offer = offer_for(new_bytes_);
  auto run = std::async(std::launch::async, [&] {
    return updater.download_and_install(offer, [](const DownloadEvent&) {});
  });
  // Half the package is on disk beside the target while the rest is still on its way.
  const bool half_on_disk = testing::eventually([&] {
    const auto files = temp_files();
    std::error_code ec;
    return files.size() == 1 && std::filesystem::file_size(files[0], ec) >= new_bytes_.size() / 2 &&
           !ec;
  });
  // Listed before release, so files[0] is the partial download and not some later state.
  const auto files = temp_files();
  // Released before any ASSERT: a failed ASSERT would return while the download still waits, and
  // the async future's destructor would block on it.
  stub_.release();
  ASSERT_TRUE(half_on_disk);
  EXPECT_TRUE(files[0].filename().string().starts_with(".corvane.update-")) << files[0];
  // While the download is under way, the target still holds the old bytes.
  EXPECT_EQ(read_file(target_), old_bytes_);
  auto installed = run.get();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(target_), new_bytes_);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"corvane"});
}

TEST_F(UpdaterFlow, StopsAPackageAboveTheCapWhileItArrives) {
  // A 256 KiB cap against a 256 MiB answer, so any failure to stop early shows up as a large sent
  // count.
  constexpr std::size_t kCap = 256 * 1024;
  constexpr std::size_t kServed = 256 * 1024 * 1024;
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "length announced" : "chunked, no length");
    stub_.serve_large(kServed, announced);
    UpdaterSettings capped = settings();
    capped.max_package_bytes = kCap;
    Updater updater = make_updater(capped);
    std::uint64_t reported = 0;
    auto installed = updater.download_and_install(
        offer_for(new_bytes_), [&](const DownloadEvent& event) { reported += event.chunk_length; });
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(),
              fmt::format("Update download failed: the answer of {} is larger than {} bytes",
                          stub_.package_url(), kCap));
    // Progress reports never go past the cap.
    EXPECT_LE(reported, kCap);
    // The client hung up at the cap; what the stub got out is what the sockets could buffer.
    EXPECT_LT(stub_.large_bytes_sent(), kServed / 4);
    // Nothing is installed and no partial file remains, in both modes.
    EXPECT_EQ(read_file(target_), old_bytes_);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"corvane"});
  }
}

// A redirect is checked before anything is asked of its target: one that leaves the addresses
// the first could have had is refused without a request, one that stays is followed.
TEST_F(UpdaterFlow, FollowsARedirectOnlyToAnAddressTheFirstCouldHaveHad) {
  stub_.serve_package(new_bytes_);
  // ":PORT/package" of the stub, which also answers under its other name.
  const std::string at_stub = stub_.package_url().substr(stub_.package_url().rfind(':'));
  testing::ScriptedServer moved([&](const testing::RawRequest& request) {
    const std::string to = request.target.substr(1);
    const std::string location = to == "loopback" ? "http://127.0.0.1" + at_stub
                                 : to == "named"  ? "http://localhost" + at_stub
                                                  : "ftp://127.0.0.1" + at_stub;
    return testing::http_reply(302, "Found", {{"Location", location}});
  });
  struct Case {
    const char* path;
    std::optional<std::string> error;  // none: installed
  };
  const Case cases[] = {
      {"/named",
       "Update download failed: The redirect target address must use https: "
       "http://localhost" +
           at_stub},
      {"/ftp", "Update download failed: error following redirect for url (" + moved.url("/ftp") +
                   "): refused to follow a redirect to ftp://127.0.0.1" + at_stub},
      {"/loopback", std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(target_, old_bytes_);
    const int downloads_before = stub_.downloads();
    UpdateOffer offer = offer_for(new_bytes_);
    offer.url = moved.url(c.path);
    Updater updater = make_updater(settings());
    auto installed = updater.download_and_install(offer, [](const DownloadEvent&) {});
    if (c.error) {
      ASSERT_FALSE(installed) << c.path;
      EXPECT_EQ(installed.error(), *c.error);
      // A refused redirect leaves the stub's download count unchanged: no request reached it.
      EXPECT_EQ(stub_.downloads(), downloads_before) << c.path;
      EXPECT_EQ(read_file(target_), old_bytes_) << c.path;
    } else {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_EQ(stub_.downloads(), downloads_before + 1);
      EXPECT_EQ(read_file(target_), new_bytes_);
    }
  }
}

TEST_F(UpdaterFlow, RefusesASecondInstallationWhileOneRuns) {
  stub_.serve_package(new_bytes_);
  // Holding keeps the first installation inside its download.
  stub_.hold();
  Updater updater = make_updater(settings());
  const UpdateOffer offer = offer_for(new_bytes_);
  auto first_run = std::async(std::launch::async, [&] {
    return updater.download_and_install(offer, [](const DownloadEvent&) {});
  });
  // Waits until the stub has counted the first request, so the second call surely overlaps the
  // first.
  stub_.wait_for_download();
  // The same updater refuses at once, without a request of its own.
  auto second_run = updater.download_and_install(offer, [](const DownloadEvent&) {});
  ASSERT_FALSE(second_run);
  EXPECT_EQ(second_run.error(), "An update is already being installed");
  stub_.release();
  // After release, the first installation completes normally.
  auto first_result = first_run.get();
  EXPECT_TRUE(first_result) << first_result.error();
  EXPECT_EQ(stub_.downloads(), 1);
  EXPECT_EQ(read_file(target_), new_bytes_);
}

// The updater facility as the page calls it, with its download reports kept.
class PageFacility {
 public:
  PageFacility(UpdaterSettings settings, std::filesystem::path target) {
    // Only download events are kept; other emitted names are ignored.
    services_.emit = [this](const std::string& name, const Json& payload) {
      std::lock_guard lock(mutex_);
      if (name == kUpdaterDownloadEvent) events_.push_back(payload);
    };
    register_updater_facility(
        table_, services_,
        std::make_shared<Updater>(std::move(settings), [target] { return Result(target); }));
  }
  // The promise is fulfilled by the callback, so the call blocks until the operation answers,
  // whether the callback runs on this thread or another.
  Result<Json> call(const std::string& operation, Json args = Json::object()) {
    std::promise<Result<Json>> answer;
    (*table_.find(operation))(FacilityCall{operation, std::move(args), "main", {}},
                              [&](Result<Json> r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }
  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  HostConfig config_;
  // cli_ holds an error.
  Result<CliMatches> cli_ = make_error("unused");
  ThreadPool pool_;
  std::mutex mutex_;
  std::vector<Json> events_;
  // Declared after config_, cli_ and pool_, which it takes, so they are constructed before it and
  // destroyed after it.
  FacilityServices services_{config_, cli_, pool_, {}, {}, {}, {}, {}, {}, {}};
  FacilityTable table_;
};

// The facility as the page calls it: the offer goes by its id, the reports come as events.
TEST_F(UpdaterFlow, FacilityOffersByIdAndReportsTheDownloadAsEvents) {
  PageFacility page(settings(), target_);
  auto call = [&](const std::string& operation, Json args) {
    return page.call(operation, std::move(args));
  };

  // The signature is escaped into the manifest through Json(...).dump(); min_version reaches the
  // page, while mirrors does not.
  stub_.answer_check(
      200,
      R"({"version":"0.12.0","notes":"Faster","url":")" + stub_.package_url() +
          R"(","signature":)" +
          Json(first().sign(new_bytes_, SigningKey::Form::Prehashed, release_of("0.12.0"))).dump() +
          R"(,"min_version":"0.12.0","mirrors":[{"url":"https://m/p"}]})");
  stub_.serve_package(new_bytes_);
  auto offer = call("updater.check", Json::object());
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ((*offer)["version"], "0.12.0");
  EXPECT_EQ((*offer)["currentVersion"], "0.11.0");
  EXPECT_EQ((*offer)["body"], "Faster");
  // Of the service's answer, only what the page reads.
  EXPECT_EQ((*offer)["rawJson"], Json({{"min_version", "0.12.0"}}));
  // The address and signature stay on this side.
  EXPECT_FALSE(offer->contains("url"));
  EXPECT_FALSE(offer->contains("signature"));

  // An id that no check handed out is refused with the id in the error.
  auto unknown = call("updater.download_and_install", Json{{"rid", 999}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "updater.download_and_install: no update offer 999");

  // The rid from the check's answer names the stored offer.
  auto installed = call("updater.download_and_install", Json{{"rid", (*offer)["rid"]}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(target_), new_bytes_);
  const auto events = page.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_EQ(events.front()["data"]["contentLength"], new_bytes_.size());
  EXPECT_EQ(events.back()["event"], "Finished");
  // Every event carries the rid of the offer it reports on.
  for (const auto& event : events) EXPECT_EQ(event["rid"], (*offer)["rid"]);
}

// The check runs by itself at every start: a manifest nested without end must come back as an
// error text, not end the program (copying or writing out such a value recurses level by level).
TEST_F(UpdaterFlow, ADeeplyNestedManifestIsRefusedAndTheProgramRunsOn) {
  const std::string valid_start =
      R"({"version":"0.12.0","url":")" + stub_.package_url() + R"(","signature":"s","extra":)";
  // arrays(2) is "[[]]".
  auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // objects(2) is {"a":{"a":1}}.
  auto objects = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    return text + "1" + std::string(depth, '}');
  };
  struct Case {
    std::string label;
    std::string manifest;
  };
  std::vector<Case> cases;
  // The same depths at top level and inside an unused key of an otherwise valid manifest, so
  // neither the whole value nor one ignored member may be nested past the limit.
  for (const std::size_t depth : {10'000u, 50'000u, 400'000u}) {
    cases.push_back({fmt::format("{} levels of arrays", depth), arrays(depth)});
    cases.push_back({fmt::format("{} levels of arrays in an unused key", depth),
                     valid_start + arrays(depth) + "}"});
  }
  for (const std::size_t depth : {10'000u, 50'000u}) {
    cases.push_back({fmt::format("{} levels of objects in an unused key", depth),
                     valid_start + objects(depth) + "}"});
  }
  // One facility is reused for all rows, so each later call shows that the earlier ones did not
  // end the process.
  PageFacility page(settings(), target_);
  for (const auto& c : cases) {
    stub_.answer_check(200, c.manifest);
    auto offer = page.call("updater.check");
    ASSERT_FALSE(offer) << c.label;
    EXPECT_EQ(offer.error(), "Invalid update manifest: not JSON, or nested deeper than 128 levels")
        << c.label;
  }
  // Still running, and a nesting within the limit passes without reaching the page.
  stub_.answer_check(200, valid_start + objects(100) + R"(,"force":true})");
  auto offer = page.call("updater.check");
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ((*offer)["version"], "0.12.0");
  // The nested "extra" member is not handed to the page; only force is.
  EXPECT_EQ((*offer)["rawJson"], Json({{"force", true}}));
}

// Runs `replace_executable` in a child process as a user without rights on the folder (root
// writes everywhere, so a root test run drops to "nobody" first) and answers its failure text.
std::string replace_as_unprivileged(const std::filesystem::path& target, const std::string& bytes) {
  int pipe_ends[2];
  // A failure of the pipe, or an unexpected exit status of the child, returns a text that the
  // caller's starts_with check will not accept.
  if (::pipe(pipe_ends) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    // Exit code 3 marks a failed drop of privileges, kept apart from 1, which marks a refused
    // replacement.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
    auto replaced = replace_executable(target, bytes);
    const std::string text = replaced ? "" : replaced.error();
    (void)!::write(pipe_ends[1], text.data(), text.size());
    // Exit 0 for success, with nothing written; exit 1 with the error text in the pipe.
    _exit(replaced ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[512];
  // Reads until end of file, which comes when the child exits; the parent has already closed its
  // own write end.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Only exit status 1 yields the child's text; success, exit 3 or a signal become "child status
  // N".
  return WIFEXITED(status) && WEXITSTATUS(status) == 1 ? text
                                                       : "child status " + std::to_string(status);
}

TEST(ReplaceExecutable, FailsWithAClearTextWhereTheUserCannotWrite) {
  TempDir temp;
  // The unprivileged child must reach the folder.
  std::filesystem::permissions(temp.path(), std::filesystem::perms(0755));
  struct Case {
    const char* label;
    std::filesystem::perms file_mode;
  };
  // The file's own mode does not change the outcome: with the folder at 0555, both rows expect the
  // same refusal.
  const Case cases[] = {
      {"read-only folder, writable file", std::filesystem::perms(0777)},
      {"read-only folder and file", std::filesystem::perms(0555)},
  };
  for (const auto& c : cases) {
    const auto folder = temp.path() / c.label;
    std::filesystem::create_directories(folder);
    const auto target = folder / "corvane";
    write_file(target, "old");
    std::filesystem::permissions(target, c.file_mode);
    // The folder is made read-only last, after the target is written.
    std::filesystem::permissions(folder, std::filesystem::perms(0555));

    const std::string error = replace_as_unprivileged(target, "new");
    EXPECT_TRUE(error.starts_with("Cannot install the update: " + target.string() +
                                  " cannot be replaced (Permission denied)"))
        << c.label << ": " << error;
    EXPECT_EQ(read_file(target), "old") << c.label;
    // Write rights come back so the folder can be removed later; TempDir's destructor restores
    // rights only on its top folder.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    // One entry, the target: the failed attempt left no download file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1)
        << c.label;
  }
}

// Files named "." plus the target's name plus ".update-", the names that download files take.
std::vector<std::filesystem::path> temp_files_of(const std::filesystem::path& target) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
    if (entry.path().filename().string().starts_with("." + target.filename().string() +
                                                     ".update-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

void make_old(const std::filesystem::path& path) {
  // Sets both access and modification time an hour back; AT_SYMLINK_NOFOLLOW changes a link's own
  // times, not those of the file it points at.
  const timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), an_hour_ago, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Downloads cut short leave their files beside the program; the next download removes those of
// earlier runs and nothing else.
TEST(ReplaceExecutable, RemovesOnlyTheLeftoversOfEarlierRuns) {
  TempDir temp;
  const auto target = temp.path() / "corvane";
  write_file(target, "old");
  write_file(temp.path() / "elsewhere", "not ours");
  struct Case {
    const char* name;
    enum Kind { File, Folder, Link } kind;
    bool old;
    bool removed;
  };
  // Per these rows, a file is removed only if it is a regular file, old, and named
  // ".corvane.update-" plus six letters or digits. A recent file is kept, as are names with five
  // or seven characters or a '-', other or undotted prefixes, a folder and a link.
  const Case cases[] = {
      {".corvane.update-AbC123", Case::File, true, true},
      {".corvane.update-zz9ZZ9", Case::File, true, true},
      {".corvane.update-XyZ789", Case::File, false, false},
      {".corvane.update-AbC12", Case::File, true, false},
      {".corvane.update-AbC1234", Case::File, true, false},
      {".corvane.update-ab-123", Case::File, true, false},
      {".other.update-AbC123", Case::File, true, false},
      {"corvane.update-AbC123", Case::File, true, false},
      {".corvane.update-d1r3c7", Case::Folder, true, false},
      {".corvane.update-l1nk00", Case::Link, true, false},
  };
  for (const auto& c : cases) {
    const auto path = temp.path() / c.name;
    switch (c.kind) {
      case Case::File:
        write_file(path, "part of a package");
        break;
      case Case::Folder:
        std::filesystem::create_directory(path);
        break;
      case Case::Link:
        std::filesystem::create_symlink(temp.path() / "elsewhere", path);
        break;
    }
    if (c.old) make_old(path);
  }

  // Opening the replacement file is what clears the leftovers.
  auto file = ReplacementFile::open(target);
  ASSERT_TRUE(file.ok()) << file.error();
  for (const auto& c : cases) {
    // symlink_status looks at the link itself, so a kept link counts as present whatever it points
    // at.
    EXPECT_EQ(std::filesystem::symlink_status(temp.path() / c.name).type() ==
                  std::filesystem::file_type::not_found,
              c.removed)
        << c.name;
  }
  EXPECT_EQ(read_file(temp.path() / "elsewhere"), "not ours");
  // The new download's own file is there beside the ones kept.
  EXPECT_EQ(temp_files_of(target).size(), 7u);
  ASSERT_TRUE(file->append("new"));
  // install needs a passed check first, so an always-passing check comes before it.
  ASSERT_TRUE(file->check_contents([](std::string_view) { return success(); }));
  ASSERT_TRUE(file->install());
  EXPECT_EQ(read_file(target), "new");
}

// Whoever may write to the download's file may rewrite it in place, or put another file under
// its name, between the check and the rename; what is installed is the copy that was checked.
TEST(ReplaceExecutable, InstallsTheBytesItCheckedWhateverBecomesOfTheDownload) {
  // Accepts exactly the bytes "signed package".
  const auto signed_only = [](std::string_view bytes) -> Status {
    if (bytes != "signed package") return make_error("not the package");
    return success();
  };
  struct Case {
    std::string label;
    std::function<void(const std::filesystem::path&)> meddle;
    // What the download's name holds afterwards: ours is removed, someone else's left alone.
    std::optional<std::string> left_under_its_name;
  };
  const Case cases[] = {
      {"rewritten in place",
       [](const std::filesystem::path& download) {
         // Overwrites the start of the download in place, after the check.
         std::fstream file(download, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(0);
         file << "PLANTED BYTES!";
       },
       std::nullopt},
      {"another file under its name",
       [](const std::filesystem::path& download) {
         // Moves the download aside and writes a new file under its name.
         std::filesystem::rename(download, download.parent_path() / "moved away");
         write_file(download, "planted");
       },
       "planted"},
  };
  for (const auto& c : cases) {
    TempDir temp;
    const auto target = temp.path() / "corvane";
    write_file(target, "old");
    auto file = ReplacementFile::open(target);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file->append("signed package"));
    ASSERT_TRUE(file->check_contents(signed_only)) << c.label;
    const auto written = temp_files_of(target);
    ASSERT_EQ(written.size(), 1u) << c.label;
    // The meddling happens after check_contents passed and before install.
    c.meddle(written.front());

    auto installed = file->install();
    ASSERT_TRUE(installed.ok()) << c.label << ": " << installed.error();
    // Both rows install the checked bytes, not the planted ones.
    EXPECT_EQ(read_file(target), "signed package") << c.label;
    if (c.left_under_its_name) {
      EXPECT_EQ(read_file(written.front()), *c.left_under_its_name) << c.label;
    } else {
      EXPECT_FALSE(std::filesystem::exists(written.front())) << c.label;
    }
    // With the file rewritten in place, its name is removed on install. A file put under the name
    // by someone else stays, and it is the only one left with the prefix.
    EXPECT_EQ(temp_files_of(target).size(), c.left_under_its_name ? 1u : 0u) << c.label;
  }
}

TEST(ReplaceExecutable, InstallsNothingUnchecked) {
  TempDir temp;
  const auto target = temp.path() / "corvane";
  write_file(target, "old");
  auto file = ReplacementFile::open(target);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->append("package"));
  // install before any check is refused.
  EXPECT_FALSE(file->install().ok());
  EXPECT_FALSE(file->check_contents([](std::string_view) { return make_error("bad"); }).ok());
  // A failed check leaves install refused as well.
  EXPECT_FALSE(file->install().ok());
  EXPECT_EQ(read_file(target), "old");
}

TEST(UpdaterSettings, ATestBuildPointsTheUpdaterAtAStub) {
  HostConfig config;
  config.identity.version = "0.11.0";
  config.updater = {
      {"https://updates.example.test/updates/check/{{target}}/{{arch}}/{{current_version}}"},
      "configured-key"};
  {
    // With both variables unset, the configured endpoints and key are used and plain http is
    // refused.
    testing::ScopedEnv base("CORVANE_TEST_UPDATE_URL", std::nullopt);
    testing::ScopedEnv key("CORVANE_TEST_UPDATE_PUBKEY", std::nullopt);
    const auto settings = updater_settings(config);
    EXPECT_EQ(settings.endpoints, config.updater.endpoints);
    EXPECT_EQ(settings.pubkey, "configured-key");
    EXPECT_EQ(settings.plain_http, PlainHttp::Refused);
  }
  {
    // Setting the two variables replaces the endpoint with the given base plus
    // kUpdateEndpointPath, replaces the key and admits plain http to loopback.
    testing::ScopedEnv base("CORVANE_TEST_UPDATE_URL", "http://127.0.0.1:4000");
    testing::ScopedEnv key("CORVANE_TEST_UPDATE_PUBKEY", "test-key");
    const auto settings = updater_settings(config);
    EXPECT_EQ(settings.endpoints,
              std::vector<std::string>{"http://127.0.0.1:4000" + std::string(kUpdateEndpointPath)});
    EXPECT_EQ(settings.pubkey, "test-key");
    EXPECT_EQ(settings.plain_http, PlainHttp::LoopbackAllowed);
  }
  {
    // Empty: no update service at all, so a test run never reaches the configured one.
    testing::ScopedEnv base("CORVANE_TEST_UPDATE_URL", "");
    // An empty base leaves no endpoint, which check reports as no update service configured.
    EXPECT_TRUE(updater_settings(config).endpoints.empty());
  }
}

TEST(UpdaterFacility, ReportsTheDownloadAsEventsForThePage) {
  // An event's fields are kind, content length and chunk length; rid sits beside event at the top,
  // and the details go under data.
  const Json started = download_event_json(7, {DownloadEventKind::Started, 1234, 0});
  EXPECT_EQ(started,
            parse_json(R"({"rid":7,"event":"Started","data":{"contentLength":1234}})").value());
  // A missing content length is written as null rather than left out.
  EXPECT_EQ(download_event_json(7, {DownloadEventKind::Started, std::nullopt, 0})["data"],
            parse_json(R"({"contentLength":null})").value());
  // Progress reports only its chunkLength.
  EXPECT_EQ(download_event_json(7, {DownloadEventKind::Progress, std::nullopt, 99})["data"],
            parse_json(R"({"chunkLength":99})").value());
  EXPECT_EQ(download_event_json(7, {DownloadEventKind::Finished, std::nullopt, 0})["event"],
            "Finished");
}

}  // namespace
}  // namespace corvane::shell
