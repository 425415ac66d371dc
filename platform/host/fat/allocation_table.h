// The file allocation table of a volume, read from the file as it is needed rather than
// held whole: a FAT32 table may be a quarter of a gigabyte, and its size is whatever an
// untrusted boot sector says. One pass counts the free clusters; the chains of
// directories are followed through a small cache of the table's blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zemrath::host {

// Where the table is and how its entries are packed.
struct FatPlace {
    int fd;
    uint64_t offset; // of the table, in the file
    uint64_t bytes;  // of it that hold the entries of the volume's clusters
    unsigned bits;   // 12, 16 or 32
};

// A value no chain holds (cluster 1 is reserved): a chain that meets it is broken.
inline constexpr uint32_t unreadable_fat_entry = 1;

// The entry of `cluster` in table bytes that start at an even entry, `first`: the bytes
// of entry `cluster` must be there.
uint32_t entry_in(unsigned bits, const uint8_t* bytes, uint32_t first, uint32_t cluster);
// The offset in the table of the first byte of entry `cluster`.
uint64_t entry_offset(unsigned bits, uint32_t cluster);

// The bytes that hold the entries of clusters 0 to `entries` - 1.
uint64_t table_bytes(unsigned bits, uint64_t entries);

// Counts the entries of clusters 2 to `entries` - 1 that are free, reading the table
// once through in a bounded buffer; false when any of it cannot be read.
bool count_free_entries(const FatPlace& table, uint32_t entries, uint32_t& free);

// The blocks of one table read last, each in a slot fixed by its number.
struct FatCache {
    static constexpr size_t block_bytes = 4096;
    static constexpr size_t block_count = 64; // 256 KB at most, for any volume
    std::vector<uint8_t> blocks;              // made at first use
    std::vector<uint64_t> tags;               // the block each slot holds
};

// The entry of `cluster` through `cache`; unreadable_fat_entry when the table cannot be
// read there.
uint32_t cached_entry(const FatPlace& table, FatCache& cache, uint32_t cluster);

} // namespace zemrath::host
