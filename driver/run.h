#pragma once

namespace zemrath {

// The whole run, from the banner to the end of the report. Never returns.
[[noreturn]] void run_zemrath();

} // namespace zemrath
