/*
 * Runs the pattern searches through one shared find area. Starting or continuing a search fills
 * that area, and the attribute, name and size readers then take their values from it, so they
 * describe the latest entry until the next search call. A new search replaces the state that
 * continuing depends on, so one directory's search has to be finished before another begins.
 */
#include "directory_search.h"

#include "../console/services.h"

namespace zemrath {

namespace {

FindArea find_area;

// Returns the address that was in force; the caller must set it again once its service call is
// done.
DiskTransferAddress use_own_transfer_area() {
    DiskTransferAddress saved{};
    get_disk_transfer_address(saved);
    set_disk_transfer_address(disk_transfer_address_of(find_area));
    return saved;
}

// The search of a zero-ended pattern of `length` bytes, with the own transfer area in
// force; a pattern longer than the target takes is not found.
ShortFigure search_zero_ended(const char* filespec, Size length, Word attributes,
                              const DirectoryTable& table, Size directory) {
    if (length > pattern_limit) {
        return path_not_found;
    }
    const DiskTransferAddress saved = use_own_transfer_area();
    Word result = 0;
    find_first_matching_file(filespec, attributes, table, directory, result);
    set_disk_transfer_address(saved);
    return static_cast<ShortFigure>(result);
}

} // namespace

ShortFigure find_first_entry(Text pattern, Word attributes, const DirectoryTable& table,
                             Size directory) {
    if (pattern.length == 0) {
        return no_search_made;
    }
    // The pattern counts only up to its first zero byte, and the copy gets one byte more for its
    // own zero.
    const Size length = length_before_zero(pattern.bytes, pattern.length);
    char* filespec = nullptr;
    reserve_text_buffer(TextUse::search_pattern, length + 1, filespec);
    if (filespec == nullptr) {
        return path_not_found;
    }
    copy_bytes(filespec, pattern.bytes, length);
    filespec[length] = 0;
    return search_zero_ended(filespec, length, attributes, table, directory);
}

ShortFigure find_first_entry_in_place(Text pattern, Word attributes, const DirectoryTable& table,
                                      Size directory) {
    if (pattern.length == 0) {
        return no_search_made;
    }
    return search_zero_ended(pattern.bytes, pattern.length, attributes, table, directory);
}

ShortFigure find_next_entry() {
    const DiskTransferAddress saved = use_own_transfer_area();
    Word result = 0;
    find_next_matching_file(result);
    set_disk_transfer_address(saved);
    return static_cast<ShortFigure>(result);
}

Word entry_attribute() {
    return find_area_attribute(find_area);
}

ShortFigure entry_name(char* target, Size target_length) {
    // Room is checked against the longest possible name, so a shorter target is refused even when
    // the name found would fit.
    if (target_length < entry_name_limit) {
        return -1;
    }
    const char* name = find_area_name(find_area);
    const Size capacity = find_area_name_capacity();
    // The smaller of the two limits bounds the search for the zero, so neither the area's name
    // field nor the target is overrun. The copy gets no zero; the returned length alone marks its
    // end.
    const Size length =
        length_before_zero(name, capacity < entry_name_limit ? capacity : entry_name_limit);
    copy_bytes(target, name, length);
    return static_cast<ShortFigure>(length);
}

UnsignedFigure entry_size() {
    return find_area_size(find_area);
}

} // namespace zemrath
