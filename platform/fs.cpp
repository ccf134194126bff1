// Files and directories through open, read, write, fstat, mkdir, unlink, rename and readdir.
// Interrupted calls are retried and short transfers continued here, so no caller sees either.
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zub::platform::fs {
namespace {

int failed() { return -errno; }

// Calls `call` again while it fails with EINTR.
template <typename Call>
auto retry(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace

int stat(const std::string& path, Info& info) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return failed();
    info.directory = S_ISDIR(st.st_mode);
    info.regular = S_ISREG(st.st_mode);
    info.size = st.st_size;
    info.modified = st.st_mtim.tv_sec;
    info.modified_ns = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    info.mode = st.st_mode & 07777;
    info.links = static_cast<uint32_t>(st.st_nlink);
    return 0;
}

bool is_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int resolve_links(const std::string& path, std::string& out) {
    out = path;
    // The kernel's own bound on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(out.c_str(), &st) != 0) return errno == ENOENT ? 0 : failed();
        if (!S_ISLNK(st.st_mode)) return 0;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(out.c_str(), target, sizeof target);
        if (n <= 0) return n < 0 ? failed() : -ENOENT;
        if (static_cast<size_t>(n) == sizeof target) return -ENAMETOOLONG;
        const std::string_view to(target, static_cast<size_t>(n));
        const size_t slash = out.rfind('/');
        // A relative target is relative to the folder that holds the link.
        if (to.front() == '/' || slash == std::string::npos) out = to;
        else out = out.substr(0, slash + 1).append(to);
    }
    return -ELOOP;
}

int open_read(const std::string& path) {
    const int fd = retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    return fd < 0 ? failed() : fd;
}

int open_write(const std::string& path, bool truncate) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    const int fd = retry([&] { return ::open(path.c_str(), flags, 0666); });
    return fd < 0 ? failed() : fd;
}

// A close that fails with EINTR has still released the descriptor on Linux: never retried.
int close(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : failed(); }

int dup(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? failed() : copy;
}

int64_t size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed();
    return st.st_size;
}

int seek(int fd, int64_t offset) {
    const off_t at = offset < 0 ? ::lseek(fd, 0, SEEK_END) : ::lseek(fd, offset, SEEK_SET);
    return at < 0 ? failed() : 0;
}

int64_t read(int fd, void* buffer, size_t count) {
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = retry([&] { return ::read(fd, bytes + done, std::min<size_t>(count - done, SSIZE_MAX)); });
        if (n < 0) return failed();
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int read_rest(int fd, std::string& out, size_t most) {
    char piece[65536];
    while (most > 0) {
        const ssize_t n = retry([&] { return ::read(fd, piece, std::min(most, sizeof piece)); });
        if (n < 0) return failed();
        if (n == 0) break;
        out.append(piece, static_cast<size_t>(n));
        most -= static_cast<size_t>(n);
    }
    return 0;
}

int64_t skip(int fd, int64_t count) {
    char piece[65536];
    int64_t done = 0;
    while (done < count) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(count - done, sizeof piece));
        const ssize_t n = retry([&] { return ::read(fd, piece, want); });
        if (n < 0) return failed();
        if (n == 0) break;
        done += n;
    }
    return done;
}

int write(int fd, const void* bytes, size_t count) {
    const auto* from = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = retry([&] { return ::write(fd, from + done, std::min<size_t>(count - done, SSIZE_MAX)); });
        if (n < 0) return failed();
        if (n == 0) return -EIO;  // a device that takes nothing would loop for ever
        done += static_cast<size_t>(n);
    }
    return 0;
}

int reserve(int fd, size_t count) {
    if (count == 0) return 0;
    // The process's file size limit is not checked by the reservation, only by the write.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && count > limit.rlim_cur)
        return -EFBIG;
    if (retry([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(count)); }) == 0) return 0;
    // Only a refusal for want of room counts: a file system that cannot reserve says so otherwise.
    return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? failed() : 0;
}

int truncate(int fd, int64_t size) {
    return retry([&] { return ::ftruncate(fd, size); }) == 0 ? 0 : failed();
}

std::string reason(int error) {
    char text[256];
    return ::strerror_r(-error, text, sizeof text);  // the GNU form: it returns the text
}

