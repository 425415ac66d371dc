#include "platform/host/drives/drives.h"

#include "console/services.h"
#include "platform/host/drives/mount_table.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace zemrath::host {

namespace {

namespace fs = std::filesystem;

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

// The mapped path as it names an existing file, or else with an "@N" partition number
// taken off its end; empty when neither names anything.
std::string resolve_mapping(const char* value, unsigned& partition) {
    partition = 0;
    std::error_code error;
    if (fs::path whole = fs::canonical(value, error); !error) {
        return whole.native();
    }
    const char* at = std::strrchr(value, '@');
    if (at == nullptr || at[1] == 0 || std::strlen(at + 1) > 3 ||
        std::strspn(at + 1, "0123456789") != std::strlen(at + 1)) {
        return {};
    }
    const unsigned number = static_cast<unsigned>(std::atoi(at + 1));
    const fs::path resolved = fs::canonical(std::string(value, at), error);
    if (error || number == 0) {
        return {};
    }
    // A partition is of an image or a device, never of a directory.
    const fs::file_status status = fs::status(resolved, error);
    if (error || fs::is_directory(status)) {
        return {};
    }
    partition = number;
    return resolved.native();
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
        std::error_code error;
        if (const fs::file_status status = fs::status(resolved, error);
            !error && !fs::is_directory(status)) {
            drives[letter] = HostDrive{resolved, false, true, partition};
        } else {
            drives[letter] = HostDrive{resolved, is_mount_root(resolved)};
        }
    }
}

void find_default_drive() {
    std::error_code error;
    const std::string cwd = fs::current_path(error).native();
    if (error) {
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

bool holds(const std::string& root, const std::string& path) {
    if (root == "/") {
        return true;
    }
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

} // namespace zemrath::host
