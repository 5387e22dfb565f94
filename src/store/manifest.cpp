#include "store/manifest.h"

#include <cstdio>

#include "code-domain/json_text.h"
#include "code-domain/records.h"
#include "code-domain/unicode_text.h"

namespace tarnwick {

// ---- writing ----

namespace {

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    append_json_escaped(out, text);
    out += '"';
}

void append_entry(std::string& out, const ShardEntry& entry, std::string_view indent) {
    out += "{\n";
    out += indent;
    out += "  \"name\": ";
    append_quoted(out, entry.name);
    out += ",\n";
    out += indent;
    out += "  \"path\": ";
    append_quoted(out, entry.path);
    out += ",\n";
    out += indent;
    out += "  \"content_hash\": ";
    append_quoted(out, entry.content_hash);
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
    return !manifest.cross || entry_ok(*manifest.cross);
}

}  // namespace

Result<std::string, StoreError> manifest_to_json(const Manifest& manifest) {
    // JSON text is UTF-8; a manifest the reader would refuse is not written.
    if (!manifest_texts_are_utf8(manifest)) {
        return fail(StoreManifestJson{"text is not valid UTF-8"});
    }
    std::string out = "{\n  \"schema_version\": ";
    out += std::to_string(manifest.schema_version);
    out += ",\n  \"engine_version\": ";
    append_quoted(out, manifest.engine_version);
    out += ",\n  \"shards\": ";
    if (manifest.shards.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < manifest.shards.size(); ++i) {
            out += "    ";
            append_entry(out, manifest.shards[i], "    ");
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

std::string shard_content_hash(std::string_view bytes) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(content_hash(bytes)));
    return std::string(text, 16);
}

// ---- reading ----

namespace {

constexpr int max_depth = 128;

struct JsonError {
    std::string message;
    std::size_t at = 0;  // byte index of the place where reading stopped
};

template <class T>
using Parsed = Result<T, JsonError>;

// A reader over the manifest text that goes straight into the records, the
// way a typed deserializer does; unknown members are skipped as any JSON
// value (checked for syntax, depth-limited).
struct JsonReader {
    std::string_view text;
    std::size_t pos = 0;
    int depth = 0;

    JsonError error_here(std::string message) const { return {std::move(message), pos}; }
    // Semantic errors point at the last character read.
    JsonError error_before(std::string message) const {
        return {std::move(message), pos == 0 ? 0 : pos - 1};
    }

    void skip_blanks() {
        while (pos < text.size()) {
            const char c = text[pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos;
        }
    }
    bool at_end() const { return pos >= text.size(); }
    char peek() const { return text[pos]; }

    // The next non-blank character, or 0 at the end of the text.
    char next_token() {
        skip_blanks();
        return at_end() ? '\0' : peek();
    }

    Parsed<Unit> expect_literal(std::string_view word) {
        if (text.substr(pos, word.size()) != word) {
            if (text.size() - pos < word.size() &&
                word.substr(0, text.size() - pos) == text.substr(pos)) {
                pos = text.size();
                return fail(error_here("EOF while parsing a value"));
            }
            return fail(error_here("expected value"));
        }
        pos += word.size();
        return Unit{};
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    Parsed<std::uint32_t> read_hex4() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail(error_here("EOF while parsing a string"));
            const int digit = hex_digit(peek());
            if (digit < 0) return fail(error_here("invalid escape"));
            value = value * 16 + static_cast<std::uint32_t>(digit);
            ++pos;
        }
        return value;
    }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    Parsed<Unit> read_escape(std::string& out) {
        if (at_end()) return fail(error_here("EOF while parsing a string"));
        const char c = text[pos++];
        switch (c) {
            case '"': out += '"'; return Unit{};
            case '\\': out += '\\'; return Unit{};
            case '/': out += '/'; return Unit{};
            case 'b': out += '\b'; return Unit{};
            case 'f': out += '\f'; return Unit{};
            case 'n': out += '\n'; return Unit{};
            case 'r': out += '\r'; return Unit{};
            case 't': out += '\t'; return Unit{};
            case 'u': break;
            default: --pos; return fail(error_here("invalid escape"));
        }
        auto first = read_hex4();
        if (!first) return fail(first.error());
        std::uint32_t cp = *first;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail(error_before("lone trailing surrogate in hex escape"));
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text.substr(pos, 2) != "\\u") {
                return fail(error_before("lone leading surrogate in hex escape"));
            }
            pos += 2;
            auto second = read_hex4();
            if (!second) return fail(second.error());
            if (*second < 0xDC00 || *second > 0xDFFF) {
                return fail(error_before("lone leading surrogate in hex escape"));
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        append_utf8(out, cp);
        return Unit{};
    }

