// The listing's order on the scripted machine: as many positions as the DOS table has
// entries, so a test sees the same limit as the real thing.
#include "../../console/services.h"

namespace zemrath {

namespace {

Size order_positions[directory_table_capacity];

} // namespace

void reserve_directory_order(Size entries, Size*& order) {
    order = entries <= directory_table_capacity ? order_positions : nullptr;
}

} // namespace zemrath
