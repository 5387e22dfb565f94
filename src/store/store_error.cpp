/*
 * Turns each kind of StoreError into the one-line text shown to people. store_error_text hands the
 * variant to std::visit with ErrorText, which has one overload per alternative. Byte arrays are
 * printed as decimal lists, and the two-part messages join their halves with an em dash. An
 * archive failure always reads as the fixed archive_error_text.
 */
#include "store/store_error.h"

#include <string_view>

namespace tarnwick {

const char* const archive_error_text =
    "gmap archive check: failed without error information (the shard is damaged or was not "
    "written by this engine; save the graph again)";

namespace {

// "[71, 77, 65, 80]"
std::string byte_list_text(const std::array<std::uint8_t, 4>& bytes) {
    // Each byte is written as an unsigned decimal, comma-separated, so four bytes of value 1 give
    // "[1, 1, 1, 1]".
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(bytes[i]);
    }
    out += ']';
    return out;
}

// U+2014 with a space on each side.
constexpr std::string_view em_dash = " \xE2\x80\x94 ";

// std::visit needs a call operator for every alternative of StoreError, so adding a type to the
// variant without adding one here fails to compile.
struct ErrorText {
    std::string operator()(const StoreIoError& e) const { return "io: " + e.message; }
    std::string operator()(const StoreArchiveError&) const { return archive_error_text; }
    std::string operator()(const StoreBadMagic& e) const {
        std::string out = "bad magic bytes";
        out += em_dash;
        out += "expected " + byte_list_text(e.expected) + ", got " + byte_list_text(e.found);
        return out;
    }
    std::string operator()(const StoreUnsupportedFormatVersion& e) const {
        return "unsupported format version " + std::to_string(e.found) + " (this build supports " +
               std::to_string(e.supported) + ")";
    }
    std::string operator()(const StoreManifestJson& e) const {
        return "manifest json: " + e.message;
    }
    std::string operator()(const StoreUnsupportedSchemaVersion& e) const {
        return "unsupported manifest schema version " + std::to_string(e.found) +
               " (this build supports " + std::to_string(e.supported) + ")";
    }
    std::string operator()(const StoreContentHashMismatch& e) const {
        std::string out = "content hash mismatch on shard " + e.shard;
        out += em_dash;
        out += "manifest says " + e.manifest_hash + ", file is " + e.file_hash;
        return out;
    }
    std::string operator()(const StoreMissingShard& e) const {
        return "manifest references shard " + e.shard + " but the file is missing";
    }
};

}  // namespace

std::string store_error_text(const StoreError& error) { return std::visit(ErrorText{}, error); }

}  // namespace tarnwick
