// Python specifics over the shared syntax helpers of the parser frame.
#pragma once

#include <tree_sitter/api.h>

#include "parsers/code/frame/frame_syntax.h"

namespace tarnwick {

// A definition that nested-definition walks never enter.
bool is_nested_definition(TSNode node);

}  // namespace tarnwick
