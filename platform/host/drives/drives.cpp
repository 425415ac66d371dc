#include "platform/host/drives/drives.h"

#include "console/services.h"
#include "platform/host/drives/mount_table.h"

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
        drives[2 + i] = HostDrive{points[i], true};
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

// The canonical form of an existing path, or empty. Plain realpath, not
// std::filesystem: its first calls bind library symbols lazily, some kilobytes of stack
// where a user's limit may leave few.
std::string canonical_path(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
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
// taken off its end; empty when neither names anything.
std::string resolve_mapping(const char* value, unsigned& partition) {
    partition = 0;
    if (std::string whole = canonical_path(value); !whole.empty()) {
        return whole;
    }
    const char* at = std::strrchr(value, '@');
    if (at == nullptr || at[1] == 0 || std::strlen(at + 1) > 3 ||
        std::strspn(at + 1, "0123456789") != std::strlen(at + 1)) {
        return {};
    }
    const unsigned number = static_cast<unsigned>(std::atoi(at + 1));
    const std::string resolved = canonical_path(std::string(value, at));
    if (resolved.empty() || number == 0) {
        return {};
    }
    // A partition is of an image or a device, never of a directory.
    if (!names_other_than_directory(resolved)) {
        return {};
    }
    partition = number;
    return resolved;
}

void apply_mapped_letters() {
    for (int letter = 0; letter < letter_count; ++letter) {
        const std::string name = std::string("ZEMRATH_DRIVE_") + static_cast<char>('A' + letter);
        const char* value = std::getenv(name.c_str());
        if (value == nullptr || value[0] == 0) {
            continue;
        }
        unsigned partition = 0;
        const std::string resolved = resolve_mapping(value, partition);
        if (resolved.empty()) {
            // A mapping to nothing leaves a letter with no drive behind it.
            drives[letter] = HostDrive{value, false};
            continue;
        }
        if (names_other_than_directory(resolved)) {
            drives[letter] = HostDrive{resolved, false, true, partition};
        } else {
            drives[letter] = HostDrive{resolved, is_mount_root(resolved)};
        }
    }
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
