// The thin layer over the Linux calls for files and directories: descriptors, whole reads and
// writes that loop over short transfers and retry interrupted calls, metadata, directory entries,
// links and the temporary file a whole-file write goes through. Paths are UTF-8 bytes without NUL.
// Every call returns 0 (or a count) on success and the negated errno on failure; nothing raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zub::platform::fs {

// What stat says of a path, following symbolic links.
struct Info {
    bool directory;        // the path names a directory
    bool regular;          // the path names a regular file
    int64_t size;          // bytes, for a regular file
    int64_t modified;      // last modification, seconds since 1970-01-01 UTC
    uint32_t modified_ns;  // its nanoseconds
    uint32_t mode;         // permission bits
    uint32_t links;        // hard links to the file
};
int stat(const std::string& path, Info& info);
// Whether a path names a symbolic link (without following it).
bool is_link(const std::string& path);
// Follows the symbolic links that the path's last name leads through, to the name that is not a
// link: `out` is where a write must go, so a dangling link gives the path of its missing target.
// 0, -ELOOP for a chain of links that does not end, or the negated errno of another failure.
int resolve_links(const std::string& path, std::string& out);

// Opening: a descriptor (0 or more) or the negated errno. Descriptors are close-on-exec.
int open_read(const std::string& path);
// Opens for writing, creating the file with mode 0666 less the umask; `truncate` empties it.
int open_write(const std::string& path, bool truncate);
// Closes, with the error a delayed write reports (a network file system may report a full disk
// only here); the descriptor is released either way.
int close(int fd);
// A second descriptor of the same open file, sharing its position and its lock; or the negated
// errno.
int dup(int fd);

// The size of an open file, or the negated errno.
int64_t size(int fd);
// Moves to an offset from the start, or to the end with `offset` -1; the negated errno on failure.
int seek(int fd, int64_t offset);
// Reads up to `count` bytes, looping over short reads until the count or the end: the bytes read,
// or the negated errno.
int64_t read(int fd, void* buffer, size_t count);
// Reads from the position to the end of the file, or until `most` bytes, onto the end of `out`:
// 0 or the negated errno.
int read_rest(int fd, std::string& out, size_t most = SIZE_MAX);
// Reads and drops up to `count` bytes, for files that cannot seek: the bytes dropped (fewer at the
// end) or the negated errno.
int64_t skip(int fd, int64_t count);
// Writes every byte, looping over short writes: 0 or the negated errno.
int write(int fd, const void* bytes, size_t count);
// Reserves disk space for the first `count` bytes of a file without changing its content or size,
// so that writing them cannot run out of space or pass the process's file size limit: 0 (also
// where the file system cannot reserve) or the negated errno (ENOSPC, EDQUOT, EFBIG).
int reserve(int fd, size_t count);
// Cuts or extends the file to `size` bytes: 0 or the negated errno.
int truncate(int fd, int64_t size);
// The system's text for a negated errno ("No space left on device").
std::string reason(int error);

// The temporary file a whole write fills before it takes the target's place. It has no name
// where the file system allows (a killed writer then leaves nothing), else a short hidden one
// unique to this process; never a name derived from the target's, so a target name of any
// length has one, and no file of another's is ever taken for it.
struct Temp {
    std::string path;  // its name, empty while it has none
    uint64_t device = 0;
    uint64_t inode = 0;
};
// Creates an empty temporary beside `target` (in the same directory, so its placing stays on one
// file system) with the permission bits given, open for reading and writing: the descriptor or
// the negated errno.
int create_temp_beside(const std::string& target, uint32_t mode, Temp& temp);
// The same with a name from the start, as where files cannot be nameless.
int create_named_temp_beside(const std::string& target, uint32_t mode, Temp& temp);
// Puts the temporary in the target's place, replacing what is there: 0 or the negated errno.
// `fd` is a descriptor of it, still open (a nameless file is named through it).
int place_temp(Temp& temp, int fd, const std::string& target);
// Removes a temporary that was not placed, when it has a name and that name is still its own.
void discard_temp(Temp& temp);
// The permission bits a new file gets: 0666 less the process's umask.
uint32_t default_file_mode();
// Changes a file's permission bits; 0 or the negated errno.
int chmod(int fd, uint32_t mode);

int make_dir(const std::string& path);
int remove_file(const std::string& path);
int remove_dir(const std::string& path);
int rename(const std::string& from, const std::string& to);

// One directory entry: its name and whether it is a directory (a link to one counts as one).
struct Entry {
    std::string name;
    bool directory;
};
// The entries of a directory except "." and "..", in the system's order; 0 or the negated errno.
int list_dir(const std::string& path, std::vector<Entry>& entries);

}  // namespace zub::platform::fs
