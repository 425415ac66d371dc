#include "platform/host/fat/allocation_table.h"

#include "platform/host/fat/file_reads.h"
#include "platform/host/fat/layout.h"

#include <algorithm>
#include <cstring>

namespace zemrath::host {

namespace {

// A whole number of FAT12 entry pairs (3 bytes), FAT16 entries and FAT32 entries, so
// that every chunk of the counting pass starts at an even entry.
constexpr uint64_t count_chunk_bytes = uint64_t{48} * 1024;
static_assert(count_chunk_bytes % 12 == 0);
static_assert(FatCache::block_bytes % 4 == 0);

// The entry whose bytes start at `at`; FAT12 packs two entries in three bytes, the odd
// one in the high twelve bits.
uint32_t decode(unsigned bits, const uint8_t* at, uint32_t cluster) {
    switch (bits) {
    case 12: {
        const uint32_t pair = word_at(at, 0);
        return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
    }
    case 16:
        return word_at(at, 0);
    default:
        return long_at(at, 0) & fat32_entry_mask;
    }
}

unsigned entry_width(unsigned bits) {
    return bits == 32 ? 4 : 2;
}

// The cache slot holding the table's block `block`, read when it is not there yet; null
// when it cannot be read.
const uint8_t* cached_block(const FatPlace& table, FatCache& cache, uint64_t block) {
    constexpr uint64_t no_block = UINT64_MAX;
    if (cache.blocks.empty()) {
        cache.blocks.assign(FatCache::block_bytes * FatCache::block_count, 0);
        cache.tags.assign(FatCache::block_count, no_block);
    }
    const size_t slot = block % FatCache::block_count;
    uint8_t* bytes = cache.blocks.data() + slot * FatCache::block_bytes;
    if (cache.tags[slot] == block) {
        return bytes;
    }
    const uint64_t at = block * FatCache::block_bytes;
    if (at >= table.bytes) {
        return nullptr;
    }
    const uint64_t count = std::min<uint64_t>(FatCache::block_bytes, table.bytes - at);
    std::memset(bytes, 0, FatCache::block_bytes);
    if (!read_at(table.fd, table.offset + at, bytes, count)) {
        cache.tags[slot] = no_block;
        return nullptr;
    }
    cache.tags[slot] = block;
    return bytes;
}

} // namespace

uint64_t entry_offset(unsigned bits, uint32_t cluster) {
    switch (bits) {
    case 12:
        return uint64_t(cluster) + cluster / 2;
    case 16:
        return uint64_t(cluster) * 2;
    default:
        return uint64_t(cluster) * 4;
    }
}

uint64_t table_bytes(unsigned bits, uint64_t entries) {
    return (entries * bits + 7) / 8;
}

uint32_t entry_in(unsigned bits, const uint8_t* bytes, uint32_t first, uint32_t cluster) {
    return decode(bits, bytes + (entry_offset(bits, cluster) - entry_offset(bits, first)), cluster);
}

bool count_free_entries(const FatPlace& table, uint32_t entries, uint32_t& free) {
    const uint64_t per_chunk = count_chunk_bytes * 8 / table.bits;
    std::vector<uint8_t> chunk(count_chunk_bytes + 1, 0);
    free = 0;
    for (uint64_t first = 0; first < entries; first += per_chunk) {
        const uint64_t at = entry_offset(table.bits, static_cast<uint32_t>(first));
        const uint64_t count = std::min<uint64_t>(count_chunk_bytes, table.bytes - at);
        std::fill(chunk.begin(), chunk.end(), 0);
        if (!read_at(table.fd, table.offset + at, chunk.data(), count)) {
            return false;
        }
        const uint64_t end = std::min<uint64_t>(first + per_chunk, entries);
        for (uint64_t cluster = std::max<uint64_t>(first, first_data_cluster); cluster < end;
             ++cluster) {
            if (entry_in(table.bits, chunk.data(), static_cast<uint32_t>(first),
                         static_cast<uint32_t>(cluster)) == free_entry) {
                ++free;
            }
        }
    }
    return true;
}

uint32_t cached_entry(const FatPlace& table, FatCache& cache, uint32_t cluster) {
    const uint64_t at = entry_offset(table.bits, cluster);
    // A FAT12 entry may stand across two blocks: its bytes are gathered one by one.
    uint8_t bytes[4] = {};
    for (unsigned i = 0; i < entry_width(table.bits); ++i) {
        const uint64_t offset = at + i;
        const uint8_t* block = cached_block(table, cache, offset / FatCache::block_bytes);
        if (block == nullptr) {
            return unreadable_fat_entry;
        }
        bytes[i] = block[offset % FatCache::block_bytes];
    }
    return decode(table.bits, bytes, cluster);
}

} // namespace zemrath::host
