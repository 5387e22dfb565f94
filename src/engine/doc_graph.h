// The documentation graph of one repository: every admitted document cut
// into sections at its "# " and "## " headings (never a line of a code or
// HTML block), one DOC_SECTION node per section, grouped under one DOC_SPACE node per outside documentation space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/doc_snapshot.h"
#include "engine/walk.h"
#include "model/repo_graph.h"

namespace tarnwick {

inline constexpr std::size_t max_doc_excerpt_bytes = 500;

struct DocSection {
    std::string name;
    std::string excerpt;
    std::uint32_t start_line = 0;  // the heading line, or 0 before the first heading
    std::uint32_t end_line = 0;    // one past the section's last line
    bool operator==(const DocSection&) const = default;
};

// The trimmed text, cut to at most 500 bytes (at a character start), after
// its last ". " when the cut text holds one.
std::string doc_excerpt(std::string_view text);

// Lower-case ASCII letters and digits, one '-' for each run of anything else,
// no '-' at either end; "Über uns" gives "ber-uns".
std::string heading_slug(std::string_view title);

// The kept (non-blank) sections of one document in document order. A line
// inside a fenced or indented code block or an HTML block is no heading,
// whatever it holds.
std::vector<DocSection> doc_sections(std::string_view text);

// The last path component without its last extension; "doc" when the path
// has no file name.
std::string doc_page_name(std::string_view rel_path);

// Whether a record enters the graph: records of outside spaces always; files
// only under the root names, "docs/" and ".ai/", and never a licence.
bool is_admitted_doc(const DocRecord& record);

// The graph of the records in order, or nothing when no node was produced.
std::optional<RepoGraph> docs_graph(const std::vector<DocRecord>& records, RepoId repo);

// The markdown records (taken over) followed by the snapshot records of the
// repository open as `root`.
std::optional<RepoGraph> build_documentation_graph(std::vector<MarkdownFile> markdown,
                                                  const OpenDirectory& root, RepoId repo);

}  // namespace tarnwick
