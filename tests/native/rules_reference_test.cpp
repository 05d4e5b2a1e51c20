// Generated rules methods, built from the constructs applications write rules in, against the
// arrays PHP itself builds from them: every field, its rule text and its required flag.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "analysis_fixture.hpp"
#include "commands/scanner/route_analysis.hpp"
#include "php_reference.hpp"

namespace corvane::scanner {
namespace {

// Every key is written as an application would write it in source: a literal, a concatenation,
// class constants, an enum case's value, a constant of the request's own class, a wildcard path
// and a double-quoted string. 'name', 'base_a' and 'shared' are also keys that the trait and
// parent helpers produce, so duplicate keys and overridden keys both occur in the generated
// arrays.
const char* const kKeys[] = {
    "'name'",
    "'e_mail'",
    "'address.' . 'street'",
    "Keys::PREFIX . Keys::CITY",
    "Field::Payee->value",
    "self::OWN",
    "'items.*.id'",
    "\"dq_key\"",
    "'base_a'",
    "'shared'",
};
// Only a rule that holds the exact piece "required" and does not also hold "sometimes" counts as
// required (see php_requires). "required_if:x,1" contains the word but is a different piece, so it
// does not count.
const char* const kPieces[] = {"required", "nullable",  "string",          "integer",
                               "max:10",   "sometimes", "required_if:x,1", "in:a,b"};

// The files every case shares: constants, an enum, a trait, and a parent with helpers that
// take rules and give them back.
const std::pair<const char*, const char*> kSharedFiles[] = {
    {"app/Support/Keys.php",
     "<?php\nnamespace App\\Support;\nclass Keys {\n  const PREFIX = 'address.';\n"
     "  const CITY = 'city';\n  const RULE = 'required|max:40';\n}\n"},
    {"app/Support/Field.php",
     "<?php\nnamespace App\\Support;\nenum Field: string {\n  case Payee = 'payee';\n"
     "  case Iban = 'iban';\n}\n"},
    {"app/Http/Requests/SharedRules.php",
     "<?php\nnamespace App\\Http\\Requests;\ntrait SharedRules {\n"
     "  protected function traitRules() { return ['trait_a' => 'nullable|string', "
     "'name' => 'string']; }\n}\n"},
    {"app/Http/Requests/BaseRequest.php",
     "<?php\nnamespace App\\Http\\Requests;\nclass BaseRequest extends FormRequest {\n"
     "  public function rules() { return ['base_a' => 'required', 'base_b' => 'string']; }\n"
     "  protected function keep($rules) { return $rules; }\n"
     "  protected function shared(array $rules): array {\n"
     "    return array_merge(['shared' => 'required|string'], $rules);\n  }\n"
     "  protected function plusMore($rules, $more = ['more' => 'integer']) {\n"
     "    return $rules + $more;\n  }\n}\n"},
};

// All randomness is drawn from one seeded mt19937. The same seed therefore yields the same
// sequence of keys, rules and arrays, and so the same cases on every run.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  template <class List>
  std::string pick(const List& list) {
    // The next draw modulo the list's length chooses the element. std::size lets the same template
    // serve both the C arrays above and the std::array passed by array().
    return list[random_() % std::size(list)];
  }
  // Returns true when the draw is a multiple of `in`, which happens about once in `in` calls. For
  // example, chance(3) is true roughly a third of the time.
  bool chance(int in) { return random_() % in == 0; }

  std::string key() { return pick(kKeys); }

  // Builds one to three pieces and then writes them in one of six ways. Draw 0 gives a PHP list of
  // strings, which the PHP side joins with '|'. Draw 1 gives a string concatenated with a number
  // from 1 to 90. Draw 2 gives the Keys::RULE constant. Draws 3 to 5 give a single- or
  // double-quoted string.
  std::string rule() {
    std::vector<std::string> parts;
    for (int n = 1 + static_cast<int>(random_() % 3); n > 0; --n) parts.push_back(pick(kPieces));
    std::string joined;
    // Puts a bar before every piece except the first, so {"required", "max:10"} becomes
    // "required|max:10".
    for (const auto& part : parts) joined += (joined.empty() ? "" : "|") + part;
    switch (random_() % 6) {
      case 0: {
        std::string array = "[";
        // Only the first element has no leading ", ", which yields ['required', 'max:10'].
        for (std::size_t i = 0; i < parts.size(); ++i) array += (i ? ", '" : "'") + parts[i] + "'";
        // The regex piece carries a single quote, so it is written as a double-quoted PHP string.
        // It appears only in the list form, where the PHP side adds it to the joined text with a
        // '|'.
        if (chance(3)) array += ", \"regex:/^[a-z']+$/i\"";
        return array + "]";
      }
      case 1:
        // A draw whose remainder is 41 gives "'required|max:' . 42", and PHP evaluates that to
        // "required|max:42".
        return "'" + joined + "|max:' . " + std::to_string(random_() % 90 + 1);
      case 2:
        return "Keys::RULE";
      default: {
        // No piece contains a dollar sign or a backslash, so single and double quotes give PHP the
        // same string value.
        const std::string quote = chance(2) ? "'" : "\"";
        return quote + joined + quote;
      }
    }
  }

