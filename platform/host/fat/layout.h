// Where the fields of FAT's on-disk records lie: the boot sector with its BIOS
// parameter block, the FAT32 extension of it, the 32-byte directory entry and the
// partition table of a hard disk. Offsets are in bytes from the record's start; every
// multi-byte field is little-endian and read a byte at a time, so that the reading does
// not depend on the byte order of the machine that runs it.
#pragma once

#include "console/services.h"

#include <cstddef>
#include <cstdint>

namespace zemrath::host {

inline uint16_t word_at(const uint8_t* bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
inline uint32_t long_at(const uint8_t* bytes, size_t at) {
    return static_cast<uint32_t>(word_at(bytes, at)) | static_cast<uint32_t>(word_at(bytes, at + 2))
                                                           << 16;
}

// --- Boot sector --------------------------------------------------------------------

inline constexpr size_t boot_sector_bytes = 512; // what is read of it, whatever the sector size
inline constexpr size_t bs_jump_boot = 0;        // a jump to the boot code, 3 bytes
inline constexpr uint8_t jump_short = 0xEB;
inline constexpr uint8_t jump_near = 0xE9;

inline constexpr size_t bpb_bytes_per_sector = 11;    // 2 bytes
inline constexpr size_t bpb_sectors_per_cluster = 13; // 1 byte, a power of two
inline constexpr size_t bpb_reserved_sectors = 14;    // 2 bytes, the boot sector among them
inline constexpr size_t bpb_fat_count = 16;           // 1 byte
inline constexpr size_t bpb_root_entries = 17;        // 2 bytes; 0 on FAT32
inline constexpr size_t bpb_total_sectors_16 = 19;    // 2 bytes; 0: see bpb_total_sectors_32
inline constexpr size_t bpb_media = 21;               // 1 byte
inline constexpr size_t bpb_fat_sectors_16 = 22;      // 2 bytes; 0 on FAT32
inline constexpr size_t bpb_total_sectors_32 = 32;    // 4 bytes

// The FAT32 extension of the parameter block.
inline constexpr size_t bpb_fat_sectors_32 = 36;   // 4 bytes
inline constexpr size_t bpb_extended_flags = 40;   // 2 bytes
inline constexpr uint16_t flags_one_fat = 0x80;    // mirroring off: one FAT is the real one
inline constexpr uint16_t flags_active_fat = 0x0F; // which one, with flags_one_fat
inline constexpr size_t bpb_root_cluster = 44;     // 4 bytes

// The file system type text ("FAT12   ", "FAT16   ", "FAT32   "): a label only, the
// cluster count decides the type.
inline constexpr size_t bs_file_system_type_16 = 54;
inline constexpr size_t bs_file_system_type_32 = 82;

// The last two bytes of a boot sector and of a partition table sector.
inline constexpr size_t signature_offset = 510;
inline constexpr uint8_t signature_first = 0x55;
inline constexpr uint8_t signature_second = 0xAA;

// --- Cluster counts and FAT entries ---------------------------------------------------

// The type follows from the count of data clusters alone.
inline constexpr uint32_t fat12_cluster_limit = 4085;       // FAT12 below, FAT16 from here
inline constexpr uint32_t fat16_cluster_limit = 65525;      // FAT16 below, FAT32 from here
inline constexpr uint32_t fat32_cluster_limit = 0x0FFFFFF6; // no FAT32 volume has more

inline constexpr uint32_t first_data_cluster = 2;        // clusters 0 and 1 are reserved
inline constexpr uint32_t fat32_entry_mask = 0x0FFFFFFF; // the top four bits are reserved
// The first entry value that ends a chain, per FAT type.
inline constexpr uint32_t fat12_end_of_chain = 0x0FF8;
inline constexpr uint32_t fat16_end_of_chain = 0xFFF8;
inline constexpr uint32_t fat32_end_of_chain = 0x0FFFFFF8;
inline constexpr uint32_t free_entry = 0;

// --- Directory entry ------------------------------------------------------------------

inline constexpr size_t dir_entry_bytes = 32;
inline constexpr size_t dir_name = 0; // 8 bytes of name, then 3 of extension
inline constexpr size_t dir_name_bytes = 11;
inline constexpr size_t dir_base_bytes = 8;          // the name without the extension
inline constexpr size_t dir_attribute = 11;          // 1 byte
inline constexpr size_t dir_first_cluster_high = 20; // 2 bytes, FAT32 only
inline constexpr size_t dir_first_cluster_low = 26;  // 2 bytes
inline constexpr size_t dir_file_size = 28;          // 4 bytes

// The first name byte's marks.
inline constexpr uint8_t dir_end_mark = 0x00; // this slot and all after it are unused
inline constexpr uint8_t dir_deleted_mark = 0xE5;
inline constexpr uint8_t dir_stands_for_e5 = 0x05; // a name beginning with E5 is stored so

// The attribute bits are those the DOS services name (console/services.h), and:
inline constexpr uint8_t attribute_device = 0x40; // never on disk; a search mask may hold it
// A long-name slot holds these four bits and neither directory nor archive; the two
// high bits do not count.
inline constexpr uint8_t attribute_long_name =
    attribute_read_only | attribute_hidden | attribute_system | attribute_volume_label;
inline constexpr uint8_t attribute_long_name_mask =
    attribute_long_name | attribute_directory | attribute_archive;

// --- Partition table (master and extended boot records) -------------------------------

inline constexpr uint64_t table_sector_bytes = 512; // partition tables count in 512-byte sectors
inline constexpr size_t mbr_table = 446;            // four entries of 16 bytes
inline constexpr size_t partition_entry_bytes = 16;
inline constexpr unsigned primary_slots = 4;
inline constexpr size_t pte_type = 4;          // 1 byte
inline constexpr size_t pte_first_sector = 8;  // 4 bytes: from the disk's start in the master
                                               // record, from the link in an extended one
inline constexpr size_t pte_sector_count = 12; // 4 bytes

inline constexpr uint8_t type_unused = 0x00;
inline constexpr uint8_t type_fat12 = 0x01;
inline constexpr uint8_t type_fat16_small = 0x04; // below 32 MB
inline constexpr uint8_t type_extended = 0x05;
inline constexpr uint8_t type_fat16 = 0x06;
inline constexpr uint8_t type_fat32 = 0x0B;
inline constexpr uint8_t type_fat32_lba = 0x0C;
inline constexpr uint8_t type_fat16_lba = 0x0E;
inline constexpr uint8_t type_extended_lba = 0x0F;
inline constexpr uint8_t type_hidden = 0x10; // with a FAT type: the same type, hidden
inline constexpr uint8_t type_extended_linux = 0x85;

} // namespace zemrath::host
