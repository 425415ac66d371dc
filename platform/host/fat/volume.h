// A FAT12, FAT16 or FAT32 volume read straight from a disk image or a block device:
// the boot sector, the partition table that may stand in front of it, and the FAT.
// Everything read is untrusted input: every figure is checked against the others and
// against the bytes that really are there before it is used.
#pragma once

#include "platform/host/fat/allocation_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zemrath::host {

struct FatVolume {
    int fd = -1;
    uint64_t start = 0;            // byte offset of the volume in the file
    uint64_t limit = 0;            // bytes of the volume that can be read, from `start`
    bool limited_by_table = false; // the partition table gives less than the file holds

    uint32_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 0;
    uint64_t cluster_bytes = 0;
    unsigned fat_bits = 0;      // 12, 16 or 32
    uint32_t cluster_count = 0; // data clusters, numbered 2 to cluster_count + 1
    uint32_t free_clusters = 0; // FAT entries that are 0
    uint64_t data_offset = 0;   // of cluster 2, from `start`
    uint64_t root_offset = 0;   // FAT12 and FAT16: the fixed root directory
    uint32_t root_entries = 0;  // its slots
    uint32_t root_cluster = 0;  // FAT32: the root directory's first cluster
    uint64_t fat_offset = 0;    // the FAT in use, from `start`
    // Reading the FAT changes nothing the volume says: its cache may change under a
    // volume that is otherwise read-only.
    mutable FatCache fat_cache;
};

// Finds the volume in the open file `fd` of `file_size` bytes: partition `partition`
// (1 to 4 primary, 5 onwards the logical ones of the extended partition), or with 0
// the bare volume at the start of the file or else the first FAT partition. Reads the
// FAT once through, to count its free clusters. False when there is no usable FAT
// volume there.
bool open_fat_volume(int fd, uint64_t file_size, unsigned partition, FatVolume& volume);

// The bytes the volume's clusters reach, from its start, as its boot sector gives
// them; more than `limit` when the image is shorter than its file system.
uint64_t claimed_bytes(const FatVolume& volume);

// Why open_fat_volume found no volume for `partition`, in words for the user: "no FAT
// file system found", "no partition 3", "partition 2 is type 83, not FAT", ...
std::string missing_volume_reason(int fd, uint64_t file_size, unsigned partition);

// The FAT entry of `cluster`, which must be below cluster_count + 2;
// unreadable_fat_entry when that part of the FAT can no longer be read.
uint32_t fat_entry(const FatVolume& volume, uint32_t cluster);
bool is_data_cluster(const FatVolume& volume, uint32_t cluster);
// True for the entry values that end a chain cleanly.
bool is_end_of_chain(const FatVolume& volume, uint32_t entry);
uint64_t cluster_offset(const FatVolume& volume, uint32_t cluster);

// Reads `count` bytes at `offset` from the volume's start; false when any of them
// lies outside the volume or cannot be read.
bool read_volume(const FatVolume& volume, uint64_t offset, void* bytes, uint64_t count);

} // namespace zemrath::host
