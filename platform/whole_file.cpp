// open(2) and read(2) until end of file, retrying interrupted calls; the size from fstat(2) is
// only a first guess, since a file may grow or shrink while it is read. A file of no size is
// limited, since it may never end (/dev/zero).
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace zub::platform {

WholeFile read_whole_file(std::string_view path, std::string& out, size_t unsized_limit) {
    out.clear();
    if (path.find('\0') != std::string_view::npos) return WholeFile::failed;
    const std::string name(path);
    int fd;
    do fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return WholeFile::failed;
    struct stat st;
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (sized) out.reserve(static_cast<size_t>(st.st_size));
    // One byte past the limit tells a file that goes on from one that ends there.
    size_t most = sized ? SIZE_MAX : unsized_limit + 1;
    char chunk[65536];
    bool ok = true;
    while (most > 0) {
        const ssize_t n = ::read(fd, chunk, std::min(most, sizeof chunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(chunk, static_cast<size_t>(n));
        most -= static_cast<size_t>(n);
    }
    ::close(fd);
    if (ok && most > 0) return WholeFile::read;
    out.clear();
    return ok ? WholeFile::too_long : WholeFile::failed;
}

}  // namespace zub::platform
