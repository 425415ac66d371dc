// How many threads read a drive's directories: where the disk behind it seeks, one;
// elsewhere as many as the processors allow. The disk is the physical one: a loop
// device, a device-mapper or md device and a partition only pass on what is below them.
#include "platform/host/drives/reading_threads.h"

#include "platform/host/drives/drives.h"
#include "platform/host/machine/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace zemrath::host {

namespace {

// Devices stacked deeper than this (a loop on a file on a loop ...) are taken as not
// seeking: no real system stacks so many, and the walk down must end.
constexpr int stacking_limit = 8;

// Where a sysfs link leads: sysfs links are relative and lead between real folders, so
// the target is worked out from the names alone (realpath would take some kilobytes of
// stack, where a user's limit may leave few). `root` stands for "/" in absolute ones.
std::string link_target(const std::string& root, const std::string& link) {
    std::string target(4096, '\0');
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) == target.size()) {
        return {};
    }
    target.resize(static_cast<size_t>(length));
    std::string path = target[0] == '/' ? root : link.substr(0, link.rfind('/'));
    for (size_t at = 0; at <= target.size();) {
        const size_t end = std::min(target.find('/', at), target.size());
        const std::string name = target.substr(at, end - at);
        if (name == "..") {
            path.erase(std::min(path.rfind('/'), path.size()));
        } else if (!name.empty() && name != ".") {
            path += "/" + name;
        }
        at = end + 1;
    }
    return path;
}

// The first line of a small sysfs file, or empty. A file that cannot be read (no
// descriptor left) says nothing of the disk.
std::string first_line(const std::string& path) {
    KernelFileFault ignored;
    return first_line_of(path, ignored);
}

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// Paravirtual disks (virtio, Xen) call themselves rotational whatever stands behind
// them, so their flag says nothing about seeks.
bool flag_says_nothing(const std::string& root, const std::string& disk) {
    const std::string driver = link_target(root, disk + "/device/driver");
    const std::string name = driver.substr(driver.rfind('/') + 1);
    return name == "virtio_blk" || name == "vbd" || name == "xen-blkfront";
}

// The device folders named in `folder` (a device-mapper or md device's members). Read
// to the end before any of them is looked at, so that one descriptor is open at a time.
std::vector<std::string> members_in(const std::string& folder) {
    std::vector<std::string> members;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return members;
    }
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.') {
            members.push_back(folder + "/" + entry->d_name);
        }
    }
    closedir(listing);
    std::sort(members.begin(), members.end());
    return members;
}

std::string device_folder_under(const std::string& root, dev_t device) {
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(device), minor(device));
    return link_target(root, root + link);
}

bool seeks_at(const std::string& root, std::string device, int depth);

bool device_number_seeks(const std::string& root, dev_t device, int depth) {
    const std::string folder = device_folder_under(root, device);
    return !folder.empty() && seeks_at(root, folder, depth);
}

bool seeks_at(const std::string& root, std::string device, int depth) {
    if (depth > stacking_limit) {
        return false;
    }
    // A partition has no queue of its own: its whole disk's answers for it.
    if (exists(device + "/partition")) {
        device.erase(device.rfind('/'));
    }
    // A loop device copies the flag of the disk below its file, virtio's 1 included:
    // the disk is asked itself. A file out of reach (deleted, or of another mount
    // namespace) leaves the loop device's own flag.
    if (const std::string file = first_line(device + "/loop/backing_file"); !file.empty()) {
        struct stat status {};
        if (stat((root + file).c_str(), &status) == 0) {
            return device_number_seeks(root, status.st_dev, depth + 1);
        }
    }
    // Device-mapper and md devices hold their data on their members: where any of them
    // seeks, parallel reads send its head back and forth, and a cold walk is slower.
    if (const std::vector<std::string> members = members_in(device + "/slaves"); !members.empty()) {
        return std::any_of(members.begin(), members.end(), [&](const std::string& member) {
            const std::string folder = link_target(root, member);
            return !folder.empty() && seeks_at(root, folder, depth + 1);
        });
    }
    return first_line(device + "/queue/rotational") == "1" && !flag_says_nothing(root, device);
}

} // namespace

unsigned default_reading_threads(unsigned processors) {
    if (processors < 2) {
        return 1;
    }
    // The walk's own thread works beside the readers and waits for none of them while
    // they keep ahead: a reader for each processor would leave one of them waiting for
    // a processor, now and then for a whole time slice, holding the walk's next
    // directory. Two processors still get two readers: one would be no pool at all.
    return std::clamp<unsigned>(processors - 1, 2, default_reading_thread_limit);
}

bool device_seeks_under(const std::string& root, dev_t device) {
    return device_number_seeks(root, device, 0);
}

unsigned reading_threads_under(const std::string& root, dev_t device) {
    if (const char* chosen = std::getenv("ZEMRATH_THREADS"); chosen != nullptr) {
        char* end = nullptr;
        const long count = std::strtol(chosen, &end, 10);
        if (end != chosen && *end == 0 && count >= 1) {
            return static_cast<unsigned>(std::min(count, 64L));
        }
    }
    if (device_seeks_under(root, device)) {
        return 1;
    }
    return default_reading_threads(usable_processors());
}

unsigned reading_threads(int root_fd) {
    struct stat status {};
    if (fstat(root_fd, &status) != 0) {
        status.st_dev = 0;
    }
    return reading_threads_under("", status.st_dev);
}

} // namespace zemrath::host
