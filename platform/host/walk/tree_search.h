// Searches of a drive whose root is a host directory: the walk's find-first and
// find-next, answered from the live file system.
#pragma once

#include "console/services.h"
#include "platform/host/drives/drives.h"

namespace zemrath::host {

// Find First Matching File in table entry `directory` of the drive, into `found`.
void tree_find_first(char letter, const HostDrive& drive, Word attributes,
                     const DirectoryTable& table, Size directory, FindArea& found, Word& result);
// Find Next Matching File, continuing the last tree search, into `found`.
void tree_find_next(FindArea& found, Word& result);

// Called once as the run ends: tells the user on standard error what the figures
// leave out (directories that could not be read), once the readers are stopped.
void note_unreadable_directories();

} // namespace zemrath::host