    // At an opening quotation mark.
    Parsed<std::string> read_string() {
        ++pos;
        std::string out;
        std::size_t run = pos;  // start of the current unescaped run
        while (true) {
            if (at_end()) return fail(error_here("EOF while parsing a string"));
            const char c = peek();
            if (c == '"' || c == '\\') {
                const std::string_view raw = text.substr(run, pos - run);
                if (!is_valid_utf8(raw)) return fail(error_here("invalid unicode code point"));
                out += raw;
                ++pos;
                if (c == '"') return out;
                auto escaped = read_escape(out);
                if (!escaped) return fail(escaped.error());
                run = pos;
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail(error_here("control character (\\u0000-\\u001F) found while "
                                       "parsing a string"));
            }
            ++pos;
        }
    }

    // A number as written; checked against the JSON grammar.
    Parsed<std::string_view> read_number() {
        const std::size_t start = pos;
        auto digits = [&] {
            const std::size_t from = pos;
            while (!at_end() && peek() >= '0' && peek() <= '9') ++pos;
            return pos - from;
        };
        if (!at_end() && peek() == '-') ++pos;
        if (at_end()) return fail(error_here("EOF while parsing a value"));
        if (peek() == '0') {
            ++pos;
        } else if (digits() == 0) {
            return fail(error_here("invalid number"));
        }
        if (!at_end() && peek() == '.') {
            ++pos;
            if (digits() == 0) {
                return fail(at_end() ? error_here("EOF while parsing a value")
                                     : error_here("invalid number"));
            }
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos;
            if (digits() == 0) {
                return fail(at_end() ? error_here("EOF while parsing a value")
                                     : error_here("invalid number"));
            }
        }
        return text.substr(start, pos - start);
    }

    Parsed<Unit> enter() {
        if (++depth > max_depth) return fail(error_here("recursion limit exceeded"));
        ++pos;
        return Unit{};
    }

    // Skips any value. Containers are walked with an explicit stack of
    // closing brackets, so depth costs no native stack.
    Parsed<Unit> skip_value() {
        std::string closers;
        const int depth_at_start = depth;
        while (true) {
            const char c = next_token();
            switch (c) {
                case '\0': return fail(error_here("EOF while parsing a value"));
                case '{':
                case '[': {
                    auto entered = enter();
                    if (!entered) return fail(entered.error());
                    closers += c == '{' ? '}' : ']';
                    const char inner = next_token();
                    if (inner == closers.back()) {
                        ++pos;
                        --depth;
                        closers.pop_back();
                        break;
                    }
                    if (c == '{') {
                        auto key = read_key();
                        if (!key) return fail(key.error());
                    }
                    continue;  // read the first value
                }
                case '"': {
                    auto s = read_string();
                    if (!s) return fail(s.error());
                    break;
                }
                case 't': {
                    auto r = expect_literal("true");
                    if (!r) return fail(r.error());
                    break;
                }
                case 'f': {
                    auto r = expect_literal("false");
                    if (!r) return fail(r.error());
                    break;
                }
                case 'n': {
                    auto r = expect_literal("null");
                    if (!r) return fail(r.error());
                    break;
                }
                default: {
                    if (c != '-' && (c < '0' || c > '9')) {
                        return fail(error_here("expected value"));
                    }
                    auto n = read_number();
                    if (!n) return fail(n.error());
                }
            }
            // A value was completed: close containers or move to the next element.
            while (true) {
                if (closers.empty()) {
                    depth = depth_at_start;
                    return Unit{};
                }
                const char t = next_token();
                if (t == ',') {
                    ++pos;
                    if (closers.back() == '}') {
                        auto key = read_key();
                        if (!key) return fail(key.error());
                    }
                    break;
                }
                if (t == closers.back()) {
                    ++pos;
                    --depth;
                    closers.pop_back();
                    continue;
                }
                if (t == '\0') return fail(error_here("EOF while parsing a value"));
                return fail(error_here(closers.back() == '}' ? "expected `,` or `}`"
                                                             : "expected `,` or `]`"));
            }
        }
    }

    // A member key and its colon.
    Parsed<std::string> read_key() {
        const char c = next_token();
        if (c == '\0') return fail(error_here("EOF while parsing an object"));
        if (c != '"') return fail(error_here("key must be a string"));
        auto key = read_string();
        if (!key) return key;
        const char colon = next_token();
        if (colon == '\0') return fail(error_here("EOF while parsing an object"));
        if (colon != ':') return fail(error_here("expected `:`"));
        ++pos;
        return key;
    }

