/*
 * Checks bytes read from disk against strict UTF-8 rules shared by two writers: utf8_lossy puts
 * one U+FFFD in place of each bad run, while file_name_text and path_name_text spell bad bytes as
 * %HH and double '%' so names stay distinct. make_parse_text_valid runs the lossy repair over the
 * texts of a file's parse result. All three rest on valid_sequence_length, which reports a valid
 * sequence's length or how many bytes a bad one spans.
 */
#include "engine/utf8_text.h"

#include <cstdint>
#include <utility>
#include <variant>

namespace tarnwick {
namespace {

// Length of the valid sequence starting at i, or 0 when it is invalid.
// When invalid, bad_len is the number of bytes to replace by one U+FFFD.
std::size_t valid_sequence_length(std::string_view s, std::size_t i, std::size_t& bad_len) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    bad_len = 1;
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    // Only the first continuation byte gets narrowed bounds: E0 from A0 rejects overlong forms, ED
    // up to 9F rejects surrogates, F0 from 90 rejects overlong four-byte forms, and F4 up to 8F
    // stays below U+110000.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        const std::uint8_t b = byte(i + k);
        const std::uint8_t min = k == 1 ? lo : 0x80;
        const std::uint8_t max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) return 0;
        // bad_len grows with each accepted continuation byte, so a broken or cut-off sequence is
        // replaced as one maximal subpart: E2 82 then 'A' gives bad_len 2 and one U+FFFD, and 'A'
        // is then read afresh.
        bad_len = k + 1;
    }
    return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        const std::size_t n = valid_sequence_length(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

namespace {

bool is_upper_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// '%' and two uppercase hex digits from 80 to FF: how file_name_text
// writes a byte that is not UTF-8.
bool holds_byte_escape_text(std::string_view name) {
    // With uppercase hex digits, name[at + 1] >= '8' means a first digit of 8 to F, so %80 to %FF
    // match while %7F or lowercase %ff do not.
    for (std::size_t at = name.find('%'); at != std::string_view::npos; at = name.find('%', at + 1)) {
        if (at + 2 < name.size() && is_upper_hex_digit(name[at + 1]) && name[at + 1] >= '8' &&
            is_upper_hex_digit(name[at + 2])) {
            return true;
        }
    }
    return false;
}

void append_byte_escape(std::string& out, char byte) {
    constexpr std::string_view hex_digits = "0123456789ABCDEF";
    const auto value = static_cast<std::uint8_t>(byte);
    out += '%';
    out += hex_digits[value >> 4];
    out += hex_digits[value & 0xFu];
}

}  // namespace

std::string file_name_text(std::string_view raw_name) {
    // A valid name that already spells an escape must be rewritten too, or it could meet another
    // name whose raw byte escapes to the same text.
    if (is_valid_utf8(raw_name) && !holds_byte_escape_text(raw_name)) return std::string(raw_name);
    std::string out;
    out.reserve(raw_name.size() + 8);
    std::size_t i = 0, bad = 0;
    while (i < raw_name.size()) {
        const std::size_t n = valid_sequence_length(raw_name, i, bad);
        if (n == 0) {
            // Each byte of the bad run is escaped on its own, unlike utf8_lossy's single U+FFFD,
            // so the raw bytes can be read back.
            for (std::size_t k = 0; k < bad; ++k) append_byte_escape(out, raw_name[i + k]);
            i += bad;
        } else if (raw_name[i] == '%') {
            // Doubling '%' keeps a literal percent apart from an escape: raw "%C3" in a rewritten
            // name becomes "%%C3".
            out += "%%";
            i += 1;
        } else {
            out.append(raw_name.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string path_name_text(std::string_view raw_path) {
    std::string out;
    // Each segment between slashes is written on its own; a leading, trailing or doubled slash
    // leaves an empty segment, which stays empty.
    for (std::size_t start = 0;;) {
        const std::size_t slash = raw_path.find('/', start);
        out += file_name_text(raw_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return out;
        out += '/';
        start = slash + 1;
    }
}

namespace {

void make_valid(std::string& text) {
    if (!is_valid_utf8(text)) text = utf8_lossy(text);
}

void make_valid(SharedText& text) {
    // The SharedText is reassigned to the adopted repaired string only when it fails the check.
    if (!is_valid_utf8(text)) text = adopt_text(utf8_lossy(text));
}

void make_qualifier_valid(CallQualifier& qualifier) {
    std::visit(
        [](auto& call) {
            using T = std::decay_t<decltype(call)>;
            // Only AttributeCall's base and ComplexReceiverCall's receiver are repaired besides
            // the name, which every alternative has.
            if constexpr (std::is_same_v<T, AttributeCall>) {
                make_valid(call.base);
            } else if constexpr (std::is_same_v<T, ComplexReceiverCall>) {
                make_valid(call.receiver);
            }
            make_valid(call.name);
        },
        qualifier);
}

void make_import_valid(ImportStmt& import) {
    make_valid(import.from_module);
    if (auto* module = std::get_if<ModuleImport>(&import.target)) {
        make_valid(module->path);
        if (module->alias) make_valid(*module->alias);
    } else if (auto* symbol = std::get_if<SymbolImport>(&import.target)) {
        make_valid(symbol->module);
        make_valid(symbol->name);
        if (symbol->alias) make_valid(*symbol->alias);
    } else if (auto* path = std::get_if<PathImport>(&import.target)) {
        make_valid(path->path);
        if (path->alias) make_valid(*path->alias);
    }
}

}  // namespace

// A text that is already valid is left as it is, so a second call changes nothing.
void make_parse_text_valid(FileParse& parse) {
    for (Node& node : parse.nodes) {
        for (Cell& cell : node.cells) {
            if (auto* text = std::get_if<TextPayload>(&cell.payload)) make_valid(text->text);
            if (auto* json = std::get_if<JsonPayload>(&cell.payload)) make_valid(json->json);
        }
    }
    for (auto& [id, name] : parse.nav.names) make_valid(name);
    for (auto& [id, qname] : parse.nav.qnames) make_valid(qname);
    for (ImportStmt& import : parse.imports) make_import_valid(import);
    for (Call& call : parse.calls) make_qualifier_valid(call.second);
    for (UnresolvedRef& ref : parse.unresolved) make_qualifier_valid(ref.qualifier);
}

}  // namespace tarnwick
