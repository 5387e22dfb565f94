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
#include "io/file_layer.h"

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

// "file", "confluence", "notion" or "wiki".
std::string_view doc_source_name(DocKind kind);

// Where the snapshot lies inside a repository.
inline constexpr std::string_view docs_snapshot_dir_inside = ".vesk/docs-snapshot";
inline constexpr std::string_view docs_snapshot_file_name = "manifest.jsonl";

// <repo_path>/.vesk/docs-snapshot/manifest.jsonl
std::string docs_snapshot_path(const std::string& repo_path);

// One line read strictly: an object or an array of the fields in order, no
// key twice, nothing but blanks after the value. Nothing when any rule fails.
std::optional<DocRecord> parse_doc_record_line(std::string_view line);

// The records of the snapshot of the repository open as `root`, in line
// order. The file is found inside the repository without following links
// (an outside tool leaves it there; a link could show any file of the
// machine) and read only as far as max_line_file_bytes, its complete lines
// within that bound: like the other small inputs of a build, it costs no
// more however large it is. A file that is missing, a link (or below one),
// not a regular file or not valid UTF-8 gives none; a bad line is dropped
// alone. A shortage of descriptors or memory throws ResourceShortage.
std::vector<DocRecord> read_docs_snapshot(const OpenDirectory& root);

// Each walked markdown file as a record of kind File with no url, container
// or version, in the same order.
std::vector<DocRecord> markdown_doc_records(std::vector<MarkdownFile> files);

}  // namespace tarnwick
