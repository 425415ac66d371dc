// The keyboard side of the controlling terminal: raw mode only while a key is read, and
// the user's settings back on every way out.
#pragma once

namespace zemrath::host {

// Installs the handlers that restore the terminal when a signal ends or stops the run.
void prepare_terminal();
// Puts back the settings the terminal had; safe to call at any time, also from a
// signal handler.
void restore_terminal();

} // namespace zemrath::host
