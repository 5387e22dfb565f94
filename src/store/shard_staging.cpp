#include "store/shard_staging.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "io/file_layer.h"
#include "store/manifest.h"
#include "store/store_files.h"

namespace tarnwick {

namespace {

// The old file, open while the new bytes still equal it.
struct OldFile {
    int fd = -1;
    OldFile() = default;
    OldFile(const OldFile&) = delete;
    OldFile& operator=(const OldFile&) = delete;
    ~OldFile() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// The file `name` of dir itself when it is a regular file: a link is not
// the file, and a FIFO must not block the open.
void open_old_file(const OpenDirectory& dir, const std::string& name, OldFile& old) {
    old.fd = ::openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (old.fd < 0) return;
    struct stat info {};
    if (::fstat(old.fd, &info) != 0 || !S_ISREG(info.st_mode)) old.close();
}

// Up to `size` bytes from `offset`, fewer only at the end of the file; a
// failed read gives nullopt.
std::optional<std::size_t> read_at(int fd, char* into, std::size_t size, std::size_t offset) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::pread(fd, into + filled, size - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

struct ShardSink {
    const OpenDirectory& dir;
    std::string name;
    std::string path;  // for messages
    XXH64_state_t hash{};
    OldFile old{};
    std::unique_ptr<char[]> old_piece{};  // for comparing and copying, one piece at a time
    std::size_t size = 0;                 // bytes received so far
    std::optional<AtomicFileWrite> staged{};
};

StoreError io_error(std::string text) { return store_io_failure(std::move(text)); }

Result<Unit, StoreError> begin_staging(ShardSink& sink) {
    auto begun = begin_atomic_write_in(sink.dir, sink.name + std::string(new_file_suffix));
    if (!begun) return fail(io_error(std::move(begun.error())));
    sink.staged = std::move(*begun);
    return Unit{};
}

Result<Unit, StoreError> append_staged(ShardSink& sink, std::string_view bytes) {
    auto written = append_atomic_write(*sink.staged, bytes);
    if (!written) return fail(io_error(std::move(written.error())));
    return Unit{};
}

// The new bytes left the old ones (or the old file is not to be kept): the
// prefix received so far, equal in both, is copied from the old file into
// the staged file, which takes every later byte.
Result<Unit, StoreError> stop_comparing(ShardSink& sink) {
    if (auto begun = begin_staging(sink); !begun) return begun;
    for (std::size_t at = 0; at < sink.size;) {
        const std::size_t want = std::min(shard_piece_size, sink.size - at);
        const auto got = read_at(sink.old.fd, sink.old_piece.get(), want, at);
        if (!got || *got != want) {
            return fail(io_error(sink.path + ": changed while the store was saved"));
        }
        if (auto copied = append_staged(sink, {sink.old_piece.get(), want}); !copied) return copied;
        at += want;
    }
    sink.old.close();
    return Unit{};
}

// Compares a piece with the old file at the same place, or stages it.
Result<Unit, StoreError> take_part(ShardSink& sink, std::string_view part) {
    if (sink.old.fd >= 0) {
        const auto got = read_at(sink.old.fd, sink.old_piece.get(), part.size(), sink.size);
        const bool same = got && *got == part.size() &&
                          std::memcmp(sink.old_piece.get(), part.data(), part.size()) == 0;
        if (same) {
            sink.size += part.size();
            return Unit{};
        }
        if (auto stopped = stop_comparing(sink); !stopped) return stopped;
    }
    sink.size += part.size();
    return append_staged(sink, part);
}

Result<Unit, StoreError> take_piece(ShardSink& sink, std::string_view piece) {
    XXH64_update(&sink.hash, piece.data(), piece.size());
    // The old file is compared at most one buffer at a time.
    for (std::size_t at = 0; at < piece.size(); at += shard_piece_size) {
        auto taken = take_part(sink, piece.substr(at, shard_piece_size));
        if (!taken) return taken;
    }
    return Unit{};
}

// True when the old file ends where the new bytes end.
bool old_file_ends_at(const ShardSink& sink) {
    char extra = 0;
    const auto got = read_at(sink.old.fd, &extra, 1, sink.size);
    return got && *got == 0;
}

}  // namespace

Result<StagedShard, StoreError> stage_shard(const OpenDirectory& dir, const std::string& name,
                                            const std::optional<std::string>& listed_hash,
                                            const ShardEncoding& encode) {
    ShardSink sink{dir, name, path_in(dir, name)};
    XXH64_reset(&sink.hash, 0);
    if (listed_hash) open_old_file(dir, name, sink.old);
    if (sink.old.fd >= 0) {
        sink.old_piece = std::make_unique_for_overwrite<char[]>(shard_piece_size);
    } else if (auto begun = begin_staging(sink); !begun) {
        return fail(std::move(begun.error()));
    }

    const ImageSink take = [&sink](std::string_view piece) { return take_piece(sink, piece); };
    auto encoded = encode(take);
    // A refused or failed encoding drops the staged temporary with the sink.
    if (!encoded) return fail(std::move(encoded.error()));

    StagedShard result{shard_hash_text(XXH64_digest(&sink.hash)), false};
    if (sink.old.fd >= 0) {
        if (old_file_ends_at(sink) && result.content_hash == *listed_hash) {
            result.unchanged = true;
            return result;
        }
        if (auto stopped = stop_comparing(sink); !stopped) return fail(std::move(stopped.error()));
    }
    auto committed = commit_atomic_write(*sink.staged);
    if (!committed) return fail(io_error(std::move(committed.error())));
    return result;
}

namespace {

// What a comparison sends back to cut an encoding off at the first byte that
// differs; never reported.
StoreError differs_marker() { return StoreIoError{"differs"}; }

}  // namespace

Result<std::optional<std::string>, StoreError> shard_file_holds(const OpenDirectory& dir, const std::string& name,
                                                                const ShardEncoding& encode) {
    ShardSink sink{dir, name, path_in(dir, name)};
    XXH64_reset(&sink.hash, 0);
    open_old_file(dir, name, sink.old);
    if (sink.old.fd < 0) return std::optional<std::string>();
    sink.old_piece = std::make_unique_for_overwrite<char[]>(shard_piece_size);
    bool differs = false;
    const ImageSink compare = [&sink, &differs](std::string_view piece) -> Result<Unit, StoreError> {
        XXH64_update(&sink.hash, piece.data(), piece.size());
        for (std::size_t at = 0; at < piece.size(); at += shard_piece_size) {
            const std::string_view part = piece.substr(at, shard_piece_size);
            const auto got = read_at(sink.old.fd, sink.old_piece.get(), part.size(), sink.size);
            if (!got || *got != part.size() || std::memcmp(sink.old_piece.get(), part.data(), part.size()) != 0) {
                differs = true;
                return fail(differs_marker());
            }
            sink.size += part.size();
        }
        return Unit{};
    };
    auto encoded = encode(compare);
    if (differs) return std::optional<std::string>();
    if (!encoded) return fail(std::move(encoded.error()));
    if (!old_file_ends_at(sink)) return std::optional<std::string>();
    return std::optional<std::string>(shard_hash_text(XXH64_digest(&sink.hash)));
}

}  // namespace tarnwick
