// Routes of a Ruby file. A file whose path ends with "routes.rb" is read as a
// Rails routing file (verbs with "controller#action" handlers, match, root,
// resources); any other file for Sinatra-style routes (get '/x' do ... end).
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/parse_records.h"
#include "parsers/code/frame/parser_frame.h"

namespace tarnwick {

// Upper-cases the first character of every "_"-separated word (full Unicode
// mapping: "ß" gives "SS"), keeps the rest, and joins the words; empty words
// vanish: "user_profiles" gives "UserProfiles", "v2__beta" gives "V2Beta".
std::string camelize_words(std::string_view text);

struct ControllerAction {
    std::string controller;  // "Admin::ReportViewsController"
    std::string action;
    bool operator==(const ControllerAction&) const = default;
};

// "admin/report_views#stats" gives {Admin::ReportViewsController, stats};
// none without a "#" or with an empty side.
std::optional<ControllerAction> split_controller_action(std::string_view text);

// Whether a call is written with a block ({ ... } or do ... end).
bool has_ruby_block(TSNode call);

// Pushes the file's route nodes (Medium, one ROUTE_METHOD cell) and, for
// Rails handlers, their HANDLED_BY references. Every call of the file is
// examined once, at any depth; nothing is deduplicated.
void scan_ruby_routes(TSNode root, const ParseInput& input, NodeId module_id, FileParse& parse);

}  // namespace tarnwick
