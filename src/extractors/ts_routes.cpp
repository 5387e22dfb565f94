#include "extractors/ts_routes.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "extractors/extractor_output.h"
#include "text/json_text.h"
#include "text/literal_layout.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

using RoutePair = std::pair<std::string, std::string>;  // (method, path)

constexpr std::size_t max_route_path_bytes = 256;

// ---- Verb calls ------------------------------------------------------------

constexpr std::array<std::string_view, 8> call_verbs{"get", "post", "put", "delete", "patch", "options", "head", "all"};
constexpr std::array<std::string_view, 8> call_patterns{".get(",   ".post(",    ".put(",  ".delete(",
                                                        ".patch(", ".options(", ".head(", ".all("};

// A line holding one of these makes requests rather than serving them.
constexpr std::array<std::string_view, 11> client_markers{"fetch(", "axios.",    "axios(", ".request(",
                                                          "got(",   "got.",      "ky.",    ".ajax(",
                                                          "expect(", ".resolves", ".rejects"};

bool is_client_line(std::string_view line) {
    for (const std::string_view marker : client_markers) {
        if (line.find(marker) != npos) return true;
    }
    return false;
}

// The literal path right after a verb's "(" on one line, white space
// skipped, no escapes: 1 to 256 bytes, beginning with "/".
std::optional<QuotedLiteral> call_route_path(std::string_view line, std::size_t after_pattern) {
    const std::size_t quote = skip_white_space(line, after_pattern);
    const auto literal = quoted_literal_at(line, quote, Quotes::DoubleSingleBacktick, Escapes::None);
    if (!literal || literal->body.empty() || literal->body.size() > max_route_path_bytes) return std::nullopt;
    if (literal->body.front() != '/') return std::nullopt;
    return literal;
}

// A router registers a path together with its handler (and any middleware):
// a "," follows the path, possibly after white space and line ends. A call
// whose path is its only argument, api.get('/orders'), requests it instead.
bool registers_handler(std::string_view text, std::size_t after_path) {
    const std::size_t next = skip_white_space(text, after_path);
    return next < text.size() && text[next] == ',';
}

void add_call_routes(RouteTable& table, std::string_view text) {
    std::string_view rest = text;
    while (const auto raw_line = next_line(rest)) {
        const std::string_view line = trim_whitespace(*raw_line);
        // The line is a view into the text, read on past its end for the ",".
        const std::size_t line_start = static_cast<std::size_t>(line.data() - text.data());
        std::optional<bool> client;  // decided once per line, only when a path is found
        for (std::size_t index = 0; index < call_verbs.size(); ++index) {
            const std::size_t at = line.find(call_patterns[index]);
            if (at == npos) continue;
            const auto literal = call_route_path(line, at + call_patterns[index].size());
            if (!literal || !registers_handler(text, line_start + literal->end)) continue;
            if (!client) client = is_client_line(line);
            if (*client) break;
            add_route_method(table, literal->body, call_verbs[index]);
        }
    }
}

// ---- Controller decorators -------------------------------------------------

struct DecoratorRow {
    std::string_view decorator;
    std::string_view method;
};
constexpr std::array<DecoratorRow, 8> method_decorators{{
    {"@Get(", "get"},
    {"@Post(", "post"},
    {"@Put(", "put"},
    {"@Patch(", "patch"},
    {"@Delete(", "delete"},
    {"@Head(", "head"},
    {"@Options(", "options"},
    {"@All(", "all"},
}};

// "/" + prefix, then "/" + argument when the argument is not empty, each
// without its own leading and trailing slashes.
std::string decorator_route_path(std::string_view prefix, std::string_view argument) {
    std::string path = "/";
    path.append(trim_char(prefix, '/'));
    const std::string_view tail = trim_char(argument, '/');
    if (!tail.empty()) {
        if (path.back() != '/') path.push_back('/');
        path.append(tail);
    }
    return path;
}

void add_decorator_routes(RouteTable& table, std::string_view text) {
    std::vector<RoutePair> pairs;
    std::string_view prefix;
    std::string_view rest = text;
    while (const auto raw_line = next_line(rest)) {
        const std::string_view line = trim_whitespace(*raw_line);
        if (line.starts_with("@Controller(")) {
            prefix = first_string_argument(line).value_or("");
            continue;
        }
        for (const DecoratorRow& row : method_decorators) {
            if (!line.starts_with(row.decorator)) continue;
            pairs.emplace_back(row.method, decorator_route_path(prefix, first_string_argument(line).value_or("")));
            break;
        }
    }
    for (const auto& [method, path] : pairs) add_route_method(table, path, method);
}

