// The page's "credentials" facility: "credentials.get", "credentials.set" and
// "credentials.delete" on the user's credential store, by entry name. The store is called on
// the worker pool, since the Secret Service answers over the session bus.
#pragma once

#include <memory>

#include "shell/bridge/facility_table.hpp"
#include "support/credential_store.hpp"

namespace corvane::shell {

// The prefix of every failure of the store itself, which the page shows as it stands.
inline constexpr std::string_view kCredentialStoreUnavailable = "Credential store unavailable: ";

void register_credential_facility(FacilityTable& table, FacilityServices& services,
                                  std::shared_ptr<CredentialStore> store);
// With the session's Secret Service.
void register_credential_facility(FacilityTable& table, FacilityServices& services);

}  // namespace corvane::shell
