// Directory searches of a drive that is a host directory tree. A search names its directory by its
// table index, so host names may hold any byte ("\", "*", newlines) without a path text
// ever being parsed. Directories are opened relative to their parent's open
// descriptor, so depth has no limit; the descriptors of the directories last walked
// down stay open, because a breadth-first walk visits siblings one after the other.
#include "host_tree_search.h"
#include "../../console/services.h"
#include "host_drives.h"
#include "host_volume_label.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zemrath {

namespace {

constexpr Word result_path_not_found = 3;
constexpr Word result_access_denied = 5;
constexpr Word result_no_more_files = 18;

// A few descriptors at most: a walk down a tree deeper than this reopens from the
// nearest ancestor still open.
constexpr size_t open_directory_limit = 16;

struct OpenDirectory {
    Size index;
    int fd;
};

struct DriveRoot {
    char letter = 0;
    int fd = -1;
    dev_t device = 0;
    bool file_system_root = false;
};

struct Listing {
    int fd = -1; // the directory being read; one of the open chain, or the root
    Word attributes = 0;
    int dots_left = 0;
    long filled = 0;
    long next = 0;
    alignas(dirent64) char buffer[32 * 1024];
};

FindArea* found_area = nullptr;
DriveRoot drive_root;
// Consecutive directories from some ancestor down to the one opened last.
std::vector<OpenDirectory> open_chain;
std::vector<Size> to_open;
Listing listing;

FindArea& area() {
    return *found_area;
}

void give_entry(const char* name, Byte attribute, UnsignedFigure size) {
    FindArea& found = area();
    found.attribute = attribute;
    found.size = size;
    const size_t length = strnlen(name, host_name_max);
    std::memcpy(found.name, name, length);
    found.name[length] = 0;
}

void close_chain_after(size_t kept) {
    while (open_chain.size() > kept) {
        close(open_chain.back().fd);
        open_chain.pop_back();
    }
}

bool open_drive_root(char letter, const host::HostDrive* drive) {
    if (drive_root.fd >= 0 && drive_root.letter == letter) {
        return true;
    }
    close_chain_after(0);
    if (drive_root.fd >= 0) {
        close(drive_root.fd);
        drive_root.fd = -1;
    }
    const int fd = open(drive->root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    drive_root = DriveRoot{letter, fd, status.st_dev, drive->file_system_root};
    return true;
}

Word failure_of(int error) {
    return error == EACCES || error == EPERM ? result_access_denied : result_path_not_found;
}

// An open descriptor of table entry `index`, walking down from the nearest ancestor
// that is still open; -1 with `error` set when some directory on the way cannot be
// opened, or has become another file system's.
int open_directory(const DirectoryTable& table, Size index, int& error) {
    if (index == 0) {
        return drive_root.fd;
    }
    to_open.clear();
    Size at = index;
    size_t kept = 0;
    while (at != 0) {
        const auto held = std::find_if(open_chain.begin(), open_chain.end(),
                                       [at](const OpenDirectory& d) { return d.index == at; });
        if (held != open_chain.end()) {
            kept = static_cast<size_t>(held - open_chain.begin()) + 1;
            break;
        }
        to_open.push_back(at);
        at = table.entries[at].parent;
    }
    close_chain_after(at == 0 ? 0 : kept);
    int base = at == 0 ? drive_root.fd : open_chain.back().fd;

    char name[host_name_max + 1];
    for (auto step = to_open.rbegin(); step != to_open.rend(); ++step) {
        const DirectoryEntry& entry = table.entries[*step];
        const size_t length = std::min<size_t>(entry.name_length, host_name_max);
        std::memcpy(name, table.names + entry.name_offset, length);
        name[length] = 0;
        const int fd = openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status {};
        if (fd >= 0 && (fstat(fd, &status) != 0 || status.st_dev != drive_root.device)) {
            close(fd);
            error = ENOENT;
            return -1;
        }
        if (fd < 0) {
            error = errno;
            return -1;
        }
        open_chain.push_back(OpenDirectory{*step, fd});
        if (open_chain.size() > open_directory_limit) {
            close(open_chain.front().fd);
            open_chain.erase(open_chain.begin());
        }
        base = fd;
    }
    return base;
}

bool is_dot_name(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The next entry of the listing into the transfer area; false at its end.
bool list_next() {
    if (listing.dots_left > 0) {
        give_entry(listing.dots_left == 2 ? "." : "..", attribute_directory, 0);
        --listing.dots_left;
        return true;
    }
    while (listing.fd >= 0) {
        if (listing.next >= listing.filled) {
            const ssize_t got = getdents64(listing.fd, listing.buffer, sizeof listing.buffer);
            if (got <= 0) {
                listing.fd = -1;
                return false;
            }
            listing.filled = got;
            listing.next = 0;
        }
        const auto* record = reinterpret_cast<const dirent64*>(listing.buffer + listing.next);
        listing.next += record->d_reclen;
        const char* name = record->d_name;
        if (is_dot_name(name)) {
            continue;
        }
        struct stat status {};
        if (fstatat(listing.fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue; // gone since the directory was read
        }
        const Byte hidden = name[0] == '.' ? attribute_hidden : 0;
        if (hidden != 0 && (listing.attributes & attribute_hidden) == 0) {
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            // A file system mounted inside the drive belongs to a drive of its own.
            if ((listing.attributes & attribute_directory) == 0 ||
                status.st_dev != drive_root.device) {
                continue;
            }
            give_entry(name, static_cast<Byte>(attribute_directory | hidden), 0);
            return true;
        }
        give_entry(name, hidden, static_cast<UnsignedFigure>(status.st_size));
        return true;
    }
    return false;
}

} // namespace

namespace host {

void tree_find_first(char letter, const HostDrive& drive, Word attributes,
                     const DirectoryTable& table, Size directory, FindArea& found, Word& result) {
    found_area = &found;
    listing.fd = -1;
    listing.dots_left = 0;
    if (!open_drive_root(letter, &drive)) {
        result = result_path_not_found;
        return;
    }
    if (attributes == attribute_volume_label) {
        const std::string label = directory == 0 && drive_root.file_system_root
                                      ? file_system_label(drive_root.fd)
                                      : std::string();
        if (label.empty()) {
            result = result_no_more_files;
            return;
        }
        give_entry(label.c_str(), attribute_volume_label, 0);
        result = 0;
        return;
    }
    int error = 0;
    const int fd = open_directory(table, directory, error);
    if (fd < 0) {
        result = failure_of(error);
        return;
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        result = result_path_not_found;
        return;
    }
    listing.fd = fd;
    listing.attributes = attributes;
    listing.dots_left = directory == 0 ? 0 : 2;
    listing.filled = 0;
    listing.next = 0;
    result = list_next() ? 0 : result_no_more_files;
}

void tree_find_next(FindArea& found, Word& result) {
    found_area = &found;
    result = list_next() ? 0 : result_no_more_files;
}

void note_unreadable_directories() {}

} // namespace host

} // namespace zemrath
