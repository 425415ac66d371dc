// The keyboard side of the controlling terminal: key mode (no echo, no line editing)
// for the whole run, and the user's settings back on every way out.
#pragma once

namespace zemrath::host {

// Installs the handlers that restore the terminal when a signal ends or stops the run,
// and takes key mode for the whole run when standard input is the terminal. While
// standard output is a pipe, whose reader (a pager) may want the terminal's settings
// itself, key mode is taken only while a key is read.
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
// nothing; leaving changes nothing while the mode is held for the whole run. A stop of
// the job puts the user's settings back; the continued job takes key mode up again,
// with the settings the terminal has then, once it is in the foreground.
void enter_key_mode();
void leave_key_mode();

// True once after each stop by the terminal's stop key (Ctrl-Z) and the continue that
// follows; the screen's row the job left has the shell's lines over it by then.
bool take_continued();

} // namespace zemrath::host
