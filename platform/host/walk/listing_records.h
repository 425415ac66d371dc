// A listing buffer as getdents64 fills it, with each entry's status written back into
// its own record, so that a directory costs no memory beyond its buffers: once the
// buffer is read, a record's position cookie (d_off) and inode number (d_ino) are of no
// further use, and hold what the walk is to be handed instead.
#pragma once

#include "console/services.h"

#include <dirent.h>
#include <sys/types.h>

namespace zemrath::host {

struct EntryStatus {
    bool handed; // false: the walk never sees the entry (dots, hidden, gone, mounted)
    Byte attribute;
    UnsignedFigure size;
};

void store_status(dirent64& record, const EntryStatus& status);
EntryStatus stored_status(const dirent64& record);

// Reads the status of each of the `filled` bytes of records in `bytes`, listed from
// the open directory `fd` of device `device`, for a search of `attributes`. Returns
// the first failure that is not only the tree changing under the walk, or 0.
int read_listing_status(int fd, dev_t device, Word attributes, char* bytes, long filled);

// "." and "..", which the walk is handed from no listing.
bool is_dot_name(const char* name);

} // namespace zemrath::host
