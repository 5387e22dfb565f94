// The file access of the engine and the store: whole-file reads that open
// only regular files, and atomic replacement of a file. Every failure is a
// text that names the path: "{path}: {reason}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace tarnwick {

// "{path}: {the system's text for error_number}".
std::string file_error_text(std::string_view path, int error_number);

// The error number a failure of this layer carries: the one whose text
// file_error_text wrote at its end, where the system refused a step (a
// directory where a file belongs counts as EISDIR); 0 for the layer's own
// refusals ("not a regular file", "is a symbolic link", "larger than ...").
// Callers that report the system's failures apart from damaged content (the
// store) take it from here.
int system_error_number(std::string_view failure);

// The path such a failure names: the text before the system's text
// (file_error_text's `path`); empty when system_error_number finds none.
std::string_view system_failure_path(std::string_view failure);

// The content of a regular file up to the size it had when opened (bytes a
// writer appends meanwhile are not read). The open never blocks (a FIFO
// waits for no writer); a directory fails with "{path}: Is a directory" and
// anything else but a regular file with "{path}: not a regular file"; a file longer than max_bytes fails with "{path}:
// larger than {max_bytes} bytes", one whose size the memory cannot give with
// "{path}: cannot hold {size} bytes in memory". The text holds no spare room
// beyond its size.
Result<std::string> read_regular_file(const std::string& path,
                                      std::size_t max_bytes = static_cast<std::size_t>(-1));

// The whole content of a regular file, as read_regular_file reads it, in a
// buffer that is never zero-filled first: for a large file that is only
// hashed or decoded and then dropped.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
};

inline std::string_view bytes_view(const FileBytes& bytes) { return {bytes.data.get(), bytes.size}; }

Result<FileBytes> read_regular_file_bytes(const std::string& path,
                                          std::size_t max_bytes = static_cast<std::size_t>(-1));

// What a step does when the machine rather than the file fails it (no
// descriptor left: EMFILE, ENFILE; no memory: ENOMEM): report it as any
// other failure, or throw ResourceShortage (a build's reads, which must not
// leave a file out for it). Throw still reports a file too large for the
// memory there is as the file's failure (a build leaves such a file out);
// ThrowForAnySize throws for it too (a store's reads: every file listed
// belongs to the graph, so one that cannot be held is the machine's
// shortage, "out of memory: {path}: cannot hold {size} bytes in memory").
enum class OnShortage : std::uint8_t { Report, Throw, ThrowForAnySize };

// The whole content when the file can be read and is valid UTF-8 text.
std::optional<std::string> read_utf8_file(const std::string& path,
                                          std::size_t max_bytes = static_cast<std::size_t>(-1));

// A build's read of the entry `name` of the directory open as dir_fd (at
// any depth; `path` names it in messages), as read_regular_file reads it,
// except that a link is never followed ("{path}: is a symbolic link"): the
// caller has decided where the file lies, and an entry swapped for a link
// since must not lead the read elsewhere. Where the machine rather than the
// file fails the read (no descriptor left; no memory, unless the file alone
// is too large for the memory there is) it throws ResourceShortage.
Result<std::string> read_build_input_at(int dir_fd, const std::string& name, const std::string& path,
                                        std::size_t max_bytes = static_cast<std::size_t>(-1));
// The same for a file of which a few lines are needed: its first max_bytes
// as UTF-8 text, as read_utf8_head takes them; none when it cannot be read.
std::optional<std::string> read_build_input_head_at(int dir_fd, const std::string& name, const std::string& path,
                                                    std::size_t max_bytes);
// The same as bytes, whatever they are: for a file read line by line, where
// a line that is not UTF-8 costs only itself.
std::optional<std::string> read_build_input_lines_at(int dir_fd, const std::string& name, const std::string& path,
                                                     std::size_t max_bytes);

// Files of which a few lines are needed (go.mod, .gitignore, the
// documentation snapshot) are read only this far (their complete lines
// within it): a huge file must not cost its size in memory.
inline constexpr std::size_t max_line_file_bytes = 1 << 20;

// Only the first max_bytes of a regular file: for files of which a few lines
// are needed, however large the file is.
Result<std::string> read_file_head(const std::string& path, std::size_t max_bytes);

// The first max_bytes of a regular file as UTF-8 text; when the file is
// longer, only its complete lines within that bound.
std::optional<std::string> read_utf8_head(const std::string& path, std::size_t max_bytes);
// The same as bytes, for the regular file `path` itself: a link at its last
// step is not followed. None when it cannot be read, for whatever reason.
std::optional<std::string> read_own_file_lines(const std::string& path, std::size_t max_bytes);

