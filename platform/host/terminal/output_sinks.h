// The sinks of the Linux program's text: standard output through one buffer in front
// of write(2), the terminal that the cursor moves and the progress reach, and standard
// error.
#pragma once

#include <cstddef>

namespace zemrath::host {

// True when standard output is a terminal: the report is then written to the screen, the
// listing pauses, and each line reaches the screen as soon as it ends.
bool standard_output_is_terminal();

// True when standard output is a pipe or a socket, whose reader may go.
bool standard_output_is_stream();

// Writes a message to standard error whole; errors are of no concern (there is nowhere
// left to tell them).
void write_to_standard_error(const char* bytes, size_t count);

// Adds bytes to what standard output holds; a full buffer is handed over first.
void append_to_standard_output(const char* bytes, size_t count);

// Hands everything buffered so far to the system. The first write that fails ends the
// run: at once and quietly (status 0) when the reader of a pipe has gone, otherwise
// with one line on standard error and status 1; the run's end steps run first.
void flush_standard_output();

// Ends the run as flush_standard_output does when standard output is a pipe or socket
// whose reader has gone, so a run whose output nobody reads does not walk on.
void end_if_reader_gone();

// Writes to the controlling terminal (the screen), after what standard output holds;
// nothing when there is no terminal. Errors are of no concern here: it is not the report.
void write_to_terminal(const char* bytes, size_t count);

// The width of the terminal in columns, or 0 when it is not known.
size_t terminal_columns();
// The terminal's rows and columns, each 0 when it is not known.
void terminal_size(size_t& rows, size_t& columns);

} // namespace zemrath::host
