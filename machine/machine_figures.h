/*
 * Keeps the memory, port, processor and clock figures together in one global that is shared by
 * each file including it.
 */
#pragma once

#include <zemrath_target.h>

namespace zemrath {

struct MachineFigures {
    ShortFigure conventional_memory_kb;
    UnsignedShortFigure extended_memory_kb;
    // read_expanded_memory gives 0 for both page counts on failure.
    UnsignedShortFigure ems_total_pages;
    UnsignedShortFigure ems_free_pages;
    ShortFigure parallel_ports;
    ShortFigure serial_ports;
    ShortFigure coprocessor_type; // a CoprocessorCode (processor_codes.h)
    ShortFigure processor_type;   // a ProcessorCode
    ShortFigure mhz;
};

extern MachineFigures machine_figures;

} // namespace zemrath
