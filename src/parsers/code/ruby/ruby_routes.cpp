/*
 * Finds HTTP routes in a Ruby syntax tree. scan_ruby_routes walks every named node and sends each
 * call to the Rails rules when the file path ends with "routes.rb", and to the Sinatra rule
 * otherwise. Each rule set looks the call's method name up in a constant word table, reads a
 * string path from the first argument, and hands the method and path to make_ruby_route, which
 * roots the path and creates the route node. For Rails "controller#action" text,
 * split_controller_action and camelize_words build a controller class name and an action, which
 * are added as an unresolved HANDLED_BY reference. RouteScan carries the source, module id, repo
 * and output parse that every rule shares.
 */
#include "parsers/code/ruby/ruby_routes.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

struct RouteWord {
    std::string_view method_text;
    std::string_view route_method;
};

// Maps the method word as written to the route method that is recorded. sinatra_call_rule searches
// it linearly with find_if and takes the first equal word.
constexpr std::array<RouteWord, 9> kSinatraVerbs = {{
    {"get", "GET"},
    {"post", "POST"},
    {"put", "PUT"},
    {"patch", "PATCH"},
    {"delete", "DELETE"},
    {"head", "HEAD"},
    {"options", "OPTIONS"},
    {"link", "LINK"},
    {"unlink", "UNLINK"},
}};

// Chooses how the arguments are read. Verb reads a path and an optional handler, Root always gives
// GET /, and Resource builds a path from a symbol name.
enum class RailsForm { Verb, Root, Resource };

struct RailsWord {
    std::string_view method_text;
    std::string_view route_method;
    RailsForm form;
};

// Each word appears once, so at most one entry matches a call. "match", "resources" and "resource"
// record ANY because the verb is not read from their arguments.
constexpr std::array<RailsWord, 9> kRailsWords = {{
    {"get", "GET", RailsForm::Verb},
    {"post", "POST", RailsForm::Verb},
    {"put", "PUT", RailsForm::Verb},
    {"patch", "PATCH", RailsForm::Verb},
    {"delete", "DELETE", RailsForm::Verb},
    {"match", "ANY", RailsForm::Verb},
    {"root", "GET", RailsForm::Root},
    {"resources", "ANY", RailsForm::Resource},
    {"resource", "ANY", RailsForm::Resource},
}};

// Holds references to the source and the output parse of one scan_ruby_routes call, so it must not
// outlive that call.
struct RouteScan {
    const SourceText& source;
    NodeId module_id = 0;
    RepoId repo = 0;
    FileParse& parse;
};

// The Ruby form of the scanned route: the path always begins with "/", and a
// Rails handler becomes an Attribute {controller, action} reference.
void make_ruby_route(std::string_view method, std::string_view path, std::optional<ControllerAction> handler,
                     RouteScan& scan) {
    std::string full_path;
    // "photos" becomes "/photos" and "/x" is kept as it is; an empty path would become "/",
    // although no caller passes one.
    if (path.empty() || path.front() != '/') full_path += '/';
    full_path += path;
    const NodeId route = make_scanned_route_node(method, full_path, scan.repo, scan.parse);
    if (handler) {
        // The reference starts at the route node, is looked up from the module's scope, and uses
        // the moved controller and action strings.
        add_unresolved_ref(scan.parse, route, scan.module_id,
                           AttributeCall{std::move(handler->controller), std::move(handler->action)},
                           edge_category::HANDLED_BY);
    }
}

// "to:" and ":to =>" both name the key "to".
bool is_to_key(std::string_view key) {
    // Strips ':' and ' ' from both ends, so ":to" and "to:" both reduce to "to"; the start < end
    // test rejects a key made only of those bytes.
    const std::size_t start = skip_bytes(key, 0, ": ");
    const std::size_t end = skip_bytes_back(key, key.size(), ": ");
    return start < end && key.substr(start, end - start) == "to";
}

// The handler of a verb whose path is a plain string: the first "to:" (or
// ":to =>") pair whose value is a string.
std::optional<std::string_view> to_handler_text(TSNode arguments, const SourceText& source) {
    // The first pair whose key is "to" and whose value is a string literal wins; to: :index is
    // skipped because its value is a symbol.
    for (const TSNode argument : named_children(arguments)) {
        if (!has_kind(argument, "pair")) continue;
        const auto key = field_node(argument, "key");
        const auto value = field_node(argument, "value");
        if (!key || !value || !has_kind(*value, "string")) continue;
        if (!is_to_key(node_text(*key, source))) continue;
        return trim_quotes(node_text(*value, source));
    }
    return std::nullopt;
}

// get 'photos', to: 'photos#index' gives GET /photos handled by PhotosController#index; a first
// argument that is neither a pair nor a string gives no route.
void rails_verb_route(TSNode arguments, std::string_view method, RouteScan& scan) {
    const auto first = first_named_child(arguments);
    if (!first) return;
    std::string_view path;
    std::optional<std::string_view> handler_text;
    if (has_kind(*first, "pair")) {
        // The hash-rocket form: get 'photos' => 'photos#index'.
        const auto key = field_node(*first, "key");
        if (!key || !has_kind(*key, "string")) return;
        path = trim_quotes(node_text(*key, scan.source));
        const auto value = field_node(*first, "value");
        if (value && has_kind(*value, "string")) handler_text = trim_quotes(node_text(*value, scan.source));
    } else if (has_kind(*first, "string")) {
        path = trim_quotes(node_text(*first, scan.source));
        handler_text = to_handler_text(arguments, scan.source);
    } else {
        return;
    }
    // get '' gives no route, because there is no path to record.
    if (path.empty()) return;
    // Handler text without a '#' still gives the route, just with no HANDLED_BY reference.
    make_ruby_route(method, path, handler_text ? split_controller_action(*handler_text) : std::nullopt, scan);
}

