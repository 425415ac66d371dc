// Serial and parallel ports as the kernel's drivers found them, from sysfs.
#include "console/services.h"
#include "platform/host/machine/machine.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace zemrath::host {

namespace {

constexpr Word serial_port_limit = 7;
constexpr Word parallel_port_limit = 3;

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Every ttyS line exists whether or not a UART answers; type 0 means none did.
bool serial_port_present(const std::filesystem::path& tty) {
    std::ifstream in(tty / "type");
    long type = 0;
    return in >> type && type != 0;
}

bool is_parallel_port_device(const std::filesystem::path& device) {
    std::ifstream in(device / "id");
    std::string id;
    while (in >> id) {
        if (id == "PNP0400" || id == "PNP0401") {
            return true;
        }
    }
    return false;
}

Word at_most(Word count, Word limit) {
    return count < limit ? count : limit;
}

} // namespace

Word serial_port_count_under(const std::string& root) {
    Word count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/sys/class/tty", error)) {
        if (starts_with(entry.path().filename().string(), "ttyS") &&
            serial_port_present(entry.path())) {
            ++count;
        }
    }
    return at_most(count, serial_port_limit);
}

Word parallel_port_count_under(const std::string& root) {
    Word count = 0;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(root + "/sys/bus/parport/devices", error)) {
        count += starts_with(entry.path().filename().string(), "parport") ? 1 : 0;
    }
    // Without the parport driver loaded, the firmware's device list still names them.
    if (count == 0) {
        for (const auto& entry :
             std::filesystem::directory_iterator(root + "/sys/bus/pnp/devices", error)) {
            count += is_parallel_port_device(entry.path()) ? 1 : 0;
        }
    }
    return at_most(count, parallel_port_limit);
}

Word equipment_word_under(const std::string& root) {
    return serial_port_count_under(root) << 9 | parallel_port_count_under(root) << 14;
}

} // namespace zemrath::host
