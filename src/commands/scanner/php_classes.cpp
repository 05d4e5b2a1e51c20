/*
 * Reads the class, trait, interface and enum declarations of a PHP file and resolves members
 * across the project's classes. `read_php_classes` scans the file's `bare` text for declaration
 * keywords and records each body's range, its parent, interfaces and traits, the trait block's
 * aliases and exclusions, and the top-level constants and properties with where their values
 * begin. `ProjectClasses` finds a class's file through the PSR-4 map and caches each file it
 * reads, by the path asked for and by real path, failures included. Constants and properties are
 * found by `walk`, methods by `method_lookup`; both stop after `kClassHops` hops, never pass a
 * class twice and count every class they enter in `class_visits_`.
 */
#include "commands/scanner/php_classes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "commands/project/project_files.hpp"
#include "commands/scanner/php_imports.hpp"
#include "commands/scanner/php_text.hpp"
#include "support/ascii.hpp"

namespace corvane::scanner {

namespace {

constexpr std::string_view kDeclarationKeywords[] = {"class", "trait", "interface", "enum"};

bool is_blank_byte(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The backslash counts, so a qualified name such as `App\Models\User` is read as one name.
bool is_class_name_byte(char c) {
  return is_php_name_byte(c) || c == '\\';
}

// The name (namespace separators included) that begins at `at`, after blanks.
std::string_view name_at(std::string_view text, std::size_t& at) {
  // `at` is left just past the name, so the caller goes on from there; when no name byte follows
  // the blanks the name is empty and `at` stops at the first non-blank.
  at = skip_php_blanks(text, at);
  const std::size_t start = at;
  while (at < text.size() && is_class_name_byte(text[at])) ++at;
  return text.substr(start, at - start);
}

// The names of a comma-separated list such as `A, B\C` (a trait list or an `implements`).
std::vector<std::string> names_in(std::string_view list, const PhpImports& imports) {
  // Anything after a name up to the next comma is skipped, and an empty item adds nothing: `A,
  // B\C` gives the two names, each resolved through the file's imports.
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::string_view name = name_at(list, at);
    if (!name.empty()) names.push_back(resolve_class_name(imports, name));
    const std::size_t comma = list.find(',', at);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return names;
}

// The text of the head after `keyword`, up to the next `extends` or `implements`, or empty.
std::string_view head_part(std::string_view head, std::string_view keyword) {
  // Only the first place `keyword` appears counts. For ` Foo extends Bar implements Baz`,
  // `extends` gives ` Bar ` and `implements` gives ` Baz`.
  for (std::size_t at = 0; at < head.size(); ++at) {
    if (!is_php_keyword_at(head, at, keyword)) continue;
    const std::size_t from = at + keyword.size();
    std::size_t end = from;
    while (end < head.size() && !is_php_keyword_at(head, end, "extends") &&
           !is_php_keyword_at(head, end, "implements")) {
      ++end;
    }
    return head.substr(from, end - from);
  }
  return {};
}

bool is_visibility(std::string_view word) {
  return word == "public" || word == "protected" || word == "private";
}

// The words of `text`, names with their namespace separators as one word each, and `::`.
std::vector<std::string_view> words_of(std::string_view text) {
  // Every other byte separates words and is dropped: `A::m as protected n` gives `A`, `::`, `m`,
  // `as`, `protected`, `n`.
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, 2, "::") == 0) {
      words.push_back(text.substr(at, 2));
      at += 2;
    } else if (is_class_name_byte(text[at])) {
      const std::size_t start = at;
      while (at < text.size() && is_class_name_byte(text[at])) ++at;
      words.push_back(text.substr(start, at - start));
    } else {
      ++at;
    }
  }
  return words;
}

