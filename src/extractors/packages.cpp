#include "extractors/packages.h"

#include <algorithm>
#include <array>

#include "text/text_scan.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"
#include "extractors/extractor_output.h"

namespace tarnwick {
namespace {

constexpr std::size_t max_name_bytes = 256;

// Each distinct package becomes its node the moment a collector finds it,
// and names stay views of the manifest until then: a manifest that names one
// package a million times, or one name a gigabyte long, costs no more than
// its own text.
void add_dep(OutputBuilder& deps, std::string_view ecosystem, std::string_view name) {
    if (name.empty() || name.size() > max_name_bytes) return;
    std::string qname = "package:";
    qname.append(ecosystem).append(":").append(name);
    if (!claim_key(deps, qname)) return;
    const NodeId id = push_node(deps, node_kind::PACKAGE_DEP, name, qname);
    push_module_edge(deps, id, edge_category::DEPENDS_ON);
}

std::string_view file_name_of(std::string_view rel_path) {
    const std::size_t slash = rel_path.rfind('/');
    return slash == npos ? rel_path : rel_path.substr(slash + 1);
}

std::string_view left_trim(std::string_view text) { return trim_whitespace_start(text); }

// The first maximal run of characters that are not Unicode white space.
std::string_view first_token(std::string_view text) {
    const std::size_t start = skip_white_space(text, 0);
    std::size_t end = start;
    while (end < text.size()) {
        const Utf8Char c = decode_utf8_char(text, end);
        if (c.valid && is_white_space(c.code_point)) break;
        end += c.length;
    }
    return text.substr(start, end - start);
}

std::string_view cut_at(std::string_view line, std::string_view marker) {
    const std::size_t at = line.find(marker);
    return at == npos ? line : line.substr(0, at);
}

bool is_string_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// Brace matching of manifests: strings in any of the three quotes, a
// backslash inside one skipping the next byte. For the opener at `open`
// returns its matching closer, npos when it never closes. `opens` receives
// every opener seen outside strings with its closer (npos when unclosed), in
// position order, so that a later question about one of them needs no new
// scan.
std::size_t match_close(std::string_view text, std::size_t open, char opener, char closer,
                        std::vector<std::pair<std::size_t, std::size_t>>* opens) {
    std::vector<std::size_t> stack{open};
    if (opens) opens->push_back({open, npos});
    std::vector<std::size_t> slot_of_stack{0};
    std::size_t pos = open + 1;
    while (pos < text.size()) {
        const char c = text[pos];
        if (is_string_quote(c)) {
            ++pos;
            while (pos < text.size() && text[pos] != c) pos += text[pos] == '\\' ? 2 : 1;
            if (pos >= text.size()) break;
            ++pos;
            continue;
        }
        if (c == opener) {
            stack.push_back(pos);
            if (opens) {
                slot_of_stack.push_back(opens->size());
                opens->push_back({pos, npos});
            }
        } else if (c == closer) {
            if (opens) {
                (*opens)[slot_of_stack.back()].second = pos;
                slot_of_stack.pop_back();
            }
            stack.pop_back();
            if (stack.empty()) return pos;
        }
        ++pos;
    }
    return npos;
}

// The matching "}" of JSON objects opened at increasing positions. After a
// scan that never closed, every "{" it passed outside strings already has its
// answer; a truncated manifest with many keys then costs one scan, not one
// per key.
struct ObjectMatcher {
    std::string_view text;
    std::vector<std::pair<std::size_t, std::size_t>> known;  // from the last unclosed scan
};

std::size_t matching_brace(ObjectMatcher& matcher, std::size_t open) {
    const auto found = std::lower_bound(matcher.known.begin(), matcher.known.end(),
                                        std::pair<std::size_t, std::size_t>{open, 0});
    if (found != matcher.known.end() && found->first == open) return found->second;
    std::vector<std::pair<std::size_t, std::size_t>> opens;
    const std::size_t close = match_close(matcher.text, open, '{', '}', &opens);
    if (close == npos) matcher.known = std::move(opens);
    return close;
}

// The bodies of every object that follows an occurrence of "\"key\"".
void collect_json_keys(std::string_view text, std::string_view key, std::string_view ecosystem,
                       std::string_view skipped_name, ObjectMatcher& matcher, ForwardSearch& open_brace,
                       OutputBuilder& deps) {
    const std::string pattern = "\"" + std::string(key) + "\"";
    std::size_t from = 0;
    while (true) {
        const std::size_t at = find_from(text, pattern, from);
        if (at == npos) return;
        const std::size_t open = find_forward(open_brace, at + pattern.size());
        if (open == npos) {
            from = at + pattern.size();
            continue;
        }
        const std::size_t close = matching_brace(matcher, open);
        if (close == npos) {
            from = open + 1;
            continue;
        }
        for (const std::string_view name : json_object_keys(text.substr(open + 1, close - open - 1))) {
            if (name != skipped_name) add_dep(deps, ecosystem, name);
        }
        from = close + 1;
    }
}

void collect_json_manifest(std::string_view text, std::span<const std::string_view> keys, std::string_view ecosystem,
                           std::string_view skipped_name, OutputBuilder& deps) {
    ObjectMatcher matcher{text, {}};
    for (const std::string_view key : keys) {
        ForwardSearch open_brace = forward_byte_search(text, "{");
        collect_json_keys(text, key, ecosystem, skipped_name, matcher, open_brace, deps);
    }
}

void collect_go_mod(std::string_view text, OutputBuilder& deps) {
    bool inside_block = false;
    std::string_view rest = text;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        const std::string_view line = trim_whitespace(cut_at(*raw, "//"));
        if (line.empty()) continue;
        if (line == "require (") {
            inside_block = true;
        } else if (line == ")") {
            inside_block = false;
        } else if (inside_block) {
            add_dep(deps, "gomod", first_token(line));
        } else if (line.starts_with("require ")) {
            const std::string_view token = first_token(line.substr(8));
            add_dep(deps, "gomod", token);
        }
    }
}

void collect_gemfile(std::string_view text, OutputBuilder& deps) {
    std::string_view rest = text;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        const std::string_view line = trim_whitespace(cut_at(*raw, "#"));
        if (!(line.starts_with("gem ") || line.starts_with("gem\t")) || line.size() <= 4) continue;
        const std::size_t quote = skip_bytes(line, 4, " \t");
        if (quote >= line.size() || (line[quote] != '"' && line[quote] != '\'')) continue;
        const std::size_t close = line.find(line[quote], quote + 1);
        if (close == npos) continue;
        add_dep(deps, "rubygems", line.substr(quote + 1, close - quote - 1));
    }
}

