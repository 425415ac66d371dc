// The keyboard side of the controlling terminal: raw mode only while a key is read, and
// the user's settings back on every way out.
#pragma once

namespace zemrath::host {

// Installs the handlers that restore the terminal when a signal ends or stops the run.
void prepare_terminal();
// Puts back the settings the terminal had; safe to call at any time, also from a
// signal handler.
void restore_terminal();

// True when standard input is a terminal, so that keys come as the terminal sends them.
bool input_is_terminal();
// False while the run is a background job: touching the terminal then would stop it.
bool terminal_is_ours();

// Key mode: no echo, no line editing, CR as typed; Ctrl-C and Ctrl-Z still signal.
// Pending input is kept across both changes. Entering when already in key mode changes
// nothing; a stop of the job leaves key mode, and the next enter takes it up again
// with the settings the terminal has then.
void enter_key_mode();
void leave_key_mode();

} // namespace zemrath::host
