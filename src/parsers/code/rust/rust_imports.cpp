#include "parsers/code/rust/rust_imports.h"

#include <optional>
#include <string>
#include <utility>

#include "text/unicode_text.h"

namespace tarnwick {
namespace {

std::string_view strip_leading_repeated(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

struct NameAlias {
    std::string_view name;
    std::optional<std::string_view> alias;
};

// "User as U" gives {User, U}; without " as " the piece, unchanged, is the name.
NameAlias split_alias(std::string_view piece) {
    const std::size_t as = piece.find(" as ");
    if (as == std::string_view::npos) return {piece, std::nullopt};
    return {trim_whitespace(piece.substr(0, as)), trim_whitespace(piece.substr(as + 4))};
}

SymbolImport symbol(std::string_view module, NameAlias name, std::uint32_t level) {
    return SymbolImport{std::string(module), std::string(name.name),
                        name.alias ? std::optional<std::string>(std::string(*name.alias)) : std::nullopt, level};
}

// The brace group "a::{B, C as D, self}" of a crate path; nested groups are
// not interpreted, their pieces are read as names.
void crate_group_imports(std::string_view rest, std::string_view module_path, std::vector<ImportStmt>& out) {
    const std::size_t brace = rest.find('{');
    std::string_view base = rest.substr(0, brace);
    while (base.ends_with("::")) base.remove_suffix(2);
    std::string_view group = rest.substr(brace + 1);
    while (group.ends_with('}')) group.remove_suffix(1);
    std::size_t start = 0;
    while (start <= group.size()) {
        const std::size_t comma = std::min(group.find(',', start), group.size());
        const std::string_view piece = trim_whitespace(group.substr(start, comma - start));
        if (!piece.empty() && piece != "self") {
            out.push_back(ImportStmt{std::string(module_path), symbol(base, split_alias(piece), 0)});
        }
        start = comma + 1;
    }
}

void crate_imports(std::string_view rest, std::string_view module_path, std::vector<ImportStmt>& out) {
    if (rest.find('{') != std::string_view::npos) {
        crate_group_imports(rest, module_path, out);
        return;
    }
    const std::size_t last = rest.rfind("::");
    if (last == std::string_view::npos) {
        // "crate::config as cfg" keeps the clause in the path.
        out.push_back(ImportStmt{std::string(module_path), ModuleImport{std::string(rest), std::nullopt}});
        return;
    }
    out.push_back(ImportStmt{std::string(module_path),
                             symbol(rest.substr(0, last), split_alias(rest.substr(last + 2)), 0)});
}

// super::super:: counts as one level: the parent's path is all the linker
// needs to look in.
void super_imports(std::string_view rest, std::string_view module_path, std::vector<ImportStmt>& out) {
    const std::size_t last = rest.rfind("::");
    if (last == std::string_view::npos) {
        out.push_back(ImportStmt{std::string(module_path), ModuleImport{"super::" + std::string(rest), std::nullopt}});
        return;
    }
    out.push_back(ImportStmt{std::string(module_path),
                             SymbolImport{"super::" + std::string(rest.substr(0, last)),
                                          std::string(rest.substr(last + 2)), std::nullopt, 1}});
}

}  // namespace

std::vector<ImportStmt> rust_use_imports(std::string_view use_text, std::string_view module_path) {
    std::string_view text = strip_leading_repeated(use_text, "use ");
    while (text.ends_with(';')) text.remove_suffix(1);
    text = trim_whitespace(text);

    std::vector<ImportStmt> out;
    if (text.size() < 7) return out;
    if (text.starts_with("crate::")) {
        crate_imports(strip_leading_repeated(text, "crate::"), module_path, out);
    } else if (text.starts_with("super::")) {
        super_imports(strip_leading_repeated(text, "super::"), module_path, out);
    }
    return out;
}

}  // namespace tarnwick