// ---- Calls with a balanced argument list -------------------------------------

// Calls visit(argument text) for every `call` (a pattern ending in "(")
// whose ")" is found; the search resumes after that ")", or after the "("
// when the call is not closed.
template <class Visit>
void for_each_closed_call(std::string_view text, std::string_view call, Visit&& visit) {
    for_each_bracketed_call(text, call, {"(", ")"}, [&](std::size_t, std::size_t open, std::size_t close) {
        if (close == npos) return open + 1;
        visit(text.substr(open + 1, close - open - 1));
        return close + 1;
    });
}

// ---- Route objects -----------------------------------------------------------

// A key written as key:, 'key': or "key":, tried in this order.
using KeyForms = std::array<std::string_view, 3>;
constexpr KeyForms path_key_forms{"path:", "'path':", "\"path\":"};
constexpr KeyForms method_key_forms{"method:", "'method':", "\"method\":"};

// Where the value after the first occurrence of each form starts, white
// space skipped; npos for a form that does not occur.
std::array<std::size_t, 3> key_value_starts(std::string_view body, const KeyForms& forms) {
    std::array<std::size_t, 3> starts{};
    for (std::size_t index = 0; index < forms.size(); ++index) {
        const std::size_t at = body.find(forms[index]);
        starts[index] = at == npos ? npos : skip_white_space(body, at + forms[index].size());
    }
    return starts;
}

std::optional<std::string_view> route_object_path(std::string_view body) {
    for (const std::size_t value : key_value_starts(body, path_key_forms)) {
        if (value == npos) continue;
        const auto literal = quoted_literal_at(body, value, Quotes::DoubleSingleBacktick, Escapes::BackslashSkips);
        if (literal) return literal->body;
    }
    return std::nullopt;
}

std::vector<std::string> route_object_methods(std::string_view body) {
    for (const std::size_t value : key_value_starts(body, method_key_forms)) {
        if (value == npos || value >= body.size()) continue;
        if (body[value] == '[') {
            const std::size_t close = matching_close(body, value, {"[", "]"});
            if (close == npos) return {};
            return method_list_tokens(body.substr(value + 1, close - value - 1));
        }
        const auto literal = quoted_literal_at(body, value, Quotes::DoubleSingleBacktick, Escapes::None);
        if (!literal) continue;
        if (const auto method = http_method_token(literal->body)) return {std::string(*method)};
    }
    return {};
}

bool is_route_object_path(std::string_view path) {
    if (path.empty() || path.size() > max_route_path_bytes || path.front() != '/') return false;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) return false;
        if (std::string_view(" \"'(),;`").find(c) != npos) return false;
    }
    return true;
}

// The objects of one `.route(` argument list, each "{" of a plain scan
// opening one; an unclosed object ends the list.
void collect_route_objects(std::string_view arguments, std::vector<RoutePair>& pairs) {
    std::size_t open = arguments.find('{');
    while (open != npos) {
        const std::size_t close = matching_close(arguments, open, {"{", "}"});
        if (close == npos) return;
        const std::string_view body = arguments.substr(open + 1, close - open - 1);
        const auto path = route_object_path(body);
        if (path && is_route_object_path(*path)) {
            for (std::string& method : route_object_methods(body)) pairs.emplace_back(std::move(method), *path);
        }
        open = find_from(arguments, "{", close + 1);
    }
}

void add_route_objects(RouteTable& table, std::string_view text) {
    std::vector<RoutePair> pairs;
    for_each_closed_call(text, ".route(",
                         [&](std::string_view arguments) { collect_route_objects(arguments, pairs); });
    for (const auto& [method, path] : pairs) add_route_method(table, path, method);
}

// ---- File routes -------------------------------------------------------------

// The piece after the first occurrence of `marker`, up to its next
// occurrence or the end.
std::optional<std::string_view> piece_after(std::string_view path, std::string_view marker) {
    const std::size_t at = path.find(marker);
    if (at == npos) return std::nullopt;
    const std::string_view piece = path.substr(at + marker.size());
    return piece.substr(0, piece.find(marker));
}

