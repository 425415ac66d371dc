// Directory searches on Linux: the transfer area, and each search handed to the reader
// of the drive it names.
#include "console/services.h"
#include "platform/host/drives/drives.h"
#include "platform/host/fat/fat.h"
#include "platform/host/find_area/find_area.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/walk/tree_search.h"

#include <cstring>

namespace zemrath {

namespace {

// Answers find-first and find-next by passing each to the image reader or the host tree reader.
// Find-first picks the reader from the pattern's drive letter and records the choice; find-next
// has no drive argument and relies on that record, so one search is current at a time. Results go
// into the caller's area, which must be set before a search.
void* transfer_area = nullptr;
bool search_open = false;
bool search_of_image = false;

FindArea& area() {
    return *static_cast<FindArea*>(transfer_area);
}

} // namespace

void get_disk_transfer_address(DiskTransferAddress& address) {
    address.area = transfer_area;
}
void set_disk_transfer_address(DiskTransferAddress address) {
    transfer_area = address.area;
}
DiskTransferAddress disk_transfer_address_of(FindArea& area) {
    return DiskTransferAddress{&area};
}

void find_first_matching_file(const char* pattern, Word attributes, const DirectoryTable& table,
                              Size directory, Word& result) {
    // Cleared before the drive is looked up, so after an unknown drive find-next reports no more
    // files instead of continuing the previous search.
    search_open = false;
    // The first test keeps an empty pattern from being read past its terminator.
    const host::HostDrive* drive =
        pattern[0] != 0 && pattern[1] == ':' ? host::drive_of_letter(pattern[0]) : nullptr;
    if (drive == nullptr) {
        result = host::result_path_not_found;
        return;
    }
    if (attributes != attribute_volume_label) {
        host::note_directory_searched();
    }
    search_of_image = drive->image;
    if (search_of_image) {
        host::image_find_first({drive->root, drive->partition}, pattern, attributes, table,
                               directory, area(), result);
    } else {
        host::tree_find_first(pattern[0], *drive, attributes, table, directory, area(), result);
    }
    search_open = result == 0;
}

void find_next_matching_file(Word& result) {
    if (!search_open) {
        result = host::result_no_more_files;
        return;
    }
    if (search_of_image) {
        host::image_find_next(area(), result);
    } else {
        host::tree_find_next(area(), result);
    }
    // After the first nonzero result, later calls stop above without reaching a reader.
    search_open = result == 0;
}

} // namespace zemrath
