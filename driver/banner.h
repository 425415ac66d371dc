/*
 * Holds the banner's two lines as compile-time texts, so the build itself checks that both are 67
 * characters long.
 */
#pragma once

#include "../console/text.h"

namespace zemrath {

inline constexpr Text usage_line =
    text_of("ZEMRATH.EXE [d:] [/s]   where [d:]=drive, [/s] includes sub display");
inline constexpr Text notice_line =
    text_of("zemrath 1.1  drive and machine survey  (c) 2026 the zemrath authors");
static_assert(usage_line.length == 67);
static_assert(notice_line.length == 67);

void print_banner();

} // namespace zemrath
