// The classes, traits and interfaces of the project's own PHP files as one scan reads them:
// each file read and made ready once, whatever number of routes name it, and the methods,
// constants and properties a class has of its own, from the traits it uses and from the
// classes it extends.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/scanner/php_methods.hpp"
#include "commands/scanner/project_folder.hpp"
#include "commands/scanner/psr4.hpp"
#include "support/result.hpp"

namespace corvane::scanner {

// What a `use A, B { ... }` block says of a trait's method: `A::m insteadof B` (B's `m` is
// left out), `B::m as n` (B's `m` is also `n`; without `B::`, whichever trait has `m`).
struct TraitExclusion {
  std::string trait;  // full name
  std::string method;
};
struct TraitAlias {
  std::string trait;  // full name, or empty
  std::string method;
  std::string alias;
};

// One `class`, `trait`, `interface` or `enum` declaration of a file.
struct PhpClass {
  std::string name;                 // the full name
  std::string parent;               // the full name of the class it extends, or empty
  std::string parent_written;       // that name as the file writes it
  std::vector<std::string> traits;  // full names, in the order the body uses them
  std::vector<TraitExclusion> trait_exclusions;
  std::vector<TraitAlias> trait_aliases;
  std::vector<std::string> interfaces;  // full names of what it implements or extends
  std::size_t body_begin = 0;           // the inside of its braces, in the file's code
  std::size_t body_end = 0;
  // The members at the top level of the body: each constant and property name (without its
  // `$`) to where its value begins in the file's code.
  std::map<std::string, std::size_t, std::less<>> constants;
  std::map<std::string, std::size_t, std::less<>> properties;
};

// The declarations of a prepared file, in text order; names resolve through its namespace and
// imports.
std::vector<PhpClass> read_php_classes(const PhpSource& source);

struct ClassFile {
  std::string text;  // as read, comments included
  PhpSource source;
  std::vector<PhpClass> classes;

  // The declaration of `full_name` (PHP class names ignore letter case).
  const PhpClass* find(std::string_view full_name) const;
  // The declaration of a class the PSR-4 map says this file holds: `find`, else the one of the
  // same short name, else the first.
  const PhpClass* find_declared(std::string_view full_name) const;
};

ClassFile prepare_class_file(std::string text);

// Where a member was found: the file and the declaration that hold it.
struct ClassMember {
  const ClassFile* file = nullptr;
  const PhpClass* owner = nullptr;
};

// A method with its source, or a constant or property with the position of its value in the
// owner's file code.
struct FoundMethod {
  ClassMember where;
  MethodSource source;
};
struct FoundValue {
  ClassMember where;
  std::size_t at = 0;
};

// How many classes a lookup passes through (traits, parents, interfaces) before it gives up;
// a class met twice on one lookup (a trait that uses itself, A extends B extends A) is passed.
inline constexpr int kClassHops = 8;

class ProjectClasses {
 public:
  // A file passed over for lying outside the project folder is warned about in `warnings`.
  ProjectClasses(Psr4Map map, std::string project_path,
                 std::vector<std::string>* warnings = nullptr);

  const Psr4Map& map() const { return map_; }
  const ProjectFolder& folder() const { return folder_; }
  const std::string& project_path() const { return folder_.path(); }

  // The file at `path`, read and made ready once per scan, whatever number of paths lead to
  // it; a file whose real path lies outside the project folder is never read.
  const Result<ClassFile>& file_at(const std::string& path);
  // `file_at(path)` was refused because its real path lies outside the project folder (and
  // warned about): no reading of it has anything to say.
  bool passed_over(const std::string& path) const { return outside_.contains(path); }
  // The path of the file that declares `class_name` under the PSR-4 map, looked up once.
  const std::optional<std::string>& path_of(std::string_view class_name);
  // The declaration of `class_name`; nothing when no readable project file declares it.
  std::optional<ClassMember> find_class(std::string_view class_name);

  // The method as PHP finds it: in the class, then the traits it uses in the order written (and
  // their own traits; a method a trait block leaves out with `insteadof` is passed, one it
  // renames with `as` is found by its new name too), then up the classes it extends. A
  // declaration with a body wins over an abstract one.
  std::optional<FoundMethod> find_method(std::string_view class_name, std::string_view method);
  // A constant of the class, its traits, its interfaces or the classes it extends.
  std::optional<FoundValue> find_constant(std::string_view class_name, std::string_view name);
  // A property of the class, its traits or the classes it extends.
  std::optional<FoundValue> find_property(std::string_view class_name, std::string_view name);
  // The same lookups from a declaration the caller holds (a file it read itself).
  std::optional<FoundMethod> find_method(const ClassMember& start, std::string_view method);
  std::optional<FoundValue> find_constant(const ClassMember& start, std::string_view name);
  std::optional<FoundValue> find_property(const ClassMember& start, std::string_view name);

  // How many times the lookups have visited a class so far: each class once per lookup, which
  // the tests hold to where traits use one another.
  std::size_t class_visits() const { return class_visits_; }

 private:
  using Visit = std::function<bool(const ClassMember&)>;
  // Visits the class and what it inherits in PHP's order until `visit` answers true.
  bool walk(const ClassMember& start, bool interfaces, int hops, std::set<std::string>& seen,
            const Visit& visit);
  std::optional<FoundValue> find_value(const ClassMember& start, std::string_view name,
                                       bool constant);
  bool walk_named(std::string_view class_name, bool interfaces, int hops,
                  std::set<std::string>& seen, const Visit& visit);
  // The declarations a method lookup has passed, each with the name it was looked for by (in any
  // letter case).
  struct SeenOrder {
    bool operator()(const std::pair<const PhpClass*, std::string_view>& a,
                    const std::pair<const PhpClass*, std::string_view>& b) const;
  };
  using SeenMethods = std::set<std::pair<const PhpClass*, std::string_view>, SeenOrder>;
  std::optional<FoundMethod> method_lookup(const ClassMember& member, std::string_view method,
                                           int hops, SeenMethods& seen,
                                           std::optional<FoundMethod>& abstract);
  std::optional<FoundMethod> method_lookup_named(std::string_view class_name,
                                                 std::string_view method, int hops,
                                                 SeenMethods& seen,
                                                 std::optional<FoundMethod>& abstract);

  Psr4Map map_;
  ProjectFolder folder_;
  std::vector<std::string>* warnings_;
  // By real path; and each path asked for, to its entry there or to why it has none.
  std::map<std::string, Result<ClassFile>, std::less<>> files_;
  std::map<std::string, const Result<ClassFile>*, std::less<>> by_path_;
  std::map<std::string, Result<ClassFile>, std::less<>> unread_;
  std::set<std::string, std::less<>> outside_;
  std::size_t class_visits_ = 0;
  std::map<std::string, std::optional<std::string>, std::less<>> paths_;
};

}  // namespace corvane::scanner
