#include "end_run.h"

#include "../console/services.h"

namespace zemrath {

void end_run() {
    terminate_with_return_code(0);
}

} // namespace zemrath
