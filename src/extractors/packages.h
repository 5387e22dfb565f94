// Text scanner: Package manifests and the dependencies they declare.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extractors/extractor_output.h"

namespace tarnwick {

// The name after the last '/' is one of the seven manifest names go.mod,
// Gemfile, Cargo.toml, package.json, composer.json, pyproject.toml,
// requirements.txt (case-sensitive).
bool is_package_manifest(std::string_view rel_path);

// One PACKAGE_DEP node "package:{ecosystem}:{name}" per distinct declared
// package, each with a DEPENDS_ON edge from the manifest's module.
ExtractorOutput extract_package_deps(std::string_view text, std::string_view rel_path, NodeId module_id, RepoId repo);

// ---- Scanning steps (exposed for tests) ------------------------------------
// Each gives views of the text it is given.

// Views of the text the tables were split from.
struct TomlTable {
    std::string_view header;
    std::string_view body;  // the table's lines, as they stand in the text
};

// The tables of a TOML text in file order; text before the first header and
// array-of-tables headers belong to no table of their own.
std::vector<TomlTable> split_toml_tables(std::string_view text);

// The bare (or quoted) keys of a table body, one per "key = value" line.
std::vector<std::string_view> toml_table_keys(std::string_view body);

// The quoted items of the array assigned by "key =" in the body; none when
// the key is missing or its value is not a closed array.
std::optional<std::vector<std::string_view>> toml_string_array(std::string_view body, std::string_view key);

// The package name at the start of a Python requirement; none when empty or
// when the requirement is a direct URL reference.
std::optional<std::string_view> requirement_name(std::string_view text);

// The keys of the outermost level of a JSON object body.
std::vector<std::string_view> json_object_keys(std::string_view body);

}  // namespace tarnwick
