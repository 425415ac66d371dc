// The listing's order under DOS: one position per entry of the fixed directory table.
#include "../../console/services.h"

namespace zemrath {

namespace {

Size order_positions[directory_table_capacity];

} // namespace

void reserve_directory_order(Size entries, Size*& order) {
    order = entries <= directory_table_capacity ? order_positions : nullptr;
}

} // namespace zemrath