// The piece without the first of `endings` it ends in; none when it ends in
// none of them.
std::optional<std::string_view> without_ending(std::string_view piece, std::span<const std::string_view> endings) {
    for (const std::string_view ending : endings) {
        if (piece.ends_with(ending)) return piece.substr(0, piece.size() - ending.size());
    }
    return std::nullopt;
}

void add_file_routes(RouteTable& table, std::string_view text, std::string_view rel_path) {
    std::string normalised(rel_path);
    for (char& c : normalised) c = c == '\\' ? '/' : c;
    const std::optional<std::string> api = api_file_route(normalised);
    const std::optional<std::string> endpoint = server_endpoint_route(normalised);
    if (!api && !endpoint) return;
    const std::vector<std::string> methods = exported_route_methods(text);
    for (const auto& path : {api, endpoint}) {
        if (!path) continue;
        for (const std::string& method : methods) add_route_method(table, *path, method);
    }
}

// ---- Bun.serve routes --------------------------------------------------------

bool is_key_name_byte(char c) { return is_identifier_byte(c) || c == '$'; }

// Whether a key found at pos stands on its own (not the end of a longer name).
bool key_starts_at(std::string_view text, std::size_t pos) {
    const auto before = byte_before(text, pos);
    return !before || !is_key_name_byte(*before);
}

// The body of the object that starts at `open` (after white space), or none.
std::optional<std::string_view> object_body_at(std::string_view text, std::size_t pos) {
    const std::size_t open = skip_white_space(text, pos);
    if (open >= text.size() || text[open] != '{') return std::nullopt;
    const std::size_t close = matching_close(text, open, {"{", "}"});
    if (close == npos) return std::nullopt;
    return text.substr(open + 1, close - open - 1);
}

constexpr std::array<std::string_view, 7> method_object_keys{"GET:",    "POST:", "PUT:",    "PATCH:",
                                                             "DELETE:", "HEAD:", "OPTIONS:"};

// One pair per upper-case method key of a method object, in text order.
void collect_method_keys(std::string_view body, std::string_view path, std::vector<RoutePair>& pairs) {
    for (std::size_t pos = 0; pos < body.size(); ++pos) {
        if (!is_ascii_letter(body[pos]) || !key_starts_at(body, pos)) continue;
        for (const std::string_view key : method_object_keys) {
            if (!starts_at(body, pos, key)) continue;
            const auto method = http_method_token(key.substr(0, key.size() - 1));
            pairs.emplace_back(*method, path);
            break;
        }
    }
}

// The quoted keys of a routes object that begin with "/": a method object
// as value gives its method keys, any other value gives "all".
void collect_served_routes(std::string_view routes, std::vector<RoutePair>& pairs) {
    std::size_t pos = 0;
    while (pos < routes.size()) {
        if (!is_quote(routes[pos], Quotes::DoubleSingleBacktick)) {
            ++pos;
            continue;
        }
        const auto literal = read_quoted_literal(routes, pos);
        if (!literal) return;
        const std::size_t colon = skip_bytes(routes, literal->end, " \t");
        const bool is_key = colon < routes.size() && routes[colon] == ':';
        if (!is_key || literal->body.empty() || literal->body.front() != '/') {
            pos = is_key ? colon + 1 : literal->end;
            continue;
        }
        // A carriage return is skipped too: with CRLF line ends a method
        // object on the next line is still a method object.
        const std::size_t value = skip_bytes(routes, colon + 1, " \t\r\n");
        if (value < routes.size() && routes[value] == '{') {
            const std::size_t close = matching_close(routes, value, {"{", "}"});
            if (close == npos) return;
            collect_method_keys(routes.substr(value + 1, close - value - 1), literal->body, pairs);
            pos = close + 1;
        } else {
            pairs.emplace_back("all", literal->body);
            pos = value;
        }
    }
}

void add_served_routes(RouteTable& table, std::string_view text) {
    std::vector<RoutePair> pairs;
    for_each_closed_call(text, "Bun.serve(", [&](std::string_view arguments) {
        const auto options = object_body_at(arguments, 0);
        if (!options) return;
        const std::size_t key = find_at_top_level(*options, "routes:", {"([{", ")]}"},
                                                  [&](std::size_t pos) { return key_starts_at(*options, pos); });
        if (key == npos) return;
        const auto routes = object_body_at(*options, key + 7);
        if (routes) collect_served_routes(*routes, pairs);
    });
    for (const auto& [method, path] : pairs) add_route_method(table, path, method);
}

