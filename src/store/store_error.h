// The failure of every graph store operation, with the display texts callers
// show to people (the Python binding wraps them in its own messages).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace tarnwick {

// An operating-system failure (or a file that is not what a store expects);
// `message` is the system's wording. `error_number` is the system's error
// where the system refused a step (permission, a directory where a file
// belongs, a read or write error): the store itself may be sound, and `path`
// names the file it refused. It is 0 (and `path` empty) for what the store
// or the file layer refuses on its own.
struct StoreIoError {
    std::string message;
    int error_number = 0;
    std::string path{};
    // The save had written its marker: its new files are the store's to move
    // into place, which the next load or save does (see sharded_store.h).
    bool after_marker = false;
    bool operator==(const StoreIoError&) const = default;
};
// The shard image is not a well-formed archive (or cannot be written as one).
struct StoreArchiveError {
    bool operator==(const StoreArchiveError&) const = default;
};
struct StoreBadMagic {
    std::array<std::uint8_t, 4> expected{};
    std::array<std::uint8_t, 4> found{};
    bool operator==(const StoreBadMagic&) const = default;
};
struct StoreUnsupportedFormatVersion {
    std::uint32_t found = 0;
    std::uint32_t supported = 0;
    bool operator==(const StoreUnsupportedFormatVersion&) const = default;
};
struct StoreManifestJson {
    std::string message;
    bool operator==(const StoreManifestJson&) const = default;
};
struct StoreUnsupportedSchemaVersion {
    std::uint32_t found = 0;
    std::uint32_t supported = 0;
    bool operator==(const StoreUnsupportedSchemaVersion&) const = default;
};
struct StoreContentHashMismatch {
    std::string shard;
    std::string manifest_hash;
    std::string file_hash;
    bool operator==(const StoreContentHashMismatch&) const = default;
};
struct StoreMissingShard {
    std::string shard;
    bool operator==(const StoreMissingShard&) const = default;
};

using StoreError =
    std::variant<StoreIoError, StoreArchiveError, StoreBadMagic, StoreUnsupportedFormatVersion,
                 StoreManifestJson, StoreUnsupportedSchemaVersion, StoreContentHashMismatch,
                 StoreMissingShard>;

// The display text, e.g. "io: No such file or directory" or
// "manifest references shard repo-1 but the file is missing".
std::string store_error_text(const StoreError& error);

// The fixed text of StoreArchiveError.
extern const char* const archive_error_text;

}  // namespace tarnwick
