// The Go and Ruby linkers: the generic linker's shape with their own import
// pass. Both link only Module imports (a Symbol import adds nothing) and bind
// the alias, else the last "::" segment of the import path.
//   Go:   an import binds to a package, which is a directory; of its files,
//         the one named after the directory (internal/diag/diag.go), else the
//         first file name in byte order, test files never. Each file belongs
//         to the module of the go.mod nearest above it: an import under that
//         module's path names the directory below the go.mod's folder
//         exactly (with `module shop` in services/shop/go.mod,
//         shop/internal/cart is services/shop/internal/cart), whether or not
//         its first element has a dot. Any other import is read by the root
//         go.mod: a path under its module is that directory; with a root
//         go.mod every other import lies outside the repository; without
//         one, a path whose first element names a host binds by the longest
//         tail that is a directory of the repository, and the standard
//         library (no dot in the first element) binds to nothing.
//   Ruby: the path with every '/' replaced by "::" (a/b -> a::b); no fallback.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "linkers/generic_linker.h"

namespace tarnwick {

void resolve_ruby_imports(RepoGraph& graph, const LinkLookups& lookups,
                          std::vector<ImportStmt> imports);

// A go.mod of the repository: its folder ('/'-separated, "" for the root)
// and the module path of its directive ("" without one).
struct GoModule {
    std::string folder;
    std::string path;
    bool operator==(const GoModule&) const = default;
};

// root_module: the root go.mod's module path as the parser was given it
// ("" without one); go_mods: every go.mod of the repository.
RepoGraph link_go(RepoId repo, std::vector<FileParse> parses, std::string_view root_module,
                  const std::vector<GoModule>& go_mods);
RepoGraph link_ruby(RepoId repo, std::vector<FileParse> parses);

}  // namespace tarnwick
