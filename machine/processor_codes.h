// The codes the survey gives the processor and coprocessor generations: the values of
// MachineFigures' processor_type and coprocessor_type, which stay plain 16-bit figures.
#pragma once

#include <zemrath_target.h>

namespace zemrath {

// Each also stands for the generation's kin the probe cannot tell apart: 8086 and
// 8088, 80186 and 80188, 80386 and everything after it.
enum ProcessorCode : ShortFigure {
    processor_8088 = 1,
    processor_80186 = 2,
    processor_80286 = 3,
    processor_80386 = 4,
    // Past the table: a processor that runs no x86 instructions, so no generation of
    // the table. Above the 80286, since it reaches memory beyond the first megabyte.
    processor_not_x86 = 5,
};

enum CoprocessorCode : ShortFigure {
    no_coprocessor = 0,
    coprocessor_8087 = 1,
    coprocessor_80287 = 2,
    coprocessor_80387 = 3,
    // Past the table: the floating-point unit of a processor that is not an x86.
    coprocessor_not_x87 = 4,
};

} // namespace zemrath
