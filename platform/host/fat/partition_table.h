// The partition table of a hard disk image: the four primary entries of the master
// boot record and the chain of extended boot records behind an extended partition, one
// logical partition in each.
#pragma once

#include <cstdint>

namespace zemrath::host {

struct Partition {
    uint8_t type;
    uint64_t first_sector; // from the disk's start, in 512-byte sectors
    uint64_t sector_count;
};

// Partition `number` of the table in `fd` (1 to 4 primary, 5 onwards the logical ones
// in chain order), or with 0 the first one of a FAT type. False when the file has no
// table or the table no such partition in use.
bool find_partition(int fd, unsigned number, Partition& found);

// Whether the file begins with a partition table (a boot record's signature).
bool has_partition_table(int fd);

// Whether a partition of this type holds a FAT volume.
bool is_fat_partition_type(uint8_t type);

} // namespace zemrath::host
