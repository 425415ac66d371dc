// The system calls of reading a directory ahead of the walk, without the pool's lock:
// open it, fill listing buffers with getdents64, read the status of their entries.
#pragma once

#include "console/services.h"
#include "platform/host/walk/open_below.h"

#include <dirent.h>
#include <string>
#include <sys/types.h>

namespace zemrath::host {

constexpr size_t listing_bytes = size_t{16} * 1024;

struct ListingBytes {
    alignas(dirent64) char bytes[listing_bytes];
    long filled = 0;
};

// Where a directory is opened from: `name` below the open directory `parent_fd`, or,
// where that is -1, `relative` from the drive root.
struct DirectoryPlace {
    int parent_fd;
    const std::string& name;
    const std::string& relative;
};

struct DirectoryStart {
    int fd;         // -1 when the directory could not be opened
    long more;      // bytes of the listing in `rest`: 0 at its end
    int error;      // why it could not be opened or read, or 0
    int stat_error; // the first entry of `listing` whose status could not be read
    bool statted;   // whether `listing`'s entries have their status (a directory read whole)
};

// Opens a directory and reads its listing into `listing` and the listing's next part
// into `rest`; a directory of one buffer, read whole, with the status of its entries,
// a larger one without, for its entries to be statted elsewhere.
DirectoryStart start_directory(DriveOpener& drive, const DirectoryPlace& place, Word attributes,
                               ListingBytes& listing, ListingBytes& rest);
// Reads the listing's next part; its length, 0 at the end, or -1 with `error` set.
long read_listing_part(int fd, ListingBytes& part, int& error);

} // namespace zemrath::host
