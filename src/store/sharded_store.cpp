#include "store/sharded_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/diagnostic_line.h"
#include "base/resource_shortage.h"
#include "io/file_lock.h"
#include "model/vocabulary.h"
#include "store/shard_reader.h"
#include "store/shard_staging.h"
#include "store/store_files.h"

namespace tarnwick {

namespace {

namespace fs = std::filesystem;

std::string shard_file_name(std::string_view name) { return std::string(name) + ".gmap"; }

StoreError nul_path_error() { return StoreIoError{"path contains a NUL byte"}; }

bool verbose_store() {
    const char* value = std::getenv("VESK_STORE_VERBOSE");
    return value != nullptr && std::string_view(value) == "1";
}

struct SaveCounts {
    std::size_t skipped = 0;
    std::size_t total = 0;
};

// The files of one save still to be moved into place, in the order they go.
// Every file of the save is created, renamed and removed through `dir`.
struct PendingSave {
    const OpenDirectory& dir;
    SaveStepFn step = nullptr;
    int steps = 0;
    std::vector<std::string> files;
};

// Counts a step done; the failure a test asks for there (SaveStepFn).
Result<Unit, StoreError> count_step(PendingSave& save) {
    ++save.steps;
    if (save.step == nullptr || save.step(save.steps)) return Unit{};
    return fail(StoreIoError{file_error_text(save.dir.path, EIO) + " (after save step " + std::to_string(save.steps) +
                                 ")",
                             EIO, save.dir.path});
}

// Writes `bytes` as "{file}.new", to be moved into place once every new file
// of the save is on disk.
Result<Unit, StoreError> stage_file(PendingSave& save, const std::string& file, std::string_view bytes) {
    auto written = write_store_file_in(save.dir, file + std::string(new_file_suffix), bytes);
    if (!written) return written;
    save.files.push_back(file);
    return count_step(save);
}

StoreError stopped_error(const OpenDirectory& dir) {
    return StoreIoError{dir.path + ": " + std::string(store_stopped_text)};
}

// The encoding with the stop check asked before each piece it sends on.
ShardEncoding asking_stop(const ShardEncoding& encode, StopCheckFn stop, const OpenDirectory& dir) {
    if (stop == nullptr) return encode;
    return [&encode, stop, &dir](const ImageSink& sink) {
        const ImageSink asking = [&sink, stop, &dir](std::string_view piece) -> Result<Unit, StoreError> {
            if (stop_requested(stop)) return fail(stopped_error(dir));
            return sink(piece);
        };
        return encode(asking);
    };
}

// Streams one shard into the store: left alone when the file holds its bytes
// already and the old manifest lists their hash, else staged. Its hash.
Result<std::string, StoreError> store_shard(PendingSave& save, const std::string& file,
                                            const std::optional<std::string>& listed_hash,
                                            const ShardEncoding& encode, SaveCounts& counts, StopCheckFn stop) {
    ++counts.total;
    if (stop_requested(stop)) return fail(stopped_error(save.dir));
    auto staged = stage_shard(save.dir, file, listed_hash, asking_stop(encode, stop, save.dir));
    if (!staged) return fail(std::move(staged.error()));
    if (staged->unchanged) {
        ++counts.skipped;
    } else {
        save.files.push_back(file);
        if (auto counted = count_step(save); !counted) return fail(std::move(counted.error()));
    }
    return std::move(staged->content_hash);
}

// Removes what a save that failed before its marker had staged: without the
// marker those files are not the store, and the old store stays as it was.
void discard_staged(const PendingSave& save) {
    for (const std::string& file : save.files) {
        (void)remove_file_in(save.dir, file + std::string(new_file_suffix));
    }
}

std::string marker_text(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& file : files) text += file + "\n";
    return text;
}

bool is_regular_file_in(const OpenDirectory& dir, const std::string& name) {
    struct stat info {};
    return ::fstatat(dir.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

bool staged_file_exists(const OpenDirectory& dir, const std::string& file) {
    struct stat info {};
    const std::string staged = file + std::string(new_file_suffix);
    return !(::fstatat(dir.fd, staged.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT);
}

// Moves one staged "{file}.new" over its file; one already moved is passed
// over, so finishing twice (after a crash while finishing) is harmless. A
// shard file it replaces is first kept as "{file}.old" (a rename, so no
// byte is copied): until the manifest moves, the manifest in place lists
// the old shard, and a load finds it there. The flush after the move covers
// both renames.
Result<Unit, StoreError> move_staged_file(PendingSave& save, const std::string& file) {
    if (!staged_file_exists(save.dir, file)) return Unit{};
    if (file != manifest_file_name && is_regular_file_in(save.dir, file)) {
        auto kept = rename_in(save.dir, file, file + std::string(kept_file_suffix));
        if (!kept.ok()) return fail(store_io_failure(std::move(kept.error())));
        if (auto counted = count_step(save); !counted) return counted;
    }
    auto moved = rename_durably_in(save.dir, file + std::string(new_file_suffix), file);
    if (!moved.ok()) return fail(store_io_failure(std::move(moved.error())));
    return count_step(save);
}

// Moves each listed "{file}.new" over its file, the shards first and the
// manifest last: the manifest's move is the one that makes the new graph
// the store. Then the kept old shards go, then the marker.
Result<Unit, StoreError> move_into_place(PendingSave& save) {
    for (const std::string& file : save.files) {
        if (file == manifest_file_name) continue;
        if (auto moved = move_staged_file(save, file); !moved) return moved;
    }
    if (std::find(save.files.begin(), save.files.end(), manifest_file_name) != save.files.end()) {
        if (auto moved = move_staged_file(save, std::string(manifest_file_name)); !moved) return moved;
    }
    for (const std::string& file : save.files) {
        if (file == manifest_file_name) continue;
        auto removed = remove_file_in(save.dir, file + std::string(kept_file_suffix));
        if (!removed.ok()) return fail(store_io_failure(std::move(removed.error())));
    }
    if (auto counted = count_step(save); !counted) return counted;
    if (auto removed = remove_file_in(save.dir, save_marker_name); !removed.ok()) {
        return fail(store_io_failure(std::move(removed.error())));
    }
    auto synced = sync_directory(save.dir);
    if (!synced.ok()) return fail(store_io_failure(std::move(synced.error())));
    return count_step(save);
}

// Writes the marker that makes the staged files the store, then moves them.
// A failure from the marker on is marked so: the save stays the store's to
// finish.
Result<Unit, StoreError> complete_save(PendingSave& save) {
    if (save.files.empty()) return Unit{};
    auto marked = write_store_file_in(save.dir, save_marker_name, marker_text(save.files));
    if (!marked) return marked;
    auto moved = count_step(save);
    if (moved) moved = move_into_place(save);
    if (!moved) {
        if (auto* io = std::get_if<StoreIoError>(&moved.error())) io->after_marker = true;
    }
    return moved;
}

std::optional<Manifest> read_old_manifest(const OpenDirectory& dir) {
    auto text = read_store_file_in(dir, manifest_file_name);
    if (!text) return std::nullopt;
    auto manifest = parse_manifest(*text);
    if (!manifest) return std::nullopt;
    return std::move(*manifest);
}

// The hash the old manifest lists for the shard of that name.
std::optional<std::string> listed_hash(const std::optional<Manifest>& old, std::string_view name) {
    if (!old) return std::nullopt;
    for (const ShardEntry& entry : old->shards) {
        if (entry.name == name) return entry.content_hash;
    }
    return std::nullopt;
}

// Every listed file is a plain file name, and no file is listed twice,
// neither under one name nor under two names of one file (links, hard
// links): a shard listed many times would be read and decoded as many
// times. The identity of each shard file, in the order listed (nullopt for
// one that is missing: the load reports it in its turn).
using ListedFiles = std::vector<std::optional<FileIdentity>>;
Result<ListedFiles, StoreError> check_listed_files(const OpenDirectory& dir, const Manifest& manifest) {
    std::set<std::string_view> names;
    std::map<FileIdentity, std::string_view> files;
    ListedFiles identities;
    auto check = [&](const ShardEntry& entry) -> Result<Unit, StoreError> {
        if (!is_plain_file_name(entry.path)) {
            return fail(StoreManifestJson{"shard path `" + entry.path + "` is not a plain file name"});
        }
        if (!names.insert(entry.path).second) {
            return fail(StoreManifestJson{"shard path `" + entry.path + "` is listed twice"});
        }
        auto identity = identity_in(dir, entry.path);
        if (!identity) {
            identities.push_back(std::nullopt);
            return Unit{};
        }
        const auto [first, added] = files.emplace(*identity, entry.path);
        if (!added) {
            return fail(StoreManifestJson{"shard path `" + entry.path + "` is listed twice (as `" +
                                          std::string(first->second) + "`)"});
        }
        identities.push_back(*identity);
        return Unit{};
    };
    for (const ShardEntry& entry : manifest.shards) {
        auto checked = check(entry);
        if (!checked) return fail(std::move(checked.error()));
    }
    if (manifest.cross) {
        auto checked = check(*manifest.cross);
        if (!checked) return fail(std::move(checked.error()));
    }
    return identities;
}

Result<FileBytes, StoreError> read_shard_file(const ShardEntry& entry, const OpenDirectory& dir,
                                              const FileIdentity& identity) {
    FileIdentity read_from;
    // Every listed file belongs to the graph: one that cannot be held is the
    // machine's shortage, never the store's damage.
    auto bytes = read_regular_file_bytes_in(dir, entry.path, &read_from, OnShortage::ThrowForAnySize);
    if (!bytes.ok()) return fail(store_io_failure(std::move(bytes.error())));
    if (read_from != identity) {
        return fail(StoreIoError{path_in(dir, entry.path) + ": changed while the store was loaded"});
    }
    return std::move(bytes).value();
}

Result<Unit, StoreError> check_listed_hash(const ShardEntry& entry, std::string hash) {
    if (hash != entry.content_hash) {
        return fail(StoreContentHashMismatch{entry.name, entry.content_hash, std::move(hash)});
    }
    return Unit{};
}

Result<FileBytes, StoreError> read_listed_shard(const OpenDirectory& dir, const ShardEntry& entry,
                                                const std::optional<FileIdentity>& identity) {
    if (!identity) return fail(StoreMissingShard{entry.name});
    return verify_shard(entry, dir, *identity);
}

// Runs `decode` for the shard of `entry`; an allocation it cannot get is a
// shortage of memory naming the shard, not a failure of the store.
template <class Decode>
auto holding_memory(const OpenDirectory& dir, const ShardEntry& entry, std::size_t size, Decode&& decode) {
    try {
        return decode();
    } catch (const std::bad_alloc&) {
        throw_resource_shortage(ENOMEM, path_in(dir, entry.path) + ": cannot hold the graph of its " +
                                            std::to_string(size) + " bytes in memory");
    }
}

Result<RepoGraph, StoreError> load_listed_graph(const OpenDirectory& dir, const ShardEntry& entry,
                                               const std::optional<FileIdentity>& identity) {
    if (!identity) return fail(StoreMissingShard{entry.name});
    auto bytes = read_shard_file(entry, dir, *identity);
    if (!bytes) return fail(std::move(bytes.error()));
    const std::string_view image = bytes_view(*bytes);
    // The content hash is computed on a thread of its own while the image is
    // checked and decoded: the check alone makes decoding safe, and a graph
    // whose hash does not match is dropped. A wrong hash is still the
    // failure reported first, as when the hash was proved before the check.
    // A thread the system cannot start leaves the hash to this thread.
    std::future<std::string> hashing =
        std::async(std::launch::async | std::launch::deferred, [image] { return shard_content_hash(image); });
    auto root = check_shard_image(image);
    std::optional<RepoGraph> graph;
    if (root) graph = holding_memory(dir, entry, image.size(), [&] { return decode_shard_graph(*root); });
    if (auto hashed = check_listed_hash(entry, hashing.get()); !hashed) return fail(std::move(hashed.error()));
    if (!root) return fail(std::move(root.error()));
    return std::move(*graph);
}

// Whether the shard a manifest lists may be found in the copy a save kept
// of it: its own file is missing or holds other bytes.
bool kept_copy_may_hold(const StoreError& error) {
    return std::holds_alternative<StoreContentHashMismatch>(error) || std::holds_alternative<StoreMissingShard>(error);
}

// `read` of a listed shard (entry, identity) from its own file or, when that
// does not hold it, from the copy a save kept of it ("{file}.old"): while a
// save's moves wait to be finished (or run beside this load) the manifest in
// place lists the old shards, and a shard moved already has its old bytes
// there. The listed hash proves the copy as it proves the file; a copy that
// is one of the listed files is not read (each file is read once). The
// failure reported is the own file's.
template <class Read>
auto read_listed_or_kept(const OpenDirectory& dir, const ShardEntry& entry, const ListedFiles& listed,
                         std::size_t index, Read&& read) {
    auto own = read(dir, entry, listed[index]);
    if (own || !kept_copy_may_hold(own.error())) return own;
    ShardEntry kept = entry;
    kept.path += kept_file_suffix;
    auto identity = identity_in(dir, kept.path);
    if (!identity || std::find(listed.begin(), listed.end(), std::optional(*identity)) != listed.end()) return own;
    auto copy = read(dir, kept, std::optional(*identity));
    return copy ? std::move(copy) : std::move(own);
}

// The files a save moves into place: the manifest and the shard files
// ("repo-{id}.gmap", "repo-{id}-{index}.gmap", "cross_stack.gmap"). Nothing
// else in the store directory is the store's to replace.
bool is_store_target_name(std::string_view name) {
    if (name == manifest_file_name) return true;
    if (!name.ends_with(".gmap")) return false;
    name.remove_suffix(5);
    if (name == cross_shard_name) return true;
    if (!name.starts_with("repo-")) return false;
    name.remove_prefix(5);
    const std::size_t dash = name.find('-');
    auto digits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string_view::npos) return digits(name);
    return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

// The temporaries a killed save can leave: of the files it moves into place
// and of the marker, each also as "{file}.new". Any other file in the store
// directory belongs to someone else.
bool is_store_file_name(std::string_view name) {
    if (name.ends_with(new_file_suffix)) name.remove_suffix(new_file_suffix.size());
    return name == save_marker_name || is_store_target_name(name);
}

template <class Map, class Pairs>
void fill_map(Map& map, Pairs&& pairs) {
    map.reserve(pairs.size());
    for (auto& [key, value] : pairs) map.insert_or_assign(std::move(key), std::move(value));
}

NameIndex name_index(NamedIds&& names) {
    NameIndex index;
    fill_map(index, names);
    return index;
}

void fill_scope_map(std::unordered_map<NodeId, NameIndex>& map,
                    std::vector<std::pair<NodeId, NamedIds>>&& entries) {
    map.reserve(entries.size());
    for (auto& [owner, names] : entries) map.insert_or_assign(owner, name_index(std::move(names)));
}

}  // namespace

std::vector<std::string> shard_names(const MergedGraph& merged) {
    std::vector<std::string> names;
    names.reserve(merged.graphs.size());
    for (std::size_t i = 0; i < merged.graphs.size(); ++i) {
        std::string name = "repo-" + std::to_string(merged.graphs[i].repo);
        if (merged.graphs.size() != 1) {
            char index[24];
            std::snprintf(index, sizeof index, "-%02zu", i);
            name += index;
        }
        names.push_back(std::move(name));
    }
    return names;
}

namespace {

// Whether anything stands under the name (any failure but "no such file"
// counts as something there).
bool file_exists_in(const OpenDirectory& dir, std::string_view name) {
    struct stat info {};
    const std::string file(name);
    return !(::fstatat(dir.fd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT);
}

bool marker_exists(const OpenDirectory& dir) { return file_exists_in(dir, save_marker_name); }

// The files an interrupted save's marker names, still to be moved into
// place; none without a marker. A marker naming anything but the store's
// own files is refused whole, and nothing of it is moved.
Result<std::vector<std::string>, StoreError> files_of_marker(const OpenDirectory& dir) {
    std::vector<std::string> files;
    if (!marker_exists(dir)) return files;
    auto text = read_store_file_in(dir, save_marker_name);
    if (!text) return fail(std::move(text.error()));
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Only the store's own files are moved: a marker naming any other
        // file (one planted beside the store, a path leading out of it) would
        // have the load or the save rename it over that file.
        if (!is_store_target_name(line)) {
            return fail(StoreIoError{path_in(dir, save_marker_name) + ": names `" + std::string(line) +
                                     "`, not a file of the store"});
        }
        files.emplace_back(line);
    }
    return files;
}

// The moves that finish an interrupted save. Its marker is checked first
// (`files` is files_of_marker's answer).
Result<Unit, StoreError> finish_save_of_marker(const OpenDirectory& dir, std::vector<std::string>&& files) {
    if (files.empty()) return Unit{};
    PendingSave save{dir, nullptr, 0, std::move(files)};
    return move_into_place(save);
}

Result<Unit, StoreError> finish_interrupted_save_in(const OpenDirectory& dir) {
    auto files = files_of_marker(dir);
    if (!files) return fail(std::move(files.error()));
    return finish_save_of_marker(dir, std::move(*files));
}

Result<OpenDirectory, StoreError> open_store_directory(const std::string& dir) {
    if (contains_nul(dir)) return fail(nul_path_error());
    auto opened = open_directory(dir);
    if (!opened) return fail(store_io_failure(std::move(opened.error())));
    return std::move(opened).value();
}

}  // namespace

namespace {

std::vector<NamedGraph> named_graphs(const MergedGraph& merged) {
    std::vector<std::string> names = shard_names(merged);
    std::vector<NamedGraph> shards;
    shards.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        shards.push_back({std::move(names[i]), &merged.graphs[i]});
    }
    return shards;
}

}  // namespace

Result<Manifest, StoreError> save_sharded(const MergedGraph& merged, const std::string& dir,
                                          SaveStepFn step, StopCheckFn stop) {
    return write_sharded(named_graphs(merged), merged.cross_edges, dir, step, stop);
}

Result<Manifest, StoreError> save_sharded_in(const MergedGraph& merged, const OpenDirectory& dir, SaveStepFn step,
                                             StopCheckFn stop, std::optional<FileTime> tree_read) {
    return write_sharded_in(named_graphs(merged), merged.cross_edges, dir, step, stop, tree_read);
}

Result<Manifest, StoreError> write_sharded(const std::vector<NamedGraph>& shards,
                                           const std::vector<Edge>& cross_edges,
                                           const std::string& dir, SaveStepFn step, StopCheckFn stop) {
    if (contains_nul(dir)) return fail(nul_path_error());
    std::error_code ec;
    fs::create_directories(fs::path(dir), ec);
    if (ec) return fail(StoreIoError{file_error_text(dir, ec.value()), ec.value(), dir});
    // Opened once: every file of the save goes through this descriptor.
    auto store = open_store_directory(dir);
    if (!store) return fail(std::move(store.error()));
    return write_sharded_in(shards, cross_edges, *store, step, stop);
}

namespace {

// One shard of a save: its manifest name, its file and its encoding.
struct ShardToSave {
    std::string name;
    std::string file;
    ShardEncoding encode;
};

void print_save_counts(const SaveCounts& counts, bool manifest_unchanged) {
    if (!verbose_store()) return;
    print_diagnostic("[store] write_sharded: " + std::to_string(counts.skipped) + " shards skipped (unchanged), " +
                     std::to_string(counts.total - counts.skipped) + " written, manifest " +
                     (manifest_unchanged ? "unchanged" : "rewritten"));
}

// The hash of the shard when its file already holds exactly its bytes and
// the manifest in place lists that hash for it.
std::optional<std::string> shard_already_held(const OpenDirectory& dir, const ShardToSave& shard,
                                              const std::optional<std::string>& listed, StopCheckFn stop) {
    if (!listed || stop_requested(stop)) return std::nullopt;
    auto held = shard_file_holds(dir, shard.file, asking_stop(shard.encode, stop, dir));
    if (!held || !*held || **held != *listed) return std::nullopt;
    return std::move(**held);
}

// The manifest of the store when the save would change nothing in it: no
// interrupted save waits to be finished, no killed save's temporaries wait
// to be removed, every shard file holds its new bytes under the hash the
// manifest in place lists, and the manifest text is the new one. Only
// reads: a store that is current needs no lock, and so none that cannot be
// made (a read-only checkout).
// `manifest_identity` is the manifest file found current.
std::optional<Manifest> store_already_holds(const std::vector<ShardToSave>& shards,
                                            const std::optional<ShardToSave>& cross, const OpenDirectory& dir,
                                            StopCheckFn stop, FileIdentity& manifest_identity) {
    if (marker_exists(dir) || has_stale_temporaries(dir, is_store_file_name)) return std::nullopt;
    auto text = read_store_file_in(dir, manifest_file_name, &manifest_identity);
    if (!text) return std::nullopt;
    auto parsed = parse_manifest(*text);
    if (!parsed) return std::nullopt;
    const std::optional<Manifest> old = std::move(*parsed);
    Manifest manifest;
    manifest.engine_version = std::string(engine_version);
    for (const ShardToSave& shard : shards) {
        auto hash = shard_already_held(dir, shard, listed_hash(old, shard.name), stop);
        if (!hash) return std::nullopt;
        manifest.shards.push_back({shard.name, shard.file, std::move(*hash)});
    }
    if (cross) {
        std::optional<std::string> listed;
        if (old->cross) listed = old->cross->content_hash;
        auto hash = shard_already_held(dir, *cross, listed, stop);
        if (!hash) return std::nullopt;
        manifest.cross = ShardEntry{cross->name, cross->file, std::move(*hash)};
    }
    auto new_text = manifest_to_json(manifest);
    if (!new_text || *new_text != *text) return std::nullopt;
    return manifest;
}

// Dates the manifest in place (the one found current when `identity` is
// given: a save that replaced it since keeps its own time) at the time the
// build began reading the tree. Best effort: a store that cannot be changed
// (read-only) keeps the manifest's time, which reads as the safe side,
// stale.
void date_manifest(const OpenDirectory& dir, const std::optional<FileTime>& tree_read,
                   const FileIdentity* identity = nullptr) {
    if (tree_read) (void)set_own_file_time_in(dir, manifest_file_name, *tree_read, identity);
}

}  // namespace

Result<Manifest, StoreError> write_sharded_in(const std::vector<NamedGraph>& shards,
                                              const std::vector<Edge>& cross_edges, const OpenDirectory& dir,
                                              SaveStepFn step, StopCheckFn stop, std::optional<FileTime> tree_read) {
    // The encoding asks it while it sorts a large table.
    const ActiveStopCheck asked_by_encoding(stop);
    std::vector<ShardToSave> to_save;
    to_save.reserve(shards.size());
    for (const NamedGraph& shard : shards) {
        const RepoGraph& graph = *shard.graph;
        to_save.push_back({shard.name, shard_file_name(shard.name),
                           [&graph](const ImageSink& sink) { return stream_graph(graph, sink); }});
    }
    std::optional<GraphShard> cross;
    std::optional<ShardToSave> cross_to_save;
    if (!cross_edges.empty()) {
        cross = cross_shard(cross_edges);
        cross_to_save = ShardToSave{std::string(cross_shard_name), shard_file_name(cross_shard_name),
                                    [&cross](const ImageSink& sink) { return stream_shard(*cross, sink); }};
    }
    SaveCounts counts;
    FileIdentity current_manifest;
    if (auto current = store_already_holds(to_save, cross_to_save, dir, stop, current_manifest)) {
        counts.total = counts.skipped = to_save.size() + (cross_to_save ? 1 : 0);
        print_save_counts(counts, true);
        date_manifest(dir, tree_read, &current_manifest);
        return std::move(*current);
    }
    if (stop_requested(stop)) return fail(stopped_error(dir));

    // One save of the directory at a time, from finishing an interrupted
    // save to moving the manifest into place: two saves interleaved could
    // leave a manifest naming shards the other wrote. Held until the save
    // returns, whichever way.
    auto lock = lock_file_in(dir, save_lock_name, stop);
    if (!lock) return fail(store_io_failure(std::move(lock.error())));
    // A save that was interrupted after its marker is finished first, so the
    // old manifest read below is the store as it stands.
    if (auto finished = finish_interrupted_save_in(dir); !finished) return fail(std::move(finished.error()));
    remove_stale_temporaries(dir, is_store_file_name);
    PendingSave save{dir, step, 0, {}};

    const std::optional<Manifest> old = read_old_manifest(dir);

    Manifest manifest;
    manifest.engine_version = std::string(engine_version);
    // A failure before the marker leaves the old store as it was.
    auto abandon = [&save](StoreError&& error) -> Result<Manifest, StoreError> {
        discard_staged(save);
        return fail(std::move(error));
    };
    for (const ShardToSave& shard : to_save) {
        auto hash = store_shard(save, shard.file, listed_hash(old, shard.name), shard.encode, counts, stop);
        if (!hash) return abandon(std::move(hash.error()));
        manifest.shards.push_back({shard.name, shard.file, std::move(*hash)});
    }

    if (cross_to_save) {
        std::optional<std::string> listed;
        if (old && old->cross) listed = old->cross->content_hash;
        auto hash = store_shard(save, cross_to_save->file, listed, cross_to_save->encode, counts, stop);
        if (!hash) return abandon(std::move(hash.error()));
        manifest.cross = ShardEntry{cross_to_save->name, cross_to_save->file, std::move(*hash)};
    }

    auto text = manifest_to_json(manifest);
    if (!text) return abandon(std::move(text.error()));
    auto current = read_store_file_in(dir, manifest_file_name);
    const bool unchanged = current && *current == *text;
    if (!unchanged) {
        auto staged = stage_file(save, std::string(manifest_file_name), *text);
        if (!staged) return abandon(std::move(staged.error()));
    }
    // The last point where a stop leaves the old store: once the marker is
    // written the save is the store's, and finishing it takes a moment.
    if (stop_requested(stop)) return abandon(stopped_error(dir));
    if (auto completed = complete_save(save); !completed) return fail(std::move(completed.error()));
    // Still under the lock: the manifest in place is this save's.
    date_manifest(dir, tree_read);
    print_save_counts(counts, unchanged);
    return manifest;
}

bool is_plain_file_name(std::string_view path) {
    if (path.empty() || path == "." || path == "..") return false;
    return path.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<FileBytes, StoreError> verify_shard(const ShardEntry& entry, const OpenDirectory& dir,
                                           const FileIdentity& identity) {
    auto bytes = read_shard_file(entry, dir, identity);
    if (!bytes) return bytes;
    if (auto hashed = check_listed_hash(entry, shard_content_hash(bytes_view(*bytes))); !hashed) {
        return fail(std::move(hashed.error()));
    }
    return bytes;
}

Result<ShardRoot, StoreError> check_shard_image(std::string_view image) {
    const std::optional<ShardRoot> root = access_shard_root(image);
    if (!root) return fail(StoreArchiveError{});
    const auto magic = shard_root_magic(*root);
    if (magic != shard_magic) return fail(StoreBadMagic{shard_magic, magic});
    const std::uint32_t version = shard_root_format_version(*root);
    if (version != format_version) {
        return fail(StoreUnsupportedFormatVersion{version, format_version});
    }
    return *root;
}

Result<GraphShard, StoreError> open_shard_image(std::string_view image) {
    auto root = check_shard_image(image);
    if (!root) return fail(std::move(root.error()));
    return decode_shard(*root);
}

RepoGraph shard_to_graph(GraphShard&& shard) {
    RepoGraph graph;
    graph.repo = shard.repo;
    graph.nodes = std::move(shard.nodes);
    graph.edges = std::move(shard.edges);
    graph.unresolved_calls = std::move(shard.unresolved_calls);
    graph.unresolved_refs = std::move(shard.unresolved_refs);
    fill_map(graph.nav.names, shard.names);
    fill_map(graph.nav.qnames, shard.qnames);
    fill_map(graph.nav.kinds, shard.kinds);
    fill_map(graph.nav.parents, shard.parents);
    fill_map(graph.nav.children, shard.children);
    fill_map(graph.module_index, shard.module_index);
    fill_scope_map(graph.module_members, std::move(shard.module_members));
    fill_scope_map(graph.class_methods, std::move(shard.class_methods));
    fill_scope_map(graph.imported_names, std::move(shard.imported_names));
    return graph;
}

namespace {

// The store as it stands: the manifest in place and the files it lists, each
// proved by its hash. Finishes nothing.
Result<MergedGraph, StoreError> load_standing(const OpenDirectory& store) {
    auto text = read_store_file_in(store, manifest_file_name, nullptr, OnShortage::ThrowForAnySize);
    if (!text) return fail(std::move(text.error()));
    auto parsed = parse_manifest(*text);
    if (!parsed) return fail(StoreManifestJson{std::move(parsed.error())});
    const Manifest& manifest = *parsed;
    if (manifest.schema_version != schema_version) {
        return fail(StoreUnsupportedSchemaVersion{manifest.schema_version, schema_version});
    }
    auto identities = check_listed_files(store, manifest);
    if (!identities) return fail(std::move(identities.error()));

    MergedGraph merged;
    merged.graphs.reserve(manifest.shards.size());
    for (std::size_t i = 0; i < manifest.shards.size(); ++i) {
        auto graph = read_listed_or_kept(store, manifest.shards[i], *identities, i, load_listed_graph);
        if (!graph) return fail(std::move(graph.error()));
        merged.graphs.push_back(std::move(*graph));
    }
    if (manifest.cross) {
        auto bytes = read_listed_or_kept(store, *manifest.cross, *identities, identities->size() - 1,
                                         read_listed_shard);
        if (!bytes) return fail(std::move(bytes.error()));
        const std::string_view image = bytes_view(*bytes);
        auto shard = holding_memory(store, *manifest.cross, image.size(), [&] { return open_shard_image(image); });
        if (!shard) return fail(std::move(shard.error()));
        merged.cross_edges = std::move(shard->edges);
    }
    return merged;
}

// Under the save lock: an interrupted save is finished first, then the
// store is loaded. A marker that names anything but the store's files is
// refused.
Result<MergedGraph, StoreError> load_finishing(const OpenDirectory& store) {
    auto marked = files_of_marker(store);
    if (!marked) return fail(std::move(marked.error()));
    (void)finish_save_of_marker(store, std::move(*marked));
    return load_standing(store);
}

// Where the lock cannot be made (a read-only file system) no save can run
// and none can be finished: the manifest in place and the files it lists
// are the store (the manifest moves last, so until then it is the old
// store's, and the hashes prove its files).
Result<MergedGraph, StoreError> load_without_lock(const OpenDirectory& store) {
    auto marked = files_of_marker(store);
    if (!marked) return fail(std::move(marked.error()));
    return load_standing(store);
}

Result<MergedGraph, StoreError> load_store(const OpenDirectory& store, StopCheckFn stop) {
    LockWait wait;
    for (;;) {
        // Without a marker the store as it stands is tried first, with no
        // lock and nothing written: a save running beside it only stages
        // files until its marker, and a shard moved into place meanwhile
        // fails its hash rather than mix two graphs.
        const bool marked = marker_exists(store);
        if (!marked) {
            auto loaded = load_standing(store);
            if (loaded) return loaded;
            // No save leaves a store without its manifest (it moves last, and
            // over the old one): a directory without one is no store, and a
            // load makes no lock file in it.
            if (!file_exists_in(store, manifest_file_name)) return loaded;
        }
        auto lock = try_lock_file_in(store, save_lock_name);
        if (!lock) return load_without_lock(store);
        if (*lock) return load_finishing(store);
        // A save is running: it finishes its own marker; the load waits,
        // and tries the store again, until the save is done.
        if (stop_requested(stop)) return fail(stopped_error(store));
        pause_before_next_look(wait);
    }
}

}  // namespace

Result<MergedGraph, StoreError> load_sharded(const std::string& dir, StopCheckFn stop) {
    auto store = open_store_directory(dir);
    if (!store) return fail(std::move(store.error()));
    try {
        return load_store(*store, stop);
    } catch (const std::bad_alloc&) {
        throw_resource_shortage(ENOMEM, "the graph of the store " + dir);
    }
}

}  // namespace tarnwick