// The text with every comment blanked (its bytes made spaces, its line ends
// kept, so lines and offsets stay where they were): an example in a doc
// comment ("app.get('/user/:id', function(req, res){") registers nothing,
// and no scan below has to ask where the comments lie. A "/" after a
// backslash opens no comment: outside a string that is only written inside
// a regular expression (/\/*$/), which must not hide the code after it.
std::string code_without_comments(std::string_view text, const SourceLayout& layout) {
    std::string code(text);
    for (const TextSpan comment : layout.comments) {
        if (byte_before(text, comment.begin) == '\\') continue;
        for (std::size_t pos = comment.begin; pos < comment.end; ++pos) {
            if (code[pos] != '\n' && code[pos] != '\r') code[pos] = ' ';
        }
    }
    return code;
}

}  // namespace

void add_route_method(RouteTable& table, std::string_view path, std::string_view method) {
    if (path.find("${") != npos) return;
    std::string lower = ascii_lower(method);
    auto entry = table.routes.find(path);
    if (entry == table.routes.end()) entry = table.routes.emplace(std::string(path), std::vector<std::string>{}).first;
    std::vector<std::string>& methods = entry->second;
    for (const std::string& known : methods) {
        if (known == lower) return;
    }
    methods.push_back(std::move(lower));
}

std::optional<std::string_view> http_method_token(std::string_view token) {
    struct MethodName {
        std::string_view token;
        std::string_view method;
    };
    static constexpr std::array<MethodName, 10> names{{
        {"GET", "get"},
        {"POST", "post"},
        {"PUT", "put"},
        {"DELETE", "delete"},
        {"PATCH", "patch"},
        {"HEAD", "head"},
        {"OPTIONS", "options"},
        {"*", "all"},
        {"ANY", "all"},
        {"ALL", "all"},
    }};
    const std::string upper = ascii_upper(trim_whitespace(token));
    for (const MethodName& name : names) {
        if (upper == name.token) return name.method;
    }
    return std::nullopt;
}

std::optional<std::string_view> first_string_argument(std::string_view text) {
    const std::size_t open = text.find('(');
    if (open == npos) return std::nullopt;
    const std::size_t quote = text.find_first_of("\"'`)", open + 1);
    if (quote == npos || text[quote] == ')') return std::nullopt;
    const auto literal = read_quoted_literal(text, quote);
    if (!literal) return std::nullopt;
    return literal->body;
}

std::vector<std::string> method_list_tokens(std::string_view list) {
    std::vector<std::string> methods;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        std::string_view piece = trim_whitespace(list.substr(start, comma - start));
        const std::size_t first = piece.find_first_not_of("\"'`");
        piece = first == npos ? std::string_view{} : piece.substr(first, piece.find_last_not_of("\"'`") - first + 1);
        if (const auto method = http_method_token(piece)) methods.emplace_back(*method);
        start = comma + 1;
    }
    return methods;
}

std::string route_method_json(std::string_view method, std::string_view rel_path) {
    // The path goes through the shared escaper: a file name holding a control
    // character must not break the payload.
    std::string json = R"({"method":")";
    json.append(ascii_upper(method));
    json.append(R"(","handler":"","file":")");
    append_json_escaped(json, rel_path);
    json.append(R"(","line":0,"col":0})");
    return json;
}

std::vector<Cell> route_method_cells(const std::vector<std::string>& methods, std::string_view rel_path) {
    std::vector<Cell> cells;
    cells.reserve(methods.size());
    for (const std::string& method : methods) {
        cells.push_back(Cell{cell_type::ROUTE_METHOD, JsonPayload{route_method_json(method, rel_path)}});
    }
    return cells;
}

