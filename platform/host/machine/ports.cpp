// Serial and parallel ports as the kernel's drivers found them, from sysfs.
#include "console/services.h"
#include "platform/host/machine/kernel_files.h"
#include "platform/host/machine/machine.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace zemrath::host {

namespace {

// Each limit is the largest number its field in the equipment word can hold: 7 fills three bits, 3
// fills two. A serial count of 8 shifted by 9 would set bit 12, outside its field.
constexpr Word serial_port_limit = 7;
constexpr Word parallel_port_limit = 3;

std::string entry_path(const std::string& folder, const std::string& name) {
    std::string path = folder;
    path += '/';
    path += name;
    return path;
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Every ttyS line exists whether or not a UART answers; type 0 means none did.
bool serial_port_present(const std::string& tty, KernelFileFault& fault) {
    const std::string type = first_line_of(tty + "/type", fault);
    char* stop = nullptr;
    // A missing or empty type file gives an empty string; strtol then leaves stop at the start,
    // and the port counts as absent.
    const long number = std::strtol(type.c_str(), &stop, 10);
    return stop != type.c_str() && number != 0;
}

bool is_parallel_port_device(const std::string& device, KernelFileFault& fault) {
    std::string ids;
    // The result can be ignored: a failed read leaves ids empty, so the loop does not run and the
    // device is no match.
    read_kernel_file(device + "/id", ids, fault);
    for (size_t at = 0; at < ids.size();) {
        // In "PNP0501\nPNP0401\n" the first id ends at 7, the next starts at 8 and matches. For a
        // last id without a separator, end is the text's size and the loop stops after it.
        const size_t end = std::min(ids.find_first_of(" \t\n", at), ids.size());
        const std::string id = ids.substr(at, end - at);
        if (id == "PNP0400" || id == "PNP0401") {
            return true;
        }
        at = end + 1;
    }
    return false;
}

Word at_most(Word count, Word limit) {
    return count < limit ? count : limit;
}

} // namespace

Word serial_port_count_under(const std::string& root, KernelFileFault& fault) {
    Word count = 0;
    const std::string folder = root + "/sys/class/tty";
    std::vector<std::string> lines;
    // An unreadable folder leaves the list empty, so the count is 0.
    read_kernel_folder(folder, lines, fault);
    for (const std::string& line : lines) {
        if (starts_with(line, "ttyS") && serial_port_present(entry_path(folder, line), fault)) {
            ++count;
        }
    }
    return at_most(count, serial_port_limit);
}

Word parallel_port_count_under(const std::string& root, KernelFileFault& fault) {
    Word count = 0;
    std::vector<std::string> devices;
    read_kernel_folder(root + "/sys/bus/parport/devices", devices, fault);
    for (const std::string& device : devices) {
        count += starts_with(device, "parport") ? 1 : 0;
    }
    // Without the parport driver loaded, the firmware's device list still names them.
    if (count == 0) {
        const std::string folder = root + "/sys/bus/pnp/devices";
        // The list is used again here; read_kernel_folder empties it first, so no name from the
        // parport folder remains.
        read_kernel_folder(folder, devices, fault);
        for (const std::string& device : devices) {
            count += is_parallel_port_device(entry_path(folder, device), fault) ? 1 : 0;
        }
    }
    return at_most(count, parallel_port_limit);
}

Word equipment_word_under(const std::string& root, KernelFileFault& fault) {
    // Two serial ports and one parallel port give 1024 | 16384 = 17408. Both counts share one
    // fault, so at most one error is kept for the pair.
    return serial_port_count_under(root, fault) << 9 | parallel_port_count_under(root, fault) << 14;
}

} // namespace zemrath::host
