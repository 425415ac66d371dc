// The five-character names the summary gives the processor and coprocessor codes;
// every name ends in the same column.
#pragma once

#include "../console/text.h"

namespace zemrath {

// " 8088", "80186", "80286" or "80386"; the empty text for any other code.
Text processor_name_for(ShortFigure processor_type);
// "   No", " 8087", "80287" or "80387"; the empty text for any other code.
Text coprocessor_name_for(ShortFigure coprocessor_type);

} // namespace zemrath
