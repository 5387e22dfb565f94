#include "parsers/code/typescript/ts_syntax.h"

#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick::typescript {

std::string_view string_literal_content(TSNode literal, const SourceText& source) {
    return strip_matching_quotes(trim_whitespace(node_text(literal, source)), "`'\"");
}

}  // namespace tarnwick::typescript
