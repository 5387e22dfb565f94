// What the rules of one Java parse share: the file being read and the result
// being built.
#pragma once

#include <string_view>

#include "model/parse_records.h"
#include "parsers/code/frame/parser_frame.h"
#include "parsers/code/java/java_routes.h"

namespace tarnwick {

struct JavaFile {
    ParseInput input;
    NodeId module_id = 0;
    JavaAnnotationIndex annotations;
};

struct JavaParse {
    FileParse result;
    EndpointSet endpoints{};
    JavaRoutePrefixes route_prefixes{};
};

// Whether the node's text is readable (its bytes are valid UTF-8).
bool java_text_valid(TSNode node, const JavaFile& file);

}  // namespace tarnwick
