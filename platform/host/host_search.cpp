// Directory searches over the host file system.
#include "../../console/services.h"

namespace zemrath {

namespace {

void* transfer_area = nullptr;

} // namespace

void get_disk_transfer_address(DiskTransferAddress& address) { address.area = transfer_area; }
void set_disk_transfer_address(DiskTransferAddress address) { transfer_area = address.area; }
// Holds only the area's address, so the area must outlive its use as transfer area.
DiskTransferAddress disk_transfer_address_of(FindArea& area) { return DiskTransferAddress{&area}; }

// The search ends at once with 18, result_no_more_files in find_area.h, and writes nothing to the
// transfer area.
void find_first_matching_file(const char*, Word, const DirectoryTable&, Size, Word& result) {
    result = 18;
}

void find_next_matching_file(Word& result) { result = 18; }

} // namespace zemrath
