/*
 * Turns a Manifest into one fixed pretty JSON text and reads such text back. manifest_to_json
 * first checks that every text is UTF-8, then writes the members in a fixed order, with
 * append_entry laying out each shard entry. parse_manifest moves a JsonCursor through
 * read_manifest, which builds on read_record. A record may come as an object whose keys are
 * matched by name, or as an array whose fields are taken by position; read_field lambdas store
 * each value. Errors carry a byte offset that located_message turns into a line and column.
 */
#include "store/manifest.h"

#include <algorithm>
#include <cstdio>

#include "model/records.h"
#include "text/json_reader.h"
#include "text/json_text.h"
#include "text/unicode_text.h"

namespace tarnwick {

// ---- writing ----

namespace {

// Starts at the opening brace, so the caller writes the first line's indent. Members get indent
// plus two spaces and the closing brace gets indent; with "    " the members sit six spaces in.
void append_entry(std::string& out, const ShardEntry& entry, std::string_view indent) {
    out += "{\n";
    out += indent;
    out += "  \"name\": ";
    append_json_string(out, entry.name);
    out += ",\n";
    out += indent;
    out += "  \"path\": ";
    append_json_string(out, entry.path);
    out += ",\n";
    out += indent;
    out += "  \"content_hash\": ";
    append_json_string(out, entry.content_hash);
    out += '\n';
    out += indent;
    out += '}';
}

bool manifest_texts_are_utf8(const Manifest& manifest) {
    auto entry_ok = [](const ShardEntry& e) {
        return is_valid_utf8(e.name) && is_valid_utf8(e.path) && is_valid_utf8(e.content_hash);
    };
    if (!is_valid_utf8(manifest.engine_version)) return false;
    for (const ShardEntry& entry : manifest.shards) {
        if (!entry_ok(entry)) return false;
    }
    // An absent cross entry has nothing to check and passes.
    return !manifest.cross || entry_ok(*manifest.cross);
}

}  // namespace

Result<std::string, StoreError> manifest_to_json(const Manifest& manifest) {
    // JSON text is UTF-8; a manifest the reader would refuse is not written.
    if (!manifest_texts_are_utf8(manifest)) {
        return fail(StoreManifestJson{"text is not valid UTF-8"});
    }
    // Members come in a fixed order, and "cross" appears only when present. The reader treats a
    // missing "cross" as absent, so such text reads back.
    std::string out = "{\n  \"schema_version\": ";
    out += std::to_string(manifest.schema_version);
    out += ",\n  \"engine_version\": ";
    append_json_string(out, manifest.engine_version);
    out += ",\n  \"shards\": ";
    // An empty list is written as "[]" on the same line rather than as an opened and closed block.
    if (manifest.shards.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < manifest.shards.size(); ++i) {
            out += "    ";
            append_entry(out, manifest.shards[i], "    ");
            // Every entry but the last gets a comma: with three shards, commas follow the first
            // two.
            out += i + 1 < manifest.shards.size() ? ",\n" : "\n";
        }
        out += "  ]";
    }
    if (manifest.cross) {
        out += ",\n  \"cross\": ";
        append_entry(out, *manifest.cross, "  ");
    }
    out += "\n}";
    return out;
}

std::string shard_content_hash(std::string_view bytes) { return shard_hash_text(content_hash(bytes)); }

// The 17-byte buffer holds 16 digits plus the terminating NUL. %016llx pads with zeros, so a hash
// of 255 becomes "00000000000000ff".
std::string shard_hash_text(std::uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(text, 16);
}

// ---- reading ----

