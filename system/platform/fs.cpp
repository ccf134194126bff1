// Files and directories through open, read, write, fstat, mkdir, unlink, rename and readdir.
// Interrupted calls are retried and short transfers continued here, so no caller sees either.
#include "system/platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

// The temporary files of whole writes. A writer killed between creating its temporary and renaming
// it over the target leaves the temporary behind, so every one of them has a name the next write
// of the same target tries: ".<name>.zub-0", then -1, -2 ... up to kTempSlots. A writer takes an
// exclusive flock on its temporary as soon as it has made it and holds it until the rename is
// done; the kernel drops the locks of a process that dies. So a temporary whose lock can be taken
// is one nobody writes any more, whichever process, pid namespace or host made it, and is removed.
// A writer that finds its own new file unlinked or locked, taken for abandoned in the moment
// between its creation and its lock, makes another; one whose file system has no locks never
// removes anything, since no lock can then be taken either.
namespace {

constexpr int kTempSlots = 64;

// Removes the temporary at `name` when nobody holds its lock. True when the name is free again.
bool remove_if_abandoned(const std::string& name) {
    // A temporary has its target's permission bits: one that cannot be read may still be opened
    // to write, and a descriptor of either kind takes the lock.
    const auto open_as = [&](int how) {
        return retry([&] { return ::open(name.c_str(), how | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    };
    int fd = open_as(O_RDONLY);
    if (fd < 0 && errno == EACCES) fd = open_as(O_WRONLY);
    if (fd < 0) return errno == ENOENT;
    bool freed = false;
    struct stat held {};
    struct stat named {};
    // Still the same file under the name: a writer that finished renamed its file over the target,
    // which this descriptor may now be open on.
    if (retry([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 && ::fstat(fd, &held) == 0 &&
        S_ISREG(held.st_mode) && ::lstat(name.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
        freed = ::unlink(name.c_str()) == 0 || errno == ENOENT;
    }
    ::close(fd);
    return freed;
}

// Locks a temporary just made; false when another write took it for abandoned meanwhile.
bool hold(int fd) {
    if (retry([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) return errno != EWOULDBLOCK;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

}  // namespace

int create_temp_beside(const std::string& target, uint32_t mode, std::string& temp) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A hidden name, so a listing made while the write runs does not show it as a file of the user's.
    const std::string stem = folder + "." + name + ".zub-";
    int fd = -1;
    int slot = 0;
    for (; slot < kTempSlots && fd < 0; ++slot) {
        temp = stem + std::to_string(slot);
        for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
            fd = retry([&] { return ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
            if (fd < 0) {
                if (errno != EEXIST) return failed();
                if (!remove_if_abandoned(temp)) break;  // a live writer's: the next slot
            } else if (!hold(fd)) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    if (fd < 0) return -EBUSY;
    // Slots are taken lowest first, so the abandoned ones sit above this one until a free name.
    for (int next = slot; next < kTempSlots; ++next) {
        const std::string other = stem + std::to_string(next);
        struct stat st {};
        if (::lstat(other.c_str(), &st) != 0 && errno == ENOENT) break;
        (void)remove_if_abandoned(other);
    }
    if (::fchmod(fd, mode) != 0) {
        const int error = failed();
        ::close(fd);
        ::unlink(temp.c_str());
        return error;
    }
    return fd;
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
