// Memory sizes from the firmware memory map the kernel keeps in sysfs, which any user
// may read (unlike /proc/iomem, whose addresses read as 0 without privilege).
#include "console/services.h"
#include "platform/host/machine/kernel_files.h"
#include "platform/host/machine/machine.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace zemrath::host {

namespace {

constexpr Word kilobyte = 1024;
constexpr Word conventional_top = 640 * kilobyte;
constexpr Word first_megabyte = 1024 * kilobyte;

struct MemoryRegion {
    Word start;
    Word end; // the last byte, as the map gives it
    bool ram;
};

std::optional<Word> address_of(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    char* stop = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &stop, 0);
    if (stop == text.c_str()) {
        return std::nullopt;
    }
    return static_cast<Word>(value);
}

std::optional<MemoryRegion> region_in(const std::string& entry, KernelFileFault& fault) {
    const std::optional<Word> start = address_of(first_line_of(entry + "/start", fault));
    const std::optional<Word> end = address_of(first_line_of(entry + "/end", fault));
    const bool ram = first_line_of(entry + "/type", fault) == "System RAM";
    if (!start || !end || *end < *start) {
        return std::nullopt;
    }
    return MemoryRegion{*start, *end, ram};
}

std::string memory_map_under(const std::string& root) {
    return root + "/sys/firmware/memmap";
}

std::optional<Word> mem_total_kb_under(const std::string& root, KernelFileFault& fault) {
    std::string text;
    if (!read_kernel_file(root + "/proc/meminfo", text, fault)) {
        return std::nullopt;
    }
    size_t line = 0;
    while (line < text.size()) {
        if (text.compare(line, 9, "MemTotal:") == 0) {
            const char* figure = text.c_str() + line + 9;
            char* stop = nullptr;
            const unsigned long long kilobytes = std::strtoull(figure, &stop, 10);
            return stop == figure ? std::nullopt : std::optional<Word>(kilobytes);
        }
        const size_t end = text.find('\n', line);
        if (end == std::string::npos) {
            break;
        }
        line = end + 1;
    }
    return std::nullopt;
}

} // namespace

Word conventional_memory_kb_under(const std::string& root, KernelFileFault& fault) {
    const std::optional<MemoryRegion> first = region_in(memory_map_under(root) + "/0", fault);
    if (!first || !first->ram || first->start >= conventional_top) {
        return 640;
    }
    const Word top = first->end < conventional_top ? first->end + 1 : conventional_top;
    return (top - first->start) / kilobyte;
}

Word extended_memory_kb_under(const std::string& root, KernelFileFault& fault) {
    Word bytes = 0;
    std::vector<std::string> entries;
    if (read_kernel_folder(memory_map_under(root), entries, fault)) {
        for (const std::string& name : entries) {
            const std::optional<MemoryRegion> region =
                region_in(memory_map_under(root) + "/" + name, fault);
            if (!region || !region->ram || region->end < first_megabyte) {
                continue;
            }
            const Word start = region->start < first_megabyte ? first_megabyte : region->start;
            bytes += region->end - start + 1;
        }
    }
    // A map read only in part would give too little: the kernel's total stands in then.
    if (bytes != 0 && fault.error == 0) {
        return bytes / kilobyte;
    }
    // Without the map, the kernel's own total stands in: it is a little lower, as
    // it leaves out what the kernel reserved for itself at boot.
    const std::optional<Word> total = mem_total_kb_under(root, fault);
    return total && *total > 1024 ? *total - 1024 : 0;
}

} // namespace zemrath::host
