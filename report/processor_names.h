// The summary's processor and coprocessor lines and the five-character names they give
// the codes; every name ends in the same column.
#pragma once

#include "../console/text.h"

namespace zemrath {

// " 8088", "80186", "80286" or "80386"; the empty text for any other code.
Text processor_name_for(ShortFigure processor_type);
// "   No", " 8087", "80287" or "80387"; the empty text for any other code.
Text coprocessor_name_for(ShortFigure coprocessor_type);

// The name in columns 5 to 9 and the label from column 11; an empty name leaves the
// columns blank.
void print_processor_line(Text processor_name, Text speed_text);
void print_coprocessor_line(Text coprocessor_name);

} // namespace zemrath
