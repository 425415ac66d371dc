/*
 * Builds the table that gives the letters A to Z their host directories or disk images, and picks
 * the current drive. discover_drives fills it in three passes whose order matters: mounted file
 * systems from C onwards, then the ZEMRATH_DRIVE_ variables, which replace those letters, and last
 * the working directory, matched against the finished table. The passes share drives and
 * current_drive, which drive_of_letter and default_drive_number only read.
 */
#include "host_drives.h"

#include "../../console/services.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zemrath::host {

namespace {

constexpr int letter_count = 26;
// Index 0 is A, so 2 is C. An empty slot is a letter without a drive, and current_drive stays 2
// when no root holds the working directory.
std::array<std::optional<HostDrive>, letter_count> drives;
unsigned char current_drive = 2;

struct Mount {
    std::string device; // major:minor
    std::string root;   // the part of the file system mounted here
    std::string mount_point;
    std::string type;
    std::string source;
};

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // All three digits must be there, so a backslash near the end is copied as it is. For \040
        // the sum is 0 * 64 + 4 * 8 + 0 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '7') {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

std::vector<Mount> read_mounts(const char* mount_table) {
    std::vector<Mount> mounts;
    std::ifstream table(mount_table);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount_point, options, field;
        fields >> id >> parent >> device >> root >> mount_point >> options;
        // The number of optional fields varies, so they are skipped up to the lone "-"; type and
        // source come after it.
        while (fields >> field && field != "-") {
        }
        Mount mount{device, unescape(root), unescape(mount_point), "", ""};
        fields >> mount.type >> mount.source;
        mount.source = unescape(mount.source);
        mounts.push_back(mount);
    }
    return mounts;
}

// The order decides: a pseudo type is refused whatever its source, a network or overlay type
// passes without a /dev/ source, and the rest need one. So ext4 on /dev/sda1 counts, tmpfs does
// not.
bool is_real_file_system(const Mount& mount) {
    static const char* const pseudo[] = {
        "proc",       "sysfs",      "cgroup",      "cgroup2",         "devpts",
        "tmpfs",      "devtmpfs",   "mqueue",      "debugfs",         "tracefs",
        "securityfs", "pstore",     "bpf",         "configfs",        "fusectl",
        "hugetlbfs",  "autofs",     "binfmt_misc", "efivarfs",        "nsfs",
        "ramfs",      "rpc_pipefs", "selinuxfs",   "squashfs-pseudo", "fuse.gvfsd-fuse",
        "fuse.portal"};
    for (const char* name : pseudo) {
        if (mount.type == name) {
            return false;
        }
    }
    static const char* const network_or_overlay[] = {
        "overlay",  "nfs",  "nfs4",      "cifs",       "smb3", "smbfs",  "9p",
        "virtiofs", "ceph", "glusterfs", "fuse.sshfs", "afs",  "lustre", "fuse.s3fs"};
    for (const char* name : network_or_overlay) {
        if (mount.type == name) {
            return true;
        }
    }
    return mount.source.rfind("/dev/", 0) == 0;
}

} // namespace

