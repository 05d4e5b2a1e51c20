// Reading the user's project files: only regular files, never blocking, never without bound,
// with texts that name the file; and what the scan and project opening make of a refusal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>

#include "analysis_fixture.hpp"
#include "commands/project/open_project.hpp"
#include "commands/project/project_files.hpp"
#include "commands/scanner/scan_pipeline.hpp"

namespace corvane::testing {
namespace {

using project::kLockFileCap;
using project::kProjectFileCap;

// Runs `read` on its own thread. Should it block on a FIFO, a writer is opened and closed
// after a while, so that the test fails instead of hanging.
template <class Read>
auto guarded(const std::filesystem::path& fifo, Read read) {
  auto pending = std::async(std::launch::async, read);
  if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "reading " << fifo << " blocked";
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  return pending.get();
}

TEST(ProjectFiles, OnlyRegularFilesWithinTheirCapAreRead) {
  TempDir dir;
  const auto at = [&](const char* name) { return dir.path() / name; };
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::size_t cap;
    std::string error;  // after the path; empty when the read succeeds
  } cases[] = {
      {"fifo.php", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, kProjectFileCap,
       " is not a regular file"},
      {"folder.php", [](const auto& p) { std::filesystem::create_directory(p); }, kProjectFileCap,
       " is not a regular file"},
      {".env", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
       kProjectFileCap, " is not a regular file"},
      {"Huge.php",
       [](const auto& p) {
         write_file(p, "<?php\n");
         std::filesystem::resize_file(p, kProjectFileCap + 1);
       },
       kProjectFileCap, " is larger than 4 MiB"},
      {"AtTheCap.php",
       [](const auto& p) {
         write_file(p, "<?php\n");
         std::filesystem::resize_file(p, kProjectFileCap);
       },
       kProjectFileCap, ""},
      {"composer.lock",
       [](const auto& p) {
         write_file(p, "{}");
         std::filesystem::resize_file(p, 10 * 1024 * 1024);
       },
       kLockFileCap, ""},
      {"big.lock",
       [](const auto& p) {
         write_file(p, "{}");
         std::filesystem::resize_file(p, kLockFileCap + 1);
       },
       kLockFileCap, " is larger than 32 MiB"},
  };
  for (const auto& c : cases) {
    const auto path = at(c.name);
    c.make(path);
    const auto text = guarded(path, [&] { return project::read_utf8_file(path, c.cap); });
    if (c.error.empty()) {
      EXPECT_TRUE(text) << c.name << ": " << (text ? "" : text.error());
    } else {
      ASSERT_FALSE(text) << c.name;
      EXPECT_EQ(text.error(), path.string() + c.error) << c.name;
    }
  }
}

TEST(ProjectFiles, TheScanAndTheOpeningReportARefusedFileAndGoOn) {
  TempDir temp;
  const auto project = copy_fixture(temp);
  std::filesystem::remove(project / "composer.json");
  ASSERT_EQ(::mkfifo((project / "composer.json").c_str(), 0600), 0);
  const auto scanned = guarded(project / "composer.json", [&] {
    return scanner::run_project_scan(project.string(), std::nullopt);
  });
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error(), "Failed to read composer.json: " +
                                 (project / "composer.json").string() + " is not a regular file");

  // A .env that never ends: no URL from it, and the opening still answers.
  std::filesystem::remove(project / ".env");
  std::filesystem::create_symlink("/dev/zero", project / ".env");
  std::filesystem::remove_all(project / "vendor");
  const auto opened = project::open_project(project.string(), std::nullopt);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->has_env);
  EXPECT_EQ(opened->base_url, "");

  // An oversized composer.lock turns the version gates off with its warning.
  std::vector<std::string> warnings;
  std::filesystem::resize_file(project / "composer.lock", kLockFileCap + 1);
  EXPECT_FALSE(scanner::read_laravel_major_version(project.string(), warnings));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "Warning: could not read composer.lock for Laravel version detection: " +
                (project / "composer.lock").string() +
                " is larger than 32 MiB. Version-gated features (closure body scanning, "
                "--except-vendor) will be disabled.");
}

}  // namespace
}  // namespace corvane::testing
