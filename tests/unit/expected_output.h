// Bytes that many whole runs share, written out once: the banner every run starts with,
// and the machine lines of the scripted machine as reset() leaves it.
#pragma once

#include <string>

namespace zemrath {

inline const std::string expected_banner =
    "\r\n"
    "ZEMRATH.EXE [d:] [/s]   where [d:]=drive, [/s] includes sub display\r\n"
    "zemrath 1.1  drive and machine survey  (c) 2026 the zemrath authors\r\n"
    "\r\n";

inline const std::string expected_default_machine_lines =
    "      640 kbytes total DOS memory\r\n"
    "        0 kbytes extended memory\r\n"
    "\r\n"
    "    80386 CPU Installed  (0mhz approximate speed)\r\n"
    "    80387 Coprocessor Installed\r\n"
    "        0 Parallel Port(s)\r\n"
    "        0 Serial Port(s)\r\n";

} // namespace zemrath
