#include "platform/host/walk/directory_reading.h"
#include "platform/host/walk/listing_records.h"

#include <cerrno>

namespace zemrath::host {

DirectoryStart start_directory(DriveOpener& drive, const DirectoryPlace& place, Word attributes,
                               ListingBytes& listing, ListingBytes& rest) {
    int error = 0;
    const int fd = place.parent_fd >= 0
                       ? open_below(drive, place.parent_fd, place.name.c_str(), error)
                       : open_from_root(drive, place.relative, error);
    listing.filled = 0;
    long more = 0;
    int stat_error = 0;
    bool statted = false;
    if (fd >= 0) {
        const long got = getdents64(fd, listing.bytes, listing_bytes);
        if (got > 0) {
            listing.filled = got;
            more = getdents64(fd, rest.bytes, listing_bytes);
        }
        if (got < 0 || more < 0) {
            error = errno;
            more = 0;
        }
        // A directory read whole is statted here; the first part of a larger one is left,
        // like the rest, for other threads to take while this one reads on.
        if (got > 0 && more == 0) {
            stat_error = read_listing_status(fd, drive.device, attributes, listing.bytes, got);
            statted = true;
        }
    }
    return DirectoryStart{fd, more, error, stat_error, statted};
}

long read_listing_part(int fd, ListingBytes& part, int& error) {
    const long got = getdents64(fd, part.bytes, listing_bytes);
    error = got < 0 ? errno : 0;
    return got;
}

} // namespace zemrath::host
