// The FAT reader on volumes put together here byte by byte: the boot sector's fields,
// the three FAT widths, a partition table and a directory entry. Every multi-byte
// field holds bytes that all differ, so a field read in the processor's own byte order
// instead of little-endian order fails on a big-endian machine (the s390x build runs
// these too).
#include "platform/host/fat/directory.h"
#include "platform/host/fat/volume.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace zemrath::host {
namespace {

void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    put16(bytes, at, static_cast<uint16_t>(value));
    put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

struct BootFields {
    uint16_t bytes_per_sector = 512;
    uint8_t sectors_per_cluster = 1;
    uint16_t reserved_sectors = 1;
    uint8_t fat_count = 2;
    uint16_t root_entries = 0;
    uint16_t small_total_sectors = 0;
    uint16_t small_fat_sectors = 0;
    uint32_t total_sectors = 0;
    uint32_t fat_sectors = 0;
    uint32_t root_cluster = 0;
};

std::vector<uint8_t> boot_sector(const BootFields& fields) {
    std::vector<uint8_t> sector(512, 0);
    sector[0] = 0xEB;
    sector[1] = 0x3C;
    sector[2] = 0x90;
    put16(sector, 11, fields.bytes_per_sector);
    sector[13] = fields.sectors_per_cluster;
    put16(sector, 14, fields.reserved_sectors);
    sector[16] = fields.fat_count;
    put16(sector, 17, fields.root_entries);
    put16(sector, 19, fields.small_total_sectors);
    put16(sector, 22, fields.small_fat_sectors);
    put32(sector, 32, fields.total_sectors);
    put32(sector, 36, fields.fat_sectors);
    put32(sector, 44, fields.root_cluster);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

// A sparse scratch file: only the pieces written take room.
class ImageFile {
  public:
    explicit ImageFile(uint64_t size) : file_(std::tmpfile()) {
        EXPECT_NE(file_, nullptr);
        EXPECT_EQ(ftruncate(fd(), static_cast<off_t>(size)), 0);
        size_ = size;
    }
    ~ImageFile() { std::fclose(file_); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    int fd() const { return fileno(file_); }
    uint64_t size() const { return size_; }
    void write(uint64_t offset, const std::vector<uint8_t>& bytes) const {
        EXPECT_EQ(pwrite(fd(), bytes.data(), bytes.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(bytes.size()));
    }

  private:
    std::FILE* file_;
    uint64_t size_ = 0;
};

TEST(FatByteOrder, WordsAndLongsAreLittleEndian) {
    const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
    EXPECT_EQ(word_at(bytes, 0), 0x1234u);
    EXPECT_EQ(word_at(bytes, 1), 0x7812u);
    EXPECT_EQ(long_at(bytes, 0), 0x56781234u);
    EXPECT_EQ(long_at(bytes, 2), 0x9ABC5678u);
}

// FAT16: 3 reserved sectors, two FATs of 20 sectors, 528 root slots (33 sectors),
// 20,257 sectors of 4 sectors a cluster.
TEST(FatByteOrder, Fat16BootSectorAndEntries) {
    BootFields fields;
    fields.sectors_per_cluster = 4;
    fields.reserved_sectors = 0x0003;
    fields.root_entries = 0x0210;
    fields.small_total_sectors = 0x4F21;
    fields.small_fat_sectors = 0x0014;
    ImageFile image(uint64_t(0x4F21) * 512);
    image.write(0, boot_sector(fields));
    std::vector<uint8_t> fat(16, 0);
    put16(fat, 0, 0xFFF8);
    put16(fat, 2, 0xFFFF);
    put16(fat, 4, 0xFFFF); // cluster 2: a chain of one
    put16(fat, 6, 0x0004); // cluster 3 goes on in 4
    put16(fat, 8, 0xFFF8); // which ends it
    put16(fat, 10, 0x1234);
    image.write(3 * 512, fat);

    FatVolume volume;
    ASSERT_TRUE(open_fat_volume(image.fd(), image.size(), 0, volume));
    EXPECT_EQ(volume.bytes_per_sector, 512u);
    EXPECT_EQ(volume.sectors_per_cluster, 4u);
    EXPECT_EQ(volume.cluster_bytes, 2048u);
    EXPECT_EQ(volume.fat_bits, 16u);
    EXPECT_EQ(volume.cluster_count, (0x4F21u - 3 - 40 - 33) / 4);
    EXPECT_EQ(volume.root_offset, (3u + 40) * 512);
    EXPECT_EQ(volume.root_entries, 0x0210u);
    EXPECT_EQ(volume.data_offset, (3u + 40 + 33) * 512);
    EXPECT_EQ(volume.free_clusters, volume.cluster_count - 4);
    EXPECT_EQ(fat_entry(volume, 3), 0x0004u);
    EXPECT_EQ(fat_entry(volume, 5), 0x1234u);
    EXPECT_TRUE(is_end_of_chain(volume, fat_entry(volume, 4)));
    EXPECT_FALSE(is_end_of_chain(volume, fat_entry(volume, 3)));
}

// FAT12 packs two entries in three bytes: 0x123 and 0x456 are 23 61 45.
std::vector<uint8_t> fat12_pair() {
    return {0xF0, 0xFF, 0xFF, 0x23, 0x61, 0x45, 0x89, 0xC7, 0xAB};
}

BootFields diskette_fields() {
    BootFields fields;
    fields.root_entries = 0x00E0;
    fields.small_total_sectors = 0x0B40;
    fields.small_fat_sectors = 0x0009;
    return fields;
}

TEST(FatByteOrder, Fat12EntriesInPackedPairs) {
    ImageFile image(uint64_t(0x0B40) * 512);
    image.write(0, boot_sector(diskette_fields()));
    image.write(512, fat12_pair());

    FatVolume volume;
    ASSERT_TRUE(open_fat_volume(image.fd(), image.size(), 0, volume));
    EXPECT_EQ(volume.fat_bits, 12u);
    EXPECT_EQ(volume.cluster_count, 0x0B40u - 1 - 18 - 14);
    EXPECT_EQ(fat_entry(volume, 2), 0x123u);
    EXPECT_EQ(fat_entry(volume, 3), 0x456u);
    EXPECT_EQ(fat_entry(volume, 4), 0x789u);
    EXPECT_EQ(fat_entry(volume, 5), 0xABCu);
}

TEST(FatByteOrder, PartitionFromTheTableWithItsStartSector) {
    // The diskette volume again, as partition 1 from sector 0x00010203.
    const uint32_t first_sector = 0x00010203;
    ImageFile image((uint64_t(first_sector) + 0x0B40) * 512);
    std::vector<uint8_t> mbr(512, 0);
    mbr[446 + 4] = 0x01; // FAT12
    put32(mbr, 446 + 8, first_sector);
    put32(mbr, 446 + 12, 0x0B40);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    image.write(0, mbr);
    image.write(uint64_t(first_sector) * 512, boot_sector(diskette_fields()));
    image.write((uint64_t(first_sector) + 1) * 512, fat12_pair());

    for (const unsigned partition : {0u, 1u}) {
        FatVolume volume;
        ASSERT_TRUE(open_fat_volume(image.fd(), image.size(), partition, volume)) << partition;
        EXPECT_EQ(volume.start, uint64_t(first_sector) * 512);
        EXPECT_EQ(volume.limit, uint64_t(0x0B40) * 512);
        EXPECT_EQ(fat_entry(volume, 3), 0x456u);
    }
}

// FAT32: 32 reserved sectors, two FATs of 0x440 sectors, 0x00021F3A sectors of one
// sector a cluster; the root directory in cluster 0x00010203.
TEST(FatByteOrder, Fat32RootClusterEntriesAndDirectoryEntry) {
    BootFields fields;
    fields.reserved_sectors = 0x0020;
    fields.total_sectors = 0x00021F3A;
    fields.fat_sectors = 0x00000440;
    fields.root_cluster = 0x00010203;
    ImageFile image(uint64_t(0x00021F3A) * 512);
    image.write(0, boot_sector(fields));
    const uint64_t fat_offset = 0x20 * 512;
    std::vector<uint8_t> entry(4, 0);
    put32(entry, 0, 0xFFFFFFFF); // the root: one cluster
    image.write(fat_offset + uint64_t(0x00010203) * 4, entry);
    put32(entry, 0, 0x1001A2B3); // the top four bits are not part of the entry
    image.write(fat_offset + 7 * 4, entry);

    std::vector<uint8_t> slot(64, 0);
    std::memcpy(slot.data(), "REPORT  TXT", 11);
    slot[11] = 0x21; // read-only, archive
    put16(slot, 20, 0x0001);
    put16(slot, 26, 0xA2B3);
    put32(slot, 28, 0x04030201);
    const uint64_t data_offset = (0x20 + 2 * 0x440) * 512;
    image.write(data_offset + uint64_t(0x00010203 - 2) * 512, slot);

    FatVolume volume;
    ASSERT_TRUE(open_fat_volume(image.fd(), image.size(), 0, volume));
    EXPECT_EQ(volume.fat_bits, 32u);
    EXPECT_EQ(volume.cluster_count, 0x00021F3Au - 0x20 - 2 * 0x440);
    EXPECT_EQ(volume.root_cluster, 0x00010203u);
    EXPECT_EQ(volume.data_offset, data_offset);
    EXPECT_EQ(fat_entry(volume, 7), 0x0001A2B3u);
    EXPECT_TRUE(is_end_of_chain(volume, fat_entry(volume, 0x00010203)));

    DirectoryReader reader;
    ASSERT_TRUE(open_fat_directory(volume, 0, reader));
    FatEntry found{};
    ASSERT_EQ(next_fat_entry(reader, found), EntryRead::entry);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found.name), 11), "REPORT  TXT");
    EXPECT_EQ(found.attribute, 0x21);
    EXPECT_EQ(found.first_cluster, 0x0001A2B3u);
    EXPECT_EQ(found.size, 0x04030201u);
    EXPECT_EQ(next_fat_entry(reader, found), EntryRead::end);
}

} // namespace
} // namespace zemrath::host
