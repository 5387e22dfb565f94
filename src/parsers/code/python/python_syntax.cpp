#include "parsers/code/python/python_syntax.h"

namespace tarnwick {

bool is_nested_definition(TSNode node) {
    const std::string_view kind = node_kind_text(node);
    return kind == "class_definition" || kind == "function_definition";
}

}  // namespace tarnwick
