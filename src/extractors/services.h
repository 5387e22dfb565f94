// Text scanner: service classes. A textual rule per language names candidate
// types (Go types named like services or built by a constructor, Rust impl
// blocks with async public functions, Java/Kotlin classes under @Service or a
// controller annotation, Python classes marked "# @service" or data classes
// with methods, TypeScript classes under @Injectable); every class or struct
// of the file's nav whose last name segment is a candidate becomes a SERVICE
// node with the class's qualified name, under the class's parent, with a
// CONTAINS edge to each of the class's functions and methods.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extractors/extractor_output.h"

namespace tarnwick {

// The candidate type names of one language's rule, ascending by bytes,
// without repeats. Languages without a rule (C#, PHP, Ruby, ...) give none.
std::vector<std::string> service_candidates(std::string_view text, std::string_view language);

// The rules one by one, names in the order found (repeats kept). "java"
// covers Kotlin files; the TypeScript rule serves "typescript", "react",
// "angular" and "vue".
std::vector<std::string> go_service_candidates(std::string_view text);
std::vector<std::string> rust_service_candidates(std::string_view text);
std::vector<std::string> java_service_candidates(std::string_view text);
std::vector<std::string> python_service_candidates(std::string_view text);
std::vector<std::string> typescript_service_candidates(std::string_view text);

// The classes and structs of a nav, by the last "::" segment of their
// qualified name; each list ascending by qualified name, ties by id, so the
// order never depends on the nav's hash maps.
struct ClassEntry {
    std::string qname;
    NodeId id = 0;
    auto operator<=>(const ClassEntry&) const = default;
};
struct ClassIndex {
    std::map<std::string, std::vector<ClassEntry>, std::less<>> by_last_segment;
};

ClassIndex class_index(const CodeNav& nav);

// The classes whose last segment equals the name (byte-wise), in the index's
// order; an unqualified name is its own last segment.
std::span<const ClassEntry> find_classes_named(const ClassIndex& index, std::string_view name);

// SERVICE nodes (Medium, no cells) and CONTAINS edges (Medium) from each
// service to its class's functions and methods. The nav is only read.
ExtractorOutput extract_services(std::string_view text, std::string_view language, const CodeNav& nav, NodeId module_id, RepoId repo);

// The words without one of which no language's rule names a candidate
// (case-sensitive), taken from the rules.
std::vector<std::string_view> service_triggers();

}  // namespace tarnwick
