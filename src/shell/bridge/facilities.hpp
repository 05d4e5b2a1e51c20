// Every host facility of the program, each registered by one function.
#pragma once

#include "shell/bridge/facility_table.hpp"

namespace corvane::shell {

// Command-line matches, application facts, events and process control.
void register_host_facilities(FacilityTable& table, FacilityServices& services);
// Folder picker, message box and yes/no question.
void register_dialog_facility(FacilityTable& table, FacilityServices& services);
// Opening a URL in the default browser, within the grant's URL patterns.
void register_opener_facility(FacilityTable& table, FacilityServices& services);

// All of the above, and the facilities that live in their own files.
void register_facilities(FacilityTable& table, FacilityServices& services);

}  // namespace corvane::shell
