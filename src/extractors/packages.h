// Text scanner: Package manifests and the dependencies they declare.
#pragma once

#include <cstddef>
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

// What a manifest may hold. Real ones stay far below (tens of kilobytes, a
// few hundred packages); past either limit a manifest is refused whole,
// since its packages would cost about thirty times its size.
inline constexpr std::size_t max_manifest_bytes = std::size_t{1} << 20;
inline constexpr std::size_t max_manifest_packages = 10000;

// One PACKAGE_DEP node "package:{ecosystem}:{name}" per distinct declared
// package, each with a DEPENDS_ON edge from the manifest's module.
ExtractorOutput extract_package_deps(std::string_view text, std::string_view rel_path, NodeId module_id, RepoId repo);

// extract_package_deps for a manifest of the build: a text of more than
// max_manifest_bytes is refused unread ("package manifest larger than
// {max_manifest_bytes} bytes"), as is one declaring more than
// max_manifest_packages distinct packages ("package manifest declares more
// than {max_manifest_packages} packages"); the output is then empty but for
// `refused`.
ExtractorOutput extract_package_manifest(std::string_view text, std::string_view rel_path, NodeId module_id,
                                         RepoId repo);

// What a Cargo.toml says of the library crate it declares: the name other
// crates `use` it by ([lib] name, else [package] name, '-' read as '_'),
// and whether its paths are read the 2015 way (no edition, or "2015"), from
// the crate root. None when it declares no [package] name (a workspace
// alone). Tables of the [[bin]] kind end the table before them.
struct CargoCrate {
    std::string name;
    bool edition_2015 = false;
};
std::optional<CargoCrate> cargo_crate(std::string_view text);

// The module path of a go.mod, read as Go reads the module directive: bare
// or in double or back quotes, after `module` or inside a `module ( )`
// block, with // comments dropped. None without a directive or with an
// empty path.
std::optional<std::string> go_mod_module(std::string_view text);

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
