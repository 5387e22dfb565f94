// UTF-8 checks for bytes read from disk: file texts must be valid as they
// are, names and paths are converted with U+FFFD in place of bad bytes.
#pragma once

#include <string>
#include <string_view>

#include "model/parse_records.h"
#include "text/unicode_text.h"

namespace tarnwick {

// Every maximal invalid subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Every text of a file's result made valid UTF-8 with utf8_lossy: cell texts
// and JSON, names and qualified names, imports, call and reference
// qualifiers. For the result of a source that is not valid UTF-8 itself,
// whose parsers and extractors might carry a bad byte through.
void make_parse_text_valid(FileParse& parse);

}  // namespace tarnwick
