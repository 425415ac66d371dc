// The walk's progress as the Linux program shows it on a terminal.
#pragma once

namespace zemrath::host {

// One directory search begun by the walk.
void note_directory_searched();

} // namespace zemrath::host