    // What a value of the wrong type is called in messages.
    std::string unexpected_description() {
        const std::size_t start = pos;
        const char c = next_token();
        std::string what;
        switch (c) {
            case '"': what = "string"; break;
            case '{': what = "map"; break;
            case '[': what = "sequence"; break;
            case 't': what = "boolean `true`"; break;
            case 'f': what = "boolean `false`"; break;
            case 'n': what = "null"; break;
            default: what = "number"; break;
        }
        pos = start;
        return what;
    }

    Parsed<std::string> read_text_value() {
        const char c = next_token();
        if (c == '"') return read_string();
        if (c == '\0') return fail(error_here("EOF while parsing a value"));
        const std::string what = unexpected_description();
        auto skipped = skip_value();
        if (!skipped) return fail(skipped.error());
        return fail(error_before("invalid type: " + what + ", expected a string"));
    }

    Parsed<std::uint32_t> read_u32_value() {
        const char c = next_token();
        if (c == '\0') return fail(error_here("EOF while parsing a value"));
        if (c != '-' && (c < '0' || c > '9')) {
            const std::string what = unexpected_description();
            auto skipped = skip_value();
            if (!skipped) return fail(skipped.error());
            return fail(error_before("invalid type: " + what + ", expected u32"));
        }
        auto number = read_number();
        if (!number) return fail(number.error());
        const std::string_view n = *number;
        if (n.find_first_of(".eE") != std::string_view::npos) {
            return fail(error_before("invalid type: floating point `" + std::string(n) +
                                     "`, expected u32"));
        }
        const bool negative = n[0] == '-';
        const std::string_view digits = negative ? n.substr(1) : n;
        std::uint64_t value = 0;
        bool too_large = digits.size() > 10;
        for (char d : digits) {
            if (too_large) break;
            value = value * 10 + static_cast<std::uint64_t>(d - '0');
        }
        if (negative && !(digits == "0")) {
            return fail(error_before("invalid value: integer `" + std::string(n) +
                                     "`, expected u32"));
        }
        if (too_large || value > 0xFFFFFFFFull) {
            return fail(error_before("invalid value: integer `" + std::string(n) +
                                     "`, expected u32"));
        }
        return static_cast<std::uint32_t>(value);
    }

