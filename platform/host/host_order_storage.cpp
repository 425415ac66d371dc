// The listing's order on Linux grows with the drive: a tree has no fixed number of
// directories here.
#include "../../console/services.h"

#include <cstdlib>

namespace zemrath {

namespace {

Size* order_positions = nullptr;
Size order_capacity = 0;

} // namespace

void reserve_directory_order(Size entries, Size*& order) {
    if (entries > order_capacity) {
        if (entries > SIZE_MAX / sizeof(Size)) {
            order = nullptr;
            return;
        }
        void* moved = std::realloc(order_positions, entries * sizeof(Size));
        if (moved == nullptr) {
            order = nullptr;
            return;
        }
        order_positions = static_cast<Size*>(moved);
        order_capacity = entries;
    }
    order = order_positions;
}

} // namespace zemrath
