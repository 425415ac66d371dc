/*
 * Ends the program by passing the exit code to terminate_with_return_code.
 */
#include "end_run.h"

#include "../console/services.h"

namespace zemrath {

void end_run(Byte exit_code) {
    terminate_with_return_code(exit_code);
}

} // namespace zemrath
