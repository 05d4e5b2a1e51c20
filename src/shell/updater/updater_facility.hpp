// The page's "updater" facility. "updater.check" answers null or the offer
//   {rid, version, currentVersion, body, date, rawJson}
// where rawJson holds only the keys of the service's answer that the page reads.
// and "updater.download_and_install" {rid} fetches, verifies and installs that offer, reporting
// on the event "updater:download" with {rid, event: "Started" | "Progress" | "Finished", data}:
// Started carries {contentLength} (null when not announced), Progress {chunkLength}. The
// page names an offer only by its id, so the package address and signature stay the ones the
// update service gave.
#pragma once

#include <memory>

#include "shell/bridge/facility_table.hpp"
#include "shell/updater/updater.hpp"

namespace corvane::shell {

inline constexpr const char* kUpdaterDownloadEvent = "updater:download";

void register_updater_facility(FacilityTable& table, FacilityServices& services,
                               std::shared_ptr<Updater> updater);
// With the settings of the host configuration.
void register_updater_facility(FacilityTable& table, FacilityServices& services);

// The event payload of one download report.
Json download_event_json(std::uint64_t rid, const DownloadEvent& event);

}  // namespace corvane::shell
