// The environment-variable commands are registered for the interface but hold no behaviour:
// they read no argument and answer null.
#pragma once

#include "support/json.hpp"

namespace corvane::env {

inline Json get_env_vars() {
  return nullptr;
}
inline Json set_env_var() {
  return nullptr;
}
inline Json delete_env_var() {
  return nullptr;
}

}  // namespace corvane::env
