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
    if (fd >= 0) {
        const long got = getdents64(fd, listing.bytes, listing_bytes);
        if (got > 0) {
            listing.filled = got;
            stat_error = read_listing_status(fd, drive.device, attributes, listing.bytes, got);
            more = getdents64(fd, rest.bytes, listing_bytes);
        }
        if (got < 0 || more < 0) {
            error = errno;
            more = 0;
        }
    }
    return DirectoryStart{fd, more, error, stat_error};
}

long read_listing_part(int fd, ListingBytes& part, int& error) {
    const long got = getdents64(fd, part.bytes, listing_bytes);
    error = got < 0 ? errno : 0;
    return got;
}

} // namespace zemrath::host