namespace {

// Read the way a typed deserializer reads: straight into the records, unknown
// members skipped as any JSON value, a known member given twice rejected.
// 128 levels of nesting, as such deserializers allow.
constexpr JsonOptions manifest_json_options{
    .max_depth = 128, .duplicate_keys = JsonDuplicateKeys::Allow, .require_utf8 = true};

// The message here has no location; located_message adds the line and column from `at`.
struct ManifestError {
    std::string message;
    std::size_t at = 0;  // byte index of the place where reading stopped
};

template <class T>
using Parsed = Result<T, ManifestError>;

Unexpected<ManifestError> json_failure(const JsonError& error) {
    return fail(ManifestError{std::string(json_error_text(error.code)), error.offset});
}

// Type and shape errors point at the last character read.
Unexpected<ManifestError> error_before(const JsonCursor& cursor, std::string message) {
    // Position 0 stays 0 instead of stepping back below the start of the text.
    return fail(ManifestError{std::move(message), cursor.pos == 0 ? 0 : cursor.pos - 1});
}

// What a value of the wrong type is called in messages, from its first byte.
std::string_view value_description(char first) {
    // Only the first byte is looked at; anything not listed, such as '-' or a digit, is named a
    // number.
    switch (first) {
        case '"': return "string";
        case '{': return "map";
        case '[': return "sequence";
        case 't': return "boolean `true`";
        case 'f': return "boolean `false`";
        case 'n': return "null";
        default: return "number";
    }
}

// The value that comes next is not of the expected type: it is skipped (a
// malformed one reports its own error) and named in the message.
Unexpected<ManifestError> wrong_type(JsonCursor& cursor, std::string_view expected) {
    const std::string_view what = value_description(json_peek(cursor));
    // Skipping first moves the cursor past the value, so error_before points at its last byte. A
    // malformed value reports its own JSON error instead of the type message.
    if (auto skipped = json_skip_value(cursor); !skipped) return json_failure(skipped.error());
    return error_before(cursor, "invalid type: " + std::string(what) + ", expected " + std::string(expected));
}

Parsed<std::string> read_text_value(JsonCursor& cursor) {
    if (json_peek(cursor) != '"') return wrong_type(cursor, "a string");
    auto text = json_read_string(cursor);
    if (!text) return json_failure(text.error());
    return std::move(*text);
}

Parsed<std::uint32_t> read_u32_value(JsonCursor& cursor) {
    const char c = json_peek(cursor);
    // '-' is let through so that a negative number is read and then refused as an invalid value
    // rather than an invalid type.
    if (c != '-' && (c < '0' || c > '9')) return wrong_type(cursor, "u32");
    auto number = json_read_number(cursor);
    if (!number) return json_failure(number.error());
    const std::string n(*number);
    // Any '.' or exponent counts as floating point even for whole values: "1.0" and "1e3" are both
    // refused here.
    if (n.find_first_of(".eE") != std::string::npos) {
        return error_before(cursor, "invalid type: floating point `" + n + "`, expected u32");
    }
    const auto value = json_integer(n);
    // Anything json_integer cannot give, or that falls outside 0..4294967295, is refused: "-1" and
    // "4294967296" both fail.
    if (!value || *value < 0 || *value > 0xFFFFFFFF) {
        return error_before(cursor, "invalid value: integer `" + n + "`, expected u32");
    }
    return static_cast<std::uint32_t>(*value);
}

// The array form of a record: exactly `fields` elements, in order.
template <class ReadField>
Parsed<std::vector<bool>> read_record_array(JsonCursor& cursor, std::size_t fields,
                                            std::string_view record_name, ReadField& read_field) {
    // The array must hold exactly `fields` elements. Fewer gives "invalid length", and a further
    // element is reported as trailing characters.
    if (auto opened = json_open_array(cursor); !opened) return json_failure(opened.error());
    const std::string expected =
        std::string(record_name) + " with " + std::to_string(fields) + " elements";
    for (std::size_t i = 0; i < fields; ++i) {
        auto more = json_next_element(cursor);
        if (!more) return json_failure(more.error());
        // A manifest written as [1, "v"] stops at i = 2: "invalid length 2, expected struct
        // Manifest with 4 elements". So the array form needs cross too, even if only as null.
        if (!*more) {
            return error_before(cursor, "invalid length " + std::to_string(i) + ", expected " + expected);
        }
        auto value = read_field(i);
        if (!value) return fail(std::move(value).error());
    }
    // After the last field only ']' may follow. json_peek's '\0' is treated as the end of the text
    // and reported as an unfinished list.
    const char close = json_peek(cursor);
    if (close != ']') {
        return json_failure({close == '\0' ? JsonErrorCode::EofWhileParsingList : JsonErrorCode::TrailingCharacters,
                             cursor.pos});
    }
    if (auto closed = json_next_element(cursor); !closed) return json_failure(closed.error());
    // The array form gives every field, so all are marked seen.
    return std::vector<bool>(fields, true);
}

// The object form of a record: keys matched exactly, others skipped.
template <class ReadField>
Parsed<std::vector<bool>> read_record_object(JsonCursor& cursor, const std::vector<std::string_view>& fields,
                                             ReadField& read_field) {
    if (auto opened = json_open_object(cursor); !opened) return json_failure(opened.error());
    std::vector<bool> seen(fields.size(), false);
    for (;;) {
        auto key = json_next_key(cursor);
        if (!key) return json_failure(key.error());
        // The closing brace ends the object; which required fields are missing is left to
        // require_fields.
        if (!*key) return seen;
        const auto field = std::find(fields.begin(), fields.end(), **key);
        // Unknown keys are skipped whole, whatever their value's shape.
        if (field == fields.end()) {
            if (auto skipped = json_skip_value(cursor); !skipped) return json_failure(skipped.error());
            continue;
        }
        const std::size_t index = static_cast<std::size_t>(field - fields.begin());
        // Duplicates are allowed by the JSON options and caught only here, for known fields; an
        // unknown key given twice is simply skipped both times.
        if (seen[index]) return error_before(cursor, "duplicate field `" + std::string(*field) + "`");
        auto value = read_field(index);
        if (!value) return fail(std::move(value).error());
        // A field is marked only after its value was read; a failed read has already returned.
        seen[index] = true;
    }
}

// Reads an object or array as a record of `fields` named members.
// `read_field(i)` reads the value of field i at the current position; which
// fields were given comes back.
template <class ReadField>
Parsed<std::vector<bool>> read_record(JsonCursor& cursor, const std::vector<std::string_view>& fields,
                                      std::string_view record_name, ReadField read_field) {
    const char open = json_peek(cursor);
    if (open == '[') return read_record_array(cursor, fields.size(), record_name, read_field);
    if (open == '{') return read_record_object(cursor, fields, read_field);
    return wrong_type(cursor, record_name);
}

// Only the first `required` fields are checked, so fields listed after that index are optional.
// The error points at the record's last byte.
Parsed<Unit> require_fields(const JsonCursor& cursor, const std::vector<std::string_view>& fields,
                            const std::vector<bool>& seen, std::size_t required) {
    for (std::size_t i = 0; i < required; ++i) {
        if (!seen[i]) return error_before(cursor, "missing field `" + std::string(fields[i]) + "`");
    }
    return Unit{};
}

Parsed<ShardEntry> read_shard_entry(JsonCursor& cursor) {
    ShardEntry entry;
    static const std::vector<std::string_view> fields = {"name", "path", "content_hash"};
    // Every field is a string; index 0 goes to name, 1 to path and 2 to content_hash, matching the
    // order of `fields`.
    auto seen = read_record(cursor, fields, "struct ShardEntry", [&](std::size_t i) -> Parsed<Unit> {
        auto text = read_text_value(cursor);
        if (!text) return fail(std::move(text).error());
        (i == 0 ? entry.name : i == 1 ? entry.path : entry.content_hash) = std::move(*text);
        return Unit{};
    });
    if (!seen) return fail(std::move(seen).error());
    // All three members of an entry are required.
    if (auto all = require_fields(cursor, fields, *seen, fields.size()); !all) return fail(std::move(all).error());
    return entry;
}

Parsed<std::vector<ShardEntry>> read_shard_list(JsonCursor& cursor) {
    // Each element of the list may itself be in object or array form, since read_shard_entry goes
    // through read_record.
    if (json_peek(cursor) != '[') return wrong_type(cursor, "a sequence");
    if (auto opened = json_open_array(cursor); !opened) return json_failure(opened.error());
    std::vector<ShardEntry> entries;
    for (;;) {
        auto more = json_next_element(cursor);
        if (!more) return json_failure(more.error());
        if (!*more) return entries;
        auto entry = read_shard_entry(cursor);
        if (!entry) return fail(std::move(entry).error());
        entries.push_back(std::move(*entry));
    }
}

Parsed<std::optional<ShardEntry>> read_optional_entry(JsonCursor& cursor) {
    // null reads as no cross entry, the same as leaving the key out.
    if (json_peek(cursor) == 'n') {
        if (auto null = json_read_null(cursor); !null) return json_failure(null.error());
        return std::optional<ShardEntry>{};
    }
    auto entry = read_shard_entry(cursor);
    if (!entry) return fail(std::move(entry).error());
    return std::optional<ShardEntry>(std::move(*entry));
}

// Stores the outcome of one member read into `target`.
template <class T>
Parsed<Unit> assign(Parsed<T> value, T& target) {
    if (!value) return fail(std::move(value).error());
    target = std::move(*value);
    return Unit{};
}

Parsed<Manifest> read_manifest(JsonCursor& cursor) {
    Manifest manifest;
    // The indices 0 to 3 in the switch follow this order. cross comes last, so require_fields with
    // 3 leaves it optional.
    static const std::vector<std::string_view> fields = {"schema_version", "engine_version", "shards",
                                                         "cross"};
    auto seen = read_record(cursor, fields, "struct Manifest", [&](std::size_t i) -> Parsed<Unit> {
        switch (i) {
            case 0: return assign(read_u32_value(cursor), manifest.schema_version);
            case 1: return assign(read_text_value(cursor), manifest.engine_version);
            case 2: return assign(read_shard_list(cursor), manifest.shards);
            default: return assign(read_optional_entry(cursor), manifest.cross);
        }
    });
    if (!seen) return fail(std::move(seen).error());
    // "cross" may be left out.
    if (auto all = require_fields(cursor, fields, *seen, 3); !all) return fail(std::move(all).error());
    return manifest;
}

// Lines count from 1 by the newlines before the offset; the column counts bytes since the line's
// start.
std::string located_message(std::string_view text, const ManifestError& error) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    // Offsets past the end are clamped to the text's size.
    const std::size_t at = std::min(error.at, text.size());
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    const std::size_t column = at - line_start + (at < text.size() ? 1 : 0);
    return error.message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
    JsonCursor cursor{text, manifest_json_options};
    auto manifest = read_manifest(cursor);
    if (!manifest) return fail(located_message(text, manifest.error()));
    // Text after the manifest is checked by json_finish, and its error is located the same way.
    if (auto end = json_finish(cursor); !end) {
        return fail(located_message(text, {std::string(json_error_text(end.error().code)), end.error().offset}));
    }
    return std::move(*manifest);
}

}  // namespace tarnwick
