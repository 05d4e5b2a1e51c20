// The route scan: Artisan's route list, filtered, analysed and turned into one record per
// route and method, with the warnings that did not stop it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/runtime/docker_config.hpp"
#include "commands/scanner/route_analysis.hpp"
#include "commands/scanner/route_records.hpp"
#include "support/result.hpp"

namespace corvane::scanner {

// The major version of laravel/framework in composer.lock; unknown without a warning unless
// the file exists but cannot be read.
std::optional<std::uint32_t> read_laravel_major_version(const std::string& project_path,
                                                        std::vector<std::string>& warnings);

// Takes each record as it is made; the record is reused for the next one.
using RecordSink = std::function<void(const ScannedRoute&)>;

// The records of a filtered route list, one per route and method, in order; the routes an
// ignore marker covers are left out. Fails once the context's analysis budget is spent.
Status analyse_routes(AnalysisContext& context, const std::vector<ArtisanRoute>& routes,
                      const RecordSink& add);
Result<std::vector<ScannedRoute>> analyse_routes(AnalysisContext& context,
                                                 const std::vector<ArtisanRoute>& routes);

Result<ScanResult> run_project_scan(const std::string& project_path,
                                    const std::optional<runtime::DockerConfig>& docker);

// The same scan's answer as the page receives it (ScanAnswerText), written while its records are
// made rather than built as a value first.
Result<std::string> run_project_scan_text(const std::string& project_path,
                                          const std::optional<runtime::DockerConfig>& docker);

}  // namespace corvane::scanner
