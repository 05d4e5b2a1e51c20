// libFuzzer's target over the route analysis: each input is a controller, a form request and a
// route file (see route_analysis_input.hpp). With CORVANE_FUZZ_SEEDS set to an empty folder,
// the first run writes the deep and wide seeds there.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "route_analysis_input.hpp"

namespace {

std::filesystem::path& project_folder() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto folder = std::filesystem::temp_directory_path() /
                ("corvane-fuzz-" + std::to_string(static_cast<long>(::getpid())));
  std::filesystem::create_directories(folder);
  project_folder() = folder;
  if (const char* seeds = std::getenv("CORVANE_FUZZ_SEEDS")) {
    const std::filesystem::path target(seeds);
    std::filesystem::create_directories(target);
    if (std::filesystem::is_empty(target)) {
      for (const auto& [name, bytes] : corvane::fuzzing::fuzz_seeds()) {
        corvane::fuzzing::write_text(target / name, bytes);
      }
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> warnings;
  corvane::fuzzing::analyse_fuzz_input(std::string_view(reinterpret_cast<const char*>(data), size),
                                       project_folder(), warnings);
  return 0;
}