void add_names(const std::vector<std::string_view>& names, std::string_view ecosystem,
               std::string_view skipped_name, OutputBuilder& deps) {
    for (const std::string_view name : names) {
        if (name != skipped_name) add_dep(deps, ecosystem, name);
    }
}

void collect_cargo(std::string_view text, OutputBuilder& deps) {
    for (const TomlTable& table : split_toml_tables(text)) {
        if (table.header == "dependencies" || table.header == "dev-dependencies" ||
            table.header == "build-dependencies") {
            add_names(toml_table_keys(table.body), "cargo", {}, deps);
        }
    }
}

void add_requirement_items(const std::optional<std::vector<std::string_view>>& items, OutputBuilder& deps) {
    if (!items) return;
    for (const std::string_view item : *items) {
        if (const auto name = requirement_name(item)) add_dep(deps, "pypi", *name);
    }
}

void collect_pyproject(std::string_view text, OutputBuilder& deps) {
    for (const TomlTable& table : split_toml_tables(text)) {
        if (table.header == "project") {
            add_requirement_items(toml_string_array(table.body, "dependencies"), deps);
            add_requirement_items(toml_string_array(table.body, "optional-dependencies"), deps);
        } else if (table.header == "tool.poetry.dependencies" || table.header == "tool.poetry.dev-dependencies" ||
                   table.header == "tool.poetry.group.dev.dependencies") {
            add_names(toml_table_keys(table.body), "pypi", "python", deps);
        }
    }
}

void collect_requirements(std::string_view text, OutputBuilder& deps) {
    std::string_view rest = text;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        const std::string_view line = trim_whitespace(cut_at(*raw, "#"));
        if (line.empty() || line.front() == '-') continue;
        if (const auto name = requirement_name(line)) add_dep(deps, "pypi", *name);
    }
}

