#include "platform/host/walk/open_below.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zemrath::host {

namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Paths from the root longer than this are opened a piece at a time.
constexpr size_t path_piece_limit = PATH_MAX - 2 * (NAME_MAX + 1);

// Refusals of openat2 as a whole rather than of this path.
bool refuses_openat2(int error) {
    return error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG;
}

// Walks `path` one name at a time, checking each directory's device; every descriptor
// but the one returned is closed on the way.
int open_by_names(const DriveOpener& drive, int start, std::string_view path, int& error) {
    int at = start;
    size_t begin = 0;
    for (;;) {
        size_t end = path.find('/', begin);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        char name[NAME_MAX + 1];
        if (end - begin > NAME_MAX) {
            if (at != start) {
                close(at);
            }
            error = ENAMETOOLONG;
            return -1;
        }
        path.copy(name, end - begin, begin);
        name[end - begin] = 0;
        const int fd = openat(at, name, directory_flags);
        const int open_error = errno;
        if (at != start) {
            close(at);
        }
        if (fd < 0) {
            error = open_error;
            return -1;
        }
        struct stat status {};
        if (fstat(fd, &status) != 0 || status.st_dev != drive.device) {
            close(fd);
            error = EXDEV;
            return -1;
        }
        if (end == path.size()) {
            return fd;
        }
        at = fd;
        begin = end + 1;
    }
}

} // namespace

long system_openat2(int start, const char* path, open_how* how, size_t size) {
    return syscall(SYS_openat2, start, path, how, size);
}

bool is_quiet_failure(int error) {
    return error == 0 || error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV;
}

int open_below(DriveOpener& drive, int start, const char* path, int& error) {
    if (!drive.openat2_refused.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = directory_flags;
        how.resolve =
            RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = drive.openat2(start, path, &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        const int refusal = errno;
        if (refuses_openat2(refusal)) {
            drive.openat2_refused.store(true, std::memory_order_relaxed);
        } else if (refusal != EXDEV) {
            error = refusal;
            return -1;
        }
        // A mount point, or a bind mount of the same file system, on the way: the
        // devices decide.
    }
    return open_by_names(drive, start, path, error);
}

int open_from_root(DriveOpener& drive, const std::string& relative, int& error) {
    const int root = drive.root_fd;
    if (relative.size() <= path_piece_limit) {
        return open_below(drive, root, relative.c_str(), error);
    }
    // Each piece is copied out with its own end: no memory to be had for it, and none
    // of a small stack.
    thread_local char piece[path_piece_limit + 1];
    int at = root;
    size_t begin = 0;
    while (begin < relative.size()) {
        size_t end = relative.size();
        if (end - begin > path_piece_limit) {
            end = relative.rfind('/', begin + path_piece_limit);
            if (end == std::string::npos || end <= begin) {
                // No name is that long: not a path the walk could have made.
                if (at != root) {
                    close(at);
                }
                error = ENAMETOOLONG;
                return -1;
            }
        }
        relative.copy(piece, end - begin, begin);
        piece[end - begin] = 0;
        const int fd = open_below(drive, at, piece, error);
        if (at != root) {
            close(at);
        }
        if (fd < 0) {
            return -1;
        }
        at = fd;
        begin = end + 1;
    }
    return at;
}

} // namespace zemrath::host
