#include "platform/host/drives/drives.h"

#include "console/services.h"
#include "platform/host/drives/mount_table.h"
#include "platform/host/fat/fat.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zemrath::host {

namespace {

constexpr int letter_count = 26;
std::array<std::optional<HostDrive>, letter_count> drives;
unsigned char current_drive = 2;

void assign_automatic_letters() {
    const std::vector<std::string> points = lettered_mount_points("/proc/self/mountinfo");
    for (size_t i = 0; i < points.size(); ++i) {
        drives[2 + i] = HostDrive{points[i], true, false, 0, {}};
    }
}

bool is_mount_root(const std::string& path) {
    struct stat self {};
    struct stat parent {};
    if (stat(path.c_str(), &self) != 0 || stat((path + "/..").c_str(), &parent) != 0) {
        return false;
    }
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

// The canonical form of an existing path, or empty with `error` set. Plain realpath,
// not std::filesystem: its first calls bind library symbols lazily, some kilobytes of
// stack where a user's limit may leave few.
std::string canonical_path(const std::string& path, int& error) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        error = errno;
        return {};
    }
    std::string text = resolved;
    std::free(resolved);
    return text;
}

// True when the path names a file that is not a directory (an image, a device).
bool names_other_than_directory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// The mapped path as it names an existing file, or else with an "@N" partition number
// taken off its end; empty when neither names anything, and then `refusal` says why.
std::string resolve_mapping(const std::string& value, unsigned& partition, std::string& refusal) {
    partition = 0;
    int error = 0;
    if (std::string whole = canonical_path(value, error); !whole.empty()) {
        return whole;
    }
    refusal = std::strerror(error);
    const size_t at = value.rfind('@');
    if (at == std::string::npos) {
        return {};
    }
    const std::string digits = value.substr(at + 1);
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return {};
    }
    std::string resolved = canonical_path(value.substr(0, at), error);
    if (resolved.empty()) {
        refusal = std::strerror(error);
        return {};
    }
    const unsigned number = static_cast<unsigned>(std::stoul(digits));
    // A partition is of an image or a device, never of a directory.
    if (!names_other_than_directory(resolved)) {
        refusal = "a directory has no partitions";
        return {};
    }
    if (number == 0) {
        refusal = "partitions are numbered from 1";
        return {};
    }
    partition = number;
    return resolved;
}

void map_letter(int letter, const std::string& value) {
    unsigned partition = 0;
    std::string refusal;
    const std::string resolved = resolve_mapping(value, partition, refusal);
    if (resolved.empty()) {
        // A mapping to nothing leaves a letter with no drive behind it.
        drives[letter] = HostDrive{value, false, false, 0, refusal};
        return;
    }
    if (names_other_than_directory(resolved)) {
        drives[letter] = HostDrive{resolved, false, true, partition, {}};
    } else {
        drives[letter] = HostDrive{resolved, is_mount_root(resolved), false, 0, {}};
    }
}

void apply_mapped_letters() {
    for (int letter = 0; letter < letter_count; ++letter) {
        const std::string name = std::string("ZEMRATH_DRIVE_") + static_cast<char>('A' + letter);
        const char* value = std::getenv(name.c_str());
        if (value != nullptr && value[0] != 0) {
            map_letter(letter, value);
        }
    }
}

// Why the directory `root` cannot be entered; empty when it can.
std::string directory_refusal(const std::string& root) {
    struct stat status {};
    if (stat(root.c_str(), &status) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::strerror(ENOTDIR);
    }
    if (access(root.c_str(), X_OK) != 0) {
        return std::strerror(errno);
    }
    return {};
}

void find_default_drive() {
    const std::string cwd = working_directory();
    if (cwd.empty()) {
        return;
    }
    // The deepest root wins; on equal roots a hard-disk letter before A and B.
    size_t deepest = 0;
    bool found = false;
    for (int step = 0; step < letter_count; ++step) {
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

void map_drive(char letter, const std::string& path) {
    const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 32) : letter;
    if (upper >= 'A' && upper <= 'Z') {
        map_letter(upper - 'A', path);
    }
}

std::string drive_refusal_line(char letter) {
    std::string line = "zemrath: ";
    line += letter;
    line += ": ";
    const HostDrive* drive = drive_of_letter(letter);
    if (drive == nullptr) {
        return line + "no drive has this letter (see ZEMRATH_DRIVE_<L> in zemrath --help)\n";
    }
    std::string cause = drive->refusal;
    if (cause.empty()) {
        cause = drive->image ? image_problem({drive->root, drive->partition})
                             : directory_refusal(drive->root);
    }
    if (cause.empty()) {
        cause = "cannot be entered";
    }
    if (drive->image && drive->partition != 0) {
        return line + drive->root + "@" + std::to_string(drive->partition) + ": " + cause + "\n";
    }
    return line + drive->root + ": " + cause + "\n";
}

std::string working_directory() {
    // On the heap, grown as long paths need: getcwd has no limit of its own.
    for (size_t size = 4096;; size *= 2) {
        std::string path(size, '\0');
        if (getcwd(path.data(), path.size()) != nullptr) {
            path.resize(std::strlen(path.c_str()));
            return path;
        }
        if (errno != ERANGE) {
            return {};
        }
    }
}

bool holds(const std::string& root, const std::string& path) {
    if (root == "/") {
        return true;
    }
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

} // namespace zemrath::host
