#pragma once

#include <zemrath_target.h>

namespace zemrath {

// The one way the program ends, with exit code 0 unless told otherwise.
[[noreturn]] void end_run(Byte exit_code = 0);

} // namespace zemrath
