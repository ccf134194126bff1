// Reading a whole file into memory in one call, for services that take a file's bytes at once
// (checksums of a file!). Raises nothing: the caller decides what a failure means.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zub::platform {

enum class WholeFile {
    read,      // `out` holds the file's bytes
    failed,    // it cannot be opened or read (a folder, a missing file, a path holding a NUL byte)
    too_long,  // a file without a size (a pipe, a device) went on past the limit
};

// Replaces `out` with the bytes of the file at the path (UTF-8, as the kernel takes it). A file
// that reports no size is read up to `unsized_limit` bytes at most, since some never end.
WholeFile read_whole_file(std::string_view path, std::string& out, size_t unsized_limit);

}  // namespace zub::platform