// The statements of a trait block: `A::m insteadof B, C;` and `[A::]m as [visibility] [n];`.
void read_trait_block(std::string_view block, const PhpImports& imports, PhpClass& declared) {
  std::size_t start = 0;
  while (start < block.size()) {
    // Statements are split at each `;`; text after the last one is still read as a statement.
    std::size_t end = block.find(';', start);
    if (end == std::string_view::npos) end = block.size();
    const auto words = words_of(block.substr(start, end - start));
    start = end + 1;
    std::string trait;
    std::size_t at = 0;
    // A qualified `A::m` names its trait and moves the method to the third word; an unqualified
    // one leaves `trait` empty.
    if (words.size() >= 3 && words[1] == "::") {
      trait = resolve_class_name(imports, words[0]);
      at = 2;
    }
    // Without at least a method and a verb there is nothing to record.
    if (at + 1 >= words.size()) continue;
    const std::string method(words[at]);
    const std::string_view verb = words[at + 1];
    if (verb == "insteadof") {
      // `A::m insteadof B, C` records the exclusions (B, m) and (C, m): the method is not taken
      // from those traits.
      for (std::size_t other = at + 2; other < words.size(); ++other) {
        declared.trait_exclusions.push_back({resolve_class_name(imports, words[other]), method});
      }
    } else if (verb == "as" && at + 2 < words.size() && !is_visibility(words.back())) {
      declared.trait_aliases.push_back({trait, method, std::string(words.back())});
    }
  }
}

// The members at the top level of a class body: trait uses, constants and properties.
void read_members(const PhpSource& source, const PhpImports& imports, PhpClass& declared) {
  const std::string_view bare = source.bare;
  // Brackets raise `depth`, so only members at the body's top level are read; method bodies,
  // argument lists and array values are passed over.
  int depth = 0;
  for (std::size_t i = declared.body_begin; i < declared.body_end; ++i) {
    const char c = bare[i];
    if (c == '{' || c == '(' || c == '[') {
      ++depth;
      continue;
    }
    if (c == '}' || c == ')' || c == ']') {
      --depth;
      continue;
    }
    if (depth != 0) continue;
    if (c == 'u' && is_php_keyword_at(bare, i, "use")) {
      // A trait use ends at `;`, or at `{` when a block of `insteadof`/`as` statements follows it.
      const std::size_t end = bare.find_first_of(";{", i);
      // A use whose end lies past the class body ends the member reading for this class.
      if (end == std::string_view::npos || end > declared.body_end) return;
      for (auto& trait : names_in(bare.substr(i + 3, end - i - 3), imports)) {
        declared.traits.push_back(std::move(trait));
      }
      if (bare[end] == '{') {
        const auto block = match_php_brace(bare, end + 1);
        if (!block) return;
        read_trait_block(*block, imports, declared);
        // `i` is set to the block's end, found the same way `body_end` is for a class, and the
        // loop's increment then steps past it.
        i = end + block->size() + 1;
        continue;
      }
      // Set one before `end` so that the loop's increment lands on the `;` itself.
      i = end - 1;
    } else if (c == 'c' && is_php_keyword_at(bare, i, "const")) {
      // `const A = 1, B = 2;`, a typed `const string A = 'x';` too: each name before its "=".
      std::size_t at = i + 5;
      // For `const string A = 'x', B = 2;` the first `=` gives `A`: the blanks and then the name
      // bytes before it are stepped back over, and the value begins right after the `=`.
      // `find_item_end` stops at the `,`, so the loop goes on to `B`.
      while (at < declared.body_end) {
        const std::size_t equals = bare.find('=', at);
        if (equals == std::string_view::npos || equals >= declared.body_end) return;
        std::size_t name_end = equals;
        while (name_end > at && is_blank_byte(bare[name_end - 1])) --name_end;
        std::size_t name_start = name_end;
        while (name_start > at && is_php_name_byte(bare[name_start - 1])) --name_start;
        const std::size_t value = equals + 1;
        declared.constants.emplace(std::string(bare.substr(name_start, name_end - name_start)),
                                   value);
        const std::size_t end = find_item_end(source.code, value);
        at = end + 1;
        // Stops at the statement's `;` or at the body's end; only a `,` leads on to another name.
        if (end >= declared.body_end || source.code[end] != ',') break;
      }
      // The scan resumes right after the last value read.
      i = at - 1;
    } else if (c == '$') {
      // A `$` at the top level is taken as a property; a typed `public int $x = 1;` is reached the
      // same way.
      std::size_t end = i + 1;
      while (end < declared.body_end && is_php_name_byte(bare[end])) ++end;
      const std::size_t equals = skip_php_blanks(bare, end);
      // Only a lone `=` records a value, so `$a == ` and `$a => ` are passed over, and `public
      // $x;` records nothing.
      if (end > i + 1 && equals < declared.body_end && bare[equals] == '=' &&
          bare[equals + 1] != '=' && bare[equals + 1] != '>') {
        declared.properties.emplace(std::string(bare.substr(i + 1, end - i - 1)), equals + 1);
      }
      i = end - 1;
    }
  }
}

}  // namespace

