// The machine survey: memory sizes, port counts, processor and coprocessor generation
// and the approximate clock. Each operation writes its figures through the references
// it is given.
#pragma once

#include <zemrath_target.h>

namespace zemrath {

void read_memory_and_ports(ShortFigure& conventional_memory_kb, ShortFigure& parallel_ports,
                           ShortFigure& serial_ports);
// Extended memory in KB as the BIOS gives it; 0 when the BIOS lacks the service.
void read_extended_memory(UnsignedShortFigure& extended_memory_kb);
void read_expanded_memory(UnsignedShortFigure& ems_total_pages,
                          UnsignedShortFigure& ems_free_pages);

// One of the ProcessorCode values (processor_codes.h).
ShortFigure identify_processor(ShortFigure& processor_type);
// One of the CoprocessorCode values (processor_codes.h).
ShortFigure identify_coprocessor(ShortFigure& coprocessor_type);
// Whole MHz; 0 when no estimate was formed.
ShortFigure estimate_mhz(const ShortFigure& processor_type, ShortFigure& mhz);

} // namespace zemrath