void collect_deps(std::string_view text, std::string_view file_name, OutputBuilder& deps) {
    static constexpr std::array<std::string_view, 4> npm_keys{"dependencies", "devDependencies",
                                                              "peerDependencies", "optionalDependencies"};
    static constexpr std::array<std::string_view, 2> composer_keys{"require", "require-dev"};
    if (file_name == "package.json") {
        collect_json_manifest(text, npm_keys, "npm", {}, deps);
    } else if (file_name == "composer.json") {
        collect_json_manifest(text, composer_keys, "composer", "php", deps);
    } else if (file_name == "go.mod") {
        collect_go_mod(text, deps);
    } else if (file_name == "Gemfile") {
        collect_gemfile(text, deps);
    } else if (file_name == "Cargo.toml") {
        collect_cargo(text, deps);
    } else if (file_name == "pyproject.toml") {
        collect_pyproject(text, deps);
    } else if (file_name == "requirements.txt") {
        collect_requirements(text, deps);
    }
}

bool is_toml_key_byte(char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }

// The key of a "key = value" line, unquoted; empty for a line without '='.
std::string_view toml_line_key(std::string_view line) {
    const std::size_t equals = line.find('=');
    return equals == npos ? std::string_view() : trim_quotes(trim_whitespace(line.substr(0, equals)));
}

// The string a "key = value" line gives; none for a value that is no closed
// string.
std::optional<std::string_view> toml_string_value(std::string_view line) {
    const std::string_view value = left_trim(line.substr(line.find('=') + 1));
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) return std::nullopt;
    const auto literal = read_quoted_literal(value, 0);
    if (!literal) return std::nullopt;
    return literal->body;
}

}  // namespace

std::optional<CargoCrate> cargo_crate(std::string_view text) {
    std::optional<std::string_view> package_name;
    std::optional<std::string_view> lib_name;
    // edition = "2018", or edition.workspace = true (never a 2015 crate).
    std::optional<std::string_view> edition;
    std::string_view table;
    std::string_view rest = text;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        const std::string_view line = trim_whitespace(*raw);
        if (line.starts_with("[[")) {
            table = {};
            continue;
        }
        if (line.starts_with('[')) {
            table = trim_whitespace(line.substr(1, line.find(']') - 1));
            continue;
        }
        const std::string_view key = toml_line_key(line);
        if (table == "package" && key == "name" && !package_name) package_name = toml_string_value(line);
        if (table == "package" && key.starts_with("edition") && !edition)
            edition = key == "edition" ? toml_string_value(line).value_or("") : key;
        if (table == "lib" && key == "name" && !lib_name) lib_name = toml_string_value(line);
    }
    if (!package_name || package_name->empty()) return std::nullopt;
    std::string name(lib_name && !lib_name->empty() ? *lib_name : *package_name);
    std::replace(name.begin(), name.end(), '-', '_');
    return CargoCrate{std::move(name), !edition || *edition == "2015"};
}

std::optional<std::string> go_mod_module(std::string_view text) {
    bool inside_block = false;
    std::string_view rest = text;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        const std::string_view line = trim_whitespace(cut_at(*raw, "//"));
        if (line.empty()) continue;
        std::string_view value = line;
        if (inside_block && line == ")") {
            inside_block = false;
            continue;
        }
        if (!inside_block) {
            if (!line.starts_with("module")) continue;
            value = line.substr(6);
            // `module` must stand alone: "modules x" is no directive.
            if (value.empty() || !(value.front() == '(' || is_string_quote(value.front()) ||
                                   value.front() == ' ' || value.front() == '\t'))
                continue;
            value = trim_whitespace(value);
            if (value == "(") {
                inside_block = true;
                continue;
            }
        }
        if (value.front() == '"' || value.front() == '`') {
            const std::size_t close = value.find(value.front(), 1);
            value = close == npos ? std::string_view() : value.substr(1, close - 1);
        } else {
            value = first_token(value);
        }
        if (value.empty()) return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

bool is_package_manifest(std::string_view rel_path) {
    static constexpr std::array<std::string_view, 7> manifest_names{
        "go.mod", "Gemfile", "Cargo.toml", "package.json", "composer.json", "pyproject.toml",
        "requirements.txt"};
    const std::string_view name = file_name_of(rel_path);
    return std::find(manifest_names.begin(), manifest_names.end(), name) != manifest_names.end();
}

std::vector<TomlTable> split_toml_tables(std::string_view text) {
    std::vector<TomlTable> tables;
    // A table's body runs from the line after its header to the next line
    // that opens a table (or one that is only meant to).
    std::optional<TomlTable> current;
    std::size_t body_start = 0;
    const auto close_current = [&](std::size_t end) {
        if (!current) return;
        current->body = text.substr(body_start, end - body_start);
        tables.push_back(*current);
        current.reset();
    };
    std::string_view rest = text;
    while (true) {
        const std::size_t line_start = text.size() - rest.size();
        const std::optional<std::string_view> line = next_line(rest);
        if (!line) break;
        const std::string_view trimmed = left_trim(*line);
        if (trimmed.empty() || trimmed.front() != '[' || trimmed.starts_with("[[")) continue;
        close_current(line_start);
        const std::size_t close = trimmed.find(']');
        if (close == npos) continue;
        const std::string_view header = trim_whitespace(trimmed.substr(1, close - 1));
        if (header.empty()) continue;
        current = TomlTable{header, {}};
        body_start = text.size() - rest.size();
    }
    close_current(text.size());
    return tables;
}

std::vector<std::string_view> toml_table_keys(std::string_view body) {
    std::vector<std::string_view> keys;
    std::string_view rest = body;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        const std::string_view line = trim_whitespace(*raw);
        if (line.empty() || line.front() == '#' || line.front() == '[') continue;
        const std::size_t equals = line.find('=');
        if (equals == npos) continue;
        const std::string_view key = trim_quotes(trim_whitespace(line.substr(0, equals)));
        if (key.empty() || !std::all_of(key.begin(), key.end(), is_toml_key_byte)) continue;
        keys.emplace_back(key);
    }
    return keys;
}

