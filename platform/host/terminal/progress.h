// The walk's progress as the Linux program shows it on a terminal: behind the progress
// text, a count of the directories read so far, gone again before the report.
#pragma once

#include <cstddef>

namespace zemrath::host {

// The progress text of `length` bytes stands on the screen with the cursor behind it;
// on its own row of the terminal when standard output is not the screen.
void progress_text_shown(size_t length, bool on_terminal_only);

// One directory search begun by the walk.
void note_directory_searched();

// The report is about to write over the progress row, or the run ends: the count goes
// (and the row itself, when the report goes elsewhere). Nothing once the row has ended.
void end_progress_row();

} // namespace zemrath::host
