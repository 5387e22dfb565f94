#include "io/file_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/resource_shortage.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

Result<Unit> write_all(int fd, std::string_view bytes, const std::string& path) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(file_error_text(path, errno));
        }
        if (n == 0) return fail(path + ": wrote nothing");
        written += static_cast<std::size_t>(n);
    }
    return Unit{};
}

// The directory that holds path ("." for a bare name).
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The failure of the system call that set errno; thrown instead when it is
// a shortage the caller does not take as the file's.
Unexpected<std::string> system_failure(const std::string& path, int error_number, OnShortage on_shortage) {
    if (on_shortage != OnShortage::Report) throw_if_resource_shortage(error_number, path);
    return fail(file_error_text(path, error_number));
}

// Opens a regular file for reading into `file`; its size at the open. The
// name is relative to dir_fd (AT_FDCWD for a path); `path` names it in
// messages. With `extra_flags` O_NOFOLLOW a link is refused.
Result<std::size_t> open_regular_file_at(int dir_fd, const char* name, const std::string& path, FdCloser& file,
                                         int extra_flags = 0, struct stat* opened = nullptr,
                                         OnShortage on_shortage = OnShortage::Report) {
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    file.fd = ::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extra_flags);
    if (file.fd < 0) {
        if (errno == ELOOP && (extra_flags & O_NOFOLLOW) != 0) return fail(path + ": is a symbolic link");
        return system_failure(path, errno, on_shortage);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return system_failure(path, errno, on_shortage);
    // A directory is refused as the system refuses to open one for writing,
    // so its failure carries that error number (system_error_number).
    if (S_ISDIR(info.st_mode)) return fail(file_error_text(path, EISDIR));
    if (!S_ISREG(info.st_mode)) return fail(path + ": not a regular file");
    if (opened != nullptr) *opened = info;
    return static_cast<std::size_t>(info.st_size);
}

Result<std::size_t> open_regular_file(const std::string& path, FdCloser& file) {
    return open_regular_file_at(AT_FDCWD, path.c_str(), path, file);
}

// One read of up to `size` bytes (0 at the end of the file).
Result<std::size_t> read_some(int fd, char* into, std::size_t size, const std::string& path) {
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(file_error_text(path, errno));
    }
}

// "{path}.tmp.{pid}-{16 hex digits}": unique among concurrent writers, in
// this process or another.
std::string temporary_name(const std::string& path) {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
        bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&bits)) ^
               static_cast<std::uint64_t>(::time(nullptr));
    }
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp.%ld-%016llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(bits));
    return path + suffix;
}

// The process id in a temporary's name "{file}.tmp.{pid}-{16 hex digits}".
std::optional<long> temporary_owner(std::string_view name) {
    const std::size_t mark = name.rfind(".tmp.");
    if (mark == std::string_view::npos) return std::nullopt;
    const std::string_view rest = name.substr(mark + 5);
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || rest.size() - dash - 1 != 16) return std::nullopt;
    long pid = 0;
    for (const char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9' || pid > 100000000) return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    for (const char c : rest.substr(dash + 1)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return pid;
}

// Creates a new temporary file for `name` in dir_fd; its name is set in
// `temporary`. Open for reading too, so that what was appended can be read
// back before the write is committed or dropped.
int create_temporary(int dir_fd, const std::string& name, std::string& temporary) {
    for (int attempt = 0;; ++attempt) {
        temporary = temporary_name(name);
        const int fd =
            ::openat(dir_fd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt == 8) return fd;
    }
}

// A name of one component: no separator, not "." or "..", no NUL.
bool is_single_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The next component of a relative path ("" for an empty one or ".").
std::string_view next_component(std::string_view& rest) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    return part == "." ? std::string_view() : part;
}

}  // namespace

Result<Unit> sync_directory(const std::string& dir) {
    FdCloser handle{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (handle.fd < 0) return fail(file_error_text(dir, errno));
    if (::fsync(handle.fd) != 0) return fail(file_error_text(dir, errno));
    return Unit{};
}

Result<Unit> sync_directory(const OpenDirectory& dir) {
    if (::fsync(dir.fd) != 0) return fail(file_error_text(dir.path, errno));
    return Unit{};
}

OpenDirectory::OpenDirectory(OpenDirectory&& other) noexcept
    : fd(std::exchange(other.fd, -1)), path(std::move(other.path)) {}

OpenDirectory& OpenDirectory::operator=(OpenDirectory&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        path = std::move(other.path);
    }
    return *this;
}

