#include "summary.h"

#include "../driver/end_run.h"

namespace zemrath {

void print_report() { end_run(); }

} // namespace zemrath
