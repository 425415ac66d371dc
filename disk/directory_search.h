// The directory searches of the walk. Each call makes the program's own find area the
// transfer area only for its own duration, so any other user of the transfer area is
// left undisturbed.
#pragma once

#include "../console/services.h"
#include "../console/text.h"
#include "directory_table.h"

namespace zemrath {

// What the walk searches for: hidden, system, the label and directories besides the
// ordinary files.
inline constexpr Word walk_attributes =
    attribute_hidden | attribute_system | attribute_volume_label | attribute_directory;

// Result of a search that could not be made: the pattern was empty.
inline constexpr ShortFigure no_search_made = -1;
// What the service answers for a directory it cannot reach.
inline constexpr ShortFigure path_not_found = 3;

// Starts a search of `directory` of `table` for `pattern`; 0 when an entry was found,
// otherwise the service's code. A pattern longer than the target takes is never
// searched cut short (that could search another directory): it is not found.
ShortFigure find_first_entry(Text pattern, Word attributes, const DirectoryTable& table,
                             Size directory);
// The same for a pattern that holds no zero byte and is followed by one, as the walk
// makes them: searched where it lies, so that a deep directory's search costs no more
// than a shallow one's.
ShortFigure find_first_entry_in_place(Text pattern, Word attributes, const DirectoryTable& table,
                                      Size directory);
// Continues the search; 0 when a further entry was found.
ShortFigure find_next_entry();

Word entry_attribute();
// Copies the found name over the first characters of `target` and gives its length,
// or -1 (target unchanged) when the target is shorter than the longest name.
ShortFigure entry_name(char* target, Size target_length);
UnsignedFigure entry_size();

} // namespace zemrath
