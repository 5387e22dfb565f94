/*
 * Saves a built graph into its repository's store directory and turns the save's result into a
 * PersistOutcome. The path overload checks the path and opens it, then hands over to the
 * descriptor overload. That overload opens the store directories inside the root and passes them
 * to save_sharded_in. persist_after_generate wraps both overloads with the VESK_NO_PERSIST switch
 * and with warn_if_not_saved, which picks between Stopped, a thrown shortage and a printed
 * warning. store_date_for_build reads the same switch, so no date is taken when no save will
 * follow.
 */
#include "store/auto_persist.h"

#include <cstdlib>
#include <string>

#include "base/resource_shortage.h"
#include "io/diagnostic_line.h"
#include "io/file_layer.h"
#include "store/staleness.h"
#include "store/store_files.h"

namespace tarnwick {

Result<Manifest, StoreError> save_in_repository(const MergedGraph& merged, std::string_view repo_path,
                                                SaveStepFn step, StopCheckFn stop) {
    const std::string repo(repo_path);
    // The NUL check comes before any file-system check, so such a path is refused without being
    // looked up.
    if (contains_nul(repo)) return fail(StoreIoError{"path contains a NUL byte"});
    // The store belongs inside a repository: a path that names none gets no
    // directories made for it.
    if (!is_existing_directory(repo)) return fail(StoreIoError{"not a directory: " + repo});
    auto root = open_directory(repo);
    if (!root.ok()) return fail(store_io_failure(root.error()));
    return save_in_repository(merged, *root, step, stop);
}

Result<Manifest, StoreError> save_in_repository(const MergedGraph& merged, const OpenDirectory& root,
                                                SaveStepFn step, StopCheckFn stop, std::optional<FileTime> tree_read) {
    // The store directory stays open from the check on: the save goes
    // through it, so no directory on the way can be swapped for a link.
    auto inside = open_directories_inside(root, default_gmap_dir_inside, true);
    if (!inside.ok()) return fail(store_io_failure(inside.error()));
    return save_sharded_in(merged, **inside, step, stop, tree_read);
}

namespace {

// Only the exact value "1" turns saving off; an unset variable, an empty one, "0" or "true" all
// leave it on.
bool persisting_disabled() {
    const char* no_persist = std::getenv("VESK_NO_PERSIST");
    return no_persist != nullptr && std::string_view(no_persist) == "1";
}

PersistOutcome warn_if_not_saved(const std::string& dir, const Result<Manifest, StoreError>& saved,
                                 StopCheckFn stop) {
    if (saved) return PersistOutcome::Saved;
    const auto* io = std::get_if<StoreIoError>(&saved.error());
    // Only an I/O error can carry after_marker; every other StoreError kind counts as a failure
    // before the marker.
    const bool after_marker = io != nullptr && io->after_marker;
    // Before the marker, a requested stop outranks the error and is reported as Stopped, not
    // warned about. After the marker the failure is always warned about and nothing is thrown.
    if (!after_marker) {
        if (stop_requested(stop)) return PersistOutcome::Stopped;
        // A descriptor or memory shortage is thrown here; any other error number falls through to
        // the warning.
        if (io != nullptr) throw_if_resource_shortage(io->error_number, io->path);
    }
    print_diagnostic("[tarnwick-py] warning: failed to persist gmap to " + dir + ": " +
                     store_error_text(saved.error()));
    return PersistOutcome::Failed;
}

}  // namespace

std::optional<FileTime> store_date_for_build(const OpenDirectory& root) {
    // No save follows the build, so there is nothing to date.
    if (persisting_disabled()) return std::nullopt;
    auto store = open_directories_inside(root, default_gmap_dir_inside, false);
    // An open that succeeded but found no store folder also gives no date, so the store later
    // keeps the time it is written at.
    if (!store.ok() || !*store) return std::nullopt;
    // The store's folder is the engine's own: its time moving is no change
    // to the tree.
    auto now = file_clock_now(**store);
    if (!now.ok()) return std::nullopt;
    return *now;
}

PersistOutcome persist_after_generate(const MergedGraph& merged, std::string_view repo_path, SaveStepFn step,
                                      StopCheckFn stop) {
    // A skipped save reports Saved, so callers treat a disabled save like one that worked.
    if (persisting_disabled()) return PersistOutcome::Saved;
    return warn_if_not_saved(default_gmap_dir(repo_path), save_in_repository(merged, repo_path, step, stop), stop);
}

PersistOutcome persist_after_generate(const MergedGraph& merged, const OpenDirectory& root, SaveStepFn step,
                                      StopCheckFn stop, std::optional<FileTime> tree_read) {
    if (persisting_disabled()) return PersistOutcome::Saved;
    return warn_if_not_saved(default_gmap_dir(root.path), save_in_repository(merged, root, step, stop, tree_read),
                             stop);
}

}  // namespace tarnwick