    // Reads an object or array as a record of `fields` named members: the
    // object form matches keys exactly and skips others; the array form
    // takes exactly `fields.size()` elements in order. `read_field(i)` reads
    // the value of field i at the current position.
    template <class ReadField>
    Parsed<std::vector<bool>> read_record(const std::vector<std::string_view>& fields,
                                          std::string_view record_name, ReadField read_field) {
        const char open = next_token();
        if (open == '\0') return fail(error_here("EOF while parsing a value"));
        if (open != '{' && open != '[') {
            const std::string what = unexpected_description();
            auto skipped = skip_value();
            if (!skipped) return fail(skipped.error());
            return fail(error_before("invalid type: " + what + ", expected " +
                                     std::string(record_name)));
        }
        auto entered = enter();
        if (!entered) return fail(entered.error());
        std::vector<bool> seen(fields.size(), false);
        if (open == '[') {
            const std::string expected = std::string(record_name) + " with " +
                                         std::to_string(fields.size()) + " elements";
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (i > 0) {
                    const char sep = next_token();
                    if (sep == ']') {
                        ++pos;
                        return fail(error_before("invalid length " + std::to_string(i) +
                                                 ", expected " + expected));
                    }
                    if (sep == '\0') return fail(error_here("EOF while parsing a list"));
                    if (sep != ',') return fail(error_here("expected `,` or `]`"));
                    ++pos;
                } else if (next_token() == ']') {
                    ++pos;
                    return fail(error_before("invalid length 0, expected " + expected));
                }
                auto value = read_field(i);
                if (!value) return fail(value.error());
                seen[i] = true;
            }
            const char close = next_token();
            if (close == '\0') return fail(error_here("EOF while parsing a list"));
            if (close != ']') return fail(error_here("trailing characters"));
            ++pos;
            --depth;
            return seen;
        }
        bool first = true;
        while (true) {
            const char t = next_token();
            if (t == '}') {
                ++pos;
                break;
            }
            if (!first) {
                if (t == '\0') return fail(error_here("EOF while parsing an object"));
                if (t != ',') return fail(error_here("expected `,` or `}`"));
                ++pos;
            }
            first = false;
            auto key = read_key();
            if (!key) return fail(key.error());
            std::size_t index = fields.size();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (*key == fields[i]) index = i;
            }
            if (index == fields.size()) {
                auto skipped = skip_value();
                if (!skipped) return fail(skipped.error());
                continue;
            }
            if (seen[index]) {
                return fail(error_before("duplicate field `" + std::string(fields[index]) + "`"));
            }
            auto value = read_field(index);
            if (!value) return fail(value.error());
            seen[index] = true;
        }
        --depth;
        return seen;
    }

    Parsed<ShardEntry> read_shard_entry() {
        ShardEntry entry;
        static const std::vector<std::string_view> fields = {"name", "path", "content_hash"};
        auto seen = read_record(fields, "struct ShardEntry", [&](std::size_t i) -> Parsed<Unit> {
            auto text = read_text_value();
            if (!text) return fail(text.error());
            (i == 0 ? entry.name : i == 1 ? entry.path : entry.content_hash) = std::move(*text);
            return Unit{};
        });
        if (!seen) return fail(seen.error());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!(*seen)[i]) {
                return fail(error_before("missing field `" + std::string(fields[i]) + "`"));
            }
        }
        return entry;
    }

    Parsed<std::vector<ShardEntry>> read_shard_list() {
        const char open = next_token();
        if (open == '\0') return fail(error_here("EOF while parsing a value"));
        if (open != '[') {
            const std::string what = unexpected_description();
            auto skipped = skip_value();
            if (!skipped) return fail(skipped.error());
            return fail(error_before("invalid type: " + what + ", expected a sequence"));
        }
        auto entered = enter();
        if (!entered) return fail(entered.error());
        std::vector<ShardEntry> entries;
        if (next_token() == ']') {
            ++pos;
            --depth;
            return entries;
        }
        while (true) {
            auto entry = read_shard_entry();
            if (!entry) return fail(entry.error());
            entries.push_back(std::move(*entry));
            const char t = next_token();
            if (t == ']') {
                ++pos;
                --depth;
                return entries;
            }
            if (t == '\0') return fail(error_here("EOF while parsing a list"));
            if (t != ',') return fail(error_here("expected `,` or `]`"));
            ++pos;
        }
    }

    Parsed<std::optional<ShardEntry>> read_optional_entry() {
        if (next_token() == 'n') {
            auto null = expect_literal("null");
            if (!null) return fail(null.error());
            return std::optional<ShardEntry>{};
        }
        auto entry = read_shard_entry();
        if (!entry) return fail(entry.error());
        return std::optional<ShardEntry>(std::move(*entry));
    }

    Parsed<Manifest> read_manifest() {
        Manifest manifest;
        static const std::vector<std::string_view> fields = {"schema_version", "engine_version",
                                                             "shards", "cross"};
        auto seen = read_record(fields, "struct Manifest", [&](std::size_t i) -> Parsed<Unit> {
            switch (i) {
                case 0: {
                    auto v = read_u32_value();
                    if (!v) return fail(v.error());
                    manifest.schema_version = *v;
                    return Unit{};
                }
                case 1: {
                    auto v = read_text_value();
                    if (!v) return fail(v.error());
                    manifest.engine_version = std::move(*v);
                    return Unit{};
                }
                case 2: {
                    auto v = read_shard_list();
                    if (!v) return fail(v.error());
                    manifest.shards = std::move(*v);
                    return Unit{};
                }
                default: {
                    auto v = read_optional_entry();
                    if (!v) return fail(v.error());
                    manifest.cross = std::move(*v);
                    return Unit{};
                }
            }
        });
        if (!seen) return fail(seen.error());
        for (std::size_t i = 0; i < 3; ++i) {
            if (!(*seen)[i]) {
                return fail(error_before("missing field `" + std::string(fields[i]) + "`"));
            }
        }
        return manifest;
    }
};

std::string located_message(std::string_view text, const JsonError& error) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    const std::size_t at = std::min(error.at, text.size());
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    const std::size_t column = at - line_start + (at < text.size() ? 1 : 0);
    return error.message + " at line " + std::to_string(line) + " column " +
           std::to_string(column);
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
    JsonReader reader{text};
    auto manifest = reader.read_manifest();
    if (!manifest) return fail(located_message(text, manifest.error()));
    if (reader.next_token() != '\0') {
        return fail(located_message(text, reader.error_here("trailing characters")));
    }
    return std::move(*manifest);
}

}  // namespace tarnwick
