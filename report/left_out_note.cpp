/*
 * Reports the directories the walk left unread, from the per-reason counts in disk_figures: as one
 * printed note for each count above zero, and as a single yes or no over the same counts.
 */
#include "left_out_note.h"

#include "../console/console.h"
#include "../disk/disk_figures.h"
#include "joined_text.h"

namespace zemrath {

namespace {

void print_note(UnsignedFigure count, Text reason) {
    JoinedText note{};
    note << unsigned_number_text(count).text()
         << (count == 1 ? text_of(" directory not read: ") : text_of(" directories not read: "))
         << reason;
    print_note_line(note.text());
}

// The reason's numeric value is the index into count, so the enumerators and the array have to
// keep the same order.
UnsignedFigure left_out(LeftOutReason reason) {
    return disk_figures.left_out.count[static_cast<int>(reason)];
}

} // namespace

bool directories_left_out() {
    for (const UnsignedFigure count : disk_figures.left_out.count) {
        if (count != 0) {
            return true;
        }
    }
    return false;
}

void print_left_out_notes() {
    if (const UnsignedFigure count = left_out(LeftOutReason::table_full); count != 0) {
        // The table's first entry is the root.
        JoinedText reason{};
        reason << text_of("more than ") << unsigned_number_text(directory_table_capacity - 1).text()
               << text_of(" subdirectories");
        // reason.text() points into the local buffer, so the note has to be printed before this
        // block ends.
        print_note(count, reason.text());
    }
    if (const UnsignedFigure count = left_out(LeftOutReason::path_too_long); count != 0) {
        print_note(count, text_of("path too long for DOS"));
    }
    if (const UnsignedFigure count = left_out(LeftOutReason::no_storage); count != 0) {
        print_note(count, text_of("out of memory"));
    }
}

} // namespace zemrath