std::optional<std::vector<std::string_view>> toml_string_array(std::string_view body, std::string_view key) {
    const std::string pattern = std::string(key) + " =";
    const std::size_t at = body.find(pattern);
    if (at == npos) return std::nullopt;
    const std::string_view after = left_trim(body.substr(at + pattern.size()));
    if (after.size() < 2 || after.front() != '[') return std::nullopt;
    const std::size_t close = match_close(after, 0, '[', ']', nullptr);
    if (close == npos) return std::nullopt;
    const std::string_view inner = after.substr(1, close - 1);
    std::vector<std::string_view> items;
    std::size_t pos = 0;
    while (pos < inner.size()) {
        if (inner[pos] != '"' && inner[pos] != '\'') {
            ++pos;
            continue;
        }
        // An unclosed quote is passed over; the scan goes on after it.
        const std::optional<QuotedLiteral> literal = read_quoted_literal(inner, pos);
        if (!literal) {
            ++pos;
            continue;
        }
        items.emplace_back(literal->body);
        pos = literal->end;
    }
    return items;
}

std::optional<std::string_view> requirement_name(std::string_view text) {
    const std::string_view trimmed = trim_whitespace(text);
    const std::size_t end = trimmed.find_first_of(std::string_view("\t !,;<=>@[~"));
    const std::string_view name = trim_whitespace(trimmed.substr(0, end));
    if (name.empty()) return std::nullopt;
    // A direct reference such as git+https://user:token@host/... is a URL,
    // not a package name; its text may carry credentials.
    if (name.find("://") != npos) return std::nullopt;
    return name;
}

std::vector<std::string_view> json_object_keys(std::string_view body) {
    std::vector<std::string_view> keys;
    long depth = 0;
    std::size_t pos = 0;
    while (pos < body.size()) {
        const char c = body[pos];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"' && depth == 0) {
            const std::optional<QuotedLiteral> literal = read_quoted_literal(body, pos);
            if (!literal) break;
            const std::size_t next = skip_bytes(body, literal->end, " \t\n");
            if (next < body.size() && body[next] == ':') keys.emplace_back(literal->body);
            pos = literal->end;
            continue;
        }
        ++pos;
    }
    return keys;
}

ExtractorOutput extract_package_deps(std::string_view text, std::string_view rel_path, NodeId module_id,
                                     RepoId repo) {
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    collect_deps(text, file_name_of(rel_path), builder);
    return finish_output(std::move(builder));
}

ExtractorOutput extract_package_manifest(std::string_view text, std::string_view rel_path, NodeId module_id,
                                         RepoId repo) {
    ExtractorOutput refusal;
    // Checked before the scan: within the size limit the scan and what it
    // finds cost a bounded multiple of the text.
    if (text.size() > max_manifest_bytes) {
        refusal.refused = "package manifest larger than " + std::to_string(max_manifest_bytes) + " bytes";
        return refusal;
    }
    ExtractorOutput found = extract_package_deps(text, rel_path, module_id, repo);
    if (found.nodes.size() > max_manifest_packages) {
        refusal.refused = "package manifest declares more than " + std::to_string(max_manifest_packages) + " packages";
        return refusal;
    }
    return found;
}

}  // namespace tarnwick
