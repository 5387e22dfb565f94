#include "extractors/config.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "extractors/code_text.h"
#include "extractors/dockerfile_text.h"
#include "extractors/extractor_output.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"
#include "text/yaml_text.h"

namespace tarnwick {
namespace {

enum class KeyTaken : std::uint8_t { Literal, Identifier };

struct EnvReadRow {
    std::string_view pattern;
    KeyTaken taken;
    // Which keys of the row name environment variables; all when unset.
    bool (*names_variable)(std::string_view key) = nullptr;
};

// The request and server values PHP puts in $_SERVER beside the
// environment: a prefix of a family of them, or one whole.
constexpr std::array<std::string_view, 8> php_server_value_prefixes{
    "REQUEST_", "HTTP_", "REMOTE_", "SERVER_", "SCRIPT_", "CONTENT_", "PHP_", "REDIRECT_",
};
constexpr std::array<std::string_view, 8> php_server_values{
    "DOCUMENT_ROOT", "QUERY_STRING",      "PATH_INFO", "ORIG_PATH_INFO",
    "PATH_TRANSLATED", "GATEWAY_INTERFACE", "AUTH_TYPE", "HTTPS",
};

// Whether a key is written as an environment variable is: upper-case
// letters, digits and '_', not beginning with '_' (APP_KEY, not argv,
// _test_rebind or name).
bool is_written_as_variable(std::string_view key) {
    if (key.empty() || key.front() == '_') return false;
    return std::all_of(key.begin(), key.end(), [](char c) { return is_ascii_upper(c) || is_ascii_digit(c) || c == '_'; });
}

// The proxy variables HTTP clients read, written in lower case as often as
// in upper case (http_proxy, HTTPS_PROXY).
constexpr std::array<std::string_view, 5> proxy_variables{"http_proxy", "https_proxy", "ftp_proxy", "all_proxy",
                                                          "no_proxy"};

// Whether a $_SERVER key names an environment variable: a proxy variable, or
// a key written as a variable (upper-case letters, digits and '_', not
// beginning with '_') that is none of the request and server values
// (REQUEST_URI, HTTP_ACCEPT, argv); not a scratch slot a test keeps there
// (_test_rebind, pivot_attributes).
bool is_php_server_environment_key(std::string_view key) {
    const auto is_proxy_variable = [&](std::string_view name) { return ascii_equal_ignoring_case(key, name); };
    if (std::any_of(proxy_variables.begin(), proxy_variables.end(), is_proxy_variable)) return true;
    if (!is_written_as_variable(key)) return false;
    const auto begins_key = [&](std::string_view prefix) { return key.starts_with(prefix); };
    return !std::any_of(php_server_value_prefixes.begin(), php_server_value_prefixes.end(), begins_key) &&
           !is_one_of(key, php_server_values);
}

// Environment reads of Python, JavaScript and TypeScript, Rust, Go, Ruby,
// Java and PHP. Rows overlap (environ[ inside os.environ[, getenv( twice);
// the dedup of emit_config_keys keeps one node per key.
constexpr std::array<EnvReadRow, 21> env_read_rows{{
    {"os.environ[", KeyTaken::Literal},
    {"os.environ.get(", KeyTaken::Literal},
    {"os.getenv(", KeyTaken::Literal},
    {"environ[", KeyTaken::Literal},
    {"environ.get(", KeyTaken::Literal},
    {"getenv(", KeyTaken::Literal},
    {"process.env.", KeyTaken::Identifier},
    {"import.meta.env.", KeyTaken::Identifier},
    {"process.env[", KeyTaken::Literal},
    {"import.meta.env[", KeyTaken::Literal},
    {"std::env::var(", KeyTaken::Literal},
    {"env::var(", KeyTaken::Literal},
    {"os.Getenv(", KeyTaken::Literal},
    {"os.LookupEnv(", KeyTaken::Literal},
    {"ENV[", KeyTaken::Literal},
    {"ENV.fetch(", KeyTaken::Literal},
    {"ENV.fetch!(", KeyTaken::Literal},
    {"System.getenv(", KeyTaken::Literal},
    {"getenv(", KeyTaken::Literal},
    {"$_ENV[", KeyTaken::Literal},
    {"$_SERVER[", KeyTaken::Literal, is_php_server_environment_key},
}};

// The literal that starts after the spaces and tabs at a position, of any
// length. An unclosed literal reads no further than the next occurrence of
// its pattern, whose quote closes it, so a row's literals are read in one
// pass.
constexpr LiteralRule key_literal_rule{Quotes::DoubleSingleBacktick, Escapes::BackslashSkips,
                                       /*skip_open_paren=*/false, /*blanks_only=*/true, 0, npos};

bool is_key_byte(char c) { return is_ascii_alnum(c) || c == '_'; }

// The text after a leading "- " pair, or the text itself.
std::string_view without_list_dash(std::string_view trimmed) {
    return trimmed.starts_with("- ") ? trimmed.substr(2) : trimmed;
}

std::size_t offset_in(std::string_view text, std::string_view part) {
    return static_cast<std::size_t>(part.data() - text.data());
}

// Whether a value opens a quote that its own line leaves unclosed: the
// quote character, or none.
std::optional<char> unclosed_opening_quote(std::string_view value) {
    if (value.empty() || !is_quote(value[0], Quotes::DoubleSingleBacktick)) return std::nullopt;
    if (quoted_literal_at(value, 0, Quotes::DoubleSingleBacktick, Escapes::BackslashSkips)) return std::nullopt;
    return value[0];
}

// Where a container's env list stands: the indentation of its header line
// and the column of its "env" key (past the hyphen of a "- env:" line).
struct EnvListHeader {
    std::size_t line_indent = 0;
    std::size_t key_column = 0;
};

// Whether a line ends the env list under `header`. A key at the env key's
// column or left of it is the container's next key (image, name,
// volumeMounts after "- env:"); an item at or left of the header's own
// hyphen, and left of the env key, is the next container. Items of the list
// stand at the env key's column or deeper.
bool ends_env_list(const EnvListHeader& header, std::size_t indent, std::string_view trimmed) {
    if (!trimmed.starts_with('-')) return indent <= header.key_column;
    return indent < header.key_column && indent <= header.line_indent;
}

// Where the env list's current entry stands: the column of the list's
// hyphens (from its first entry) and the column of the entry's own keys.
struct EnvListEntry {
    std::optional<std::size_t> hyphen_column;
    std::size_t key_column = npos;
    bool continued = false;  // a line after the entry's hyphen line was seen
};

// The text after a list item's hyphen and the white space after it, and
// after the item's anchor ("- &e {name: A}" holds {name: A}); none when the
// line is no list item ("-x" is a scalar).
std::optional<std::string_view> list_item_body(std::string_view trimmed) {
    if (!trimmed.starts_with('-')) return std::nullopt;
    const std::size_t body = skip_white_space(trimmed, 1);
    if (body == 1 && trimmed.size() > 1) return std::nullopt;
    return yaml_without_anchor(trimmed.substr(body));
}

// The scalar of a "name:" key the text starts with, as YAML reads it
// ("name: &n A" names A); none for another key, an alias or an empty value.
std::optional<std::string_view> name_key_value(std::string_view mapping_text) {
    if (!mapping_text.starts_with("name:")) return std::nullopt;
    const auto value = yaml_scalar(mapping_text.substr(5));
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// The name a line of an env list gives its entry: "- name: X" on the
// entry's hyphen line, or "name: X" at the entry's own key column (after
// "- value: x"). A name deeper in the entry is another object's (the Secret
// of a valueFrom's secretKeyRef, the ConfigMap of a configMapKeyRef), and a
// name before the list's first entry is none. The entry's key column is the
// one after its hyphen, or its first following line's when that is left of
// it (tab-indented files, a bare "-" line).
std::optional<std::string_view> env_entry_name(EnvListEntry& entry, std::size_t indent, std::string_view trimmed) {
    const auto body = list_item_body(trimmed);
    if (body && (!entry.hyphen_column || indent <= *entry.hyphen_column)) {
        if (!entry.hyphen_column) entry.hyphen_column = indent;
        entry.key_column = body->empty() ? npos : indent + (trimmed.size() - body->size());
        entry.continued = false;
        return name_key_value(*body);
    }
    if (!entry.hyphen_column) return std::nullopt;
    if (!entry.continued) {
        entry.key_column = std::min(entry.key_column, indent);
        entry.continued = true;
    }
    if (indent > entry.key_column) return std::nullopt;
    return name_key_value(trimmed);
}

// Where a line of an env list opens a flow collection: its content or its
// list item's body beginning with '{' or '[' ("- {name: A, value: b}"), or
// the value after its first ": " ("valueFrom: {secretKeyRef: {...}}"); npos
// when it opens none.
std::size_t flow_opening(std::string_view trimmed) {
    const std::string_view body = list_item_body(trimmed).value_or(trimmed);
    const std::size_t body_offset = trimmed.size() - body.size();
    if (body.starts_with('{') || body.starts_with('[')) return body_offset;
    const std::size_t colon = body.find(": ");
    if (colon == npos) return npos;
    const std::size_t value = skip_white_space(body, colon + 1);
    if (value < body.size() && (body[value] == '{' || body[value] == '[')) return body_offset + value;
    return npos;
}

// The offset of the line after the one holding `pos` (the text's size when
// that line is the last).
std::size_t next_line_start(std::string_view text, std::size_t pos) {
    const std::size_t feed = text.find('\n', pos);
    return feed == npos ? text.size() : feed + 1;
}

// The indentation a flow collection's lines must pass, from the column of
// the block node it is the value of: a list item's hyphen ("- {name: A}")
// or a key ("env: [...]", "valueFrom: {...}"), whose flow lines may stand at
// the key's own column. None for a key at the line's start.
std::size_t flow_block_indent(std::size_t node_column, bool list_item) {
    if (list_item) return node_column;
    return node_column == 0 ? npos : node_column - 1;
}

// The names of a flow collection's entries ("- {name: A}", or the maps of
// "env: [{name: A}]" at depth 2) into keys; returns where the scan goes on:
// the line after the collection's closing bracket, or the line left of its
// block's indentation that ends it unclosed.
std::size_t read_flow_entries(std::string_view text, std::size_t open, std::size_t entry_depth,
                              std::size_t block_indent, std::vector<std::string_view>& keys) {
    const YamlFlowScan scan = scan_yaml_flow(text, open, {entry_depth, "name", block_indent});
    keys.insert(keys.end(), scan.values.begin(), scan.values.end());
    return next_line_start(text, scan.end == 0 ? 0 : scan.end - 1);
}

// Container env lists: one key per entry's "name:" under an "env:" header,
// whether env comes first in its container item ("- env:") or later, the
// entries written as block maps or as flow maps ("- {name: A}", "env:
// [{name: A}]"). Comments are no content: a comment line never ends a list.
void collect_container_env_names(std::string_view text, std::vector<std::string_view>& keys) {
    bool in_block = false;
    EnvListHeader header;
    EnvListEntry entry;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        const std::size_t line_end = next_line_start(text, line_start);
        std::string_view line = text.substr(line_start, line_end - line_start);
        if (line.ends_with('\n')) line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view trimmed = trim_whitespace(yaml_line_without_comment(line));
        const std::size_t trimmed_at = offset_in(text, trimmed);
        const std::size_t indent = indentation_of(line);
        std::size_t next = line_end;
        if (trimmed.empty()) {
            line_start = next;
            continue;
        }
        const std::string_view rest = without_list_dash(trimmed);
        if (rest.starts_with("env:")) {
            const std::string_view value = yaml_without_anchor(trim_whitespace(rest.substr(4)));
            if (value.empty()) {
                in_block = true;
                header = {indent, indent + (trimmed.size() - rest.size())};
                entry = {};
                line_start = next;
                continue;
            }
            if (value.starts_with('[')) {
                in_block = false;
                const std::size_t key_column = indent + (trimmed.size() - rest.size());
                line_start = read_flow_entries(text, offset_in(text, value), 2, flow_block_indent(key_column, false), keys);
                continue;
            }
        }
        if (in_block && ends_env_list(header, indent, trimmed)) {
            in_block = false;
            line_start = next;
            continue;
        }
        if (!in_block) {
            line_start = next;
            continue;
        }
        if (!entry.hyphen_column && trimmed.starts_with('[')) {
            // The list itself written in flow style on the lines after "env:".
            in_block = false;
            line_start = read_flow_entries(text, trimmed_at, 2, header.key_column, keys);
            continue;
        }
        if (const auto name = env_entry_name(entry, indent, trimmed)) keys.push_back(*name);
        const std::size_t opening = flow_opening(trimmed);
        if (opening != npos) {
            // An entry written as a flow map names itself; any other flow
            // collection (a valueFrom reference) is passed over whole.
            const auto body = list_item_body(trimmed);
            const bool item = body && opening == trimmed.size() - body->size();
            const bool entry_map = item && trimmed[opening] == '{' && indent == entry.hyphen_column;
            const std::size_t node_column = item ? indent : indent + (body ? trimmed.size() - body->size() : 0);
            next = read_flow_entries(text, trimmed_at + opening, entry_map ? 1 : 0, flow_block_indent(node_column, item),
                                     keys);
        }
        line_start = next;
    }
}

// Compose "environment:" sections, as a list of KEY=value items (quoted or
// anchored as any scalar: - "A=1", - &e A=1) or as a map. A comment line, at
// any indentation, ends no section.
void collect_compose_environment(std::string_view text, std::vector<std::string_view>& keys) {
    bool in_block = false;
    bool list_seen = false;
    std::size_t block_indent = 0;
    std::string_view rest_of_text = text;
    while (const auto line = next_line(rest_of_text)) {
        const std::string_view trimmed = trim_whitespace(*line);
        if (yaml_key_opens_block(trimmed, "environment")) {
            in_block = true;
            block_indent = indentation_of(*line);
            list_seen = false;
            continue;
        }
        if (!in_block || trimmed.empty() || trimmed.starts_with('#')) continue;
        if (indentation_of(*line) <= block_indent) {
            in_block = false;
            continue;
        }
        if (trimmed.starts_with("- ")) {
            if (const auto item = yaml_scalar(trimmed.substr(1))) {
                const std::string_view key = trim_whitespace(item->substr(0, item->find('=')));
                if (!key.empty()) keys.push_back(key);
            }
            list_seen = true;
        } else if (!list_seen) {
            const std::size_t colon = trimmed.find(':');
            if (colon == npos) continue;
            const std::string_view key = trim_whitespace(trimmed.substr(0, colon));
            if (!key.empty()) keys.push_back(key);
        }
    }
}

// Whether a file name is one Compose reads by itself or with -f:
// "docker-compose.yml", "compose.yaml", "docker-compose.prod.yml",
// "compose-dev.yaml" (not "composer.yml").
bool has_compose_file_name(std::string_view rel_path) {
    const std::size_t slash = rel_path.find_last_of("/\\");
    const std::string lower = ascii_lower(slash == npos ? rel_path : rel_path.substr(slash + 1));
    const std::string_view name = lower;
    if (!name.ends_with(".yml") && !name.ends_with(".yaml")) return false;
    for (const std::string_view stem : {std::string_view("docker-compose"), std::string_view("compose")}) {
        const auto after = byte_at(name, stem.size());
        if (name.starts_with(stem) && after && std::string_view(".-_").find(*after) != npos) return true;
    }
    return false;
}

// Whether a YAML document holds Compose's top-level "services:" map. A
// "services:" list at the top (a GitLab CI file's service images) is none.
bool has_top_level_services_map(std::string_view text) {
    bool in_services = false;
    std::string_view rest_of_text = text;
    while (const auto line = next_line(rest_of_text)) {
        const std::string_view trimmed = trim_whitespace(*line);
        if (trimmed.empty() || trimmed.starts_with('#')) continue;
        if (in_services) return indentation_of(*line) > 0 && !trimmed.starts_with('-');
        in_services = yaml_key_opens_block(*line, "services");
    }
    return false;
}

bool is_compose_file(std::string_view text, std::string_view rel_path) {
    return has_compose_file_name(rel_path) || has_top_level_services_map(text);
}

// The keys of an ENV instruction's KEY=value pairs.
void collect_env_pairs(std::string_view rest, std::vector<std::string_view>& keys) {
    std::size_t pos = 0;
    while (pos < rest.size()) {
        pos = skip_white_space(rest, pos);
        std::size_t end = pos;
        while (end < rest.size() && is_key_byte(rest[end])) ++end;
        if (end > pos) keys.push_back(rest.substr(pos, end - pos));
        if (end >= rest.size() || rest[end] != '=') return;
        pos = end + 1;
        if (pos < rest.size() && (rest[pos] == '"' || rest[pos] == '\'')) {
            const auto literal = quoted_literal_at(rest, pos, Quotes::DoubleSingle, Escapes::BackslashSkips);
            if (!literal) return;
            pos = literal->end;
        } else {
            pos = find_white_space(rest, pos);
            if (pos >= rest.size()) return;
        }
    }
}

// The key an environment read at `at` names, if any.
std::optional<std::string_view> env_read_key(std::string_view text, std::size_t at, const EnvReadRow& row) {
    const std::size_t end = at + row.pattern.size();
    std::optional<std::string_view> key;
    if (row.taken == KeyTaken::Identifier) {
        std::size_t stop = end;
        while (stop < text.size() && is_key_byte(text[stop])) ++stop;
        if (stop > end) key = text.substr(end, stop - end);
    } else {
        key = literal_body_at(text, end, key_literal_rule);
    }
    if (key && row.names_variable != nullptr && !row.names_variable(*key)) return std::nullopt;
    return key;
}

}  // namespace

bool is_valid_config_key(std::string_view key) {
    if (key.empty() || key.size() > 128) return false;
    if (!is_ascii_letter(key[0]) && key[0] != '_') return false;
    for (const char c : key) {
        if (!is_key_byte(c)) return false;
    }
    return true;
}

ExtractorOutput emit_config_keys(std::vector<std::string_view> keys, EdgeCategory category, NodeId module_id,
                                 RepoId repo) {
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    for (const std::string_view key : keys) {
        if (!is_valid_config_key(key)) continue;
        const auto id = add_finding(builder, key, node_kind::CONFIG_KEY, "config:env:", key);
        if (id) push_module_edge(builder, *id, category);
    }
    return finish_output(std::move(builder));
}

std::vector<std::string_view> literals_after_pattern(std::string_view text, std::string_view pattern) {
    std::vector<std::string_view> found;
    for_each_occurrence(text, pattern, [&](std::size_t at) {
        const std::size_t end = at + pattern.size();
        if (const auto literal = literal_body_at(text, end, key_literal_rule)) found.push_back(*literal);
        return end;
    });
    return found;
}

ExtractorOutput extract_env_reads(std::string_view text, std::string_view language, NodeId module_id, RepoId repo) {
    static const PatternSet patterns = make_table_pattern_set(env_read_rows);
    const auto occurrences = all_occurrences(patterns, text);
    // A read written in a comment or a docstring (an example of use) is
    // none; where the prose lies is looked for only in a file that reads.
    std::optional<std::vector<TextSpan>> prose;
    std::vector<std::string_view> keys;
    for (std::size_t row = 0; row < env_read_rows.size(); ++row) {
        if (occurrences[row].empty()) continue;
        if (!prose) prose = prose_and_docstring_spans(text, language, source_layout(text, literal_syntax_of(language)));
        SpanCursor prose_cursor{*prose};
        for (const std::size_t at : occurrences[row]) {
            if (span_holding(prose_cursor, at)) continue;
            if (const auto key = env_read_key(text, at, env_read_rows[row])) keys.push_back(*key);
        }
    }
    return emit_config_keys(std::move(keys), edge_category::READS_CONFIG, module_id, repo);
}

ExtractorOutput extract_dotenv_keys(std::string_view text, NodeId module_id, RepoId repo) {
    // A quoted value may span lines (a PEM key, a certificate, a JSON blob);
    // its inner lines are the secret itself, and one ending in base64 "="
    // padding would otherwise read as a key. The closing quote is looked up
    // with one forward search per quote character.
    ForwardSearch closers[] = {forward_byte_search(text, "\"", true), forward_byte_search(text, "'", true),
                                   forward_byte_search(text, "`", true)};
    std::vector<std::string_view> keys;
    std::string_view rest = text;
    std::size_t skip_until = 0;  // lines starting before this offset belong to a quoted value
    while (const auto line = next_line(rest)) {
        if (offset_in(text, *line) < skip_until) continue;
        std::string_view trimmed = trim_whitespace(*line);
        if (trimmed.empty() || trimmed.starts_with('#')) continue;
        if (trimmed.size() > 6 && trimmed.starts_with("export ")) trimmed.remove_prefix(7);
        const std::size_t equals = trimmed.find('=');
        if (equals == npos) continue;
        const std::string_view key = trim_whitespace(trimmed.substr(0, equals));
        if (!key.empty()) keys.push_back(key);
        const auto quote = unclosed_opening_quote(trim_whitespace(trimmed.substr(equals + 1)));
        if (!quote) continue;
        const std::size_t next_line_start = offset_in(text, *line) + line->size() + 1;
        ForwardSearch& closer = closers[*quote == '"' ? 0 : *quote == '\'' ? 1 : 2];
        const std::size_t close = find_forward(closer, next_line_start);
        if (close != npos) skip_until = close + 1;
    }
    return emit_config_keys(std::move(keys), edge_category::DEFINES_CONFIG, module_id, repo);
}

ExtractorOutput extract_yaml_env_keys(std::string_view text, std::string_view rel_path, NodeId module_id,
                                     RepoId repo) {
    std::vector<std::string_view> keys;
    collect_container_env_names(text, keys);
    // Outside a Compose file an "environment:" section may be something
    // else: a CI job's deployment target (name, url), a build matrix. There
    // only the keys written as variables are (a CI job's RUSTFLAGS).
    std::vector<std::string_view> environment_keys;
    collect_compose_environment(text, environment_keys);
    if (!environment_keys.empty() && !is_compose_file(text, rel_path)) {
        std::erase_if(environment_keys, [](std::string_view key) { return !is_written_as_variable(key); });
    }
    keys.insert(keys.end(), environment_keys.begin(), environment_keys.end());
    return emit_config_keys(std::move(keys), edge_category::DEFINES_CONFIG, module_id, repo);
}

// The keys of the ENV instructions, read as Docker reads the file: an
// instruction continued over several lines is one, the lines of a
// here-document (RUN <<EOF ... EOF) are none, and a '#' inside an
// instruction is its text (only a line that starts with '#' is a comment).
ExtractorOutput extract_dockerfile_env_keys(std::string_view text, NodeId module_id, RepoId repo) {
    // A continued instruction lives only until the next one is read: its
    // keys are kept as copies.
    std::vector<std::string> owned_keys;
    std::vector<std::string_view> instruction_keys;
    InstructionReader reader = instruction_reader(text);
    while (const auto instruction = next_instruction(reader)) {
        const auto rest = after_leading_keyword(trim_whitespace(*instruction), "ENV");
        if (!rest) continue;
        instruction_keys.clear();
        if (rest->find('=') != npos) {
            collect_env_pairs(*rest, instruction_keys);
        } else {
            instruction_keys.push_back(rest->substr(0, find_white_space(*rest, 0)));
        }
        owned_keys.insert(owned_keys.end(), instruction_keys.begin(), instruction_keys.end());
    }
    std::vector<std::string_view> keys(owned_keys.begin(), owned_keys.end());
    return emit_config_keys(std::move(keys), edge_category::DEFINES_CONFIG, module_id, repo);
}

std::vector<std::string_view> env_read_triggers() { return table_patterns(env_read_rows); }

}  // namespace tarnwick
