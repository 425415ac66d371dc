// The text of the screen row that the cursor stands on, as the program wrote it: the
// progress text or the listing's prompt. A job stopped there and continued finds the
// row gone under the shell's lines, so it writes the row again whole.
#pragma once

#include <cstddef>

namespace zemrath::host {

// Text written to standard output on the terminal; a line end begins a new row.
void row_written(const char* bytes, size_t count);
// The cursor went back to column one: what follows is written over the row.
void row_left_at_column_one();

// True once after the job was stopped by Ctrl-Z and continued, once it is in the
// foreground.
bool continued_in_foreground();
// Writes the open row again on a fresh row, the cursor behind it.
void write_open_row_again();

} // namespace zemrath::host
