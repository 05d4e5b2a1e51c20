#include "mcp_server/request/settings_reader.hpp"

#include <array>
#include <vector>

#include "support/credential_ref.hpp"
#include "support/json.hpp"

namespace corvane::mcp {

namespace {

constexpr std::array<std::string_view, 4> kAuthMembers = {"type", "bearer_token", "basic_username",
                                                          "basic_password"};

// Finds repeated members where they matter: `auth` at the top and its four members inside it.
// The DOM reader keeps only one of two equal keys, so this runs over the events first.
class DuplicateCheck : public nlohmann::json_sax<Json> {
 public:
  bool repeated() const { return repeated_; }

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }

  bool start_object(std::size_t) override {
    const bool opens_auth = depth_ == 1 && pending_auth_;
    value();
    ++depth_;
    if (opens_auth) in_auth_ = true;
    keys_.emplace_back();
    return true;
  }
  bool end_object() override {
    --depth_;
    if (depth_ == 1) in_auth_ = false;
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    value();
    ++depth_;
    keys_.emplace_back();
    return true;
  }
  bool end_array() override {
    --depth_;
    keys_.pop_back();
    return true;
  }
  bool key(string_t& name) override {
    pending_auth_ = depth_ == 1 && name == "auth";
    const bool counted =
        (depth_ == 1 && name == "auth") || (depth_ == 2 && in_auth_ && is_auth_member(name));
    if (counted) {
      for (const auto& seen : keys_.back()) {
        if (seen == name) repeated_ = true;
      }
      keys_.back().push_back(name);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  static bool is_auth_member(const std::string& name) {
    for (auto member : kAuthMembers) {
      if (member == name) return true;
    }
    return false;
  }
  bool value() {
    pending_auth_ = false;
    return true;
  }

  int depth_ = 0;
  bool pending_auth_ = false;
  bool in_auth_ = false;
  bool repeated_ = false;
  std::vector<std::vector<std::string>> keys_;
};

// A secret may be given as a reference to the credential store instead of its text.
enum class Member { Plain, Secret };

// A string, null (absent), or for secrets a credential reference, which is looked up where
// `credentials` are given and is none without them or when the store holds no such entry;
// anything else fails.
Result<std::optional<std::string>> read_optional(const Json& auth, const char* key, Member member,
                                                 CredentialStore* credentials) {
  using Text = std::optional<std::string>;
  auto found = auth.find(key);
  if (found == auth.end() || found->is_null()) return Text();
  if (found->is_string()) return Text(found->get<std::string>());
  auto name = member == Member::Secret ? credential_ref_name(*found) : std::nullopt;
  if (!name) return make_error("auth member of the wrong kind");
  if (!credentials) return Text();
  auto stored = credentials->get(*name);
  if (stored && *stored) return Text(std::move(**stored));
  return Text();
}

}  // namespace

Result<ProjectSettings> parse_project_settings(std::string_view text,
                                               CredentialStore* credentials) {
  DuplicateCheck check;
  if (!read_json_events(text, check)) return make_error("settings are not one JSON value");
  if (check.repeated()) return make_error("settings repeat a member");
  const Json document = parse_json(text).value();
  if (!document.is_object()) return make_error("settings are not a JSON object");
  ProjectSettings settings;
  auto auth = document.find("auth");
  if (auth == document.end()) return settings;
  if (!auth->is_object()) return make_error("auth is not an object");
  if (auto type = auth->find("type"); type != auth->end()) {
    if (!type->is_string()) return make_error("auth type is not a string");
    settings.auth.type = type->get<std::string>();
  }
  // Secrets are looked up only once the whole document has been found well-typed.
  TRY(read_optional(*auth, "bearer_token", Member::Secret, nullptr));
  settings.auth.basic_username =
      TRY(read_optional(*auth, "basic_username", Member::Plain, nullptr));
  TRY(read_optional(*auth, "basic_password", Member::Secret, nullptr));
  settings.auth.bearer_token =
      TRY(read_optional(*auth, "bearer_token", Member::Secret, credentials));
  settings.auth.basic_password =
      TRY(read_optional(*auth, "basic_password", Member::Secret, credentials));
  return settings;
}

}  // namespace corvane::mcp
