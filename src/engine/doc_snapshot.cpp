#include "engine/doc_snapshot.h"

#include <array>
#include <filesystem>
#include <utility>

#include "io/file_layer.h"
#include "text/json_reader.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

constexpr std::array<std::pair<std::string_view, DocKind>, 4> kind_texts{{
    {"File", DocKind::File},
    {"Confluence", DocKind::Confluence},
    {"Notion", DocKind::Notion},
    {"Wiki", DocKind::Wiki},
}};

std::optional<DocKind> kind_from_text(std::string_view text) {
    for (const auto& [name, kind] : kind_texts) {
        if (name == text) return kind;
    }
    return std::nullopt;
}

// "File", or the one-key object form {"File": null}.
std::optional<DocKind> read_kind(JsonCursor& cursor) {
    if (json_peek(cursor) == '"') {
        const auto text = json_read_string(cursor);
        return text ? kind_from_text(*text) : std::nullopt;
    }
    if (!json_open_object(cursor)) return std::nullopt;
    const auto key = json_next_key(cursor);
    if (!key || !*key) return std::nullopt;
    const auto kind = kind_from_text(**key);
    if (!kind || json_peek(cursor) != 'n' || !json_read_null(cursor)) return std::nullopt;
    const auto end = json_next_key(cursor);
    if (!end || *end) return std::nullopt;
    return kind;
}

// A string or null; false when the value is neither.
bool read_optional_text(JsonCursor& cursor, std::optional<std::string>& out) {
    if (json_peek(cursor) == 'n') {
        out.reset();
        return json_read_null(cursor).ok();
    }
    auto text = json_read_string(cursor);
    if (!text) return false;
    out = std::move(*text);
    return true;
}

bool read_text(JsonCursor& cursor, std::string& out) {
    auto text = json_read_string(cursor);
    if (!text) return false;
    out = std::move(*text);
    return true;
}

// Inside an array: true when another element follows.
bool next_element_follows(JsonCursor& cursor) {
    const auto more = json_next_element(cursor);
    return more && *more;
}

// Inside an array: true when its closing bracket comes next (and is read).
bool array_ends(JsonCursor& cursor) {
    const auto more = json_next_element(cursor);
    return more && !*more;
}

std::optional<DocProvenance> read_provenance_array(JsonCursor& cursor) {
    if (!json_open_array(cursor)) return std::nullopt;
    DocProvenance provenance;
    if (!next_element_follows(cursor)) return std::nullopt;
    const auto kind = read_kind(cursor);
    if (!kind) return std::nullopt;
    provenance.kind = *kind;
    for (auto* field : {&provenance.url, &provenance.container, &provenance.version}) {
        if (!next_element_follows(cursor)) return std::nullopt;
        if (!read_optional_text(cursor, *field)) return std::nullopt;
    }
    if (!array_ends(cursor)) return std::nullopt;
    return provenance;
}

// The cursor rejects a key given twice when the object closes.
std::optional<DocProvenance> read_provenance_object(JsonCursor& cursor) {
    if (!json_open_object(cursor)) return std::nullopt;
    DocProvenance provenance;
    bool has_kind = false;
    for (;;) {
        const auto key = json_next_key(cursor);
        if (!key) return std::nullopt;
        if (!*key) break;
        bool ok = true;
        if (**key == "kind") {
            const auto kind = read_kind(cursor);
            ok = kind.has_value();
            if (ok) provenance.kind = *kind;
            has_kind = ok;
        } else if (**key == "url") {
            ok = read_optional_text(cursor, provenance.url);
        } else if (**key == "container") {
            ok = read_optional_text(cursor, provenance.container);
        } else if (**key == "version") {
            ok = read_optional_text(cursor, provenance.version);
        } else {
            ok = json_skip_value(cursor).ok();
        }
        if (!ok) return std::nullopt;
    }
    if (!has_kind) return std::nullopt;
    return provenance;
}

std::optional<DocProvenance> read_provenance(JsonCursor& cursor) {
    return json_peek(cursor) == '[' ? read_provenance_array(cursor) : read_provenance_object(cursor);
}

std::optional<DocRecord> read_record_array(JsonCursor& cursor) {
    if (!json_open_array(cursor)) return std::nullopt;
    DocRecord record;
    if (!next_element_follows(cursor) || !read_text(cursor, record.rel_path)) return std::nullopt;
    if (!next_element_follows(cursor) || !read_text(cursor, record.text)) return std::nullopt;
    if (!next_element_follows(cursor)) return std::nullopt;
    auto provenance = read_provenance(cursor);
    if (!provenance) return std::nullopt;
    record.provenance = std::move(*provenance);
    if (!array_ends(cursor)) return std::nullopt;
    return record;
}

std::optional<DocRecord> read_record_object(JsonCursor& cursor) {
    if (!json_open_object(cursor)) return std::nullopt;
    DocRecord record;
    bool has_path = false, has_text = false, has_provenance = false;
    for (;;) {
        const auto key = json_next_key(cursor);
        if (!key) return std::nullopt;
        if (!*key) break;
        bool ok = true;
        if (**key == "rel_path") {
            ok = has_path = read_text(cursor, record.rel_path);
        } else if (**key == "text") {
            ok = has_text = read_text(cursor, record.text);
        } else if (**key == "provenance") {
            auto provenance = read_provenance(cursor);
            ok = has_provenance = provenance.has_value();
            if (ok) record.provenance = std::move(*provenance);
        } else {
            ok = json_skip_value(cursor).ok();
        }
        if (!ok) return std::nullopt;
    }
    if (!has_path || !has_text || !has_provenance) return std::nullopt;
    return record;
}

}  // namespace

std::string_view doc_source_name(DocKind kind) {
    switch (kind) {
        case DocKind::File: return "file";
        case DocKind::Confluence: return "confluence";
        case DocKind::Notion: return "notion";
        case DocKind::Wiki: return "wiki";
    }
    return "file";
}

std::string docs_snapshot_path(const std::string& repo_path) {
    return (std::filesystem::path(repo_path) / docs_snapshot_dir_inside / docs_snapshot_file_name).string();
}

std::optional<DocRecord> parse_doc_record_line(std::string_view line) {
    JsonCursor cursor{line};
    auto record = json_peek(cursor) == '[' ? read_record_array(cursor) : read_record_object(cursor);
    if (!record || !json_finish(cursor)) return std::nullopt;
    return record;
}

std::vector<DocRecord> read_docs_snapshot(const OpenDirectory& root) {
    std::vector<DocRecord> records;
    auto dir = open_directories_inside(root, docs_snapshot_dir_inside, false, OnShortage::Throw);
    if (!dir.ok() || !*dir) return records;
    const std::string name(docs_snapshot_file_name);
    const auto text = read_build_input_head_at((*dir)->fd, name, path_in(**dir, name), max_line_file_bytes);
    if (!text) return records;
    std::string_view rest = *text;
    while (const auto line = next_line(rest)) {
        if (trim_whitespace(*line).empty()) continue;
        if (auto record = parse_doc_record_line(*line)) records.push_back(std::move(*record));
    }
    return records;
}

std::vector<DocRecord> markdown_doc_records(std::vector<MarkdownFile> files) {
    std::vector<DocRecord> records;
    records.reserve(files.size());
    for (MarkdownFile& file : files) {
        records.push_back(DocRecord{std::move(file.rel_path), std::move(file.text), DocProvenance{}});
    }
    return records;
}

}  // namespace tarnwick