std::vector<std::string> exported_route_methods(std::string_view text) {
    static constexpr std::array<std::string_view, 7> upper{"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "HEAD"};
    static constexpr std::array<std::string_view, 3> exports{"export async function ", "export function ",
                                                             "export const "};
    static const std::vector<std::string> pattern_texts = [] {
        std::vector<std::string> texts;
        for (const std::string_view name : upper) {
            for (const std::string_view form : exports) texts.push_back(std::string(form) + std::string(name));
        }
        texts.emplace_back("export default");
        return texts;
    }();
    static const PatternSet patterns = [] {
        const std::vector<std::string_view> views(pattern_texts.begin(), pattern_texts.end());
        return make_pattern_set(views);
    }();
    const std::vector<std::size_t> firsts = first_occurrences(patterns, text);
    std::vector<std::string> methods;
    for (std::size_t name = 0; name < upper.size(); ++name) {
        bool exported = false;
        for (std::size_t form = 0; form < exports.size(); ++form) exported = exported || occurs(firsts, name * 3 + form);
        if (exported) methods.push_back(ascii_lower(upper[name]));
    }
    if (methods.empty() && occurs(firsts, pattern_texts.size() - 1)) methods.emplace_back("all");
    return methods;
}

std::string bracket_segment_params(std::string_view piece) {
    std::string out;
    out.reserve(piece.size());
    std::size_t pos = 0;
    while (pos < piece.size()) {
        if (piece[pos] != '[') {
            out.push_back(piece[pos++]);
            continue;
        }
        const std::size_t close = std::min(piece.find(']', pos + 1), piece.size());
        std::string_view name = piece.substr(pos + 1, close - pos - 1);
        name = trim_prefix_repeatedly(trim_prefix_repeatedly(name, "..."), "..");
        out.push_back(':');
        out.append(name);
        pos = close + 1;
    }
    return out;
}

std::optional<std::string> api_file_route(std::string_view normalised_path) {
    static constexpr std::array<std::string_view, 4> page_endings{".tsx", ".ts", ".jsx", ".js"};
    static constexpr std::array<std::string_view, 4> app_endings{"/route.ts", "/route.js", "/route.tsx", "/route.jsx"};
    std::optional<std::string_view> rest;
    if (const auto page = piece_after(normalised_path, "pages/api/")) {
        rest = without_ending(*page, page_endings);
        if (rest && rest->size() > 5 && rest->ends_with("/index")) rest = rest->substr(0, rest->size() - 6);
    } else if (const auto app = piece_after(normalised_path, "app/api/"); app && app->size() > 8) {
        rest = without_ending(*app, app_endings);
    }
    if (!rest) return std::nullopt;
    return "/api/" + bracket_segment_params(*rest);
}

std::optional<std::string> server_endpoint_route(std::string_view normalised_path) {
    constexpr std::size_t file_name_bytes = std::string_view("+server.ts").size();
    if (!normalised_path.ends_with("+server.ts") && !normalised_path.ends_with("+server.js")) return std::nullopt;
    std::size_t start = normalised_path.find("src/routes/");
    if (start != npos) {
        start += std::string_view("src/routes/").size();
    } else if ((start = normalised_path.find("routes/")) != npos) {
        start += std::string_view("routes/").size();
    }
    // A marker ends in "/", which the file name does not hold, so it ends
    // before the file name; the size test only guards the cut.
    if (start == npos || normalised_path.size() - start < file_name_bytes) return std::nullopt;
    std::string_view dir = normalised_path.substr(start, normalised_path.size() - start - file_name_bytes);
    dir = dir.substr(0, skip_bytes_back(dir, dir.size(), "/"));
    const std::string params = bracket_segment_params(dir);
    return params.empty() ? std::string("/") : "/" + params;
}

ExtractorOutput extract_ts_routes(std::string_view source, std::string_view rel_path, NodeId module_id,
                                  RepoId repo) {
    const SourceLayout layout = source_layout(source, literal_syntax_of("typescript"));
    const std::string blanked = layout.comments.empty() ? std::string() : code_without_comments(source, layout);
    const std::string_view text = layout.comments.empty() ? source : std::string_view(blanked);
    RouteTable table;
    add_call_routes(table, text);
    add_file_routes(table, text, rel_path);
    add_decorator_routes(table, text);
    add_route_objects(table, text);
    add_served_routes(table, text);

    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    for (const auto& [path, methods] : table.routes) {
        push_node(builder, node_kind::ROUTE, path, "route:" + path, route_method_cells(methods, rel_path));
    }
    return finish_output(std::move(builder));
}

}  // namespace tarnwick
