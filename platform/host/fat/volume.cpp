/*
 * Finds a FAT volume in a file or partition, derives its geometry from the boot sector, and
 * answers questions about clusters and byte ranges from that geometry. Opening sets the
 * descriptor, start and limit first, because even the boot sector is read through the
 * bounds-checked volume read. The cluster count then settles the FAT type, which decides how the
 * root directory is located, and the free clusters are counted last. Offsets kept in the volume
 * are relative to its start, and the start is added only when a place in the file is needed.
 */
#include "platform/host/fat/volume.h"

#include "platform/host/fat/file_reads.h"
#include "platform/host/fat/layout.h"
#include "platform/host/fat/partition_table.h"

#include <algorithm>

namespace zemrath::host {

namespace {

constexpr uint32_t smallest_sector = 512;
constexpr uint32_t largest_sector = 4096;

bool is_power_of_two(uint64_t value) {
    // Subtracting one flips the lowest set bit and those below it, so 8 & 7 gives 0 while 12 & 11
    // leaves 8.
    return value != 0 && (value & (value - 1)) == 0;
}

// The table has an entry for the two reserved clusters as well: 100 data clusters need 102
// entries.
FatPlace fat_place(const FatVolume& volume) {
    const uint64_t entries = uint64_t(volume.cluster_count) + first_data_cluster;
    return FatPlace{volume.fd, volume.start + volume.fat_offset,
                    table_bytes(volume.fat_bits, entries), volume.fat_bits};
}

// Counts the free clusters, once the FAT is known to describe every cluster and to lie
// inside the volume.
bool read_fat(FatVolume& volume, uint64_t fat_bytes) {
    const FatPlace table = fat_place(volume);
    if (table.bytes > fat_bytes) {
        return false; // the FAT cannot describe every cluster the boot sector claims
    }
    // The offset is compared first so that the unsigned subtraction after it cannot wrap.
    if (volume.fat_offset > volume.limit || table.bytes > volume.limit - volume.fat_offset) {
        return false;
    }
    return count_free_entries(table, volume.cluster_count + first_data_cluster,
                              volume.free_clusters);
}

// The volume whose boot sector stands at the volume's start.
bool read_boot_sector(FatVolume& volume) {
    uint8_t boot[boot_sector_bytes];
    if (!read_volume(volume, 0, boot, sizeof boot)) {
        return false;
    }
    if (boot[bs_jump_boot] != jump_short && boot[bs_jump_boot] != jump_near) {
        return false; // no jump to boot code: not a boot sector
    }
    const uint32_t bytes_per_sector = word_at(boot, bpb_bytes_per_sector);
    const uint32_t sectors_per_cluster = boot[bpb_sectors_per_cluster];
    const uint32_t reserved_sectors = word_at(boot, bpb_reserved_sectors);
    const uint32_t fat_count = boot[bpb_fat_count];
    const uint32_t root_entries = word_at(boot, bpb_root_entries);
    const uint16_t small_total = word_at(boot, bpb_total_sectors_16);
    const uint64_t total_sectors =
        small_total != 0 ? small_total : long_at(boot, bpb_total_sectors_32);
    // A 16-bit size of 0 sends the reading to the 32-bit field, which belongs to the FAT32
    // extension. If the cluster count later gives FAT12 or FAT16, the size taken here still
    // stands.
    const uint16_t small_fat_sectors = word_at(boot, bpb_fat_sectors_16);
    const uint64_t fat_sectors =
        small_fat_sectors != 0 ? small_fat_sectors : long_at(boot, bpb_fat_sectors_32);
    if (bytes_per_sector < smallest_sector || bytes_per_sector > largest_sector ||
        !is_power_of_two(bytes_per_sector) || !is_power_of_two(sectors_per_cluster) ||
        reserved_sectors == 0 || fat_count == 0 || total_sectors == 0 || fat_sectors == 0) {
        return false;
    }
    // Rounds up to whole sectors: 100 entries take 3200 bytes, and (3200 + 511) / 512 gives 7
    // sectors.
    const uint64_t root_sectors =
        (uint64_t(root_entries) * dir_entry_bytes + bytes_per_sector - 1) / bytes_per_sector;
    const uint64_t system_sectors = reserved_sectors + fat_count * fat_sectors + root_sectors;
    if (system_sectors >= total_sectors) {
        return false;
    }
    // Sectors left over after the last whole cluster are dropped. With 2880 sectors of 512 bytes,
    // 1 reserved, two FATs of 9 and 224 root entries (14 sectors), 33 are system sectors, and at
    // one sector per cluster 2847 clusters remain, which makes FAT12.
    const uint64_t clusters = (total_sectors - system_sectors) / sectors_per_cluster;
    if (clusters == 0 || clusters >= fat32_cluster_limit) {
        return false;
    }
    volume.bytes_per_sector = bytes_per_sector;
    volume.sectors_per_cluster = sectors_per_cluster;
    volume.cluster_bytes = uint64_t(bytes_per_sector) * sectors_per_cluster;
    volume.cluster_count = static_cast<uint32_t>(clusters);
    // The type follows from the cluster count alone, as DOS decides it, whatever the
    // boot sector's type text says.
    volume.fat_bits = clusters < fat12_cluster_limit   ? 12
                      : clusters < fat16_cluster_limit ? 16
                                                       : 32;
    volume.data_offset = system_sectors * bytes_per_sector;
    unsigned active_fat = 0;
    if (volume.fat_bits == 32) {
        const uint16_t flags = word_at(boot, bpb_extended_flags);
        if (small_fat_sectors != 0 || root_entries != 0) {
            return false;
        }
        // Without the flag the low bits are ignored and the first FAT is used; flags of 0x81
        // select the second.
        if ((flags & flags_one_fat) != 0) {
            active_fat = flags & flags_active_fat;
        }
        volume.root_cluster = long_at(boot, bpb_root_cluster);
        // This check relies on the cluster count stored above.
        if (!is_data_cluster(volume, volume.root_cluster)) {
            return false;
        }
    } else {
        if (root_entries == 0) {
            return false;
        }
        // Outside FAT32 the root is a fixed area straight after the last FAT, not a cluster chain,
        // so it must lie wholly inside the volume.
        volume.root_offset = (reserved_sectors + fat_count * fat_sectors) * bytes_per_sector;
        volume.root_entries = root_entries;
        if (volume.root_offset + uint64_t(root_entries) * dir_entry_bytes > volume.limit) {
            return false;
        }
    }
    // The flags can name a FAT up to 15, so the number is held against the real count before an
    // offset is made from it.
    if (active_fat >= fat_count) {
        return false;
    }
    volume.fat_offset = (reserved_sectors + active_fat * fat_sectors) * bytes_per_sector;
    // Comes last because locating the table needs the type, cluster count and FAT offset set
    // above.
    return read_fat(volume, fat_sectors * bytes_per_sector);
}

bool open_at(int fd, uint64_t file_size, uint64_t start, uint64_t length, FatVolume& volume) {
    // Also keeps the subtractions from `file_size` below from wrapping.
    if (start >= file_size) {
        return false;
    }
    volume = FatVolume{};
    volume.fd = fd;
    volume.start = start;
    volume.limit = std::min(length, file_size - start);
    volume.limited_by_table = length < file_size - start;
    if (read_boot_sector(volume)) {
        return true;
    }
    // A refused boot sector may have filled some fields already, so they are all reset. The
    // descriptor stays open for the caller.
    volume = FatVolume{};
    return false;
}

} // namespace

bool open_fat_volume(int fd, uint64_t file_size, unsigned partition, FatVolume& volume) {
    // With partition 0 the whole file is tried as one volume first, and only then the first FAT
    // partition of a table.
    if (partition == 0 && open_at(fd, file_size, 0, file_size, volume)) {
        return true;
    }
    Partition found{};
    if (!find_partition(fd, partition, found)) {
        return false;
    }
    const uint64_t start = found.first_sector * table_sector_bytes;
    // Sector 0 holds the partition table itself, so no volume may start there. The type is not
    // checked here: a partition asked for by number is opened if its boot sector passes.
    return found.first_sector != 0 &&
           open_at(fd, file_size, start, found.sector_count * table_sector_bytes, volume);
}

// Counts up to the end of the last whole cluster, so spare sectors behind it do not make an image
// short.
uint64_t claimed_bytes(const FatVolume& volume) {
    return volume.data_offset + uint64_t(volume.cluster_count) * volume.cluster_bytes;
}

// Repeats the steps of opening in order and names the first that fails, so it is meaningful only
// after open_fat_volume has refused the same arguments.
std::string missing_volume_reason(int fd, uint64_t file_size, unsigned partition) {
    const std::string number = std::to_string(partition);
    if (partition == 0) {
        return "no FAT file system found";
    }
    if (!has_partition_table(fd)) {
        return "no partition table, so no partition " + number;
    }
    Partition found{0, 0, 0};
    if (!find_partition(fd, partition, found)) {
        return "no partition " + number;
    }
    if (!is_fat_partition_type(found.type)) {
        static const char digits[] = "0123456789abcdef";
        // One hex digit for each half of the byte: 0x83 becomes "83".
        const char type[] = {digits[found.type >> 4], digits[found.type & 0x0F], 0};
        return "partition " + number + " is type " + type + ", not FAT";
    }
    if (found.first_sector * table_sector_bytes >= file_size) {
        return "partition " + number + " starts beyond the end of the image";
    }
    return "no FAT file system found in partition " + number;
}

uint32_t fat_entry(const FatVolume& volume, uint32_t cluster) {
    return cached_entry(fat_place(volume), volume.fat_cache, cluster);
}

bool is_data_cluster(const FatVolume& volume, uint32_t cluster) {
    // The lower bound is tested first, since cluster 0 or 1 would wrap in the subtraction. With
    // 100 clusters, 2 to 101 pass.
    return cluster >= first_data_cluster && cluster - first_data_cluster < volume.cluster_count;
}

bool is_end_of_chain(const FatVolume& volume, uint32_t entry) {
    const uint32_t first_end = volume.fat_bits == 12   ? fat12_end_of_chain
                               : volume.fat_bits == 16 ? fat16_end_of_chain
                                                       : fat32_end_of_chain;
    return entry >= first_end;
}

// The cluster must already have passed is_data_cluster; cluster 2 lies exactly at the data offset.
uint64_t cluster_offset(const FatVolume& volume, uint32_t cluster) {
    return volume.data_offset + uint64_t(cluster - first_data_cluster) * volume.cluster_bytes;
}

bool read_volume(const FatVolume& volume, uint64_t offset, void* bytes, uint64_t count) {
    // Written as a subtraction because `offset + count` could overflow and seem to fit.
    if (offset > volume.limit || count > volume.limit - offset) {
        return false;
    }
    return read_at(volume.fd, volume.start + offset, bytes, count);
}

} // namespace zemrath::host