void rails_root_route(TSNode arguments, RouteScan& scan) {
    std::optional<ControllerAction> handler;
    const auto first = first_named_child(arguments);
    // Only a bare string first argument gives a handler: root 'pages#home' gives GET / handled by
    // PagesController#home, while any other form gives GET / alone.
    if (first && has_kind(*first, "string")) handler = split_controller_action(trim_quotes(node_text(*first, scan.source)));
    make_ruby_route("GET", "/", std::move(handler), scan);
}

// resources :photos gives ANY /photos; only:, except: and nested blocks are
// not read here (the nested calls are examined on their own).
void rails_resource_route(TSNode arguments, RouteScan& scan) {
    const auto first = first_named_child(arguments);
    if (!first) return;
    std::string_view name = node_text(*first, scan.source);
    // Drops leading colons, so ":photos" becomes "photos"; min keeps remove_prefix in range when
    // the text is all colons, and that case ends as an empty name.
    name.remove_prefix(std::min(name.find_first_not_of(':'), name.size()));
    name = trim_whitespace(name);
    if (name.empty()) return;
    std::string path = "/";
    path += name;
    make_ruby_route("ANY", path, std::nullopt, scan);
}

// The receiver is not checked here, so a call with any receiver counts. A call without an argument
// list gives nothing, even a bare root.
void rails_call_rule(TSNode call, RouteScan& scan) {
    const auto arguments = field_node(call, "arguments");
    if (!arguments) return;
    const std::string_view method = field_text(call, "method", scan.source);
    for (const RailsWord& word : kRailsWords) {
        if (word.method_text != method) continue;
        switch (word.form) {
            case RailsForm::Verb: rails_verb_route(*arguments, word.route_method, scan); break;
            case RailsForm::Root: rails_root_route(*arguments, scan); break;
            case RailsForm::Resource: rails_resource_route(*arguments, scan); break;
        }
        // Stops after the matching word, because the table's words are unique.
        return;
    }
}

void sinatra_call_rule(TSNode call, RouteScan& scan) {
    // Only receiverless calls count. get '/users' do ... end gives GET /users with no handler,
    // while get 'users' do ... end, or get '/x' without a block, gives nothing.
    if (field_node(call, "receiver")) return;
    const std::string_view method = field_text(call, "method", scan.source);
    const auto word = std::find_if(kSinatraVerbs.begin(), kSinatraVerbs.end(),
                                   [&](const RouteWord& verb) { return verb.method_text == method; });
    if (word == kSinatraVerbs.end()) return;
    const auto arguments = field_node(call, "arguments");
    if (!arguments) return;
    const auto first = first_named_child(*arguments);
    if (!first || !has_kind(*first, "string")) return;
    const std::string_view path = trim_quotes(node_text(*first, scan.source));
    if (path.empty() || path.front() != '/' || !has_ruby_block(call)) return;
    make_ruby_route(word->route_method, path, std::nullopt, scan);
}

}  // namespace

std::string camelize_words(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // The <= lets the loop process the word after the last '_'. For "_a_", the passes cover "",
    // "a" and "", giving "A". For "", the result is "".
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('_', start), text.size());
        if (end > start) out += upper_case_first(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::optional<ControllerAction> split_controller_action(std::string_view text) {
    // The text is split at the first '#' only, so any later '#' stays part of the action.
    const std::size_t hash = text.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    const std::string_view controller_path = trim_whitespace(text.substr(0, hash));
    const std::string_view action = trim_whitespace(text.substr(hash + 1));
    if (controller_path.empty() || action.empty()) return std::nullopt;
    std::string controller;
    std::size_t start = 0;
    // Camelizes each '/' segment and puts "::" before every segment except the first:
    // "api/v1/users#show" gives Api::V1::UsersController and show.
    while (true) {
        const std::size_t slash = std::min(controller_path.find('/', start), controller_path.size());
        if (start > 0) controller += "::";
        controller += camelize_words(controller_path.substr(start, slash - start));
        if (slash == controller_path.size()) break;
        start = slash + 1;
    }
    controller += "Controller";
    return ControllerAction{std::move(controller), std::string(action)};
}

bool has_ruby_block(TSNode call) {
    // Looks at the block field first, then at the last named child, so a block that is not stored
    // under the field is still found.
    if (field_node(call, "block")) return true;
    const std::uint32_t count = ts_node_named_child_count(call);
    // Without this guard, count - 1 would wrap around for a call with no named children.
    if (count == 0) return false;
    const TSNode last = ts_node_named_child(call, count - 1);
    return has_kind(last, "block") || has_kind(last, "do_block");
}

void scan_ruby_routes(TSNode root, const ParseInput& input, NodeId module_id, FileParse& parse) {
    // The test is a plain suffix match, so "admin_routes.rb" is read as a Rails file just as
    // "config/routes.rb" is.
    const bool rails = input.rel_path.ends_with("routes.rb");
    RouteScan scan{input.source, module_id, input.repo, parse};
    walk_named_depth_first(root, [&](TSNode node) {
        if (has_kind(node, "call")) {
            if (rails) {
                rails_call_rule(node, scan);
            } else {
                sinatra_call_rule(node, scan);
            }
        }
        // Returning true keeps the walk going into children, so calls nested inside a resources or
        // namespace block are examined on their own.
        return true;
    });
}

}  // namespace tarnwick
