/*
 * Prints the usage and notice lines between two empty lines.
 */
#include "banner.h"

#include "../console/console.h"

namespace zemrath {

void print_banner() {
    print_line(empty_text);
    print_line(usage_line);
    print_line(notice_line);
    print_line(empty_text);
}

} // namespace zemrath
