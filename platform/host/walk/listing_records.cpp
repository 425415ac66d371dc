/*
 * Reads the status of the entries in a getdents64 buffer and keeps each result inside its own
 * record, in place of the kernel's d_off and d_ino. read_listing_status must go over a buffer
 * before stored_status is asked about its records.
 */
#include "platform/host/walk/listing_records.h"
#include "platform/host/walk/open_below.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace zemrath::host {

namespace {

// d_off of a record the walk is not to be handed; a handed one holds its attribute.
constexpr off64_t not_handed = -1;

} // namespace

void store_status(dirent64& record, const EntryStatus& status) {
    // Reading on is not disturbed: getdents64 continues from the descriptor's position, not from
    // d_off.
    record.d_off = status.handed ? status.attribute : not_handed;
    record.d_ino = status.size;
}

EntryStatus stored_status(const dirent64& record) {
    if (record.d_off == not_handed) {
        return EntryStatus{false, 0, 0};
    }
    return EntryStatus{true, static_cast<Byte>(record.d_off),
                       static_cast<UnsignedFigure>(record.d_ino)};
}

bool is_dot_name(const char* name) {
    // "." and ".." match; "..." and ".a" do not.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

int read_listing_status(int fd, dev_t device, Word attributes, char* bytes, long filled) {
    int failure = 0;
    for (long at = 0; at < filled;) {
        auto* record = reinterpret_cast<dirent64*>(bytes + at);
        at += record->d_reclen;
        const char* name = record->d_name;
        // Marked as not handed first, so every `continue` that follows leaves the entry out.
        store_status(*record, EntryStatus{false, 0, 0});
        if (is_dot_name(name)) {
            continue;
        }
        const Byte hidden = name[0] == '.' ? attribute_hidden : 0;
        if (hidden != 0 && (attributes & attribute_hidden) == 0) {
            continue;
        }
        struct stat status {};
        // A symbolic link is judged as itself, so one to a directory is stored as a file.
        if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // Only the first failure that is not quiet is kept, and the remaining entries are
            // still read.
            if (!is_quiet_failure(errno) && failure == 0) {
                failure = errno;
            }
            continue; // gone since the directory was read
        }
        if (S_ISDIR(status.st_mode)) {
            // A file system mounted inside the drive belongs to a drive of its own.
            if ((attributes & attribute_directory) == 0 || status.st_dev != device) {
                continue;
            }
            store_status(*record,
                         EntryStatus{true, static_cast<Byte>(attribute_directory | hidden), 0});
            continue;
        }
        store_status(*record,
                     EntryStatus{true, hidden, static_cast<UnsignedFigure>(status.st_size)});
    }
    return failure;
}

} // namespace zemrath::host
