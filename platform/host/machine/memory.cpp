// Memory sizes from the firmware memory map the kernel keeps in sysfs, which any user
// may read (unlike /proc/iomem, whose addresses read as 0 without privilege).
#include "console/services.h"
#include "platform/host/machine/machine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace zemrath::host {

namespace {

constexpr Word kilobyte = 1024;
constexpr Word conventional_top = 640 * kilobyte;
constexpr Word first_megabyte = 1024 * kilobyte;

struct MemoryRegion {
    Word start;
    Word end; // the last byte, as the map gives it
    std::string type;
};

std::optional<std::string> first_line_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    return line;
}

std::optional<Word> address_of(const std::optional<std::string>& text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    char* stop = nullptr;
    const unsigned long long value = std::strtoull(text->c_str(), &stop, 0);
    if (stop == text->c_str()) {
        return std::nullopt;
    }
    return static_cast<Word>(value);
}

std::optional<MemoryRegion> region_in(const std::filesystem::path& entry) {
    const std::optional<Word> start = address_of(first_line_of(entry / "start"));
    const std::optional<Word> end = address_of(first_line_of(entry / "end"));
    const std::optional<std::string> type = first_line_of(entry / "type");
    if (!start || !end || !type || *end < *start) {
        return std::nullopt;
    }
    return MemoryRegion{*start, *end, *type};
}

std::filesystem::path memory_map_under(const std::string& root) {
    return std::filesystem::path(root + "/sys/firmware/memmap");
}

bool is_ram(const MemoryRegion& region) {
    return region.type == "System RAM";
}

std::optional<Word> mem_total_kb_under(const std::string& root) {
    std::ifstream in(root + "/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        Word kilobytes = 0;
        if (fields >> name >> kilobytes && name == "MemTotal:") {
            return kilobytes;
        }
    }
    return std::nullopt;
}

} // namespace

Word conventional_memory_kb_under(const std::string& root) {
    const std::optional<MemoryRegion> first = region_in(memory_map_under(root) / "0");
    if (!first || !is_ram(*first) || first->start >= conventional_top) {
        return 640;
    }
    const Word top = first->end < conventional_top ? first->end + 1 : conventional_top;
    return (top - first->start) / kilobyte;
}

Word extended_memory_kb_under(const std::string& root) {
    Word bytes = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(memory_map_under(root), error)) {
        const std::optional<MemoryRegion> region = region_in(entry.path());
        if (!region || !is_ram(*region) || region->end < first_megabyte) {
            continue;
        }
        const Word start = region->start < first_megabyte ? first_megabyte : region->start;
        bytes += region->end - start + 1;
    }
    if (bytes != 0) {
        return bytes / kilobyte;
    }
    // Without the map, the kernel's own total stands in: it is a little lower, as
    // it leaves out what the kernel reserved for itself at boot.
    const std::optional<Word> total = mem_total_kb_under(root);
    return total && *total > 1024 ? *total - 1024 : 0;
}

} // namespace zemrath::host
