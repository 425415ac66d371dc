/*
 * Fills a caller's find area; strnlen bounds the copy, and the closing zero needs one byte beyond
 * host_name_max.
 */
#include "platform/host/find_area/find_area.h"

#include <cstring>

namespace zemrath::host {

void give_entry(FindArea& found, const char* name, Byte attribute, UnsignedFigure size) {
    found.attribute = attribute;
    found.size = size;
    const size_t length = strnlen(name, host_name_max);
    std::memcpy(found.name, name, length);
    found.name[length] = 0;
}

} // namespace zemrath::host
