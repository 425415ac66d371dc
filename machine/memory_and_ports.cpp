#include "../console/services.h"
#include "machine_survey.h"

namespace zemrath {

namespace {

constexpr Word expanded_memory_interrupt = 0x67;
// The driver's device header starts at offset 0 of its segment; the name follows the
// link, attribute, strategy and interrupt words.
constexpr Word device_name_offset = 0x0A;
constexpr Size device_name_length = 8;
constexpr Byte expanded_memory_device_name[device_name_length] = {'E', 'M', 'M', 'X',
                                                                  'X', 'X', 'X', '0'};

bool expanded_memory_driver_present() {
    Word segment = 0;
    Word offset = 0;
    get_interrupt_vector(expanded_memory_interrupt, segment, offset);
    Byte name[device_name_length] = {};
    read_far_bytes(segment, device_name_offset, name, device_name_length);
    for (Size i = 0; i < device_name_length; ++i) {
        if (name[i] != expanded_memory_device_name[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

void read_memory_and_ports(ShortFigure& conventional_memory_kb, ShortFigure& parallel_ports,
                           ShortFigure& serial_ports) {
    Word kilobytes = 0;
    get_memory_size(kilobytes);
    conventional_memory_kb = static_cast<ShortFigure>(kilobytes);

    Word equipment = 0;
    get_equipment_list(equipment);
    serial_ports = static_cast<ShortFigure>((equipment >> 9) & 0x7);
    parallel_ports = static_cast<ShortFigure>((equipment >> 14) & 0x3);
}

void read_extended_memory(UnsignedShortFigure& extended_memory_kb) {
    // Only the carry flag tells a missing service: the error codes it leaves in AH
    // (80h, 86h) are also the high byte of a machine's real figure of 32 or 43 MB.
    Word kilobytes = 0;
    bool carry = false;
    get_extended_memory_size(kilobytes, carry);
    extended_memory_kb =
        carry ? UnsignedShortFigure(0) : static_cast<UnsignedShortFigure>(kilobytes);
}

void read_expanded_memory(UnsignedShortFigure& ems_total_pages,
                          UnsignedShortFigure& ems_free_pages) {
    ems_total_pages = 0;
    ems_free_pages = 0;
    if (!expanded_memory_driver_present()) {
        return;
    }
    Byte status = 0;
    Word total_pages = 0;
    Word free_pages = 0;
    get_unallocated_page_count(status, total_pages, free_pages);
    if (status != 0) {
        return;
    }
    ems_total_pages = static_cast<UnsignedShortFigure>(total_pages);
    ems_free_pages = static_cast<UnsignedShortFigure>(free_pages);
}

} // namespace zemrath