std::vector<PhpClass> read_php_classes(const PhpSource& source) {
  std::vector<PhpClass> classes;
  const std::string_view bare = source.bare;
  // Positions found in `bare` are used in `source.code` as well, as at the brace match and the
  // class body range.
  for (std::size_t i = 0; i < bare.size(); ++i) {
    std::string_view kind;
    for (const std::string_view keyword : kDeclarationKeywords) {
      // The first byte is compared before the keyword test, so most positions cost one comparison
      // per keyword.
      if (bare[i] == keyword.front() && is_php_keyword_at(bare, i, keyword)) kind = keyword;
    }
    if (kind.empty()) continue;
    // `Name::class` and `new class` are no declarations.
    std::size_t before = i;
    while (before > 0 && is_blank_byte(bare[before - 1])) --before;
    // For `Foo::class`, the blanks before `class` are stepped back over and the `::` found.
    if (before >= 2 && bare.compare(before - 2, 2, "::") == 0) continue;
    if (before >= 3 && is_php_keyword_at(bare, before - 3, "new")) continue;
    std::size_t at = i + kind.size();
    const std::string_view name = name_at(bare, at);
    if (name.empty()) continue;
    const std::size_t brace = bare.find('{', at);
    // With no `{` anywhere further on, no later declaration can have a body, so the scan ends.
    if (brace == std::string_view::npos) break;
    const std::string_view head = bare.substr(at, brace - at);
    // A `;` before the brace means the keyword and that brace belong to different statements.
    if (head.find(';') != std::string_view::npos) continue;
    const auto body = match_php_brace(source.code, brace + 1);
    if (!body) continue;

    PhpClass declared;
    // A declared name is qualified by the file's namespace only, never through a `use` import.
    declared.name = resolve_class_name(PhpImports{source.imports.namespace_name, {}}, name);
    declared.body_begin = brace + 1;
    declared.body_end = brace + 1 + body->size();
    const std::string_view extends = head_part(head, "extends");
    // An interface's `extends` lists interfaces, any number of them; a class's `extends` names one
    // parent, the first name after the keyword.
    if (kind == "interface") {
      declared.interfaces = names_in(extends, source.imports);
    } else {
      std::size_t parent_at = 0;
      const std::string_view parent = name_at(extends, parent_at);
      if (!parent.empty()) {
        // The parent is kept both as written and resolved through the file's imports.
        declared.parent_written = std::string(parent);
        declared.parent = resolve_class_name(source.imports, parent);
      }
      declared.interfaces = names_in(head_part(head, "implements"), source.imports);
    }
    read_members(source, source.imports, declared);
    classes.push_back(std::move(declared));
    // A class declared inside another's body (an anonymous one's method, say) is rare; the
    // scan goes on after the head so that such one is still found.
    i = brace;
  }
  return classes;
}

const PhpClass* ClassFile::find(std::string_view full_name) const {
  while (full_name.starts_with('\\')) full_name.remove_prefix(1);
  for (const auto& declared : classes) {
    if (ascii_iequal(declared.name, full_name)) return &declared;
  }
  return nullptr;
}

const PhpClass* ClassFile::find_declared(std::string_view full_name) const {
  if (const PhpClass* exact = find(full_name)) return exact;
  // The file the PSR-4 map names for the class declares it, whatever namespace it writes (or
  // leaves out): the declaration of the same short name, else the first.
  const std::string_view short_name = full_name.substr(full_name.rfind('\\') + 1);
  for (const auto& declared : classes) {
    const std::string_view name = declared.name;
    if (ascii_iequal(name.substr(name.rfind('\\') + 1), short_name)) return &declared;
  }
  return classes.empty() ? nullptr : &classes.front();
}

ClassFile prepare_class_file(std::string text) {
  // The text is stored first, then the source is prepared from the stored text, then the
  // declarations are read from that source.
  ClassFile file;
  file.text = std::move(text);
  file.source = prepare_php_source(file.text);
  file.classes = read_php_classes(file.source);
  return file;
}

// `warnings` may be null; then files outside the project are still refused, only without a
// warning.
ProjectClasses::ProjectClasses(Psr4Map map, std::string project_path,
                               std::vector<std::string>* warnings)
    : map_(std::move(map)), folder_(std::move(project_path)), warnings_(warnings) {}

