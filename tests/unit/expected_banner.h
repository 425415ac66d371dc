// The bytes every run starts with, written out once for the whole-run tests.
#pragma once

#include <string>

namespace zemrath {

inline const std::string expected_banner =
    "\r\n"
    "ZEMRATH.EXE [d:] [/s]   where [d:]=drive, [/s] includes sub display\r\n"
    "zemrath 1.0   disk usage and machine survey   (c) 2026 zemrath team\r\n"
    "\r\n";

} // namespace zemrath
