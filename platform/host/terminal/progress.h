// The walk's progress as the Linux program shows it on a terminal: behind the progress
// text, a count of the directories read so far, gone again before the report.
#pragma once

#include <cstddef>

namespace zemrath::host {

// The progress text of `length` bytes stands on the screen with the cursor behind it.
void progress_text_shown(size_t length);

// One directory search begun by the walk.
void note_directory_searched();

// The report is about to write over the progress row: the count goes. Nothing once the
// row has ended.
void end_progress_row();

} // namespace zemrath::host
