// The developer scripts, each run in a temporary repository of its own: the commit hook hands
// staged names to its tools as names, never as options, and the set-up links the hook only where
// nothing, not even a dangling link, holds the hook's place.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.hpp"
#include "test_support.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

ProcessOutput run_in(const fs::path& folder, const std::string& program,
                     const std::vector<std::string>& args,
                     std::vector<std::pair<std::string, std::string>> env = {}) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  spec.cwd = folder;
  spec.env = std::move(env);
  spec.deadline = std::chrono::minutes(2);
  auto ran = run_process(spec);
  EXPECT_TRUE(ran.ok()) << program << ": " << (ran ? "" : ran.error());
  return ran ? *ran : ProcessOutput{};
}

// A repository whose home, npm cache and Git settings are the test's own.
class ScratchRepository : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(repo());
    fs::create_directories(home());
    git({"init", "-q"});
  }
  ProcessOutput git(const std::vector<std::string>& args) const {
    auto out = run_in(repo(), "git", args, isolated_env());
    EXPECT_TRUE(out.succeeded()) << out.stderr_bytes;
    return out;
  }
  fs::path repo() const { return temp_.path() / "repo"; }
  fs::path home() const { return temp_.path() / "home"; }
  std::vector<std::pair<std::string, std::string>> isolated_env() const {
    return {{"HOME", home().string()},
            {"XDG_CONFIG_HOME", (home() / ".config").string()},
            {"npm_config_cache", (home() / ".npm").string()},
            {"GIT_CONFIG_NOSYSTEM", "1"}};
  }
  TempDir temp_;
};

using CommitHook = ScratchRepository;

// Prettier and ESLint read "--config=FILE" as the file of settings to load, and both run it: a
// staged "ui/--config=x/evil.js" would run ui/x/evil.js on the committer's machine.
TEST_F(CommitHook, AStagedNameThatLooksLikeAnOptionIsFormattedAsAFile) {
  const fs::path ui = repo() / "ui";
  const fs::path marker = temp_.path() / "settings file was run";
  fs::create_directories(ui / "x");
  fs::create_directory_symlink(source_dir() / "ui" / "node_modules", ui / "node_modules");
  write_file(ui / "package.json", R"({"type": "module"})");
  write_file(ui / "eslint.config.js", "export default [{ files: ['**/*.js'] }]\n");
  write_file(ui / "x" / "evil.js", "import { writeFileSync } from 'node:fs'\nwriteFileSync(" +
                                       Json(marker.string()).dump() +
                                       ", 'ran')\nexport default {}\n");
  const std::string staged = "ui/--config=x/evil.js";
  const std::string unformatted = "export const  a=1\n";
  write_file(repo() / staged, unformatted);
  git({"add", "--", staged});

  const auto hook = run_in(repo(), "bash", {(source_dir() / "scripts/hooks/pre-commit").string()},
                           isolated_env());
  EXPECT_TRUE(hook.succeeded()) << hook.stdout_bytes << hook.stderr_bytes;
  EXPECT_FALSE(fs::exists(marker)) << "a staged name was read as an option";
  // Prettier took the name for the file it is: the staged copy is the formatted one.
  const auto in_index = git({"show", ":" + staged});
  EXPECT_NE(in_index.stdout_bytes, unformatted);
  EXPECT_NE(in_index.stdout_bytes.find("export const a = 1"), std::string::npos)
      << in_index.stdout_bytes;
}

// The set-up script in a repository of its own, its package manager, Node.js and build tool
// stood in for by scripts that report everything in place, so that only the hook step acts.
class SetUpHookLink : public ScratchRepository {
 protected:
  void SetUp() override {
    ScratchRepository::SetUp();
    fs::create_directories(repo() / "scripts/hooks");
    fs::create_directories(repo() / "scripts/lib");
    fs::copy_file(source_dir() / "scripts/setup.sh", repo() / "scripts/setup.sh");
    fs::copy_file(source_dir() / "scripts/lib/build_folder.sh",
                  repo() / "scripts/lib/build_folder.sh");
    fs::copy_file(source_dir() / "scripts/hooks/pre-commit", repo() / "scripts/hooks/pre-commit");
    write_file(repo() / ".nvmrc", "20\n");
    const fs::path bin = temp_.path() / "bin";
    fs::create_directories(bin);
    write_script(bin / "dpkg-query", "#!/bin/sh\nprintf 'install ok installed'\n");
    write_script(bin / "node", "#!/bin/sh\necho v20.0.0\n");
    write_script(bin / "npm", "#!/bin/sh\nexit 0\n");
    write_script(bin / "cmake", "#!/bin/sh\nexit 0\n");
  }
  ProcessOutput run_setup() const {
    auto env = isolated_env();
    env.emplace_back("PATH", (temp_.path() / "bin").string() + ":" + std::getenv("PATH"));
    return run_in(repo(), "bash", {(repo() / "scripts/setup.sh").string()}, std::move(env));
  }
};

TEST_F(SetUpHookLink, LinksTheHookWhereNoneIsAndLeavesADanglingLinkInPlace) {
  const fs::path hook = repo() / ".git/hooks/pre-commit";
  fs::remove(hook);
  const auto first = run_setup();
  ASSERT_TRUE(first.succeeded()) << first.stdout_bytes << first.stderr_bytes;
  ASSERT_TRUE(fs::is_symlink(hook));
  EXPECT_EQ(fs::read_symlink(hook), "../../scripts/hooks/pre-commit");
  EXPECT_TRUE(fs::exists(hook));

  // A link the user made to a hook of their own that is gone since.
  fs::remove(hook);
  fs::create_symlink("../../my-hooks/removed", hook);
  const auto again = run_setup();
  EXPECT_TRUE(again.succeeded()) << again.stdout_bytes << again.stderr_bytes;
  EXPECT_EQ(again.stderr_bytes.find("File exists"), std::string::npos) << again.stderr_bytes;
  EXPECT_EQ(fs::read_symlink(hook), "../../my-hooks/removed");
}

}  // namespace
}  // namespace corvane::testing