  // An expression that builds an array, `depth` constructs deep at most.
  std::string array(int depth) {
    // At depth zero the kind is forced to 0, which falls to the plain literal in the default
    // branch. This is what ends the recursion. Kinds 0 and 8 both produce a plain literal.
    const int kind = depth <= 0 ? 0 : static_cast<int>(random_() % 9);
    switch (kind) {
      case 1:
        // With array_merge, a later string key overwrites an earlier one but keeps the position
        // where it first appeared.
        return "array_merge(" + array(depth - 1) + ", " + array(depth - 1) + ")";
      case 2:
        // With the + union, the left operand wins for any key present in both operands.
        return "(" + array(depth - 1) + " + " + array(depth - 1) + ")";
      case 3:
        // Passes the array through BaseRequest's helpers, called through $this, self:: and
        // static::. keep returns the array unchanged. shared puts 'shared' first and lets the
        // given array override it.
        return pick(
                   std::array{"$this->keep(", "self::keep(", "static::shared(", "$this->shared("}) +
               array(depth - 1) + ")";
      case 4:
        // plusMore adds 'more' => 'integer' only when the array does not already hold 'more',
        // because + keeps the left operand's entries.
        return "$this->plusMore(" + array(depth - 1) + ")";
      case 5:
        // This evaluates to BaseRequest's own rules, base_a and base_b, whatever the generated
        // class returns.
        return "parent::rules()";
      case 6:
        // This evaluates to the trait's trait_a and name.
        return "$this->traitRules()";
      case 7: {
        // A spread placed between entries means keys spread in overwrite the entry before them,
        // and an optional entry after the spread can overwrite keys the spread brought in.
        std::string literal = "[" + entry() + ", ..." + array(depth - 1);
        if (chance(2)) literal += ", " + entry();
        return literal + "]";
      }
      default: {
        std::string literal = "[";
        // Each literal gets one to four entries, every one followed by a comma and then either a
        // newline or a space. This covers trailing commas and multi-line layouts.
        for (int n = 1 + static_cast<int>(random_() % 4); n > 0; --n) {
          literal += entry() + ",";
          literal += chance(2) ? "\n      " : " ";
        }
        return literal + "]";
      }
    }
  }

  std::string entry() { return key() + " => " + rule(); }

