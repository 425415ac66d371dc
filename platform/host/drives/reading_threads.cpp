// How many threads read a drive's directories: where the disk behind it seeks, one;
// elsewhere as many as the processors allow.
#include "platform/host/drives/drives.h"
#include "platform/host/machine/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zemrath::host {

namespace {

// Paravirtual disks (virtio, Xen) call themselves rotational whatever stands behind
// them, so their flag says nothing about seeks.
bool flag_says_nothing(const std::string& disk) {
    char* driver = realpath((disk + "/device/driver").c_str(), nullptr);
    if (driver == nullptr) {
        return false;
    }
    const std::string name = std::strrchr(driver, '/') + 1;
    std::free(driver);
    return name == "virtio_blk" || name == "vbd" || name == "xen-blkfront";
}

} // namespace

unsigned reading_threads(int root_fd) {
    if (const char* chosen = std::getenv("ZEMRATH_THREADS"); chosen != nullptr) {
        char* end = nullptr;
        const long count = std::strtol(chosen, &end, 10);
        if (end != chosen && *end == 0 && count >= 1) {
            return static_cast<unsigned>(std::min(count, 64L));
        }
    }
    struct stat status {};
    if (fstat(root_fd, &status) == 0 && major(status.st_dev) != 0) {
        // A partition has no queue of its own: its whole disk's answers for it.
        char link[64];
        std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(status.st_dev),
                      minor(status.st_dev));
        if (char* device = realpath(link, nullptr); device != nullptr) {
            std::string at = device;
            std::free(device);
            for (int up = 0; up < 2 && at.size() > 1; ++up) {
                const int fd = open((at + "/queue/rotational").c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    char flag = '0';
                    const bool read_flag = ::read(fd, &flag, 1) == 1;
                    close(fd);
                    if (read_flag && flag == '1' && !flag_says_nothing(at)) {
                        return 1;
                    }
                    break;
                }
                at.erase(at.rfind('/'));
            }
        }
    }
    return std::clamp<unsigned>(usable_processors(), 1, default_reading_thread_limit);
}

} // namespace zemrath::host
