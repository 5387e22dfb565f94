// One shard file of a save, written from an encoding streamed into it. While
// the new bytes equal those of the file already there they are only
// compared, so an unchanged shard is never written; from the first
// difference on they go to "{file}.new" (the equal prefix copied from the old
// file first), and straight there when there is no old file to compare with.
// The image is never held in memory whole.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "io/file_layer.h"
#include "store/shard_layout.h"
#include "store/store_error.h"

namespace tarnwick {

struct StagedShard {
    std::string content_hash;  // shard_content_hash of the new bytes
    bool unchanged = false;    // the file holds them already; nothing was written
};

// Sends one image to the sink it is given and returns its size, as
// stream_graph and stream_shard do.
using ShardEncoding = std::function<Result<std::size_t, StoreError>(const ImageSink&)>;

// Streams `encode` into the shard file `name` of the store open as dir,
// through its descriptor. `listed_hash` is the hash
// the old manifest lists for the file; without one the old file is not read.
// The file counts as unchanged only when it is itself (not through a link) a
// regular file holding exactly the new bytes and `listed_hash` is their
// hash; otherwise the bytes end up whole in "{name}.new". On failure (a
// refused encoding, a read or write error) the file is untouched and this
// call leaves no "{name}.new" behind.
Result<StagedShard, StoreError> stage_shard(const OpenDirectory& dir, const std::string& name,
                                            const std::optional<std::string>& listed_hash,
                                            const ShardEncoding& encode);

// Whether the shard file `name` of dir (itself a regular file, not through a
// link) holds exactly the bytes `encode` gives: their hash when it does,
// nullopt at the first difference (the encoding is cut off there). Nothing
// is written.
Result<std::optional<std::string>, StoreError> shard_file_holds(const OpenDirectory& dir, const std::string& name,
                                                                const ShardEncoding& encode);

}  // namespace tarnwick