const Result<ClassFile>& ProjectClasses::file_at(const std::string& path) {
  // Every answer is cached under the path as asked, failures too, so a path is located and read
  // once; the warning for an outside path is therefore pushed once per path.
  if (const auto found = by_path_.find(path); found != by_path_.end()) return *found->second;
  const ProjectFileLocation location = folder_.locate(path);
  const Result<ClassFile>* entry = nullptr;
  if (location.real) {
    const std::string real = location.real->string();
    // Files are also kept by real path, so two paths that lead to the same file read and parse it
    // once.
    auto read = files_.find(real);
    if (read == files_.end()) {
      auto text = project::read_utf8_file(real);
      read = text ? files_.emplace(real, prepare_class_file(std::move(text).value())).first
                  : files_.emplace(real, make_error(text.error())).first;
    }
    entry = &read->second;
  } else if (location.outside) {
    if (warnings_) warnings_->push_back(folder_.outside_warning(path));
    outside_.insert(path);
    entry = &unread_.emplace(path, make_error(kOutsideText)).first->second;
  } else {
    entry = &unread_.emplace(path, make_error(folder_.read(path).text.error())).first->second;
  }
  by_path_.emplace(path, entry);
  return *entry;
}

const std::optional<std::string>& ProjectClasses::path_of(std::string_view class_name) {
  while (class_name.starts_with('\\')) class_name.remove_prefix(1);
  if (const auto found = paths_.find(class_name); found != paths_.end()) return found->second;
  return paths_
      .emplace(std::string(class_name), class_file_candidate(class_name, map_, project_path()))
      .first->second;
}

std::optional<ClassMember> ProjectClasses::find_class(std::string_view class_name) {
  // Each step (path, file, declaration) can fail, and any failure gives nothing.
  const auto& path = path_of(class_name);
  if (!path) return std::nullopt;
  const auto& file = file_at(*path);
  if (!file) return std::nullopt;
  const PhpClass* declared = file->find_declared(class_name);
  if (!declared) return std::nullopt;
  return ClassMember{&*file, declared};
}

bool ProjectClasses::walk_named(std::string_view class_name, bool interfaces, int hops,
                                std::set<std::string>& seen, const Visit& visit) {
  // Past `kClassHops` hops a branch ends without a result, which bounds long or looping chains of
  // names.
  if (hops >= kClassHops) return false;
  const auto found = find_class(class_name);
  return found && walk(*found, interfaces, hops, seen, visit);
}

bool ProjectClasses::walk(const ClassMember& start, bool interfaces, int hops,
                          std::set<std::string>& seen, const Visit& visit) {
  // `seen` holds lower-case names, so a class reached twice (through two traits, or a loop of
  // parents) is visited once. The order is the class, its traits, its interfaces when asked for,
  // then its parent; the first visit that answers true ends the whole walk.
  if (!seen.insert(lower_ascii(start.owner->name)).second) return false;
  ++class_visits_;
  if (visit(start)) return true;
  const PhpClass& declared = *start.owner;
  for (const auto& trait : declared.traits) {
    if (walk_named(trait, interfaces, hops + 1, seen, visit)) return true;
  }
  if (interfaces) {
    for (const auto& interface : declared.interfaces) {
      if (walk_named(interface, interfaces, hops + 1, seen, visit)) return true;
    }
  }
  return !declared.parent.empty() && walk_named(declared.parent, interfaces, hops + 1, seen, visit);
}

std::optional<FoundMethod> ProjectClasses::find_method(std::string_view class_name,
                                                       std::string_view method) {
  const auto start = find_class(class_name);
  if (!start) return std::nullopt;
  return find_method(*start, method);
}

std::optional<FoundValue> ProjectClasses::find_constant(std::string_view class_name,
                                                        std::string_view name) {
  const auto start = find_class(class_name);
  if (!start) return std::nullopt;
  return find_constant(*start, name);
}

std::optional<FoundValue> ProjectClasses::find_property(std::string_view class_name,
                                                        std::string_view name) {
  const auto start = find_class(class_name);
  if (!start) return std::nullopt;
  return find_property(*start, name);
}

bool ProjectClasses::SeenOrder::operator()(
    const std::pair<const PhpClass*, std::string_view>& a,
    const std::pair<const PhpClass*, std::string_view>& b) const {
  // Entries are ordered by class, then by method name ignoring ASCII case (`lower` adds 32 to
  // `A`–`Z`, so `A` becomes `a`), so `Foo` and `foo` in the same class are one entry, as PHP
  // method names are.
  if (a.first != b.first) return std::less<const PhpClass*>()(a.first, b.first);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::lexicographical_compare(a.second.begin(), a.second.end(), b.second.begin(),
                                      b.second.end(),
                                      [&](char x, char y) { return lower(x) < lower(y); });
}