// The system cuts a path at its first NUL and would use another file.
bool contains_nul(std::string_view path);

// Whether path names an existing directory, following links (a directory
// given through a link is still a directory). A path text with a NUL byte
// names none: the system would see only the part before it.
bool is_existing_directory(const std::string& path);

// A directory held open so that every later create, write, rename and
// removal in it goes through its descriptor: once opened (and checked), it
// cannot be swapped for a link that leads those writes elsewhere. `path`
// names it in messages only.
struct OpenDirectory {
    int fd = -1;
    std::string path;

    OpenDirectory() = default;
    OpenDirectory(int fd, std::string path) : fd(fd), path(std::move(path)) {}
    OpenDirectory(OpenDirectory&& other) noexcept;
    OpenDirectory& operator=(OpenDirectory&& other) noexcept;
    ~OpenDirectory();
};

// Opens the directory at path, following links: a directory the caller
// names is the caller's choice.
Result<OpenDirectory> open_directory(const std::string& path);

// "{dir.path}/{name}", for messages.
std::string path_in(const OpenDirectory& dir, std::string_view name);

// Replaces the file at path so that a reader, or the file system after a
// crash, sees either the whole old or the whole new content: writes a
// temporary "{path}.tmp.{pid}-{random}" (created exclusively without
// following links, so a planted link cannot redirect the write and two
// writers never share it), flushes it to disk, renames it over path and
// flushes the directory so the rename itself is on disk. On failure the
// temporary file is removed.
Result<Unit> write_file_atomically(const std::string& path, std::string_view bytes);
// The same for the file `name` of an open directory: the temporary, the
// rename and the flush all go through the directory's descriptor.
Result<Unit> write_file_atomically_in(const OpenDirectory& dir, std::string_view name, std::string_view bytes);

// Flushes a directory, so that names created, renamed or removed in it are
// on disk.
Result<Unit> sync_directory(const std::string& dir);
Result<Unit> sync_directory(const OpenDirectory& dir);

// Removes the temporaries that an atomic write left in dir when its process
// was killed: those whose process no longer runs, and only of files whose
// name `owned` accepts, so a directory shared with other files keeps
// theirs. Best effort.
using OwnedNameFn = bool (*)(std::string_view file_name);
void remove_stale_temporaries(const OpenDirectory& dir, OwnedNameFn owned);
// Whether dir holds such a temporary (nothing is removed).
bool has_stale_temporaries(const OpenDirectory& dir, OwnedNameFn owned);

// A file written in pieces that replaces `path` as write_file_atomically
// does, for content too large to hold in memory at once. Until it is
// committed the content sits in a temporary of the same kind; a write that
// is dropped (failed or not committed) removes its temporary.
struct AtomicFileWrite {
    std::string path;       // of the file to replace, for messages
    std::string temporary;  // of the temporary, for messages
    // The directory both lie in (owned; AT_FDCWD when written by path) and
    // their names relative to it.
    int dir_fd = -1;
    std::string name;
    std::string temporary_name;
    int fd = -1;
    // Bytes written so far, and how many of them the system was already
    // asked to start writing out.
    std::uint64_t written = 0;
    std::uint64_t writeback_started = 0;

    AtomicFileWrite() = default;
    AtomicFileWrite(AtomicFileWrite&& other) noexcept;
    AtomicFileWrite& operator=(AtomicFileWrite&& other) noexcept;
    ~AtomicFileWrite();
};

Result<AtomicFileWrite> begin_atomic_write(const std::string& path);
Result<AtomicFileWrite> begin_atomic_write_in(const OpenDirectory& dir, std::string_view name);
Result<Unit> append_atomic_write(AtomicFileWrite& file, std::string_view bytes);
// Fills `out` with what was appended from `offset` on, before the write is
// committed or dropped: a temporary that serves as a scratch file.
Result<Unit> read_atomic_write(const AtomicFileWrite& file, std::uint64_t offset, std::span<char> out);
// Flushes the temporary to disk, renames it over path and flushes the
// directory; the write is then finished, whatever the result.
Result<Unit> commit_atomic_write(AtomicFileWrite& file);

// A file extended in place, its appends never waited for on the disk: after
// a crash it may end anywhere in what was appended, so what it holds must
// tell a whole record from one cut short.
struct AppendFile {
    int fd = -1;
    std::string path;  // for messages

