/*
 * Turns a partition number into a type, start and length by walking the sectors that hold
 * partition tables. Each table sector comes through one signature-checked read. The primary slots
 * are tried first, then the chain of logical partitions behind the first extended entry. No state
 * is kept between calls, so each lookup reads again from sector 0.
 */
#include "platform/host/fat/partition_table.h"

#include "platform/host/fat/file_reads.h"
#include "platform/host/fat/layout.h"

namespace zemrath::host {

namespace {

constexpr unsigned first_logical = 5;
// Far more logical partitions than any tool makes: a chain longer than this loops.
constexpr unsigned logical_limit = 128;

Partition table_entry(const uint8_t* sector, unsigned slot) {
    const uint8_t* entry = sector + mbr_table + partition_entry_bytes * slot;
    return Partition{entry[pte_type], long_at(entry, pte_first_sector),
                     long_at(entry, pte_sector_count)};
}

bool in_use(const Partition& entry) {
    return entry.type != type_unused && entry.sector_count != 0;
}

bool is_extended(uint8_t type) {
    return type == type_extended || type == type_extended_lba || type == type_extended_linux;
}

bool read_table_sector(int fd, uint64_t sector, uint8_t (&bytes)[table_sector_bytes]) {
    return read_at(fd, sector * table_sector_bytes, bytes, table_sector_bytes) &&
           bytes[signature_offset] == signature_first &&
           bytes[signature_offset + 1] == signature_second;
}

} // namespace

bool has_partition_table(int fd) {
    uint8_t sector[table_sector_bytes];
    return read_table_sector(fd, 0, sector);
}

bool is_fat_partition_type(uint8_t type) {
    // Clearing the hidden bit lets 0x16 match as 0x06.
    switch (type & ~type_hidden) {
    case type_fat12:
    case type_fat16_small:
    case type_fat16:
    case type_fat32:
    case type_fat32_lba:
    case type_fat16_lba:
        return true;
    default:
        return false;
    }
}

bool find_partition(int fd, unsigned number, Partition& found) {
    uint8_t mbr[table_sector_bytes];
    if (!read_table_sector(fd, 0, mbr)) {
        return false;
    }
    Partition extended{type_unused, 0, 0};
    for (unsigned slot = 0; slot < primary_slots; ++slot) {
        const Partition entry = table_entry(mbr, slot);
        // A numbered slot ends the search whether used or not, so `found` may be filled although
        // the result is false.
        if (number == slot + 1 ||
            (number == 0 && in_use(entry) && is_fat_partition_type(entry.type))) {
            found = entry;
            return in_use(entry);
        }
        if (in_use(entry) && is_extended(entry.type) && extended.type == type_unused) {
            extended = entry;
        }
    }
    if (extended.type == type_unused || (number != 0 && number < first_logical)) {
        return false;
    }
    // Each link of the chain holds one logical partition, placed from the link itself,
    // and the next link, placed from the start of the extended partition.
    uint64_t link = extended.first_sector;
    // The bound ends a chain that loops back on itself, and makes 132 the highest number that can
    // be found.
    for (unsigned logical = first_logical; logical < first_logical + logical_limit; ++logical) {
        uint8_t ebr[table_sector_bytes];
        if (!read_table_sector(fd, link, ebr)) {
            return false;
        }
        const Partition entry = table_entry(ebr, 0);
        if (number == logical ||
            (number == 0 && in_use(entry) && is_fat_partition_type(entry.type))) {
            // With the extended partition at 2048 and this link at 10240, an entry that says 63
            // starts at sector 10303 of the disk.
            found = Partition{entry.type, link + entry.first_sector, entry.sector_count};
            return in_use(entry);
        }
        const Partition next = table_entry(ebr, 1);
        // An offset of 0 would lead back to the first link, so it ends the chain.
        if (!is_extended(next.type) || next.first_sector == 0) {
            return false;
        }
        link = extended.first_sector + next.first_sector;
    }
    return false;
}

} // namespace zemrath::host