std::optional<FoundMethod> ProjectClasses::find_method(const ClassMember& start,
                                                       std::string_view method) {
  // A method with a body wins wherever it is found; a declaration without one, as in an interface
  // or abstract class, is answered only when no body turns up, and then the first such found.
  std::optional<FoundMethod> abstract;
  SeenMethods seen;
  auto found = method_lookup(start, method, 0, seen, abstract);
  return found ? found : abstract;
}

std::optional<FoundMethod> ProjectClasses::method_lookup_named(
    std::string_view class_name, std::string_view method, int hops, SeenMethods& seen,
    std::optional<FoundMethod>& abstract) {
  // The same hop bound as `walk_named`.
  if (hops >= kClassHops) return std::nullopt;
  const auto found = find_class(class_name);
  if (!found) return std::nullopt;
  return method_lookup(*found, method, hops, seen, abstract);
}

std::optional<FoundMethod> ProjectClasses::method_lookup(const ClassMember& member,
                                                         std::string_view method, int hops,
                                                         SeenMethods& seen,
                                                         std::optional<FoundMethod>& abstract) {
  const PhpClass& declared = *member.owner;
  // A class is passed once per name looked for: a trait block's renaming sends the lookup into
  // a trait for another name, and a block that renames a method to itself must end as well.
  if (!seen.emplace(&declared, method).second) return std::nullopt;
  ++class_visits_;
  const PhpSource& source = member.file->source;
  if (const auto own = find_method_within(source.methods, source.code, method, declared.body_begin,
                                          declared.body_end)) {
    // A declaration without a body is kept aside in `abstract` and the search goes on.
    if (own->body) return FoundMethod{member, *own};
    if (!abstract) abstract = FoundMethod{member, *own};
  }
  // A trait's method renamed by the class's trait block: the trait's own name for it, looked
  // up in the trait.
  for (const auto& alias : declared.trait_aliases) {
    if (!ascii_iequal(alias.alias, method)) continue;
    for (const auto& trait : declared.traits) {
      // An alias written without its trait (`m as n`) is tried in every trait the class uses.
      if (!alias.trait.empty() && !ascii_iequal(alias.trait, trait)) continue;
      if (auto found = method_lookup_named(trait, alias.method, hops + 1, seen, abstract)) {
        return found;
      }
    }
  }
  for (const auto& trait : declared.traits) {
    // For `A::m insteadof B`, (B, m) was recorded, so `m` is not looked for in `B` and is found in
    // `A` instead.
    const bool left_out = std::any_of(
        declared.trait_exclusions.begin(), declared.trait_exclusions.end(),
        [&](const TraitExclusion& excluded) {
          return ascii_iequal(excluded.trait, trait) && ascii_iequal(excluded.method, method);
        });
    if (left_out) continue;
    if (auto found = method_lookup_named(trait, method, hops + 1, seen, abstract)) return found;
  }
  if (declared.parent.empty()) return std::nullopt;
  // The parent is searched last, after the class itself and all its traits.
  return method_lookup_named(declared.parent, method, hops + 1, seen, abstract);
}

std::optional<FoundValue> ProjectClasses::find_constant(const ClassMember& start,
                                                        std::string_view name) {
  // Constants are searched through interfaces as well as traits and parents.
  return find_value(start, name, true);
}

std::optional<FoundValue> ProjectClasses::find_property(const ClassMember& start,
                                                        std::string_view name) {
  return find_value(start, name, false);
}

std::optional<FoundValue> ProjectClasses::find_value(const ClassMember& start,
                                                     std::string_view name, bool constant) {
  std::optional<FoundValue> found;
  std::set<std::string> seen;
  // Interfaces hold constants, never properties.
  walk(start, constant, 0, seen, [&](const ClassMember& member) {
    // The first class in walk order that holds the name answers, with the position where the value
    // begins just after its `=`.
    const auto& members = constant ? member.owner->constants : member.owner->properties;
    const auto value = members.find(name);
    if (value == members.end()) return false;
    found = FoundValue{member, value->second};
    return true;
  });
  return found;
}

}  // namespace corvane::scanner
