#include "platform/host/fat/volume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zemrath::host {

namespace {

constexpr uint64_t table_sector = 512; // partition tables count in 512-byte sectors
constexpr unsigned primary_count = 4;
constexpr unsigned first_logical = 5;
// Far more logical partitions than any tool makes: a chain longer than this loops.
constexpr unsigned logical_limit = 128;

} // namespace

uint16_t word_at(const uint8_t* bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
uint32_t long_at(const uint8_t* bytes, size_t at) {
    return static_cast<uint32_t>(word_at(bytes, at)) | static_cast<uint32_t>(word_at(bytes, at + 2))
                                                           << 16;
}

namespace {

bool read_file(int fd, uint64_t offset, void* bytes, uint64_t count) {
    auto* at = static_cast<uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t got = pread(fd, at, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        at += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<uint64_t>(got);
    }
    return true;
}

bool is_power_of_two(uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

struct Partition {
    uint8_t type;
    uint64_t first_sector;
    uint64_t sector_count;
};

Partition partition_entry(const uint8_t* sector, unsigned slot) {
    const uint8_t* entry = sector + 446 + size_t(16) * slot;
    return Partition{entry[4], long_at(entry, 8), long_at(entry, 12)};
}

bool is_extended(uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

bool is_fat_type(uint8_t type) {
    switch (type & 0xEF) { // 0x1x are the hidden forms of the same types
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
        return true;
    default:
        return false;
    }
}

bool read_table_sector(int fd, uint64_t sector, uint8_t (&bytes)[table_sector]) {
    return read_file(fd, sector * table_sector, bytes, table_sector) && bytes[510] == 0x55 &&
           bytes[511] == 0xAA;
}

// Partition `number` of the table, or with 0 the first one of a FAT type.
bool find_partition(int fd, unsigned number, Partition& found) {
    uint8_t mbr[table_sector];
    if (!read_table_sector(fd, 0, mbr)) {
        return false;
    }
    Partition extended{0, 0, 0};
    for (unsigned slot = 0; slot < primary_count; ++slot) {
        const Partition entry = partition_entry(mbr, slot);
        const bool in_use = entry.type != 0 && entry.sector_count != 0;
        if (number == slot + 1 || (number == 0 && in_use && is_fat_type(entry.type))) {
            found = entry;
            return in_use;
        }
        if (in_use && is_extended(entry.type) && extended.type == 0) {
            extended = entry;
        }
    }
    if (extended.type == 0 || (number != 0 && number < first_logical)) {
        return false;
    }
    // Each link of the chain holds one logical partition, placed from the link itself,
    // and the next link, placed from the start of the extended partition.
    uint64_t link = extended.first_sector;
    for (unsigned logical = first_logical; logical < first_logical + logical_limit; ++logical) {
        uint8_t ebr[table_sector];
        if (!read_table_sector(fd, link, ebr)) {
            return false;
        }
        const Partition entry = partition_entry(ebr, 0);
        const bool in_use = entry.type != 0 && entry.sector_count != 0;
        if (number == logical || (number == 0 && in_use && is_fat_type(entry.type))) {
            found = Partition{entry.type, link + entry.first_sector, entry.sector_count};
            return in_use;
        }
        const Partition next = partition_entry(ebr, 1);
        if (!is_extended(next.type) || next.first_sector == 0) {
            return false;
        }
        link = extended.first_sector + next.first_sector;
    }
    return false;
}

bool read_fat(FatVolume& volume, uint64_t fat_offset, uint64_t fat_bytes) {
    const uint64_t entries = uint64_t(volume.cluster_count) + 2;
    const uint64_t needed = (entries * volume.fat_bits + 7) / 8;
    if (needed > fat_bytes) {
        return false; // the FAT cannot describe every cluster the boot sector claims
    }
    if (fat_offset > volume.limit || needed > volume.limit - fat_offset) {
        return false;
    }
    // Sized by clusters that are really there: the FAT region lies inside the volume.
    volume.fat.assign(needed + 1, 0);
    if (!read_volume(volume, fat_offset, volume.fat.data(), needed)) {
        volume.fat.clear();
        return false;
    }
    volume.free_clusters = 0;
    for (uint32_t cluster = 2; cluster < entries; ++cluster) {
        if (fat_entry(volume, cluster) == 0) {
            ++volume.free_clusters;
        }
    }
    return true;
}

// The volume whose boot sector stands at the volume's start.
bool read_boot_sector(FatVolume& volume) {
    uint8_t boot[512];
    if (!read_volume(volume, 0, boot, sizeof boot)) {
        return false;
    }
    if (boot[0] != 0xEB && boot[0] != 0xE9) {
        return false; // no jump to boot code: not a boot sector
    }
    const uint32_t bytes_per_sector = word_at(boot, 11);
    const uint32_t sectors_per_cluster = boot[13];
    const uint32_t reserved_sectors = word_at(boot, 14);
    const uint32_t fat_count = boot[16];
    const uint32_t root_entries = word_at(boot, 17);
    const uint64_t total_sectors = word_at(boot, 19) != 0 ? word_at(boot, 19) : long_at(boot, 32);
    const uint16_t small_fat_sectors = word_at(boot, 22);
    const uint64_t fat_sectors = small_fat_sectors != 0 ? small_fat_sectors : long_at(boot, 36);
    if (bytes_per_sector < 512 || bytes_per_sector > 4096 || !is_power_of_two(bytes_per_sector) ||
        !is_power_of_two(sectors_per_cluster) || reserved_sectors == 0 || fat_count == 0 ||
        total_sectors == 0 || fat_sectors == 0) {
        return false;
    }
    const uint64_t root_sectors =
        (uint64_t(root_entries) * 32 + bytes_per_sector - 1) / bytes_per_sector;
    const uint64_t system_sectors = reserved_sectors + fat_count * fat_sectors + root_sectors;
    if (system_sectors >= total_sectors) {
        return false;
    }
    const uint64_t clusters = (total_sectors - system_sectors) / sectors_per_cluster;
    if (clusters == 0 || clusters > 0x0FFFFFF5) {
        return false;
    }
    volume.bytes_per_sector = bytes_per_sector;
    volume.sectors_per_cluster = sectors_per_cluster;
    volume.cluster_bytes = uint64_t(bytes_per_sector) * sectors_per_cluster;
    volume.cluster_count = static_cast<uint32_t>(clusters);
    // The type follows from the cluster count alone, as DOS decides it.
    volume.fat_bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    volume.data_offset = system_sectors * bytes_per_sector;
    unsigned active_fat = 0;
    if (volume.fat_bits == 32) {
        const uint16_t flags = word_at(boot, 40);
        if (small_fat_sectors != 0 || root_entries != 0) {
            return false;
        }
        if ((flags & 0x80) != 0) {
            active_fat = flags & 0x0F; // mirroring off: one FAT is the real one
        }
        volume.root_cluster = long_at(boot, 44);
        if (!is_data_cluster(volume, volume.root_cluster)) {
            return false;
        }
    } else {
        if (root_entries == 0) {
            return false;
        }
        volume.root_offset = (reserved_sectors + fat_count * fat_sectors) * bytes_per_sector;
        volume.root_entries = root_entries;
        if (volume.root_offset + uint64_t(root_entries) * 32 > volume.limit) {
            return false;
        }
    }
    if (active_fat >= fat_count) {
        return false;
    }
    const uint64_t fat_bytes = fat_sectors * bytes_per_sector;
    return read_fat(volume, (reserved_sectors + active_fat * fat_sectors) * bytes_per_sector,
                    fat_bytes);
}

bool open_at(int fd, uint64_t file_size, uint64_t start, uint64_t length, FatVolume& volume) {
    if (start >= file_size) {
        return false;
    }
    volume = FatVolume{};
    volume.fd = fd;
    volume.start = start;
    volume.limit = std::min(length, file_size - start);
    if (read_boot_sector(volume)) {
        return true;
    }
    volume = FatVolume{};
    return false;
}

} // namespace

bool open_fat_volume(int fd, uint64_t file_size, unsigned partition, FatVolume& volume) {
    if (partition == 0 && open_at(fd, file_size, 0, file_size, volume)) {
        return true;
    }
    Partition found{};
    if (!find_partition(fd, partition, found)) {
        return false;
    }
    const uint64_t start = found.first_sector * table_sector;
    return found.first_sector != 0 &&
           open_at(fd, file_size, start, found.sector_count * table_sector, volume);
}

std::string missing_volume_reason(int fd, uint64_t file_size, unsigned partition) {
    const std::string number = std::to_string(partition);
    if (partition == 0) {
        return "no FAT file system found";
    }
    uint8_t mbr[table_sector];
    if (!read_table_sector(fd, 0, mbr)) {
        return "no partition table, so no partition " + number;
    }
    Partition found{0, 0, 0};
    if (!find_partition(fd, partition, found)) {
        return "no partition " + number;
    }
    if (!is_fat_type(found.type)) {
        static const char digits[] = "0123456789abcdef";
        const char type[] = {digits[found.type >> 4], digits[found.type & 0x0F], 0};
        return "partition " + number + " is type " + type + ", not FAT";
    }
    if (found.first_sector * table_sector >= file_size) {
        return "partition " + number + " starts beyond the end of the image";
    }
    return "no FAT file system found in partition " + number;
}

uint32_t fat_entry(const FatVolume& volume, uint32_t cluster) {
    const uint8_t* fat = volume.fat.data();
    switch (volume.fat_bits) {
    case 12: {
        const size_t at = cluster + cluster / 2;
        const uint32_t pair = word_at(fat, at);
        return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
    }
    case 16:
        return word_at(fat, size_t(cluster) * 2);
    default:
        return long_at(fat, size_t(cluster) * 4) & 0x0FFFFFFF;
    }
}

bool is_data_cluster(const FatVolume& volume, uint32_t cluster) {
    return cluster >= 2 && cluster - 2 < volume.cluster_count;
}

bool is_end_of_chain(const FatVolume& volume, uint32_t entry) {
    const uint32_t first_end = volume.fat_bits == 12   ? 0x0FF8
                               : volume.fat_bits == 16 ? 0xFFF8
                                                       : 0x0FFFFFF8;
    return entry >= first_end;
}

uint64_t cluster_offset(const FatVolume& volume, uint32_t cluster) {
    return volume.data_offset + uint64_t(cluster - 2) * volume.cluster_bytes;
}

bool read_volume(const FatVolume& volume, uint64_t offset, void* bytes, uint64_t count) {
    if (offset > volume.limit || count > volume.limit - offset) {
        return false;
    }
    return read_file(volume.fd, volume.start + offset, bytes, count);
}

} // namespace zemrath::host
