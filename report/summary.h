#pragma once

namespace zemrath {

// Gathers the machine figures, lists the directories when asked, prints the summary
// and ends the run.
[[noreturn]] void print_report();

} // namespace zemrath
