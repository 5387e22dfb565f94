// How the Dart parser reads the pinned tree-sitter-dart grammar: the kinds it
// looks for and the pre-order searches and string reading shared by the
// declaration walk and the HTTP client detection.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>

#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick {

// The grammar's kinds where they differ from the usual Dart grammar names.
// A class is a "class_definition" whose body holds each member either as a
// "method_signature" followed by its "function_body", or as a "declaration"
// (fields, abstract methods); a top-level function is likewise a
// "function_signature" followed by its "function_body" under the program;
// the base of "superclass" is its last "type_identifier" before any
// "type_arguments" or "mixins"; a constant's modifier is a named
// "const_builtin" or "final_builtin" sibling; and a string's plain pieces
// are hidden, so its content is read from the text.
struct DartGrammar {
    std::string_view class_declaration = "class_definition";
    std::string_view class_member_signature = "method_signature";
    std::string_view function_body = "function_body";
    std::string_view base_type = "type_identifier";
    std::string_view constant_modifiers[5] = {"late", "const", "final", "const_builtin", "final_builtin"};
};
inline constexpr DartGrammar kDartGrammar{};

// The text of the first named child of kind "identifier"; none without one.
std::optional<std::string_view> dart_identifier_child_text(TSNode node, const SourceText& source);

// The identifier child of a signature, else that of its first named
// "function_signature" child; none for getters, setters, constructors and
// operators.
std::optional<std::string_view> dart_member_name(TSNode node, const SourceText& source);

// The first node of the kind in pre-order, the node itself first.
std::optional<TSNode> dart_first_of_kind(TSNode node, std::string_view kind);

// The text of the first "identifier" in pre-order; none without one.
std::optional<std::string_view> dart_first_identifier_text(TSNode node, const SourceText& source);

// The content of a string literal as written between its quotes, with each
// interpolation ($x, ${...}) as "${…}" and escape sequences dropped.
std::string dart_string_template_text(TSNode literal, const SourceText& source);

}  // namespace tarnwick
