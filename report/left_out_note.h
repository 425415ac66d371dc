// What the report leaves out: one line for each reason the walk had to leave
// directories unread, so that a report missing part of the drive never reads as whole.
#pragma once

namespace zemrath {

// True when the walk left any directory unread.
bool directories_left_out();

// One note for each reason that left directories unread, with how many.
void print_left_out_notes();

} // namespace zemrath