OpenDirectory::~OpenDirectory() {
    if (fd >= 0) ::close(fd);
}

Result<OpenDirectory> open_directory(const std::string& path) {
    if (contains_nul(path)) return fail(path + ": path contains a NUL byte");
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(file_error_text(path, errno));
    return OpenDirectory(fd, path);
}

std::string path_in(const OpenDirectory& dir, std::string_view name) {
    std::string path = dir.path;
    if (path.empty() || path.back() != '/') path += '/';
    path.append(name);
    return path;
}

bool contains_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

bool is_existing_directory(const std::string& path) {
    if (contains_nul(path)) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string file_error_text(std::string_view path, int error_number) {
    std::string text(path);
    text += ": ";
    text += std::error_code(error_number, std::generic_category()).message();
    return text;
}

int system_error_number(std::string_view failure) {
    // Linux numbers its errors below 256; each has a text of its own, and
    // none is the end of another's after ": ".
    for (int error_number = 1; error_number < 256; ++error_number) {
        const std::string text = ": " + std::error_code(error_number, std::generic_category()).message();
        if (failure.ends_with(text)) return error_number;
    }
    return 0;
}

std::string_view system_failure_path(std::string_view failure) {
    const int error_number = system_error_number(failure);
    if (error_number == 0) return {};
    const std::string text = ": " + std::error_code(error_number, std::generic_category()).message();
    return failure.substr(0, failure.size() - text.size());
}

namespace {

// A byte buffer whose growth keeps its content and never zero-fills: the
// bytes are written by read() before anyone reads them.
struct GrowableBytes {
    std::unique_ptr<char[]> bytes;
    std::size_t length = 0;
    char* data() { return bytes.get(); }
    std::size_t size() const { return length; }
    void resize(std::size_t new_length) {
        if (new_length > length) {
            auto larger = std::make_unique_for_overwrite<char[]>(new_length);
            if (length > 0) std::memcpy(larger.get(), bytes.get(), length);
            bytes = std::move(larger);
        }
        length = new_length;
    }
};

// Reads the open file into `text`, which starts at the size fstat gave when
// it was opened, and no further: a file that grows meanwhile (one a process
// keeps appending to) is read as it was then, and one that shrank ends early.
template <typename Buffer>
Result<Unit> read_opened_size(int fd, Buffer& text, const std::string& path) {
    std::size_t filled = 0;
    while (filled < text.size()) {
        auto got = read_some(fd, text.data() + filled, text.size() - filled, path);
        if (!got.ok()) return fail(got.error());
        if (*got == 0) break;
        filled += *got;
    }
    text.resize(filled);
    return Unit{};
}

// Reads bytes [from, to) of the open file into the same place of `into`; how
// far it got before the file ended.
Result<std::size_t> read_range(int fd, char* into, std::size_t from, std::size_t to, const std::string& path) {
    std::size_t at = from;
    while (at < to) {
        const ssize_t got = ::pread(fd, into + at, to - at, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(file_error_text(path, errno));
        if (got == 0) break;
        at += static_cast<std::size_t>(got);
    }
    return at;
}

// A file of this size or more is read in ranges on several threads: the page
// faults of its fresh buffer cost more than copying the bytes, and then run
// on several cores.
constexpr std::size_t ranged_read_size = std::size_t{64} << 20;

// read_opened_size for a large file. The file ends where the first range
// came back short, as a read from its start would have found it.
Result<Unit> read_opened_size_in_ranges(int fd, GrowableBytes& text, const std::string& path) {
    const std::size_t size = text.size();
    const std::size_t ranges = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    const std::size_t step = (size / ranges + 4095) & ~std::size_t{4095};
    std::vector<std::future<Result<std::size_t>>> others;
    for (std::size_t from = step; from < size; from += step) {
        // A thread the system cannot start leaves its range to this one.
        others.push_back(std::async(std::launch::async | std::launch::deferred, read_range, fd, text.data(), from,
                                    std::min(size, from + step), std::cref(path)));
    }
    std::vector<Result<std::size_t>> reached{read_range(fd, text.data(), 0, std::min(size, step), path)};
    for (auto& other : others) reached.push_back(other.get());
    std::size_t filled = 0;
    for (std::size_t range = 0; range < reached.size(); ++range) {
        if (!reached[range].ok()) return fail(reached[range].error());
        filled = *reached[range];
        if (filled < std::min(size, (range + 1) * step)) break;
    }
    text.resize(filled);
    return Unit{};
}

std::string cannot_hold_text(const std::string& path, std::size_t size) {
    return path + ": cannot hold " + std::to_string(size) + " bytes in memory";
}

// Room a process still has when it can map this much more: a file whose
// buffer is refused while that room is there is too large on its own; one
// refused without it found the memory exhausted.
constexpr std::size_t memory_room_bytes = std::size_t{64} << 20;

// Maps and unmaps the room (writable and private, so it counts against
// every limit a buffer counts against); a system call, which no compiler
// drops as it may drop an unused allocation.
bool memory_has_room() {
    void* room = ::mmap(nullptr, memory_room_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return false;
    ::munmap(room, memory_room_bytes);
    return true;
}

// Sizes the buffer for the whole file; a size the memory cannot give is the
// file's failure, not the caller's exception, unless the memory was
// exhausted whatever the file (with OnShortage::Throw, a ResourceShortage).
template <typename Buffer>
Result<Unit> size_for_file(Buffer& text, std::size_t size, const std::string& path,
                           OnShortage on_shortage = OnShortage::Report) {
    try {
        text.resize(size);
    } catch (const std::bad_alloc&) {
        if (on_shortage == OnShortage::ThrowForAnySize) throw_resource_shortage(ENOMEM, cannot_hold_text(path, size));
        const bool file_alone = size > memory_room_bytes && memory_has_room();
        if (on_shortage == OnShortage::Throw && !file_alone) throw_resource_shortage(ENOMEM, path);
        return fail(cannot_hold_text(path, size));
    } catch (const std::length_error&) {
        return fail(cannot_hold_text(path, size));
    }
    return Unit{};
}

// Opens the regular file `name` of dir without following a link; its size.
Result<std::size_t> open_regular_file_in(const OpenDirectory& dir, std::string_view name, const std::string& path,
                                         FdCloser& file, FileIdentity* identity, OnShortage on_shortage) {
    if (!is_single_name(name)) return fail(path + ": not a plain file name");
    struct stat info {};
    auto opened = open_regular_file_at(dir.fd, std::string(name).c_str(), path, file, O_NOFOLLOW, &info, on_shortage);
    if (opened.ok() && identity != nullptr) *identity = FileIdentity{info.st_dev, info.st_ino};
    return opened;
}

// The open file as text, to the size fstat gave when it was opened (less if
// it shrank since).
Result<std::string> read_opened_text(int fd, std::size_t size, const std::string& path,
                                     OnShortage on_shortage = OnShortage::Report) {
    std::string text;
    if (auto sized = size_for_file(text, size, path, on_shortage); !sized.ok()) return fail(sized.error());
    if (auto read = read_opened_size(fd, text, path); !read.ok()) return fail(read.error());
    return text;
}

// The open file as bytes, the same way; a large one is read in ranges.
Result<FileBytes> read_opened_bytes(int fd, std::size_t size, const std::string& path,
                                    OnShortage on_shortage = OnShortage::Report) {
    GrowableBytes buffer;
    if (auto sized = size_for_file(buffer, size, path, on_shortage); !sized.ok()) return fail(sized.error());
    const bool large = size >= ranged_read_size;
    auto read = large ? read_opened_size_in_ranges(fd, buffer, path) : read_opened_size(fd, buffer, path);
    if (!read.ok()) return fail(read.error());
    return FileBytes{std::move(buffer.bytes), buffer.length};
}

std::string larger_than_text(const std::string& path, std::size_t max_bytes) {
    return path + ": larger than " + std::to_string(max_bytes) + " bytes";
}

// The head of a file read one byte past max_bytes: all of it when the file
// ended within the bound, else only its complete lines within it.
std::string complete_lines(std::string text, std::size_t max_bytes) {
    if (text.size() > max_bytes) {
        const std::size_t line_end = max_bytes == 0 ? std::string::npos : text.rfind('\n', max_bytes - 1);
        text.resize(line_end == std::string::npos ? 0 : line_end + 1);
    }
    return text;
}

// The same; none when that is not UTF-8.
std::optional<std::string> complete_utf8_lines(std::string text, std::size_t max_bytes) {
    text = complete_lines(std::move(text), max_bytes);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace

Result<std::string> read_regular_file_in(const OpenDirectory& dir, std::string_view name, FileIdentity* identity,
                                         OnShortage on_shortage) {
    const std::string path = path_in(dir, name);
    FdCloser file;
    auto opened = open_regular_file_in(dir, name, path, file, identity, on_shortage);
    if (!opened.ok()) return fail(opened.error());
    return read_opened_text(file.fd, *opened, path, on_shortage);
}

Result<FileBytes> read_regular_file_bytes_in(const OpenDirectory& dir, std::string_view name,
                                             FileIdentity* identity, OnShortage on_shortage) {
    const std::string path = path_in(dir, name);
    FdCloser file;
    auto opened = open_regular_file_in(dir, name, path, file, identity, on_shortage);
    if (!opened.ok()) return fail(opened.error());
    return read_opened_bytes(file.fd, *opened, path, on_shortage);
}

namespace {

// The size of the open file's bytes before its first hole (`size` when it
// has none or the file system cannot tell), the file left read from its
// start.
Result<std::size_t> size_before_first_hole(int fd, std::size_t size, const std::string& path) {
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    if (::lseek(fd, 0, SEEK_SET) != 0) return fail(file_error_text(path, errno));
    if (hole < 0) return size;
    return std::min(size, static_cast<std::size_t>(hole));
}

}  // namespace

Result<FileBytes> read_regular_file_data_in(const OpenDirectory& dir, std::string_view name) {
    const std::string path = path_in(dir, name);
    FdCloser file;
    auto opened = open_regular_file_in(dir, name, path, file, nullptr, OnShortage::Report);
    if (!opened.ok()) return fail(opened.error());
    auto data = size_before_first_hole(file.fd, *opened, path);
    if (!data.ok()) return fail(data.error());
    return read_opened_bytes(file.fd, *data, path);
}

namespace {

// The entry `name` of dir opened for reading, never through a link; a FIFO
// is not waited for (O_NONBLOCK). -1 with errno set on failure.
int open_entry_to_read(const OpenDirectory& dir, std::string_view name) {
    return ::openat(dir.fd, std::string(name).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
}

// Why a file the engine writes or reads back as its own is not taken as
// such: it is no regular file, or another name leads to it too (a hard link
// made to a file outside), so writing it would change that file.
std::optional<std::string> not_own_file(const struct stat& info, const std::string& path) {
    if (S_ISDIR(info.st_mode)) return path + ": is a directory";
    if (!S_ISREG(info.st_mode)) return path + ": is not a regular file";
    if (info.st_nlink > 1) return path + ": has other links";
    return std::nullopt;
}

}  // namespace

Result<std::optional<FileBytes>> read_own_file_bytes_in(const OpenDirectory& dir, std::string_view name,
                                                        std::size_t max_bytes) {
    const std::string path = path_in(dir, name);
    if (!is_single_name(name)) return fail(path + ": not a plain file name");
    FdCloser file{open_entry_to_read(dir, name)};
    if (file.fd < 0) {
        if (errno == ENOENT) return std::optional<FileBytes>();
        if (errno == ELOOP) return fail(path + ": is a symbolic link");
        return fail(file_error_text(path, errno));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail(file_error_text(path, errno));
    if (auto refused = not_own_file(info, path)) return fail(std::move(*refused));
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > max_bytes) return fail(larger_than_text(path, max_bytes));
    auto bytes = read_opened_bytes(file.fd, size, path);
    if (!bytes.ok()) return fail(bytes.error());
    return std::optional<FileBytes>(std::move(bytes).value());
}

Result<FileTime> file_clock_now(const OpenDirectory& dir) {
    // The access time is left as it is.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    struct stat info {};
    if (::futimens(dir.fd, times) != 0 || ::fstat(dir.fd, &info) != 0) return fail(file_error_text(dir.path, errno));
    return FileTime{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

Result<Unit> set_own_file_time_in(const OpenDirectory& dir, std::string_view name, FileTime time,
                                  const FileIdentity* identity) {
    const std::string path = path_in(dir, name);
    if (!is_single_name(name)) return fail(path + ": not a plain file name");
    FdCloser file{open_entry_to_read(dir, name)};
    if (file.fd < 0) return fail(errno == ELOOP ? path + ": is a symbolic link" : file_error_text(path, errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail(file_error_text(path, errno));
    if (auto refused = not_own_file(info, path)) return fail(std::move(*refused));
    if (identity != nullptr && !(FileIdentity{info.st_dev, info.st_ino} == *identity)) {
        return fail(path + ": replaced meanwhile");
    }
    // The access time is left as it is.
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)}};
    if (::futimens(file.fd, times) != 0) return fail(file_error_text(path, errno));
    return Unit{};
}

Result<FileIdentity> identity_in(const OpenDirectory& dir, std::string_view name) {
    const std::string path = path_in(dir, name);
    if (!is_single_name(name)) return fail(path + ": not a plain file name");
    struct stat info {};
    if (::fstatat(dir.fd, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(file_error_text(path, errno));
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
    FdCloser file;
    auto opened = open_regular_file(path, file);
    if (!opened.ok()) return fail(opened.error());
    if (*opened > max_bytes) return fail(larger_than_text(path, max_bytes));
    return read_opened_text(file.fd, *opened, path);
}

Result<std::string> read_build_input_at(int dir_fd, const std::string& name, const std::string& path,
                                        std::size_t max_bytes) {
    FdCloser file;
    auto opened = open_regular_file_at(dir_fd, name.c_str(), path, file, O_NOFOLLOW, nullptr, OnShortage::Throw);
    if (!opened.ok()) return fail(opened.error());
    if (*opened > max_bytes) return fail(larger_than_text(path, max_bytes));
    return read_opened_text(file.fd, *opened, path, OnShortage::Throw);
}

std::optional<std::string> read_build_input_lines_at(int dir_fd, const std::string& name, const std::string& path,
                                                     std::size_t max_bytes) {
    FdCloser file;
    auto opened = open_regular_file_at(dir_fd, name.c_str(), path, file, O_NOFOLLOW, nullptr, OnShortage::Throw);
    if (!opened.ok()) return std::nullopt;
    auto text = read_opened_text(file.fd, std::min(max_bytes + 1, *opened), path, OnShortage::Throw);
    if (!text.ok()) return std::nullopt;
    return complete_lines(std::move(text).value(), max_bytes);
}

std::optional<std::string> read_build_input_head_at(int dir_fd, const std::string& name, const std::string& path,
                                                    std::size_t max_bytes) {
    auto lines = read_build_input_lines_at(dir_fd, name, path, max_bytes);
    if (!lines || !is_valid_utf8(*lines)) return std::nullopt;
    return lines;
}

Result<FileBytes> read_regular_file_bytes(const std::string& path, std::size_t max_bytes) {
    FdCloser file;
    auto opened = open_regular_file(path, file);
    if (!opened.ok()) return fail(opened.error());
    if (*opened > max_bytes) return fail(larger_than_text(path, max_bytes));
    return read_opened_bytes(file.fd, *opened, path);
}

std::optional<std::string> read_utf8_file(const std::string& path, std::size_t max_bytes) {
    auto text = read_regular_file(path, max_bytes);
    if (!text.ok() || !is_valid_utf8(*text)) return std::nullopt;
    return std::move(text).value();
}

Result<std::string> read_file_head(const std::string& path, std::size_t max_bytes) {
    FdCloser file;
    auto opened = open_regular_file(path, file);
    if (!opened.ok()) return fail(opened.error());
    std::string text;
    if (auto sized = size_for_file(text, std::min(max_bytes, *opened), path); !sized.ok()) return fail(sized.error());
    if (auto read = read_opened_size(file.fd, text, path); !read.ok()) return fail(read.error());
    return text;
}

std::optional<std::string> read_utf8_head(const std::string& path, std::size_t max_bytes) {
    auto text = read_file_head(path, max_bytes + 1);
    if (!text.ok()) return std::nullopt;
    return complete_utf8_lines(std::move(text).value(), max_bytes);
}

std::optional<std::string> read_own_file_lines(const std::string& path, std::size_t max_bytes) {
    FdCloser file;
    auto opened = open_regular_file_at(AT_FDCWD, path.c_str(), path, file, O_NOFOLLOW);
    if (!opened.ok()) return std::nullopt;
    auto text = read_opened_text(file.fd, std::min(max_bytes + 1, *opened), path);
    if (!text.ok()) return std::nullopt;
    return complete_lines(std::move(text).value(), max_bytes);
}

namespace {

// Closes and removes the temporary of a write that was not committed.
void drop_atomic_write(AtomicFileWrite& file) {
    if (file.fd >= 0) {
        ::close(file.fd);
        ::unlinkat(file.dir_fd, file.temporary_name.c_str(), 0);
        file.fd = -1;
    }
    if (file.dir_fd >= 0) ::close(file.dir_fd);
    file.dir_fd = -1;
}

Result<AtomicFileWrite> begin_atomic_write_at(int dir_fd, std::string path, std::string name, std::string dir_path) {
    AtomicFileWrite file;
    file.dir_fd = dir_fd;
    file.path = std::move(path);
    file.name = std::move(name);
    file.fd = create_temporary(dir_fd, file.name, file.temporary_name);
    file.temporary = dir_path.empty() ? file.temporary_name : dir_path + "/" + file.temporary_name;
    if (file.fd < 0) return fail(file_error_text(file.temporary, errno));
    return file;
}

// Flushes the directory an atomic write renamed in.
Result<Unit> sync_directory_of(const AtomicFileWrite& file) {
    if (file.dir_fd == AT_FDCWD) return sync_directory(directory_of(file.path));
    if (::fsync(file.dir_fd) != 0) return fail(file_error_text(directory_of(file.path), errno));
    return Unit{};
}

}  // namespace

AtomicFileWrite::AtomicFileWrite(AtomicFileWrite&& other) noexcept
    : path(std::move(other.path)),
      temporary(std::move(other.temporary)),
      dir_fd(std::exchange(other.dir_fd, -1)),
      name(std::move(other.name)),
      temporary_name(std::move(other.temporary_name)),
      fd(std::exchange(other.fd, -1)),
      written(std::exchange(other.written, 0)),
      writeback_started(std::exchange(other.writeback_started, 0)) {}

AtomicFileWrite& AtomicFileWrite::operator=(AtomicFileWrite&& other) noexcept {
    if (this != &other) {
        drop_atomic_write(*this);
        path = std::move(other.path);
        temporary = std::move(other.temporary);
        dir_fd = std::exchange(other.dir_fd, -1);
        name = std::move(other.name);
        temporary_name = std::move(other.temporary_name);
        fd = std::exchange(other.fd, -1);
        written = std::exchange(other.written, 0);
        writeback_started = std::exchange(other.writeback_started, 0);
    }
    return *this;
}

AtomicFileWrite::~AtomicFileWrite() { drop_atomic_write(*this); }

Result<AtomicFileWrite> begin_atomic_write(const std::string& path) {
    if (contains_nul(path)) return fail(path + ": path contains a NUL byte");
    return begin_atomic_write_at(AT_FDCWD, path, path, "");
}

Result<AtomicFileWrite> begin_atomic_write_in(const OpenDirectory& dir, std::string_view name) {
    std::string path = path_in(dir, name);
    if (!is_single_name(name)) return fail(path + ": not a plain file name");
    // The write keeps a descriptor of its own: it may outlive `dir`.
    const int dir_fd = ::fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
    if (dir_fd < 0) return fail(file_error_text(dir.path, errno));
    return begin_atomic_write_at(dir_fd, std::move(path), std::string(name), dir.path);
}

namespace {

// Bytes written before the system is asked to start writing them out.
constexpr std::uint64_t writeback_step = std::uint64_t{8} << 20;

// Starts the write-out of what was written since the last call once a step
// has gathered, without waiting for it: a file of hundreds of megabytes
// otherwise gathers as dirty pages, the writes are throttled once there are
// too many, and the fsync of the commit writes the rest while the build
// waits. Only a hint; the fsync still makes the file durable.
void start_writeback(AtomicFileWrite& file) {
    const std::uint64_t pending = file.written - file.writeback_started;
    if (pending < writeback_step) return;
    (void)::sync_file_range(file.fd, static_cast<off_t>(file.writeback_started), static_cast<off_t>(pending),
                            SYNC_FILE_RANGE_WRITE);
    file.writeback_started = file.written;
}

}  // namespace

Result<Unit> append_atomic_write(AtomicFileWrite& file, std::string_view bytes) {
    if (file.fd < 0) return fail(file.path + ": write already finished");
    auto written = write_all(file.fd, bytes, file.temporary);
    if (!written.ok()) {
        drop_atomic_write(file);
        return written;
    }
    file.written += bytes.size();
    start_writeback(file);
    return written;
}

Result<Unit> read_atomic_write(const AtomicFileWrite& file, std::uint64_t offset, std::span<char> out) {
    if (file.fd < 0) return fail(file.path + ": write already finished");
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(file.fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(file_error_text(file.temporary, errno));
        }
        if (n == 0) return fail(file.temporary + ": unexpected end of file");
        done += static_cast<std::size_t>(n);
    }
    return Unit{};
}

Result<Unit> commit_atomic_write(AtomicFileWrite& file) {
    if (file.fd < 0) return fail(file.path + ": write already finished");
    Result<Unit> done = Unit{};
    if (::fsync(file.fd) != 0) done = fail(file_error_text(file.temporary, errno));
    const int fd = std::exchange(file.fd, -1);
    if (::close(fd) != 0 && done.ok()) done = fail(file_error_text(file.temporary, errno));
    if (done.ok() &&
        ::renameat(file.dir_fd, file.temporary_name.c_str(), file.dir_fd, file.name.c_str()) != 0) {
        done = fail(file_error_text(file.path, errno));
    }
    if (done.ok()) done = sync_directory_of(file);
    else ::unlinkat(file.dir_fd, file.temporary_name.c_str(), 0);
    drop_atomic_write(file);
    return done;
}

AppendFile::AppendFile(AppendFile&& other) noexcept : fd(std::exchange(other.fd, -1)), path(std::move(other.path)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        path = std::move(other.path);
    }
    return *this;
}

AppendFile::~AppendFile() {
    if (fd >= 0) ::close(fd);
}

Result<AppendFile> open_append_file_in(const OpenDirectory& dir, std::string_view name, std::uint64_t keep) {
    AppendFile file;
    file.path = path_in(dir, name);
    if (!is_single_name(name)) return fail(file.path + ": not a plain file name");
    // O_NONBLOCK: a FIFO under the name must not stall the open. A FIFO with
    // no reader then fails with the system's "No such device or address",
    // which says nothing to the reader of the message: it is looked at
    // first.
    struct stat named {};
    if (::fstatat(dir.fd, std::string(name).c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(named.st_mode)) {
        if (auto refused = not_own_file(named, file.path)) return fail(std::move(*refused));
    }
    file.fd = ::openat(dir.fd, std::string(name).c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) return fail(errno == ELOOP ? file.path + ": is a symbolic link" : file_error_text(file.path, errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail(file_error_text(file.path, errno));
    // Looked at again on the file opened: the name may have been replaced.
    if (auto refused = not_own_file(info, file.path)) return fail(std::move(*refused));
    if (static_cast<std::uint64_t>(info.st_size) < keep) return fail(file.path + ": shorter than expected");
    if (::ftruncate(file.fd, static_cast<off_t>(keep)) != 0 || ::lseek(file.fd, static_cast<off_t>(keep), SEEK_SET) < 0) {
        return fail(file_error_text(file.path, errno));
    }
    return file;
}

Result<Unit> append_to_file(AppendFile& file, std::string_view bytes) {
    if (file.fd < 0) return fail(file.path + ": not open");
    return write_all(file.fd, bytes, file.path);
}

Result<Unit> write_file_atomically(const std::string& path, std::string_view bytes) {
    auto file = begin_atomic_write(path);
    if (!file.ok()) return fail(file.error());
    if (auto written = append_atomic_write(*file, bytes); !written.ok()) return written;
    return commit_atomic_write(*file);
}

Result<Unit> write_file_atomically_in(const OpenDirectory& dir, std::string_view name, std::string_view bytes) {
    auto file = begin_atomic_write_in(dir, name);
    if (!file.ok()) return fail(file.error());
    if (auto written = append_atomic_write(*file, bytes); !written.ok()) return written;
    return commit_atomic_write(*file);
}

namespace {

// Goes through the stale temporaries of dir whose file `owned` accepts:
// removes each, or only looks for the first; whether there was one.
bool visit_stale_temporaries(const OpenDirectory& dir, OwnedNameFn owned, bool remove) {
    const int listing_fd = ::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return false;
    DIR* listing = ::fdopendir(listing_fd);
    if (listing == nullptr) {
        ::close(listing_fd);
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        const auto owner = temporary_owner(name);
        if (!owner || !owned(name.substr(0, name.rfind(".tmp.")))) continue;
        if (::kill(static_cast<pid_t>(*owner), 0) != 0 && errno == ESRCH) {
            found = true;
            if (!remove) break;
            ::unlinkat(listing_fd, entry->d_name, 0);
        }
    }
    ::closedir(listing);
    return found;
}

}  // namespace

void remove_stale_temporaries(const OpenDirectory& dir, OwnedNameFn owned) {
    (void)visit_stale_temporaries(dir, owned, true);
}

bool has_stale_temporaries(const OpenDirectory& dir, OwnedNameFn owned) {
    return visit_stale_temporaries(dir, owned, false);
}

Result<Unit> rename_in(const OpenDirectory& dir, std::string_view from, std::string_view to) {
    const std::string target = path_in(dir, to);
    if (!is_single_name(from) || !is_single_name(to)) return fail(target + ": not a plain file name");
    if (::renameat(dir.fd, std::string(from).c_str(), dir.fd, std::string(to).c_str()) != 0) {
        return fail(file_error_text(target, errno));
    }
    return Unit{};
}

Result<Unit> rename_durably_in(const OpenDirectory& dir, std::string_view from, std::string_view to) {
    if (auto renamed = rename_in(dir, from, to); !renamed.ok()) return renamed;
    return sync_directory(dir);
}

Result<Unit> remove_file_in(const OpenDirectory& dir, std::string_view name) {
    const std::string path = path_in(dir, name);
    if (!is_single_name(name)) return fail(path + ": not a plain file name");
    if (::unlinkat(dir.fd, std::string(name).c_str(), 0) == 0 || errno == ENOENT) return Unit{};
    return fail(file_error_text(path, errno));
}

Result<std::optional<OpenDirectory>> open_directories_inside(const std::string& root, std::string_view relative,
                                                             bool create) {
    if (contains_nul(root) || contains_nul(relative)) return fail(root + ": path contains a NUL byte");
    auto opened = open_directory(root);
    if (!opened.ok()) return fail(opened.error());
    return open_directories_inside(*opened, relative, create);
}

Result<std::optional<OpenDirectory>> open_directories_inside(const OpenDirectory& root, std::string_view relative,
                                                             bool create, OnShortage on_shortage) {
    if (contains_nul(relative)) return fail(root.path + ": path contains a NUL byte");
    const int root_fd = ::fcntl(root.fd, F_DUPFD_CLOEXEC, 0);
    if (root_fd < 0) return system_failure(root.path, errno, on_shortage);
    OpenDirectory dir(root_fd, root.path);
    std::string_view rest = relative;
    while (!rest.empty()) {
        const std::string name(next_component(rest));
        if (name.empty()) continue;
        const std::string path = path_in(dir, name);
        if (name == "..") return fail(path + ": leaves the directory");
        int next = ::openat(dir.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (!create) return std::optional<OpenDirectory>();
            if (::mkdirat(dir.fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
                return system_failure(path, errno, on_shortage);
            }
            next = ::openat(dir.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            const int error = errno;
            struct stat info {};
            if (::fstatat(dir.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(info.st_mode)) return fail(path + ": is a symbolic link");
                if (!S_ISDIR(info.st_mode)) return fail(path + ": not a directory");
            }
            return system_failure(path, error, on_shortage);
        }
        dir = OpenDirectory(next, path);
    }
    return std::optional<OpenDirectory>(std::move(dir));
}

}  // namespace tarnwick
