/*
 * Fills the facility table with every facility the program offers, each registration given the
 * same table and services, starting with the host, dialog and opener ones and ending with the
 * updater.
 */
#include "shell/bridge/facilities.hpp"

#include "shell/credentials/credential_facility.hpp"
#include "shell/http/http_facility.hpp"
#include "shell/sql/sql_facility.hpp"
#include "shell/updater/updater_facility.hpp"

namespace corvane::shell {

void register_facilities(FacilityTable& table, FacilityServices& services) {
  register_host_facilities(table, services);
  register_dialog_facility(table, services);
  register_opener_facility(table, services);
  register_sql_facility(table, services);
  register_credential_facility(table, services);
  register_http_facility(table, services);
  register_updater_facility(table, services);
}

}  // namespace corvane::shell
