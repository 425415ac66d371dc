// libmount reads the table (its escapes included) and knows the pseudo and network
// file-system types; what makes a drive of a mount is decided here.
#include "platform/host/drives/mount_table.h"

#include <libmount.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <sys/types.h>

namespace zemrath::host {

namespace {

// libmount counts these as pseudo file systems, yet they hold the user's files: a
// container's root is an overlay, a virtual machine's shared folder virtiofs.
constexpr const char* file_holding_pseudo_types[] = {"overlay", "virtiofs"};
// Network file systems libmount does not count as such.
constexpr const char* unlisted_network_types[] = {"ceph", "lustre", "fuse.s3fs"};

template <size_t count> bool is_one_of(const char* type, const char* const (&types)[count]) {
    return type != nullptr && std::any_of(types, types + count, [type](const char* listed) {
               return std::strcmp(type, listed) == 0;
           });
}

bool is_real_file_system(libmnt_fs* mount) {
    const char* type = mnt_fs_get_fstype(mount);
    if (is_one_of(type, file_holding_pseudo_types)) {
        return true;
    }
    if (mnt_fs_is_pseudofs(mount)) {
        return false;
    }
    if (mnt_fs_is_netfs(mount) || is_one_of(type, unlisted_network_types)) {
        return true;
    }
    const char* source = mnt_fs_get_source(mount);
    return source != nullptr && std::strncmp(source, "/dev/", 5) == 0;
}

struct Mount {
    dev_t device;
    bool whole_file_system; // not a bind of one of its folders
    bool real;
};

struct TableRelease {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct IteratorRelease {
    void operator()(libmnt_iter* iterator) const { mnt_free_iter(iterator); }
};

// The mounts that can be seen, by mount point: a later mount on the same point hides
// the earlier one.
std::map<std::string, Mount> visible_mounts(const char* mount_table) {
    std::map<std::string, Mount> visible;
    const std::unique_ptr<libmnt_table, TableRelease> table(mnt_new_table());
    const std::unique_ptr<libmnt_iter, IteratorRelease> iterator(mnt_new_iter(MNT_ITER_FORWARD));
    if (!table || !iterator || mnt_table_parse_file(table.get(), mount_table) != 0) {
        return visible;
    }
    libmnt_fs* mount = nullptr;
    while (mnt_table_next_fs(table.get(), iterator.get(), &mount) == 0) {
        const char* point = mnt_fs_get_target(mount);
        const char* root = mnt_fs_get_root(mount);
        if (point != nullptr) {
            visible[point] =
                Mount{mnt_fs_get_devno(mount), root != nullptr && std::strcmp(root, "/") == 0,
                      is_real_file_system(mount)};
        }
    }
    return visible;
}

} // namespace

std::vector<std::string> lettered_mount_points(const char* mount_table) {
    const std::map<std::string, Mount> visible = visible_mounts(mount_table);
    std::vector<std::string> points{"/"};
    std::vector<dev_t> lettered;
    if (const auto root = visible.find("/"); root != visible.end()) {
        lettered.push_back(root->second.device);
    }
    for (const auto& [point, mount] : visible) { // in mount-point order
        if (points.size() == lettered_drive_count) {
            break;
        }
        if (point == "/" || !mount.real || !mount.whole_file_system) {
            continue;
        }
        if (std::find(lettered.begin(), lettered.end(), mount.device) != lettered.end()) {
            continue; // a bind mount of a file system that has its letter
        }
        lettered.push_back(mount.device);
        points.push_back(point);
    }
    return points;
}

} // namespace zemrath::host
