#include "engine/doc_snapshot.h"

#include <array>
#include <filesystem>
#include <utility>

#include "engine/file_read.h"
#include "engine/json_reader.h"
#include "code-domain/unicode_text.h"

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
    if (!json_open(cursor, '{')) return std::nullopt;
    bool first = true;
    std::string_view key;
    if (json_next_key(cursor, first, key) != JsonStep::Item) return std::nullopt;
    const auto kind = kind_from_text(json_unescape(key));
    if (!kind || !json_take_null(cursor)) return std::nullopt;
    if (json_next_key(cursor, first, key) != JsonStep::End) return std::nullopt;
    return kind;
}

// A string or null; false when the value is neither.
bool read_optional_text(JsonCursor& cursor, std::optional<std::string>& out) {
    if (json_take_null(cursor)) {
        out.reset();
        return true;
    }
    out = json_read_string(cursor);
    return out.has_value();
}

bool read_text(JsonCursor& cursor, std::string& out) {
    auto text = json_read_string(cursor);
    if (!text) return false;
    out = std::move(*text);
    return true;
}

std::optional<DocProvenance> read_provenance_array(JsonCursor& cursor) {
    if (!json_open(cursor, '[')) return std::nullopt;
    DocProvenance provenance;
    bool first = true;
    if (json_next_element(cursor, first) != JsonStep::Item) return std::nullopt;
    const auto kind = read_kind(cursor);
    if (!kind) return std::nullopt;
    provenance.kind = *kind;
    for (auto* field : {&provenance.url, &provenance.container, &provenance.version}) {
        if (json_next_element(cursor, first) != JsonStep::Item) return std::nullopt;
        if (!read_optional_text(cursor, *field)) return std::nullopt;
    }
    if (json_next_element(cursor, first) != JsonStep::End) return std::nullopt;
    return provenance;
}

std::optional<DocProvenance> read_provenance_object(JsonCursor& cursor) {
    if (!json_open(cursor, '{')) return std::nullopt;
    DocProvenance provenance;
    bool has_kind = false;
    JsonKeySet keys;
    bool first = true;
    std::string_view raw_key;
    for (;;) {
        const JsonStep step = json_next_key(cursor, first, raw_key);
        if (step == JsonStep::End) break;
        if (step == JsonStep::Error) return std::nullopt;
        json_key_add(keys, raw_key);
        const std::string key = json_unescape(raw_key);
        bool ok = true;
        if (key == "kind") {
            const auto kind = read_kind(cursor);
            ok = kind.has_value();
            if (ok) provenance.kind = *kind;
            has_kind = ok;
        } else if (key == "url") {
            ok = read_optional_text(cursor, provenance.url);
        } else if (key == "container") {
            ok = read_optional_text(cursor, provenance.container);
        } else if (key == "version") {
            ok = read_optional_text(cursor, provenance.version);
        } else {
            ok = json_skip_value(cursor);
        }
        if (!ok) return std::nullopt;
    }
    if (!has_kind || !json_keys_unique(keys)) return std::nullopt;
    return provenance;
}

std::optional<DocProvenance> read_provenance(JsonCursor& cursor) {
    return json_peek(cursor) == '[' ? read_provenance_array(cursor) : read_provenance_object(cursor);
}

std::optional<DocRecord> read_record_array(JsonCursor& cursor) {
    if (!json_open(cursor, '[')) return std::nullopt;
    DocRecord record;
    bool first = true;
    if (json_next_element(cursor, first) != JsonStep::Item || !read_text(cursor, record.rel_path)) {
        return std::nullopt;
    }
    if (json_next_element(cursor, first) != JsonStep::Item || !read_text(cursor, record.text)) {
        return std::nullopt;
    }
    if (json_next_element(cursor, first) != JsonStep::Item) return std::nullopt;
    auto provenance = read_provenance(cursor);
    if (!provenance) return std::nullopt;
    record.provenance = std::move(*provenance);
    if (json_next_element(cursor, first) != JsonStep::End) return std::nullopt;
    return record;
}

std::optional<DocRecord> read_record_object(JsonCursor& cursor) {
    if (!json_open(cursor, '{')) return std::nullopt;
    DocRecord record;
    bool has_path = false, has_text = false, has_provenance = false;
    JsonKeySet keys;
    bool first = true;
    std::string_view raw_key;
    for (;;) {
        const JsonStep step = json_next_key(cursor, first, raw_key);
        if (step == JsonStep::End) break;
        if (step == JsonStep::Error) return std::nullopt;
        json_key_add(keys, raw_key);
        const std::string key = json_unescape(raw_key);
        bool ok = true;
        if (key == "rel_path") {
            ok = has_path = read_text(cursor, record.rel_path);
        } else if (key == "text") {
            ok = has_text = read_text(cursor, record.text);
        } else if (key == "provenance") {
            auto provenance = read_provenance(cursor);
            ok = has_provenance = provenance.has_value();
            if (ok) record.provenance = std::move(*provenance);
        } else {
            ok = json_skip_value(cursor);
        }
        if (!ok) return std::nullopt;
    }
    if (!has_path || !has_text || !has_provenance || !json_keys_unique(keys)) return std::nullopt;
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
    return (std::filesystem::path(repo_path) / ".vesk" / "docs-snapshot" / "manifest.jsonl").string();
}

std::optional<DocRecord> parse_doc_record_line(std::string_view line) {
    if (line.size() > max_snapshot_line_bytes) return std::nullopt;
    JsonCursor cursor{line};
    auto record = json_peek(cursor) == '[' ? read_record_array(cursor) : read_record_object(cursor);
    if (!record || !json_at_end(cursor)) return std::nullopt;
    return record;
}

std::vector<DocRecord> read_docs_snapshot(const std::string& path) {
    std::vector<DocRecord> records;
    const auto text = read_utf8_file(path);
    if (!text) return records;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (trim_whitespace(line).empty()) continue;
        if (auto record = parse_doc_record_line(line)) records.push_back(std::move(*record));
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
