// The small text operations the command line and the drive checks need; positions
// count from 1.
#pragma once

#include "../console/text.h"

namespace zemrath {

// The command tail without its leading blanks and tabs.
Text command_tail();
// Position of the first occurrence of pattern in text, 0 when there is none, 1 for
// the empty pattern.
Size find_text(Text text, Text pattern);
Text middle_text(Text text, Size start, Size count);
Text left_text(Text text, Size count);
Size text_length(Text text);
// The one-character text of the low byte of code.
Text char_text(Word code);
void upper_case_ascii(char* bytes, Size length);

} // namespace zemrath
