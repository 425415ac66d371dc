// Standard output of the Linux program, beyond the service the core calls.
#pragma once

namespace zemrath::host {

// Hands everything written so far to the system.
void flush_standard_output();

} // namespace zemrath::host
