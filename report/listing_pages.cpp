#include "listing_pages.h"

#include "../console/services.h"

namespace zemrath {

namespace {

// On a 25-row screen a page ends at 23 filled rows and the final pause comes from 10:
// 19 lines on the first screen, 22 on every later one.
constexpr ShortFigure rows_kept_below_page = 2;
constexpr ShortFigure rows_taken_by_summary = 15;
// A page of one row or less could never show a line.
constexpr ShortFigure smallest_page_end = 2;

} // namespace

ListingPage start_listing_page(ShortFigure rows_filled) {
    Word rows = 0;
    Word columns = 0;
    read_screen_size(rows, columns);
    if (rows == 0) {
        rows = default_screen_rows;
    }
    if (columns == 0) {
        columns = default_screen_columns;
    }
    const auto screen_rows = static_cast<ShortFigure>(rows);
    ListingPage page{};
    page.rows_filled = rows_filled;
    page.page_end = screen_rows - rows_kept_below_page;
    if (page.page_end < smallest_page_end) {
        page.page_end = smallest_page_end;
    }
    page.final_pause_rows = screen_rows - rows_taken_by_summary;
    page.columns = columns;
    page.holds_a_line = false;
    return page;
}

ShortFigure rows_of_line(Size line_columns, Word columns) {
    if (line_columns == 0 || columns == 0) {
        return 1;
    }
    return static_cast<ShortFigure>((line_columns - 1) / columns + 1);
}

bool pause_before_line(const ListingPage& page, ShortFigure rows) {
    return page.holds_a_line && page.rows_filled + rows > page.page_end;
}

void count_listing_line(ListingPage& page, ShortFigure rows) {
    page.rows_filled = static_cast<ShortFigure>(page.rows_filled + rows);
    page.holds_a_line = true;
}

bool page_is_full(const ListingPage& page) {
    return page.rows_filled >= page.page_end;
}

bool final_pause_due(const ListingPage& page) {
    return page.holds_a_line && page.rows_filled >= page.final_pause_rows;
}

} // namespace zemrath
