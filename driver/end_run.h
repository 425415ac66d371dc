#pragma once

namespace zemrath {

// The one way the program ends: exit code 0.
[[noreturn]] void end_run();

} // namespace zemrath
