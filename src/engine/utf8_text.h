// UTF-8 checks for bytes read from disk: texts are converted with U+FFFD in
// place of bad bytes, names with escapes that keep them apart.
#pragma once

#include <string>
#include <string_view>

#include "model/parse_records.h"
#include "text/unicode_text.h"

namespace tarnwick {

// Every maximal invalid subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A file or folder name as paths and qualified names hold it: two names
// stay as distinct as the files are. A name that is UTF-8 is kept as it is,
// unless it holds the text of a byte escape ('%' and two uppercase hex
// digits from 80 to FF). Any other name is written with each byte that is
// not part of UTF-8 as "%HH" (uppercase, always 80..FF) and each '%' as
// "%%"; the rest is kept. Every name written so holds a byte escape's text
// and no kept name does, and the escapes read back to the name's bytes, so
// no two names meet. The escape is no backslash: module paths take one for
// a folder separator.
std::string file_name_text(std::string_view raw_name);

// A relative path of raw names joined by '/', each name written as
// file_name_text writes it: the path the walk gives that file.
std::string path_name_text(std::string_view raw_path);

// Every text of a file's result made valid UTF-8 with utf8_lossy: cell texts
// and JSON, names and qualified names, imports, call and reference
// qualifiers. For the result of a source that is not valid UTF-8 itself,
// whose parsers and extractors might carry a bad byte through.
void make_parse_text_valid(FileParse& parse);

}  // namespace tarnwick