 private:
  // The single source of every draw this generator makes.
  std::mt19937 random_;
};

// One generated form request: its rules() body, and the branch values and HTTP methods under which
// PHP evaluates it.
struct Case {
  std::string name;
  std::string body;         // the rules() method's body
  // Each value is assigned to $this->branch before PHP calls rules().
  std::vector<int> runs;    // the branches PHP runs, in the order the alternatives are read
  // Set at the end of generate: true only for bodies that PHP evaluates in a single run.
  bool keeps_order = true;  // one run: the fields come in PHP's order
  // Set only for the kind with the conditional assignments and unsets.
  bool conditional_assignments = false;
  // The methods the rules are read for: each record's method decides the conditions on it.
  std::vector<std::string> methods = {"POST"};
};

// The request's methods a record may have, and conditions on them as rules are written.
constexpr const char* kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
// isMethod upper-cases its argument, so 'put' and 'POST' compare the same way. Comparisons against
// method() or getMethod() are exact. The stub request answers in capitals, so a condition such as
// === 'patch' is never true.
constexpr const char* kMethodConditions[] = {
    "$this->isMethod('put')",
    "$this->isMethod('POST')",
    "!$this->isMethod('post')",
    "$this->method() === 'PATCH'",
    "'PUT' == $this->getMethod()",
    "$this->method() !== 'POST'",
    "$this->method() === 'patch'",
    "in_array($this->method(), ['PUT', 'PATCH'])",
    "strtolower($this->method()) === 'delete'",
    "$this->isMethod('put') || $this->isMethod('patch')",
    "($this->isMethod('get'))",
};

// A rules() body of one of three kinds: no condition, one choice between alternatives, or
// entries assigned and unset under conditions.
Case generate(Generator& g, int index) {
  // index % 9 chooses the kind of body. Kinds 0 and 1 have no condition. Kind 2 uses if-returns,
  // kind 3 a match, kind 4 a ternary, kind 6 returns gated by method conditions, and kinds 7 and 8
  // a variable changed under method conditions. Kind 5 falls to the final else.
  Case c;
  c.name = "Case" + std::to_string(index) + "Request";
  const int kind = index % 9;
  if (kind <= 1) {
    std::string body = "    $rules = " + g.array(3) + ";\n";
    std::string last_string_key;  // the last key given a string, which `.=` may extend
    // Adds index % 4 extra assignments, so zero to three of them.
    for (int n = static_cast<int>(index % 4); n > 0; --n) {
      const std::string k = g.key();
      const std::string rule = g.rule();
      body += "    $rules[" + k + "] = " + rule + ";\n";
      // A list-form rule clears the remembered key, so the later `.=` is appended only to a key
      // that holds a string. Concatenating onto a PHP array would fail.
      last_string_key = rule.front() == '[' ? "" : k;
    }
    if (!last_string_key.empty() && g.chance(2)) {
      body += "    $rules[" + last_string_key + "] .= '|max:5';\n";
    }
    // The key removed may not be present at all, and unsetting an absent key is a no-op in PHP.
    if (g.chance(3)) body += "    unset($rules[" + g.key() + "]);\n";
    body += g.chance(2) ? "    return $rules;\n"
                        : "    return array_merge($rules, " + g.array(1) + ");\n";
    c.body = body;
    c.runs = {0};
  } else if (kind == 2) {
    // Returns under conditions.
    const int branches = 2 + static_cast<int>(index % 3);
    // branches ranges from 2 to 4. For index 11 it is 4: branches 1 to 3 return under their
    // conditions and branch 0 reaches the final return, giving runs {1, 2, 3, 0}.
    for (int b = 1; b < branches; ++b) {
      c.body += "    if ($this->branch === " + std::to_string(b) + ") {\n      return " +
                g.array(2) + ";\n    }\n";
      c.runs.push_back(b);
    }
    c.body += "    return " + g.array(2) + ";\n";
    c.runs.push_back(0);
  } else if (kind == 3) {
    // Branch 3 would return the same array as branch 2, so only 1, 2 and the default branch 0 are
    // run.
    c.body = "    return match ($this->branch) {\n      1 => " + g.array(2) + ",\n      2, 3 => " +
             g.array(2) + ",\n      default => " + g.array(2) + ",\n    };\n";
    c.runs = {1, 2, 0};
  } else if (kind == 4) {
    c.body = "    $rules = $this->branch === 1 ? " + g.array(2) + " : " + g.array(2) +
             ";\n    return $rules;\n";
    c.runs = {1, 0};
  } else if (kind == 6) {
    // Returns under conditions on the method, one of them also on another condition.
    c.methods = {std::begin(kMethods), std::end(kMethods)};
    // Branch 1 can satisfy the combined condition in the first if. Branch 0 never does, so the
    // first return is reached only through branch 1.
    c.runs = {1, 0};
    c.body += "    if (" + g.pick(kMethodConditions) + " && $this->branch === 1) {\n      return " +
              g.array(2) + ";\n    }\n";
    // Half the bodies use a braceless one-line if, and the other half an if/elseif pair, each
    // under its own method condition.
    c.body += g.chance(2)
                  ? "    if (" + g.pick(kMethodConditions) + ") return " + g.array(2) + ";\n"
                  : "    if (" + g.pick(kMethodConditions) + ") {\n      return " + g.array(2) +
                        ";\n    } elseif (" + g.pick(kMethodConditions) + ") {\n      return " +
                        g.array(2) + ";\n    }\n";
    c.body +=
        "    return " + g.pick(kMethodConditions) + " ? " + g.array(2) + " : " + g.array(2) + ";\n";
  } else if (kind == 7 || kind == 8) {
    // A variable changed under conditions on the method, and a match on it.
    c.methods = {std::begin(kMethods), std::end(kMethods)};
    // Only the method varies here. The body never reads the branch, so one run per method is
    // enough.
    c.runs = {0};
    c.body = "    $rules = " + g.array(2) + ";\n";
    for (int n = 0; n < 2; ++n) {
      c.body += "    if (" + g.pick(kMethodConditions) + ") {\n";
      c.body += g.chance(3) ? "      unset($rules[" + g.key() + "]);\n"
                            : "      $rules[" + g.key() + "] = " + g.rule() + ";\n";
      c.body += g.chance(2)
                    ? "    } else {\n      $rules[" + g.key() + "] = " + g.rule() + ";\n    }\n"
                    : "    }\n";
    }
    // method() answers in capitals, so 'PUT' and 'PATCH' match exactly. Every other method falls
    // to the default and returns $rules as the ifs above left it.
    c.body += "    return match ($this->method()) {\n      'PUT', 'PATCH' => array_merge($rules, " +
              g.array(1) + "),\n      'DELETE' => " + g.array(1) +
              ",\n      default => $rules,\n"
              "    };\n";
  } else {
    c.conditional_assignments = true;
    c.body = "    $rules = " + g.array(2) + ";\n";
    c.runs = {0};
    // Runs 0, 1 and 2: branch 0 leaves both ifs unrun, and each other branch runs exactly one of
    // them.
    for (int b = 1; b <= 2; ++b) {
      c.body += "    if ($this->branch === " + std::to_string(b) + ") {\n";
      if (g.chance(3)) {
        c.body += "      unset($rules[" + g.key() + "]);\n";
      } else {
        c.body += "      $rules[" + g.key() + "] = " + g.rule() + ";\n";
      }
      c.body += "    }\n";
      c.runs.push_back(b);
    }
    // The final assignment runs whatever the branch, so its key appears in every run.
    c.body += "    $rules[" + g.key() + "] = " + g.rule() + ";\n    return $rules;\n";
  }
  // With more than one run, fields from different branches have no single PHP order. Such cases
  // are compared after sorting.
  c.keeps_order = c.runs.size() == 1;
  return c;
}

// The request extends BaseRequest and uses the SharedRules trait, which gives parent::rules(), the
// helpers and traitRules() their meaning. The OWN constant is what self::OWN resolves to.
std::string request_file(const Case& c) {
  return "<?php\nnamespace App\\Http\\Requests;\nuse App\\Support\\Keys;\nuse "
         "App\\Support\\Field;\n"
         "class " +
         c.name +
         " extends BaseRequest {\n  use SharedRules;\n"
         "  const OWN = 'own_key';\n  public function rules() {\n" +
         c.body + "  }\n}\n";
}

// Splits on every '|' and keeps empty pieces. The text is required only when the exact piece
// "required" is present and "sometimes" is absent. For example, "required|sometimes" gives false,
// and "required_if:x,1" alone gives false.
bool php_requires(const std::string& text) {
  std::set<std::string> rules;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find('|', start);
    rules.insert(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return rules.contains("required") && !rules.contains("sometimes");
}

TEST(RulesReference, GeneratedRulesMethodsGiveWhatPhpBuilds) {
  constexpr int kCases = 1000;
  // The fixed seed reproduces the same 1000 cases on every run, so a failure can be reproduced.
  Generator generator(20261217);
  std::vector<Case> cases;
  for (int i = 0; i < kCases; ++i) cases.push_back(generate(generator, i));

  testing::TempDir project;
  std::string controller =
      "<?php\nnamespace App\\Http\\Controllers;\nuse App\\Http\\Requests as R;\nclass Cases {\n";
  Json php_cases = Json::array();
  std::string requires_list;
  // The shared files are required before any request class, because the request classes extend,
  // use and reference the classes in them.
  for (const auto& [path, text] : kSharedFiles) {
    testing::write_file(project.path() / path, text);
    requires_list += "  require " + Json((project.path() / path).string()).dump() + ";\n";
  }
  for (const auto& c : cases) {
    const auto path = project.path() / ("app/Http/Requests/" + c.name + ".php");
    testing::write_file(path, request_file(c));
    requires_list += "  require " + Json(path.string()).dump() + ";\n";
    // Each controller action takes the request as a typed parameter. Resolving the route's action
    // therefore leads the scanner to the request class.
    controller += "  public function " + c.name + "(R\\" + c.name + " $r) {}\n";
    php_cases.push_back(Json{
        {"class", "App\\Http\\Requests\\" + c.name}, {"runs", c.runs}, {"methods", c.methods}});
  }
  testing::write_file(project.path() / "app/Http/Controllers/Cases.php", controller + "}\n");

  // The PHP script replaces FormRequest with a stub that holds branch and verb. For each case,
  // method and run, it builds a fresh request, calls rules() and records [key, text] pairs,
  // joining list rules with '|'. The result is nested as case, then method, then run, then pairs.
  const Json php = testing::run_php_reference(
      // The framework's request answers its method in capitals, and compares in any case.
      "namespace App\\Http\\Requests { class FormRequest { public $branch = 0;\n"
      "  public $verb = 'POST';\n"
      "  public function method() { return $this->verb; }\n"
      "  public function getMethod() { return $this->verb; }\n"
      "  public function isMethod($m) { return $this->verb === strtoupper($m); }\n} }\n"
      "namespace {\n" +
          requires_list +
          "  $all = [];\n"
          "  foreach (json_decode(file_get_contents($argv[1]), true) as $c) {\n"
          "    $methods = [];\n"
          "    foreach ($c['methods'] as $m) {\n"
          "    $runs = [];\n"
          "    foreach ($c['runs'] as $b) {\n"
          "      $r = new $c['class'];\n      $r->branch = $b;\n      $r->verb = $m;\n"
          "      $list = [];\n"
          "      foreach ($r->rules() as $k => $v) {\n"
          "        $list[] = [(string) $k, is_array($v) ? implode('|', $v) : $v];\n      }\n"
          "      $runs[] = $list;\n    }\n    $methods[] = $runs;\n    }\n"
          "    $all[] = $methods;\n  }\n"
          "  echo json_encode($all);\n}\n",
      php_cases);
  // One entry per case must come back before the results are indexed by i and m.
  ASSERT_TRUE(php.is_array());
  ASSERT_EQ(php.size(), cases.size());

  std::vector<std::string> warnings;
  AnalysisContext context;
  context.project_path = project.path().string();
  context.psr4 = {{"App\\", {"app/"}}};
  context.warnings = &warnings;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    for (std::size_t m = 0; m < c.methods.size(); ++m) {
      // The reference: every key of any run; the rule text of the run that holds the key
      // unconditionally (the first, or for conditional assignments the run where none ran);
      // required where every run has it required.
      std::vector<std::string> order;
      // For each key this holds the text from the first run that has the key and the number of
      // runs in which that text was required.
      std::map<std::string, std::pair<std::string, int>> found;  // text, runs requiring it
      for (const auto& run : php[i][m]) {
        for (const auto& item : run) {
          const std::string name = item[0].get<std::string>();
          const std::string text = item[1].get<std::string>();
          // emplace keeps the first text seen, so later runs never replace it. order follows first
          // appearance across runs in run order.
          auto [at, fresh] = found.emplace(name, std::pair{text, 0});
          if (fresh) order.push_back(name);
          // PHP array keys are unique, so a run adds at most one to a key's count.
          if (php_requires(text)) ++at->second.second;
        }
      }
      std::vector<std::string> expected;
      for (const auto& name : order) {
        const auto& [text, requiring] = found[name];
        // A field is required only when every run requires it. With runs {1, 2, 0} and a key
        // required in two of them, the field is not required.
        expected.push_back(name + " [" + text + "]" +
                           (requiring == static_cast<int>(c.runs.size()) ? " required" : ""));
      }
      ArtisanRoute route;
      route.method = c.methods[m];
      route.uri = c.name;
      route.action = "App\\Http\\Controllers\\Cases@" + c.name;
      // prepare_route resolves the controller action and its form request, and it must succeed for
      // every case.
      const auto prepared = prepare_route(context, route);
      ASSERT_TRUE(prepared);
      std::vector<std::string> got;
      for (const auto& field : record_body_fields(context, *prepared, route)) {
        // Only fields whose source is "validated" come from rules(), so only they are compared
        // with PHP's arrays.
        if (field.source != "validated") continue;
        got.push_back(field.name + " [" + field.rules_raw + "]" +
                      (field.required ? " required" : ""));
      }
      if (!c.keeps_order) {
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
      }
      // On a mismatch, the message prints the method and the full generated source.
      EXPECT_EQ(got, expected) << c.methods[m] << "\n" << request_file(c);
    }
  }
  // No case may add any warning.
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane::scanner
