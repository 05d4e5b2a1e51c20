// PHP itself as the reference of the analysis suites: one `php` process reads a batch of cases
// (JSON on a file) and answers a batch of results (JSON on its output).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/json.hpp"
#include "support/process.hpp"
#include "test_support.hpp"

namespace corvane::testing {

// Runs `script` (PHP code without its opening tag, which finds the cases' file in `$argv[1]`)
// on `cases`, answering what it printed as JSON; null, with a failure, when PHP did not answer.
inline Json run_php_reference(const std::string& script, const Json& cases) {
  TempDir temp;
  write_file(temp.path() / "reference.php", "<?php\n" + script);
  write_file(temp.path() / "cases.json", cases.dump());
  ProcessSpec spec;
  spec.program = "php";
  spec.args = {"-d",
               "memory_limit=512M",
               "-d",
               "display_errors=stderr",
               (temp.path() / "reference.php").string(),
               (temp.path() / "cases.json").string()};
  spec.deadline = std::chrono::seconds(120);
  spec.output_cap = 256u << 20;
  const ProcessResult result = run_process(spec);
  if (!result || !result->succeeded()) {
    ADD_FAILURE() << "php did not answer: "
                  << (result ? result->stderr_bytes + result->stdout_bytes : result.error());
    return Json();
  }
  auto parsed = parse_json(result->stdout_bytes);
  if (!parsed) {
    ADD_FAILURE() << "php answered no JSON: " << result->stdout_bytes.substr(0, 2000);
    return Json();
  }
  return std::move(parsed).value();
}

}  // namespace corvane::testing
