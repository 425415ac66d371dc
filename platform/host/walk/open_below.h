// Opening a directory below a drive's root without leaving the drive: never through a
// symbolic link, never into a file system of another device, never above the directory
// it is opened from. openat2 does it in one call where the kernel has it; where it is
// refused, or where a mount point of the same file system (a bind mount) stands on the
// way, the path is walked one name at a time and each directory's device decides.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <sys/types.h>

struct open_how;

namespace zemrath::host {

// openat2(2), or a stand-in for it: a descriptor, or -1 with errno set.
using Openat2Call = long (*)(int start, const char* path, open_how* how, size_t size);
long system_openat2(int start, const char* path, open_how* how, size_t size);

struct DriveOpener {
    int root_fd = -1;
    dev_t device = 0;
    Openat2Call openat2 = system_openat2;
    // Set by the first refusal of openat2 as a whole (an older kernel, a seccomp filter):
    // every later open goes name by name without asking again.
    std::atomic<bool> openat2_refused{false};
};

// Opens `path` (names joined by "/") below the drive's open directory `start`; -1 with
// `error` set when it cannot be opened.
int open_below(DriveOpener& drive, int start, const char* path, int& error);
// Opens `relative` below the drive's root, however long it is.
int open_from_root(DriveOpener& drive, const std::string& relative, int& error);

// Failures that only say the tree changed under the walk, or met a mount point.
bool is_quiet_failure(int error);

} // namespace zemrath::host
