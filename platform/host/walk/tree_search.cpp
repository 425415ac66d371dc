// Directory searches of a drive that is a host directory tree. A search names its
// directory by its table index, so host names may hold any byte ("\", "*", newlines)
// without a path text ever being parsed; the listings themselves come from the
// read-ahead, which opens each directory below an open ancestor, so depth has no limit.
#include "platform/host/walk/tree_search.h"
#include "console/services.h"
#include "platform/host/drives/drives.h"
#include "platform/host/ending/ending.h"
#include "platform/host/find_area/find_area.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/walk/read_ahead.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zemrath {

namespace {

struct DriveRoot {
    char letter = 0;
    int fd = -1;
    dev_t device = 0;
    bool file_system_root = false;
};

DriveRoot drive_root;

bool open_drive_root(char letter, const host::HostDrive& drive) {
    if (drive_root.fd >= 0 && drive_root.letter == letter) {
        return true;
    }
    host::read_ahead_stop();
    if (drive_root.fd >= 0) {
        close(drive_root.fd);
        drive_root.fd = -1;
    }
    const int fd = open(drive.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    drive_root = DriveRoot{letter, fd, status.st_dev, drive.file_system_root};
    return true;
}

Word failure_of(int error) {
    return error == EACCES || error == EPERM ? host::result_access_denied
                                             : host::result_path_not_found;
}

bool list_next(FindArea& found) {
    host::ListedEntry entry{};
    if (!host::read_ahead_next(entry)) {
        return false;
    }
    host::give_entry(found, entry.name, entry.attribute, entry.size);
    return true;
}

} // namespace

namespace host {

void tree_find_first(char letter, const HostDrive& drive, Word attributes,
                     const DirectoryTable& table, Size directory, FindArea& found, Word& result) {
    if (!open_drive_root(letter, drive)) {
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
        host::give_entry(found, label.c_str(), attribute_volume_label, 0);
        result = 0;
        return;
    }
    if (directory == 0) {
        at_run_end(RunEndStep::readers, [](RunEndCause) { read_ahead_stop(); });
        // A report that could not be written leaves nothing for a note to complete.
        at_run_end(RunEndStep::unreadable_note, [](RunEndCause cause) {
            if (cause != RunEndCause::write_error) {
                note_unreadable_directories();
            }
        });
        read_ahead_begin(ReadAheadDrive{drive_root.fd, drive_root.device, drive.root},
                         reading_threads(drive_root.fd));
    }
    int error = 0;
    if (!read_ahead_open(table, directory, attributes, error)) {
        result = failure_of(error);
        return;
    }
    result = list_next(found) ? 0 : result_no_more_files;
}

void tree_find_next(FindArea& found, Word& result) {
    result = list_next(found) ? 0 : result_no_more_files;
}

void note_unreadable_directories() {
    const UnreadableDirectories& unreadable = unreadable_directories();
    if (unreadable.count == 0) {
        return;
    }
    // Written in pieces from fixed buffers: memory may be what ran out.
    char count[96];
    const int count_length = std::snprintf(
        count, sizeof count,
        "zemrath: %zu %s could not be read (first: ", static_cast<size_t>(unreadable.count),
        unreadable.count == 1 ? "directory" : "directories");
    write_to_standard_error(count, static_cast<size_t>(count_length));
    // Names may hold any byte: none reaches the terminal as a control sequence.
    char masked[256];
    const std::string& path = unreadable.first_path;
    for (size_t at = 0; at < path.size();) {
        size_t length = 0;
        for (; length < sizeof masked && at < path.size(); ++length, ++at) {
            const auto byte = static_cast<unsigned char>(path[at]);
            masked[length] = byte < 0x20 || byte == 0x7F ? '?' : path[at];
        }
        write_to_standard_error(masked, length);
    }
    const char* reason = std::strerror(unreadable.first_error);
    write_to_standard_error(": ", 2);
    write_to_standard_error(reason, std::strlen(reason));
    write_to_standard_error(")\n", 2);
}

} // namespace host

} // namespace zemrath