// The temporary files of whole writes. Where the file system can, the temporary has no name at
// all (O_TMPFILE): a writer killed before it is done leaves nothing behind, and there is no name a
// file of the user's could share. It gets a name only to be placed: the target's own when nothing
// is there, else a name of this process's that is at once renamed over the target. Elsewhere it is
// made under such a name from the start. Either way the name is short, whatever the target's
// length, and unique to this process (its pid, a random token drawn once, a count), and made
// with O_EXCL: only a file this process made is ever removed under it.
namespace {

// Paths under /proc/self/fd/ let linkat give a nameless file a name without privileges.
bool nameless_linkable() {
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    return linkable;
}

// The folder part of a path, with its slash; empty for a bare name.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A fresh temporary name in `folder`: ".zub-<pid>-<token>-<count>", under 40 bytes.
std::string temp_name(const std::string& folder) {
    static const uint32_t token = [] {
        uint32_t t = 0;
        if (::getrandom(&t, sizeof t, GRND_NONBLOCK) != sizeof t) {
            struct timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            t = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec);
        }
        return t;
    }();
    static uint64_t count = 0;
    char name[48];
    std::snprintf(name, sizeof name, ".zub-%x-%08x-%llx", static_cast<unsigned>(::getpid()), token,
                  static_cast<unsigned long long>(count++));
    return folder + name;
}

// Tries fresh names until one is free: a name is taken only by a file made under it.
template <typename Make>
int under_fresh_name(const std::string& folder, std::string& name, Make make) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = temp_name(folder);
        if (make(name) == 0) return 0;
        if (errno != EEXIST) break;
    }
    const int error = errno == EEXIST ? -EEXIST : failed();
    name.clear();
    return error;
}

int link_nameless(int fd, const std::string& to) {
    const std::string from = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
}

// Gives a temporary just made its permission bits and notes which file it is.
int finish_temp(int fd, uint32_t mode, Temp& temp) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || ::fchmod(fd, mode) != 0) {
        const int error = failed();
        ::close(fd);
        if (!temp.path.empty()) ::unlink(temp.path.c_str());
        temp = Temp{};
        return error;
    }
    temp.device = st.st_dev;
    temp.inode = st.st_ino;
    return fd;
}

}  // namespace

int create_named_temp_beside(const std::string& target, uint32_t mode, Temp& temp) {
    temp = Temp{};
    int fd = -1;
    const int error = under_fresh_name(folder_of(target), temp.path, [&](const std::string& name) {
        fd = retry([&] { return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
        return fd < 0 ? -1 : 0;
    });
    return error < 0 ? error : finish_temp(fd, mode, temp);
}

int create_temp_beside(const std::string& target, uint32_t mode, Temp& temp) {
    if (!nameless_linkable()) return create_named_temp_beside(target, mode, temp);
    temp = Temp{};
    const std::string folder = folder_of(target);
    const std::string where = folder.empty() ? std::string(".") : folder;
    const int fd = retry([&] { return ::open(where.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600); });
    if (fd >= 0) return finish_temp(fd, mode, temp);
    // A file system without nameless files says so in one of these ways.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return create_named_temp_beside(target, mode, temp);
    return failed();
}

int place_temp(Temp& temp, int fd, const std::string& target) {
    if (temp.path.empty()) {
        // A target that is not there takes the file's name at once; one that is there is replaced
        // by a rename, which needs a name to rename from.
        if (link_nameless(fd, target) == 0) return 0;
        if (errno != EEXIST) return failed();
        const int error = under_fresh_name(folder_of(target), temp.path,
                                           [&](const std::string& name) { return link_nameless(fd, name); });
        if (error < 0) return error;
    }
    return rename(temp.path, target);
}

void discard_temp(Temp& temp) {
    struct stat st {};
    // Still the file this process made under the name, which nobody else can have taken.
    if (!temp.path.empty() && ::lstat(temp.path.c_str(), &st) == 0 && st.st_dev == temp.device &&
        st.st_ino == temp.inode) {
        ::unlink(temp.path.c_str());
    }
    temp = Temp{};
}

uint32_t default_file_mode() {
    // umask can only be read by setting it: set it back at once (the process has one thread).
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

int chmod(int fd, uint32_t mode) { return ::fchmod(fd, mode) == 0 ? 0 : failed(); }

int make_dir(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : failed(); }
int remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : failed(); }
int remove_dir(const std::string& path) { return ::rmdir(path.c_str()) == 0 ? 0 : failed(); }
int rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : failed();
}

int list_dir(const std::string& path, std::vector<Entry>& entries) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return failed();
    const int fd = ::dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) break;
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        bool directory = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            directory = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(Entry{std::string(name), directory});
    }
    const int error = errno;
    ::closedir(dir);
    return error != 0 ? -error : 0;
}

}  // namespace zub::platform::fs
