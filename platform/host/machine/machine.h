// What Linux shows of the machine, read from the files the kernel offers to any user.
// Each reader takes the directory that stands for "/": empty for the live system, a
// fixture tree in tests; what kept a file that is there from being read (too few
// descriptors) goes to its `fault`, and the figure is then the one for a missing file.
#pragma once

#include "platform/host/machine/kernel_files.h"

#include <zemrath_target.h>

#include <string>

namespace zemrath::host {

// KB of usable RAM below 640 KB in the firmware memory map's first entry; 640 when the
// map cannot be read.
Word conventional_memory_kb_under(const std::string& root, KernelFileFault& fault);
// KB of RAM above the first megabyte: the firmware map's RAM regions, else (no map, or
// one read only in part) MemTotal less the first megabyte; 0 when neither can be read.
Word extended_memory_kb_under(const std::string& root, KernelFileFault& fault);
// Serial ports the kernel found a UART for (at most 7) and parallel ports (at most 3),
// packed as the BIOS equipment word packs them: bits 9 to 11 and 14 to 15.
Word serial_port_count_under(const std::string& root, KernelFileFault& fault);
Word parallel_port_count_under(const std::string& root, KernelFileFault& fault);
Word equipment_word_under(const std::string& root, KernelFileFault& fault);

// Processors this process may run on.
unsigned usable_processors();
// Reading threads taken by default at most: above eight, each system call of the walk
// grew slower than the threads gained.
inline constexpr unsigned default_reading_thread_limit = 8;

// The clock: passes of a chain of `chain_adds_per_pass` dependent one-cycle additions.
inline constexpr Word chain_adds_per_pass = 100;
void run_dependent_chain(Word passes);
// Whole MHz from the best of a few short timed windows of the chain (20 ms in all at
// most).
Word estimate_clock_mhz();
// Begins the measurement at once on a thread of its own when processors are to spare;
// the clock service then takes its result.
void start_clock_measurement();
// The clock in whole MHz: the early measurement's, waited for, or one made now.
Word clock_mhz();

} // namespace zemrath::host