    AppendFile() = default;
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    ~AppendFile();
};

// Opens the regular file `name` of an open directory (a link never
// followed) and cuts it to its first `keep` bytes, where the appends then
// go. Only a file this engine made is written in place: one that is missing
// is not created, and one that has another name besides ("{path}: has other
// links", a hard link to a file elsewhere) or is no regular file is refused
// untouched. A file shorter than `keep` is refused ("{path}: shorter than
// expected"): cutting it would fill the gap. A new file is made whole under
// a temporary name instead (begin_atomic_write_in).
Result<AppendFile> open_append_file_in(const OpenDirectory& dir, std::string_view name, std::uint64_t keep);
Result<Unit> append_to_file(AppendFile& file, std::string_view bytes);

// Renames from over to (both in dir) and flushes dir.
Result<Unit> rename_durably_in(const OpenDirectory& dir, std::string_view from, std::string_view to);
// The same without the flush, for a rename a later flush of dir covers.
Result<Unit> rename_in(const OpenDirectory& dir, std::string_view from, std::string_view to);

// Removes the file `name` of an open directory (never a directory); one
// that does not exist is success.
Result<Unit> remove_file_in(const OpenDirectory& dir, std::string_view name);

// The whole content of the regular file `name` of an open directory, as
// read_regular_file reads it; a link there is not followed ("{path}: is a
// symbolic link"). With `identity`, the device and inode of the file read.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
Result<std::string> read_regular_file_in(const OpenDirectory& dir, std::string_view name,
                                         FileIdentity* identity = nullptr,
                                         OnShortage on_shortage = OnShortage::Report);
Result<FileBytes> read_regular_file_bytes_in(const OpenDirectory& dir, std::string_view name,
                                             FileIdentity* identity = nullptr,
                                             OnShortage on_shortage = OnShortage::Report);
// The same up to the file's first hole: a sparse file claims bytes it never
// stored (a hole reads as zeros, however long), so they are not read and
// cost no memory. A file without holes, or on a file system that cannot
// tell, is read whole.
Result<FileBytes> read_regular_file_data_in(const OpenDirectory& dir, std::string_view name);
// The whole content of a file the engine keeps for itself in dir and reads
// back, when it is safe and cheap to take: a regular file (a link is not
// followed, a FIFO is not waited for) that has no other name and holds at
// most max_bytes. None when there is no such file. Anything else is refused
// unread, saying why: "{path}: is a directory", "{path}: is not a regular
// file", "{path}: is a symbolic link", "{path}: has other links",
// "{path}: larger than {max_bytes} bytes", or the system's text.
Result<std::optional<FileBytes>> read_own_file_bytes_in(const OpenDirectory& dir, std::string_view name,
                                                        std::size_t max_bytes);

// A time as the file system stamps a file: seconds and nanoseconds since
// the epoch.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};

// Now, as the file system stamps a change: sets the modification time of
// the directory open as dir (one of the engine's own) to now and reads it
// back. The file system's clock is not the process's: it may lag the clock a
// process reads by a tick, or run ahead of it once a time was asked for, so
// only a time it gave itself orders changes made after it as no older.
Result<FileTime> file_clock_now(const OpenDirectory& dir);

// Sets the modification time of the file `name` of dir (a link is not
// followed), only when it is a file the engine made: a regular file with no
// other name and, with `identity`, still that file. The failure is the
// system's text, or why the file was refused.
Result<Unit> set_own_file_time_in(const OpenDirectory& dir, std::string_view name, FileTime time,
                                  const FileIdentity* identity = nullptr);

// The device and inode of the entry `name` itself (a link is not followed).
Result<FileIdentity> identity_in(const OpenDirectory& dir, std::string_view name);

// Opens, or with `create` creates, each directory of `relative` ("a/b")
// below root one component at a time without following links, so a link
// inside the repository cannot lead a write elsewhere; the last one stays
// open for the writes that follow. root itself is the caller's choice and
// may be a link. A component that is a link or not a directory fails with
// "{path}: is a symbolic link" or "{path}: not a directory". Without
// `create`, a missing component gives nullopt.
Result<std::optional<OpenDirectory>> open_directories_inside(const std::string& root, std::string_view relative,
                                                             bool create);
// The same below a root already open (its descriptor is not taken over).
Result<std::optional<OpenDirectory>> open_directories_inside(const OpenDirectory& root, std::string_view relative,
                                                             bool create, OnShortage on_shortage = OnShortage::Report);

}  // namespace tarnwick
