// How far the listing has filled the screen since its last pause, counted in screen
// rows, so that no line leaves the screen before the pause that shows it. A line wider
// than the screen takes as many rows as it needs; the screen's size is read afresh for
// every page, so a resized screen is followed.
#pragma once

#include "../console/text.h"

namespace zemrath {

struct ListingPage {
    // Rows counted since the last pause: the first screen starts with the rows of the
    // count line and what stands above it, a later one with the row of the blanked
    // prompt.
    ShortFigure rows_filled;
    // The page is full when rows_filled reaches this: two rows short of the screen, one
    // of them for the prompt.
    ShortFigure page_end;
    // After the last line the listing pauses once more when this many rows or more are
    // filled, as the summary that follows would push the oldest of them off the screen.
    ShortFigure final_pause_rows;
    Word columns;
    // At least one listing line since the last pause: a page never pauses empty.
    bool holds_a_line;
};

// The screen a page is counted for when the target cannot tell its size.
inline constexpr Word default_screen_rows = 25;
inline constexpr Word default_screen_columns = 80;

// A page that begins with `rows_filled` rows counted, for the screen's size now.
ListingPage start_listing_page(ShortFigure rows_filled);
// The rows a line of `line_columns` columns takes on a screen `columns` wide: one for
// an empty line and for a line that exactly fills its row.
ShortFigure rows_of_line(Size line_columns, Word columns);
// True when a line of `rows` rows would go past the page: the pause comes first.
bool pause_before_line(const ListingPage& page, ShortFigure rows);
void count_listing_line(ListingPage& page, ShortFigure rows);
bool page_is_full(const ListingPage& page);
bool final_pause_due(const ListingPage& page);

} // namespace zemrath
