// The DOS idea of a default drive and of current directories, kept by the program
// itself: the process's own working directory is never changed.
#include "console/services.h"
#include "platform/host/drives/drives.h"
#include "platform/host/fat/fat.h"
#include "platform/host/find_area/find_area.h"
#include "platform/host/terminal/terminal.h"

#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zemrath {

namespace {

bool default_drive_known = false;
Byte default_drive = 2;

Byte current_default_drive() {
    if (!default_drive_known) {
        default_drive = host::default_drive_number();
        default_drive_known = true;
    }
    return default_drive;
}

// The drive a DOS path names, with `path` moved past its "d:"; null when there is none.
const host::HostDrive* drive_of_path(const char*& path) {
    char letter = static_cast<char>('A' + current_default_drive());
    if (path[0] != 0 && path[1] == ':') {
        letter = path[0];
        path += 2;
    }
    return host::drive_of_letter(letter);
}

// The host path of a DOS path with a drive and a backslash, or of a path on the default
// drive that starts with a backslash; empty when the drive does not exist.
std::string host_path_of(const host::HostDrive* drive, const char* path) {
    if (drive == nullptr || path[0] != '\\') {
        return {};
    }
    std::string result = drive->root;
    for (const char* c = path + 1; *c != 0; ++c) {
        result += *c == '\\' ? '/' : *c;
    }
    return result;
}

// The working directory below `root`, without a leading separator; empty when the
// root does not hold it.
std::string working_directory_below(const std::string& root) {
    const std::string cwd = host::working_directory();
    if (cwd.empty()) {
        return {};
    }
    const size_t start = root == "/" ? 1 : root.size() + 1;
    return host::holds(root, cwd) && cwd.size() > start ? cwd.substr(start) : std::string();
}

// The figures of the FAT volume itself; those of an invalid drive when it has none.
void image_free_space(const host::HostDrive& drive, Word& sectors_per_cluster, Word& free_clusters,
                      Word& bytes_per_sector, Word& total_clusters) {
    const host::FatVolume* volume = host::image_volume({drive.root, drive.partition});
    sectors_per_cluster = volume != nullptr ? volume->sectors_per_cluster : 0xFFFF;
    free_clusters = volume != nullptr ? volume->free_clusters : 0;
    bytes_per_sector = volume != nullptr ? volume->bytes_per_sector : 0;
    total_clusters = volume != nullptr ? volume->cluster_count : 0;
}

} // namespace

void get_current_default_drive(Byte& drive_number) {
    drive_number = current_default_drive();
}

void select_disk(Byte drive_number) {
    if (drive_number < 26 && host::drive_of_letter(static_cast<char>('A' + drive_number))) {
        default_drive = drive_number;
        default_drive_known = true;
    }
}

void get_current_directory(char (&buffer)[current_directory_buffer_size], Word& result) {
    // A drive whose root holds the working directory stands in it; every other drive
    // stands at its root. The program never changes either.
    const host::HostDrive* drive =
        host::drive_of_letter(static_cast<char>('A' + current_default_drive()));
    if (drive == nullptr) {
        result = host::result_invalid_drive;
        return;
    }
    const std::string below = drive->image ? std::string() : working_directory_below(drive->root);
    if (below.size() >= current_directory_buffer_size) {
        // Deeper than a DOS path can say: nothing to give back.
        result = host::result_path_not_found;
        return;
    }
    for (size_t i = 0; i < below.size(); ++i) {
        buffer[i] = below[i] == '/' ? '\\' : below[i];
    }
    buffer[below.size()] = 0;
    result = 0;
}

namespace {

bool enter_directory(const host::HostDrive* drive, const char* path) {
    if (drive != nullptr && drive->image) {
        return host::image_directory_exists({drive->root, drive->partition}, path);
    }
    const std::string host_path = host_path_of(drive, path);
    struct stat status {};
    return !host_path.empty() && stat(host_path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           access(host_path.c_str(), X_OK) == 0;
}

// A drive whose root cannot be entered is refused on standard output in DOS's words;
// standard error says why, once.
void tell_why_root_refused(char letter) {
    static bool told = false;
    if (!told) {
        told = true;
        const std::string line = host::drive_refusal_line(letter);
        // After the banner, wherever both streams go.
        host::flush_standard_output();
        host::write_to_standard_error(line.data(), line.size());
    }
}

} // namespace

void change_current_directory(const char* path, bool& changed) {
    const char* named = path;
    const host::HostDrive* drive = drive_of_path(path);
    changed = enter_directory(drive, path);
    if (!changed && named[0] != 0 && named[1] == ':' && path[0] == '\\' && path[1] == 0) {
        tell_why_root_refused(named[0]);
    }
}

void get_disk_free_space(Byte drive_number, Word& free_clusters, Word& total_clusters,
                         Word& bytes_per_sector, Word& sectors_per_cluster) {
    const Byte number =
        drive_number == 0 ? current_default_drive() : static_cast<Byte>(drive_number - 1);
    const host::HostDrive* drive = host::drive_of_letter(static_cast<char>('A' + number));
    if (drive != nullptr && drive->image) {
        image_free_space(*drive, sectors_per_cluster, free_clusters, bytes_per_sector,
                         total_clusters);
        return;
    }
    struct statvfs figures {};
    if (drive == nullptr || statvfs(drive->root.c_str(), &figures) != 0) {
        sectors_per_cluster = 0xFFFF;
        free_clusters = 0;
        bytes_per_sector = 0;
        total_clusters = 0;
        return;
    }
    sectors_per_cluster = 1;
    bytes_per_sector = figures.f_frsize;
    free_clusters = figures.f_bavail;
    total_clusters = figures.f_blocks;
}

} // namespace zemrath
