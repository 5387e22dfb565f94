// The shared file layer as the store uses it: the same reads and atomic
// writes, with their failures as StoreIoError.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "io/file_layer.h"
#include "store/store_error.h"

namespace tarnwick {

// A file of a save is written as "{file}.new" and moved over "{file}" when the
// whole save is written.
inline constexpr std::string_view new_file_suffix = ".new";
// A shard file a save replaces is kept as "{file}.old" until the save's
// manifest is in place: the manifest before it lists the old shard.
inline constexpr std::string_view kept_file_suffix = ".old";

// A failure of the file layer as a store error, with the system's error
// number it carries (system_error_number) and the path it names.
StoreError store_io_failure(std::string failure);

Result<std::string, StoreError> read_store_file(const std::string& path);
Result<Unit, StoreError> write_store_file(const std::string& path, std::string_view bytes);

// The same for the file `name` of an open store directory, through its
// descriptor; a link under that name is not followed.
Result<std::string, StoreError> read_store_file_in(const OpenDirectory& dir, std::string_view name,
                                                   FileIdentity* identity = nullptr,
                                                   OnShortage on_shortage = OnShortage::Report);
Result<Unit, StoreError> write_store_file_in(const OpenDirectory& dir, std::string_view name, std::string_view bytes);

}  // namespace tarnwick
