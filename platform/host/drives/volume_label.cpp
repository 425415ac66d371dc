#include "platform/host/drives/volume_label.h"

#include <cstring>
#include <linux/fs.h>
#include <sys/ioctl.h>

namespace zemrath::host {

std::string file_system_label(int root_fd) {
    // Ext4, xfs and btrfs answer this for an ordinary user; others say they cannot.
    char label[FSLABEL_MAX + 1] = {};
    if (ioctl(root_fd, FS_IOC_GETFSLABEL, label) != 0) {
        return {};
    }
    label[FSLABEL_MAX] = 0;
    return std::string(label, strnlen(label, FSLABEL_MAX));
}

} // namespace zemrath::host
