// Documentation records: the walked markdown files of a repository and the
// pages of the optional snapshot an outside tool leaves in
// <repo>/.vesk/docs-snapshot/manifest.jsonl, one JSON record per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/walk.h"

namespace tarnwick {

enum class DocKind : std::uint8_t { File = 0, Confluence = 1, Notion = 2, Wiki = 3 };

struct DocProvenance {
    DocKind kind = DocKind::File;
    std::optional<std::string> url;
    std::optional<std::string> container;  // the space, book or collection of the page
    std::optional<std::string> version;    // kept, read by nothing
    bool operator==(const DocProvenance&) const = default;
};

struct DocRecord {
    std::string rel_path;
    std::string text;
    DocProvenance provenance;
    bool operator==(const DocRecord&) const = default;
};

// A snapshot line longer than this is dropped unread.
inline constexpr std::size_t max_snapshot_line_bytes = 16u * 1024u * 1024u;

// "file", "confluence", "notion" or "wiki".
std::string_view doc_source_name(DocKind kind);

// <repo_path>/.vesk/docs-snapshot/manifest.jsonl
std::string docs_snapshot_path(const std::string& repo_path);

// One line read strictly: an object or an array of the fields in order, no
// key twice, nothing but blanks after the value. Nothing when any rule fails.
std::optional<DocRecord> parse_doc_record_line(std::string_view line);

// The records of the snapshot in line order. A file that is missing, not a
// regular file or not valid UTF-8 gives none; a bad line is dropped alone.
std::vector<DocRecord> read_docs_snapshot(const std::string& path);

// Each walked markdown file as a record of kind File with no url, container
// or version, in the same order.
std::vector<DocRecord> markdown_doc_records(std::vector<MarkdownFile> files);

}  // namespace tarnwick