std::vector<std::string> lettered_mount_points(const char* mount_table) {
    std::vector<Mount> mounts = read_mounts(mount_table);
    // A later mount on the same point hides the earlier one.
    std::map<std::string, Mount> visible;
    for (const Mount& mount : mounts) {
        visible[mount.mount_point] = mount;
    }
    std::string root_device;
    if (const auto root = visible.find("/"); root != visible.end()) {
        root_device = root->second.device;
    }
    // The root comes first even when the table has no line for it, and its device counts as
    // lettered, so a second mount of it gets no letter.
    std::vector<std::string> points{"/"};
    std::vector<std::string> lettered{root_device};
    for (const auto& [point, mount] : visible) { // in mount-point order
        if (points.size() == lettered_drive_count) {
            break;
        }
        // A mount whose root is not "/" shows only part of a file system, such as a bind mount of
        // one directory.
        if (point == "/" || !is_real_file_system(mount) || mount.root != "/") {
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

namespace {

void assign_automatic_letters() {
    const std::vector<std::string> points = lettered_mount_points("/proc/self/mountinfo");
    for (size_t i = 0; i < points.size(); ++i) {
        // The first point, "/", becomes C. The index stays inside the array only while
        // lettered_drive_count is at most 24.
        drives[2 + i] = HostDrive{points[i], true};
    }
}

// A mount shows as a change of device between the path and its parent. At "/" the parent is the
// directory itself, so an equal inode counts too.
bool is_mount_root(const std::string& path) {
    struct stat self {};
    struct stat parent {};
    if (stat(path.c_str(), &self) != 0 || stat((path + "/..").c_str(), &parent) != 0) {
        return false;
    }
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

// The mapped path as it names an existing file, or else with an "@N" partition number
// taken off its end; null when neither names anything.
char* resolve_mapping(const char* value, unsigned& partition) {
    partition = 0;
    // The whole value goes first, so a file whose name really ends in "@2" is found under that
    // name. Either way the result comes from realpath and is the caller's to free.
    if (char* whole = realpath(value, nullptr)) {
        return whole;
    }
    const char* at = std::strrchr(value, '@');
    // One to three digits must follow the last "@": disk.img@2 gives the path disk.img and
    // partition 2.
    if (at == nullptr || at[1] == 0 || std::strlen(at + 1) > 3 ||
        std::strspn(at + 1, "0123456789") != std::strlen(at + 1)) {
        return nullptr;
    }
    const unsigned number = static_cast<unsigned>(std::atoi(at + 1));
    const std::string path(value, at);
    char* resolved = realpath(path.c_str(), nullptr);
    struct stat status {};
    if (resolved == nullptr || number == 0 || stat(resolved, &status) != 0 ||
        S_ISDIR(status.st_mode)) {
        std::free(resolved);
        return nullptr;
    }
    partition = number;
    return resolved;
}

void apply_mapped_letters() {
    for (int letter = 0; letter < letter_count; ++letter) {
        const std::string name = std::string("ZEMRATH_DRIVE_") + static_cast<char>('A' + letter);
        const char* value = std::getenv(name.c_str());
        // An empty variable counts as unset and keeps the automatic letter.
        if (value == nullptr || value[0] == 0) {
            continue;
        }
        unsigned partition = 0;
        char* resolved = resolve_mapping(value, partition);
        if (resolved == nullptr) {
            // A mapping to nothing leaves a letter with no drive behind it.
            drives[letter] = HostDrive{value, false};
            continue;
        }
        struct stat status {};
        if (stat(resolved, &status) == 0 && !S_ISDIR(status.st_mode)) {
            drives[letter] = HostDrive{resolved, false, true, partition};
        } else {
            drives[letter] = HostDrive{resolved, is_mount_root(resolved)};
        }
        std::free(resolved);
    }
}

// The byte after the root must be a slash or the end: /mnt/a holds /mnt/a/b but not /mnt/ab.
bool holds(const std::string& root, const std::string& path) {
    if (root == "/") {
        return true;
    }
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

void find_default_drive() {
    char* working = getcwd(nullptr, 0);
    if (working == nullptr) {
        return;
    }
    const std::string cwd = working;
    std::free(working);
    // The deepest root wins; on equal roots a hard-disk letter before A and B.
    size_t deepest = 0;
    bool found = false;
    for (int step = 0; step < letter_count; ++step) {
        // Steps 0 to 23 give C to Z, 24 and 25 give A and B. With C at / and D at /home, the
        // directory /home/x first takes C with length 1, then D with length 5.
        const int letter = (step + 2) % letter_count;
        if (drives[letter] && !drives[letter]->image && holds(drives[letter]->root, cwd) &&
            (!found || drives[letter]->root.size() > deepest)) {
            found = true;
            deepest = drives[letter]->root.size();
            current_drive = static_cast<unsigned char>(letter);
        }
    }
}

} // namespace

// The pointer leads into the shared table, so a later discover_drives can change what it shows.
const HostDrive* drive_of_letter(char letter) {
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 32);
    }
    if (letter < 'A' || letter > 'Z' || !drives[letter - 'A']) {
        return nullptr;
    }
    return &*drives[letter - 'A'];
}

unsigned char default_drive_number() {
    return current_drive;
}

void discover_drives() {
    assign_automatic_letters();
    apply_mapped_letters();
    find_default_drive();
}

} // namespace zemrath::host
