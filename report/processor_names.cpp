/*
 * Turns processor and coprocessor codes into names by way of two constant tables, and prints the
 * summary lines that carry those names. Lookup and printing are separate steps: the caller fetches
 * a name first and hands it to the print function later.
 */
#include "processor_names.h"

#include "../console/console.h"
#include "../machine/processor_codes.h"
#include "joined_text.h"

namespace zemrath {

namespace {

struct NamedCode {
    ShortFigure code;
    Text name;
};

constexpr NamedCode processor_names[] = {
    {processor_8088, text_of(" 8088")},
    {processor_80186, text_of("80186")},
    {processor_80286, text_of("80286")},
    {processor_80386, text_of("80386")},
};

constexpr NamedCode coprocessor_names[] = {
    {no_coprocessor, text_of("   No")},
    {coprocessor_8087, text_of(" 8087")},
    {coprocessor_80287, text_of("80287")},
    {coprocessor_80387, text_of("80387")},
};

// Returns the first row whose code matches, or the empty text when none does. The array's size is
// deduced, so a new row needs no other change.
template <Size count> Text name_in(const NamedCode (&table)[count], ShortFigure code) {
    for (const NamedCode& row : table) {
        if (row.code == code) {
            return row.name;
        }
    }
    return empty_text;
}

} // namespace

Text processor_name_for(ShortFigure processor_type) {
    return name_in(processor_names, processor_type);
}

Text coprocessor_name_for(ShortFigure coprocessor_type) {
    return name_in(coprocessor_names, coprocessor_type);
}

void print_processor_line(Text processor_name, Text speed_text) {
    JoinedText line{};
    // Four blanks put a five-character name in columns 5 to 9, and the label's leading space fills
    // column 10.
    line << blanks(4) << processor_name << text_of(" CPU Installed  (") << speed_text
         << text_of("mhz approximate speed)");
    print_line(line.text());
}

void print_coprocessor_line(Text coprocessor_name) {
    JoinedText line{};
    line << blanks(4) << coprocessor_name << text_of(" Coprocessor Installed");
    print_line(line.text());
}

} // namespace zemrath
