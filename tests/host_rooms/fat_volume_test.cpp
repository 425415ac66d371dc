// FAT volumes built byte by byte in memory files, read by the image reader: the boot
// sector's fields, the FAT type at its cluster-count boundaries, FAT12's packed
// entries, directory entries and chains, and the partition table in front of a volume.
// The builder spells every offset as the published layout gives it, apart from the
// reader's own names, so a wrong name is caught here.
#include "platform/host/fat/directory.h"
#include "platform/host/fat/image_drive.h"
#include "platform/host/fat/layout.h"
#include "platform/host/fat/partition_table.h"
#include "platform/host/fat/volume.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zemrath::host;

// A sparse memory file: only what is put there takes room.
class ImageFile {
  public:
    explicit ImageFile(uint64_t size) : fd_(memfd_create("fat-image", MFD_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(ftruncate(fd_, static_cast<off_t>(size)), 0);
        size_ = size;
    }
    ~ImageFile() { close(fd_); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    void put(uint64_t at, const void* bytes, size_t count) {
        ASSERT_EQ(pwrite(fd_, bytes, count, static_cast<off_t>(at)), static_cast<ssize_t>(count));
    }
    // Little-endian, a byte at a time, whatever the order of this machine.
    void put8(uint64_t at, uint32_t value) {
        const uint8_t byte = static_cast<uint8_t>(value);
        put(at, &byte, 1);
    }
    void put16(uint64_t at, uint32_t value) {
        put8(at, value & 0xFF);
        put8(at + 1, value >> 8 & 0xFF);
    }
    void put32(uint64_t at, uint32_t value) {
        put16(at, value & 0xFFFF);
        put16(at + 2, value >> 16);
    }
    uint8_t get8(uint64_t at) const {
        uint8_t byte = 0;
        EXPECT_EQ(pread(fd_, &byte, 1, static_cast<off_t>(at)), 1);
        return byte;
    }

  private:
    int fd_;
    uint64_t size_;
};

// A volume's shape; the sectors follow from the cluster count asked for.
struct Shape {
    uint32_t clusters;
    unsigned bits; // of the FAT laid out, which may differ from what the count makes
    uint32_t bytes_per_sector = 512;
    uint32_t sectors_per_cluster = 1;
    uint32_t reserved = 1;
    uint32_t fats = 2;
    uint32_t root_entries = 512; // 0 for the FAT32 form
    const char* type_text = "FAT16   ";
    uint32_t root_cluster = 2;
    uint32_t extended_flags = 0;

    bool fat32_form() const { return bits == 32; }
    uint32_t fat_sectors() const {
        const uint64_t bytes = (uint64_t(clusters) + 2) * bits / 8 + 1;
        return static_cast<uint32_t>((bytes + bytes_per_sector - 1) / bytes_per_sector);
    }
    uint32_t root_sectors() const {
        return (root_entries * 32 + bytes_per_sector - 1) / bytes_per_sector;
    }
    uint64_t fat_start() const { return uint64_t(reserved) * bytes_per_sector; }
    uint64_t root_start() const {
        return fat_start() + uint64_t(fats) * fat_sectors() * bytes_per_sector;
    }
    uint64_t data_start() const {
        return root_start() + uint64_t(root_sectors()) * bytes_per_sector;
    }
    uint64_t total_sectors() const {
        return data_start() / bytes_per_sector + uint64_t(clusters) * sectors_per_cluster;
    }
    uint64_t bytes() const { return total_sectors() * bytes_per_sector; }
    uint64_t cluster_start(uint32_t cluster) const {
        return data_start() + uint64_t(cluster - 2) * bytes_per_sector * sectors_per_cluster;
    }
};

// The boot sector at `start`, its fields at the offsets of the published layout.
void write_boot_sector(ImageFile& image, uint64_t start, const Shape& shape) {
    image.put8(start + 0, 0xEB);
    image.put8(start + 1, 0x3C);
    image.put8(start + 2, 0x90);
    image.put16(start + 11, shape.bytes_per_sector);
    image.put8(start + 13, shape.sectors_per_cluster);
    image.put16(start + 14, shape.reserved);
    image.put8(start + 16, shape.fats);
    image.put16(start + 17, shape.root_entries);
    const uint64_t total = shape.total_sectors();
    if (total < 0x10000 && !shape.fat32_form()) {
        image.put16(start + 19, static_cast<uint32_t>(total));
    } else {
        image.put32(start + 32, static_cast<uint32_t>(total));
    }
    image.put8(start + 21, 0xF8);
    if (shape.fat32_form()) {
        image.put32(start + 36, shape.fat_sectors());
        image.put16(start + 40, shape.extended_flags);
        image.put32(start + 44, shape.root_cluster);
        image.put(start + 82, shape.type_text, 8);
    } else {
        image.put16(start + 22, shape.fat_sectors());
        image.put(start + 54, shape.type_text, 8);
    }
    image.put8(start + 510, 0x55);
    image.put8(start + 511, 0xAA);
}

// Sets `cluster`'s entry in every FAT of the volume at `start`, packed as `bits` say.
void set_entry(ImageFile& image, uint64_t start, const Shape& shape, uint32_t cluster,
               uint32_t value, unsigned bits = 0) {
    bits = bits != 0 ? bits : shape.bits;
    for (uint32_t copy = 0; copy < shape.fats; ++copy) {
        const uint64_t fat = start + shape.fat_start() +
                             uint64_t(copy) * shape.fat_sectors() * shape.bytes_per_sector;
        if (bits == 12) {
            const uint64_t at = fat + cluster * 3 / 2;
            const uint32_t low = image.get8(at);
            const uint32_t high = image.get8(at + 1);
            if (cluster % 2 == 0) {
                image.put8(at, value & 0xFF);
                image.put8(at + 1, (high & 0xF0) | (value >> 8 & 0x0F));
            } else {
                image.put8(at, (low & 0x0F) | (value << 4 & 0xF0));
                image.put8(at + 1, value >> 4 & 0xFF);
            }
        } else if (bits == 16) {
            image.put16(fat + uint64_t(cluster) * 2, value);
        } else {
            image.put32(fat + uint64_t(cluster) * 4, value);
        }
    }
}

// A 32-byte directory entry at `at`.
void write_entry(ImageFile& image, uint64_t at, const char (&name)[12], uint8_t attribute,
                 uint32_t cluster, uint32_t size, uint32_t high_word = 0) {
    image.put(at, name, 11);
    image.put8(at + 11, attribute);
    image.put16(at + 20, high_word != 0 ? high_word : cluster >> 16);
    image.put16(at + 26, cluster & 0xFFFF);
    image.put32(at + 28, size);
}

// A volume of `shape` alone in a file of its size, with the FAT's two reserved entries
// set as formatting sets them.
struct BareVolume {
    explicit BareVolume(const Shape& s, uint64_t file_bytes = 0)
        : shape(s), image(file_bytes != 0 ? file_bytes : s.bytes()) {
        write_boot_sector(image, 0, shape);
        const uint32_t end = shape.bits == 12 ? 0xFFF : shape.bits == 16 ? 0xFFFF : 0x0FFFFFFF;
        set_entry(image, 0, shape, 0, end - 7); // the media byte's entry
        set_entry(image, 0, shape, 1, end);
        if (shape.fat32_form()) {
            set_entry(image, 0, shape, shape.root_cluster, end);
        }
    }
    bool open(FatVolume& volume, unsigned partition = 0) {
        return open_fat_volume(image.fd(), image.size(), partition, volume);
    }
    Shape shape;
    ImageFile image;
};

// The names a "*.*" search of every kind finds in a directory, in disk order.
std::vector<std::string> names_in(const FatVolume& volume, uint32_t cluster, EntryRead& ending) {
    static DirectoryReader reader;
    reader.claims = nullptr;
    std::vector<std::string> names;
    if (!open_fat_directory(volume, cluster, reader)) {
        ending = EntryRead::broken;
        return names;
    }
    FatEntry entry{};
    while ((ending = next_fat_entry(reader, entry)) == EntryRead::entry) {
        char name[13];
        names.emplace_back(name, packed_name(entry, name));
    }
    return names;
}

TEST(FatLayout, FieldsAreLittleEndianByteByByte) {
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xF0};
    EXPECT_EQ(word_at(bytes, 0), 0x5678);
    EXPECT_EQ(word_at(bytes, 3), 0xF012);
    EXPECT_EQ(long_at(bytes, 0), 0x12345678u);
    EXPECT_EQ(long_at(bytes, 1), 0xF0123456u);
}

TEST(FatVolumeRead, BootSectorFiguresOfEachType) {
    struct Case {
        const char* what;
        Shape shape;
        uint32_t used; // clusters marked in use after the first
    };
    Shape fat12{2847, 12};
    fat12.root_entries = 224;
    Shape fat16{20000, 16};
    fat16.sectors_per_cluster = 4;
    fat16.reserved = 4;
    fat16.bytes_per_sector = 1024;
    Shape fat32{70000, 32};
    fat32.root_entries = 0;
    fat32.reserved = 32;
    fat32.fats = 1;
    fat32.root_cluster = 5;
    fat32.bytes_per_sector = 4096;
    const Case cases[] = {{"FAT12", fat12, 7}, {"FAT16", fat16, 300}, {"FAT32", fat32, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BareVolume bare(c.shape);
        for (uint32_t cluster = 10; cluster < 10 + c.used; ++cluster) {
            set_entry(bare.image, 0, c.shape, cluster, cluster + 1);
        }
        FatVolume volume;
        ASSERT_TRUE(bare.open(volume));
        EXPECT_EQ(volume.fat_bits, c.shape.bits);
        EXPECT_EQ(volume.bytes_per_sector, c.shape.bytes_per_sector);
        EXPECT_EQ(volume.sectors_per_cluster, c.shape.sectors_per_cluster);
        EXPECT_EQ(volume.cluster_bytes,
                  uint64_t(c.shape.bytes_per_sector) * c.shape.sectors_per_cluster);
        EXPECT_EQ(volume.cluster_count, c.shape.clusters);
        EXPECT_EQ(volume.data_offset, c.shape.data_start());
        EXPECT_EQ(volume.fat_offset, c.shape.fat_start());
        const uint32_t root_used = c.shape.fat32_form() ? 1 : 0;
        EXPECT_EQ(volume.free_clusters, c.shape.clusters - c.used - root_used);
        if (c.shape.fat32_form()) {
            EXPECT_EQ(volume.root_cluster, c.shape.root_cluster);
        } else {
            EXPECT_EQ(volume.root_offset, c.shape.root_start());
            EXPECT_EQ(volume.root_entries, c.shape.root_entries);
        }
        EXPECT_EQ(fat_entry(volume, 10), 11u);
        EXPECT_EQ(fat_entry(volume, 10 + c.used), 0u);
        EXPECT_EQ(cluster_offset(volume, 3), c.shape.cluster_start(3));
    }
}

TEST(FatVolumeRead, TypeByClusterCountWhateverTheTypeTextSays) {
    struct Case {
        uint32_t clusters;
        unsigned laid_out; // the FAT's packing and the boot sector's form
        const char* text;
        bool usable;
        unsigned bits;
    };
    const Case cases[] = {
        {4084, 12, "FAT16   ", true, 12},  {4085, 16, "FAT12   ", true, 16},
        {4085, 12, "FAT12   ", false, 0}, // read as FAT16, its FAT is too short
        {65524, 16, "FAT32   ", true, 16}, {65525, 32, "FAT16   ", true, 32},
        {65525, 16, "FAT16   ", false, 0}, // a FAT32 count in the FAT16 form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clusters) + " clusters laid out as FAT" +
                     std::to_string(c.laid_out));
        Shape shape{c.clusters, c.laid_out};
        shape.type_text = c.text;
        if (c.laid_out == 32) {
            shape.root_entries = 0;
            shape.reserved = 32;
        }
        BareVolume bare(shape);
        // Twenty clusters in use, packed as the type laid out: free space tells the
        // types apart.
        for (uint32_t cluster = 3; cluster < 23; ++cluster) {
            set_entry(bare.image, 0, shape, cluster, cluster == 22 ? 0xFFF : cluster + 1);
        }
        FatVolume volume;
        ASSERT_EQ(bare.open(volume), c.usable);
        if (c.usable) {
            EXPECT_EQ(volume.fat_bits, c.bits);
            EXPECT_EQ(volume.cluster_count, c.clusters);
            EXPECT_EQ(volume.free_clusters, c.clusters - 20 - (c.bits == 32 ? 1 : 0));
            EXPECT_EQ(fat_entry(volume, 3), 4u);
        }
    }
}

// No FAT32 volume has 0x0FFFFFF6 clusters or more: their numbers would run into the
// values that mark bad clusters and chain ends. The file holds the FAT and no more.
TEST(FatVolumeRead, Fat32ClusterCountAtItsLimit) {
    const std::pair<uint32_t, bool> cases[] = {{0x0FFFFFF5, true}, {0x0FFFFFF6, false}};
    for (const auto& [clusters, usable] : cases) {
        SCOPED_TRACE(clusters);
        Shape shape{clusters, 32};
        shape.root_entries = 0;
        shape.reserved = 32;
        shape.fats = 1;
        shape.sectors_per_cluster = 1;
        BareVolume bare(shape, shape.root_start());
        FatVolume volume;
        ASSERT_EQ(bare.open(volume), usable);
        if (usable) {
            EXPECT_EQ(volume.fat_bits, 32u);
            EXPECT_EQ(volume.cluster_count, clusters);
            EXPECT_EQ(volume.free_clusters, clusters - 1);
        }
    }
}

TEST(FatVolumeRead, Fat12EntriesOfOddAndEvenClustersAboveTheFirstByte) {
    Shape shape{2847, 12};
    shape.root_entries = 224;
    BareVolume bare(shape);
    // Values that use all twelve bits, on clusters whose entries share bytes.
    const std::pair<uint32_t, uint32_t> entries[] = {
        {0x0FF, 0xABC}, {0x100, 0x123}, {0x101, 0xFED}, {0x102, 0x0F0}, {0x103, 0x00F},
        {0x2AA, 0x801}, {0x2AB, 0x108}, {0xB1E, 0xFFF}, {0xB1F, 0x7FF},
    };
    for (const auto& [cluster, value] : entries) {
        set_entry(bare.image, 0, shape, cluster, value);
    }
    FatVolume volume;
    ASSERT_TRUE(bare.open(volume));
    for (const auto& [cluster, value] : entries) {
        EXPECT_EQ(fat_entry(volume, cluster), value) << "cluster " << cluster;
    }
    EXPECT_EQ(fat_entry(volume, 0x104), 0u);
    EXPECT_EQ(fat_entry(volume, 0xB20), 0u);
    EXPECT_EQ(volume.free_clusters, shape.clusters - 9);
}

// The FAT is read through a cache of a few blocks, not held: entries across a block's
// end, chains that run through more blocks than the cache holds, and entries read again
// after their block left the cache are all the table's own.
// A 1.44 MB floppy has 2,847 clusters: with the two reserved entries an odd count, so
// the last cluster's entry ends in the low half of the table's last byte. It counts,
// and it leads on.
TEST(FatVolumeRead, Fat12LastEntryOfAnOddCountEndsHalfwayThroughTheLastByte) {
    Shape shape{2847, 12};
    shape.root_entries = 224;
    BareVolume bare(shape);
    const uint32_t last = shape.clusters + 1;
    set_entry(bare.image, 0, shape, last, 0x300); // its low byte zero
    set_entry(bare.image, 0, shape, 0x300, 0xFFF);
    for (uint32_t slot = 0; slot < 16; ++slot) {
        char name[12];
        std::snprintf(name, sizeof name, "A%-10u", slot);
        write_entry(bare.image, shape.cluster_start(last) + 32 * slot, name, 0, 0, 1);
    }
    write_entry(bare.image, shape.cluster_start(0x300), "B          ", 0, 0, 1);
    FatVolume volume;
    ASSERT_TRUE(bare.open(volume));
    EXPECT_EQ(fat_entry(volume, last), 0x300u);
    EXPECT_EQ(volume.free_clusters, shape.clusters - 2);
    EntryRead ending{};
    const std::vector<std::string> names = names_in(volume, last, ending);
    EXPECT_EQ(ending, EntryRead::end);
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names.back(), "B");
}

TEST(FatVolumeRead, EntriesThroughTheBlockCache) {
    Shape fat12{4000, 12};
    BareVolume small(fat12);
    // Cluster 2730's entry takes the last byte of the first 4 KB block and the first of
    // the next.
    set_entry(small.image, 0, fat12, 2730, 0xA5C);
    set_entry(small.image, 0, fat12, 2731, 0x3B7);
    set_entry(small.image, 0, fat12, 2729, 0x8E1);
    FatVolume volume;
    ASSERT_TRUE(small.open(volume));
    EXPECT_EQ(fat_entry(volume, 2730), 0xA5Cu);
    EXPECT_EQ(fat_entry(volume, 2731), 0x3B7u);
    EXPECT_EQ(fat_entry(volume, 2729), 0x8E1u);
    EXPECT_EQ(volume.free_clusters, fat12.clusters - 3);

    // FAT32, 1,024 entries a block: a chain that visits 300 blocks, twice round.
    Shape fat32{400000, 32};
    fat32.root_entries = 0;
    fat32.reserved = 32;
    fat32.fats = 1;
    BareVolume large(fat32);
    std::vector<uint32_t> chain;
    for (uint32_t step = 0; step < 300; ++step) {
        chain.push_back(3 + (step * 1021 * 37) % 300000);
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        set_entry(large.image, 0, fat32, chain[i],
                  i + 1 < chain.size() ? chain[i + 1] : 0x0FFFFFFF);
    }
    ASSERT_TRUE(large.open(volume));
    EXPECT_EQ(volume.free_clusters, fat32.clusters - 1 - chain.size());
    for (int round = 0; round < 2; ++round) {
        uint32_t cluster = chain[0];
        size_t length = 1;
        while (!is_end_of_chain(volume, fat_entry(volume, cluster))) {
            const uint32_t next = fat_entry(volume, cluster);
            ASSERT_LT(length, chain.size());
            ASSERT_EQ(next, chain[length]) << "round " << round << " step " << length;
            cluster = next;
            ++length;
        }
        EXPECT_EQ(length, chain.size());
    }
    EXPECT_EQ(fat_entry(volume, 300005), 0u);
    EXPECT_EQ(fat_entry(volume, 400001), 0u); // the last cluster's entry, at the table's end
}

// Free clusters are counted in chunks: entries on each side of a chunk's edge count.
TEST(FatVolumeRead, FreeClustersCountedAcrossChunks) {
    struct Case {
        unsigned bits;
        uint32_t clusters;
        uint32_t per_chunk; // entries in one 48 KB chunk; no FAT12 table is that long
    };
    const Case cases[] = {{12, 4000, 32768}, {16, 60000, 24576}, {32, 100000, 12288}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Shape shape{c.clusters, c.bits};
        if (c.bits == 32) {
            shape.root_entries = 0;
            shape.reserved = 32;
        }
        BareVolume bare(shape);
        std::vector<uint32_t> used;
        for (uint32_t edge = c.per_chunk; edge < c.clusters + 2; edge += c.per_chunk) {
            used.push_back(edge - 1);
            used.push_back(edge);
        }
        used.push_back(2);
        for (const uint32_t cluster : used) {
            set_entry(bare.image, 0, shape, cluster, 0xFF7);
        }
        // The last cluster's entry, nonzero only in the table's last byte.
        used.push_back(c.clusters + 1);
        set_entry(bare.image, 0, shape, c.clusters + 1, c.bits == 32 ? 0x01000000 : 0x100);
        FatVolume volume;
        ASSERT_TRUE(bare.open(volume));
        EXPECT_EQ(volume.free_clusters, c.clusters - used.size());
    }
}

// Entries 0 and 1 are no clusters: never counted free, whatever they hold. The top four
// bits of a FAT32 entry are not part of it.
TEST(FatVolumeRead, ReservedEntriesAndBits) {
    Shape shape{70000, 32};
    shape.root_entries = 0;
    shape.reserved = 32;
    BareVolume bare(shape);
    set_entry(bare.image, 0, shape, 0, 0);
    set_entry(bare.image, 0, shape, 1, 0);
    set_entry(bare.image, 0, shape, 5, 0xF0000006);
    set_entry(bare.image, 0, shape, 6, 0x1FFFFFFF);
    set_entry(bare.image, 0, shape, 7, 0x20000000); // free
    FatVolume volume;
    ASSERT_TRUE(bare.open(volume));
    EXPECT_EQ(fat_entry(volume, 5), 6u);
    EXPECT_EQ(fat_entry(volume, 6), 0x0FFFFFFFu);
    EXPECT_TRUE(is_end_of_chain(volume, fat_entry(volume, 6)));
    EXPECT_EQ(fat_entry(volume, 7), 0u);
    EXPECT_EQ(volume.free_clusters, shape.clusters - 3); // the root, 5 and 6
}

TEST(FatVolumeRead, EndOfChainPerType) {
    struct Case {
        unsigned bits;
        uint32_t last_data; // the highest value that still leads on
        uint32_t first_end;
    };
    const Case cases[] = {{12, 0xFF7, 0xFF8}, {16, 0xFFF7, 0xFFF8}, {32, 0x0FFFFFF7, 0x0FFFFFF8}};
    for (const Case& c : cases) {
        FatVolume volume;
        volume.fat_bits = c.bits;
        EXPECT_FALSE(is_end_of_chain(volume, c.last_data)) << c.bits;
        EXPECT_TRUE(is_end_of_chain(volume, c.first_end)) << c.bits;
        EXPECT_FALSE(is_end_of_chain(volume, 0)) << c.bits;
    }
    FatVolume volume;
    volume.cluster_count = 100;
    EXPECT_FALSE(is_data_cluster(volume, 1));
    EXPECT_TRUE(is_data_cluster(volume, 2));
    EXPECT_TRUE(is_data_cluster(volume, 101));
    EXPECT_FALSE(is_data_cluster(volume, 102));
}

TEST(FatVolumeRead, UnusableBootSectors) {
    struct Case {
        const char* what;
        size_t at;
        unsigned width;
        uint32_t value;
    };
    const Case cases[] = {
        {"no jump", 0, 1, 0x00},
        {"sector of 256 bytes", 11, 2, 256},
        {"sector of 8192 bytes", 11, 2, 8192},
        {"sector of 1536 bytes", 11, 2, 1536},
        {"no sectors per cluster", 13, 1, 0},
        {"6 sectors per cluster", 13, 1, 6},
        {"no reserved sectors", 14, 2, 0},
        {"no FAT", 16, 1, 0},
        {"no root slots", 17, 2, 0},
        {"no sectors", 19, 2, 0},
        {"FAT of no sectors", 22, 2, 0},
        {"FAT shorter than the clusters", 22, 2, 5},
    };
    Shape shape{2000, 12};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BareVolume bare(shape);
        FatVolume volume;
        ASSERT_TRUE(bare.open(volume));
        if (c.width == 1) {
            bare.image.put8(c.at, c.value);
        } else {
            bare.image.put16(c.at, c.value);
        }
        EXPECT_FALSE(bare.open(volume));
    }
}

// Boot sectors begin with a short or a near jump (DOS 2 formatted with the near one);
// the FAT32 form keeps the 16-bit FAT size and the root's slot count at zero.
TEST(FatVolumeRead, JumpsAndTheFat32Form) {
    constexpr uint32_t fat_sectors_of_shape = UINT32_MAX;
    struct Case {
        const char* what;
        unsigned bits;
        size_t at;
        unsigned width;
        uint32_t value;
        bool usable;
    };
    const Case cases[] = {
        {"short jump", 12, 0, 1, 0xEB, true},
        {"near jump", 12, 0, 1, 0xE9, true},
        {"no jump, a NOP", 12, 0, 1, 0x90, false},
        {"FAT32, 16-bit FAT size set", 32, 22, 2, 1, false},
        {"FAT32, 16-bit FAT size set to the FAT's", 32, 22, 2, fat_sectors_of_shape, false},
        {"FAT32, root slots set", 32, 17, 2, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shape shape{c.bits == 12 ? 2000u : 70000u, c.bits};
        if (c.bits == 32) {
            shape.root_entries = 0;
            shape.reserved = 32;
        }
        BareVolume bare(shape);
        FatVolume volume;
        ASSERT_TRUE(bare.open(volume));
        const uint32_t value = c.value == fat_sectors_of_shape ? shape.fat_sectors() : c.value;
        if (c.width == 1) {
            bare.image.put8(c.at, value);
        } else {
            bare.image.put16(c.at, value);
        }
        EXPECT_EQ(bare.open(volume), c.usable);
    }
}

// An image cut short within the FAT's first block: what is there of the FAT is read,
// and the clusters that are there lead on.
TEST(FatVolumeRead, ImageShorterThanAFatBlock) {
    Shape shape{100, 12};
    shape.root_entries = 16;
    BareVolume bare(shape, shape.cluster_start(4));
    ASSERT_LT(bare.image.size(), shape.fat_start() + 4096);
    set_entry(bare.image, 0, shape, 2, 3);
    set_entry(bare.image, 0, shape, 3, 0xFFF);
    for (uint32_t slot = 0; slot < 16; ++slot) {
        char name[12];
        std::snprintf(name, sizeof name, "A%-10u", slot);
        write_entry(bare.image, shape.cluster_start(2) + 32 * slot, name, 0, 0, 1);
    }
    write_entry(bare.image, shape.cluster_start(3), "B          ", 0, 0, 1);
    FatVolume volume;
    ASSERT_TRUE(bare.open(volume));
    EXPECT_EQ(fat_entry(volume, 2), 3u);
    EXPECT_EQ(volume.free_clusters, shape.clusters - 2);
    EntryRead ending{};
    const std::vector<std::string> names = names_in(volume, 2, ending);
    EXPECT_EQ(ending, EntryRead::end);
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names.back(), "B");
}

// A FAT32 root must lie in the data area: one named by a reserved entry's number or one
// past the last cluster makes no volume.
TEST(FatVolumeRead, Fat32RootClusterInsideTheDataArea) {
    Shape shape{70000, 32};
    shape.root_entries = 0;
    shape.reserved = 32;
    struct Case {
        uint32_t root_cluster;
        bool usable;
    };
    const Case cases[] = {{0, false},     {1, false},          {2, true},          {70001, true},
                          {70002, false}, {0x0FFFFFF7, false}, {0x0FFFFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root_cluster);
        BareVolume bare(shape);
        bare.image.put32(44, c.root_cluster);
        FatVolume volume;
        EXPECT_EQ(bare.open(volume), c.usable);
        if (c.usable) {
            EXPECT_EQ(volume.root_cluster, c.root_cluster);
        }
    }
}

// A directory in clusters larger than one read of it (32 and 64 KB clusters): each
// chunk comes from its own place in the cluster, and the next cluster follows.
TEST(FatDirectoryRead, ClustersLargerThanOneReadAreReadInOrder) {
    for (const uint32_t sectors_per_cluster : {64u, 128u}) {
        SCOPED_TRACE(sectors_per_cluster);
        Shape shape{200, 12};
        shape.sectors_per_cluster = sectors_per_cluster;
        shape.root_entries = 16;
        BareVolume bare(shape);
        const uint32_t per_cluster = sectors_per_cluster * 512 / 32;
        // Clusters 2 and 3 hold something else; the directory is 4 then 6.
        for (const uint32_t other : {2u, 3u}) {
            for (uint32_t slot = 0; slot < per_cluster; ++slot) {
                write_entry(bare.image, shape.cluster_start(other) + 32 * slot, "OTHER      ", 0, 0,
                            1);
            }
        }
        set_entry(bare.image, 0, shape, 4, 6);
        set_entry(bare.image, 0, shape, 6, 0xFFF);
        const uint32_t count = per_cluster + 3;
        for (uint32_t n = 0; n < count; ++n) {
            char name[12];
            std::snprintf(name, sizeof name, "E%-10u", n);
            const uint32_t cluster = n < per_cluster ? 4 : 6;
            write_entry(bare.image, shape.cluster_start(cluster) + 32 * (n % per_cluster), name, 0,
                        0, 1);
        }
        FatVolume volume;
        ASSERT_TRUE(bare.open(volume));
        EntryRead ending{};
        const std::vector<std::string> names = names_in(volume, 4, ending);
        EXPECT_EQ(ending, EntryRead::end);
        ASSERT_EQ(names.size(), count);
        for (uint32_t n = 0; n < count; ++n) {
            char expected[12];
            std::snprintf(expected, sizeof expected, "E%u", n);
            ASSERT_EQ(names[n], expected);
        }
    }
}

// An image cut while it is read (after its volume was opened): a read that meets the
// new end fails, and no bytes from elsewhere stand in for those that are gone.
TEST(FatDirectoryRead, ImageCutWhileReadEndsTheDirectoryAsBroken) {
    Shape shape{100, 12};
    shape.root_entries = 16;
    BareVolume bare(shape);
    set_entry(bare.image, 0, shape, 2, 0xFFF);
    for (uint32_t slot = 0; slot < 16; ++slot) {
        write_entry(bare.image, shape.cluster_start(2) + 32 * slot, "NAME       ", 0, 0, 1);
    }
    FatVolume volume;
    ASSERT_TRUE(bare.open(volume));
    ASSERT_EQ(ftruncate(bare.image.fd(), static_cast<off_t>(shape.cluster_start(2) + 256)), 0);
    EntryRead ending{};
    const std::vector<std::string> names = names_in(volume, 2, ending);
    EXPECT_EQ(ending, EntryRead::broken);
    EXPECT_TRUE(names.empty());
}

TEST(FatVolumeRead, Fat32ActiveFatWhenMirroringIsOff) {
    Shape shape{70000, 32};
    shape.root_entries = 0;
    shape.reserved = 32;
    shape.extended_flags = 0x81; // the second FAT is the real one
    BareVolume bare(shape);
    // The first FAT says cluster 7 is in use, the second that it is free.
    const uint64_t second = shape.fat_start() + uint64_t(shape.fat_sectors()) * 512;
    bare.image.put32(shape.fat_start() + 7 * 4, 0x0FFFFFFF);
    FatVolume volume;
    ASSERT_TRUE(bare.open(volume));
    EXPECT_EQ(volume.fat_offset, second);
    EXPECT_EQ(fat_entry(volume, 7), 0u);
    EXPECT_EQ(volume.free_clusters, shape.clusters - 1);
    bare.image.put16(40, 0x82); // a third FAT, of two
    EXPECT_FALSE(bare.open(volume));
    for (const uint16_t flags : {0x02, 0x01}) { // mirroring on: the number does not count
        bare.image.put16(40, flags);
        ASSERT_TRUE(bare.open(volume)) << flags;
        EXPECT_EQ(volume.fat_offset, shape.fat_start()) << flags;
    }
}

TEST(FatDirectoryRead, EntryFieldsAndChainsThroughOddFat12Clusters) {
    Shape shape{2847, 12};
    shape.root_entries = 224;
    BareVolume bare(shape);
    // The root: a long-name slot, a deleted file, a subdirectory, a file, the end.
    const uint64_t root = shape.root_start();
    write_entry(bare.image, root, "A\0b\0c\0d\0e\0\0", 0x0F, 0, 0xFFFFFFFF);
    write_entry(bare.image, root + 32, "\xE5OLD    TXT", 0x20, 0x30, 10);
    write_entry(bare.image, root + 64, "SUB        ", 0x10, 0x101, 0, 0x1234);
    write_entry(bare.image, root + 96, "FILE    BIN", 0x21, 0x203, 0x01020304);
    // The subdirectory's chain: 0x101, 0x203, 0x1FF, end; one entry in each cluster.
    set_entry(bare.image, 0, shape, 0x101, 0x203);
    set_entry(bare.image, 0, shape, 0x203, 0x1FF);
    set_entry(bare.image, 0, shape, 0x1FF, 0xFFF);
    const uint32_t per_cluster = 512 / 32;
    const uint32_t chain[] = {0x101, 0x203, 0x1FF};
    const char prefixes[] = {'O', 'T', 'H'};
    for (int i = 0; i < 3; ++i) {
        for (uint32_t slot = 0; slot < per_cluster; ++slot) {
            char name[13];
            std::snprintf(name, sizeof name, "%c%-10u", prefixes[i], slot);
            char stored[12];
            std::memcpy(stored, name, 12);
            write_entry(bare.image, shape.cluster_start(chain[i]) + 32 * slot, stored, 0, 0, 1);
        }
    }
    FatVolume volume;
    ASSERT_TRUE(bare.open(volume));

    static DirectoryReader reader;
    reader.claims = nullptr;
    ASSERT_TRUE(open_fat_directory(volume, 0, reader));
    FatEntry entry{};
    ASSERT_EQ(next_fat_entry(reader, entry), EntryRead::entry);
    EXPECT_TRUE(is_long_name_slot(entry));
    ASSERT_EQ(next_fat_entry(reader, entry), EntryRead::entry);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entry.name), 11), "SUB        ");
    EXPECT_EQ(entry.attribute, 0x10);
    EXPECT_EQ(entry.first_cluster, 0x101u); // the high word counts on FAT32 only
    ASSERT_EQ(next_fat_entry(reader, entry), EntryRead::entry);
    EXPECT_EQ(entry.attribute, 0x21);
    EXPECT_EQ(entry.first_cluster, 0x203u);
    EXPECT_EQ(entry.size, 0x01020304u);
    EXPECT_FALSE(is_long_name_slot(entry));
    EXPECT_EQ(next_fat_entry(reader, entry), EntryRead::end);

    EntryRead ending{};
    const std::vector<std::string> found = names_in(volume, 0x101, ending);
    EXPECT_EQ(ending, EntryRead::end);
    ASSERT_EQ(found.size(), 3 * per_cluster);
    EXPECT_EQ(found[0], "O0");
    EXPECT_EQ(found[per_cluster - 1], "O15");
    EXPECT_EQ(found[per_cluster], "T0");
    EXPECT_EQ(found[2 * per_cluster + 1], "H1");
    EXPECT_EQ(found.back(), "H15");
}

TEST(FatDirectoryRead, LongNameSlotsByTheirLowSixBits) {
    struct Case {
        uint8_t attribute;
        bool long_name;
    };
    const Case cases[] = {{0x0F, true},  {0x4F, true},  {0x8F, true},  {0xCF, true},
                          {0x1F, false}, {0x2F, false}, {0x0E, false}, {0x07, false},
                          {0x3F, false}, {0x08, false}};
    for (const Case& c : cases) {
        FatEntry entry{};
        entry.attribute = c.attribute;
        EXPECT_EQ(is_long_name_slot(entry), c.long_name) << int(c.attribute);
    }
}

TEST(FatDirectoryRead, Fat32HighWordOfTheFirstCluster) {
    Shape shape{70000, 32};
    shape.root_entries = 0;
    shape.reserved = 32;
    BareVolume bare(shape);
    write_entry(bare.image, shape.cluster_start(2), "HIGH       ", 0x10, 0x10005, 0);
    FatVolume volume;
    ASSERT_TRUE(bare.open(volume));
    static DirectoryReader reader;
    reader.claims = nullptr;
    ASSERT_TRUE(open_fat_directory(volume, 0, reader));
    FatEntry entry{};
    ASSERT_EQ(next_fat_entry(reader, entry), EntryRead::entry);
    EXPECT_EQ(entry.first_cluster, 0x10005u);
}

// The high word of a directory entry's first cluster is part of it on FAT32 only:
// older FAT12 and FAT16 tools keep other data there.
TEST(FatDirectoryRead, HighWordOfTheFirstClusterCountsOnFat32Only) {
    for (const unsigned bits : {12u, 16u, 32u}) {
        SCOPED_TRACE(bits);
        Shape shape{bits == 12 ? 2000u : bits == 16 ? 20000u : 70000u, bits};
        if (bits == 32) {
            shape.root_entries = 0;
            shape.reserved = 32;
        }
        BareVolume bare(shape);
        const uint64_t root = bits == 32 ? shape.cluster_start(2) : shape.root_start();
        write_entry(bare.image, root, "SUB        ", 0x10, 0x0123, 0, 0x0001);
        FatVolume volume;
        ASSERT_TRUE(bare.open(volume));
        static DirectoryReader reader;
        reader.claims = nullptr;
        ASSERT_TRUE(open_fat_directory(volume, 0, reader));
        FatEntry entry{};
        ASSERT_EQ(next_fat_entry(reader, entry), EntryRead::entry);
        EXPECT_EQ(entry.first_cluster, bits == 32 ? 0x10123u : 0x0123u);
    }
}

// A directory path names each directory by its name: a '?' or '*' in it is no pattern
// that would find another.
TEST(FatImageDrive, DirectoryPathsNameDirectoriesNotPatterns) {
    Shape shape{4000, 12};
    BareVolume bare(shape);
    write_entry(bare.image, shape.root_start(), "AXB        ", 0x10, 5, 0);
    set_entry(bare.image, 0, shape, 5, 0xFFF);
    write_entry(bare.image, shape.cluster_start(5), "INNER      ", 0x10, 6, 0);
    set_entry(bare.image, 0, shape, 6, 0xFFF);
    const std::string image = "/proc/self/fd/" + std::to_string(bare.image.fd());
    const std::pair<const char*, bool> cases[] = {
        {"\\", true},           {"\\AXB", true},       {"\\axb", true},
        {"\\AXB\\INNER", true}, {"\\A?B", false},      {"\\A*", false},
        {"\\*", false},         {"\\AXB\\IN*", false}, {"\\AXB\\?NNER", false},
        {"\\AX", false},        {"\\NONE", false},
    };
    for (const auto& [directory, exists] : cases) {
        EXPECT_EQ(image_directory_exists(ImagePlace{image, 0}, directory), exists) << directory;
    }
}

// --- Partition tables ---------------------------------------------------------------

void write_table_entry(ImageFile& image, uint64_t sector, unsigned slot, uint8_t type,
                       uint32_t first, uint32_t count) {
    const uint64_t at = sector * 512 + 446 + 16 * slot;
    image.put8(at + 4, type);
    image.put32(at + 8, first);
    image.put32(at + 12, count);
    image.put8(sector * 512 + 510, 0x55);
    image.put8(sector * 512 + 511, 0xAA);
}

TEST(FatPartitionTable, PrimaryLogicalAndFirstFat) {
    ImageFile image(64 * 1024 * 1024);
    write_table_entry(image, 0, 0, 0x83, 2048, 4096);      // Linux
    write_table_entry(image, 0, 1, 0x05, 8192, 40000);     // extended
    write_table_entry(image, 0, 2, 0x16, 60000, 1000);     // hidden FAT16
    write_table_entry(image, 8192, 0, 0x0C, 63, 2000);     // logical 5
    write_table_entry(image, 8192, 1, 0x05, 10000, 5000);  // the next link
    write_table_entry(image, 18192, 0, 0x01, 100, 300);    // logical 6
    write_table_entry(image, 18192, 1, 0x05, 15000, 5000); // the next link: from 8192
    write_table_entry(image, 23192, 0, 0x06, 63, 4000);    // logical 7
    struct Case {
        unsigned number;
        bool found;
        uint8_t type;
        uint64_t first;
        uint64_t count;
    };
    const Case cases[] = {
        {0, true, 0x16, 60000, 1000}, // the primaries come first
        {1, true, 0x83, 2048, 4096},  {2, true, 0x05, 8192, 40000}, {3, true, 0x16, 60000, 1000},
        {4, false, 0, 0, 0},          {5, true, 0x0C, 8255, 2000},  {6, true, 0x01, 18292, 300},
        {7, true, 0x06, 23255, 4000}, {8, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Partition found{};
        ASSERT_EQ(find_partition(image.fd(), c.number, found), c.found);
        if (c.found) {
            EXPECT_EQ(found.type, c.type);
            EXPECT_EQ(found.first_sector, c.first);
            EXPECT_EQ(found.sector_count, c.count);
        }
    }
    // Without the primary FAT one, the first FAT partition is a logical one.
    write_table_entry(image, 0, 2, 0x00, 0, 0);
    Partition found{};
    ASSERT_TRUE(find_partition(image.fd(), 0, found));
    EXPECT_EQ(found.first_sector, 8255u);
    // No signature, no table.
    image.put8(511, 0);
    EXPECT_FALSE(find_partition(image.fd(), 1, found));
}

// A slot with a type but no sectors holds no partition: the search for the first FAT
// one goes past it, and an extended one of no sectors holds no logical partitions.
TEST(FatPartitionTable, TypedSlotsWithoutSectorsHoldNothing) {
    ImageFile image(16 * 1024 * 1024);
    write_table_entry(image, 0, 0, 0x06, 2048, 0);
    write_table_entry(image, 0, 1, 0x0B, 4096, 1000);
    write_table_entry(image, 0, 2, 0x05, 8192, 0);
    write_table_entry(image, 8192, 0, 0x06, 63, 2000); // a logical 5 it does not hold
    Partition found{};
    ASSERT_TRUE(find_partition(image.fd(), 0, found));
    EXPECT_EQ(found.first_sector, 4096u);
    EXPECT_FALSE(find_partition(image.fd(), 1, found));
    EXPECT_TRUE(find_partition(image.fd(), 2, found));
    EXPECT_FALSE(find_partition(image.fd(), 3, found));
    EXPECT_FALSE(find_partition(image.fd(), 5, found));
}

// Logical partitions lie in an extended partition of any of its three types; where a
// table has two extended partitions, the first is the one.
TEST(FatPartitionTable, LogicalPartitionsInTheFirstExtendedOfEachType) {
    for (const uint8_t type : {0x05, 0x0F, 0x85}) {
        SCOPED_TRACE(int(type));
        ImageFile image(32 * 1024 * 1024);
        write_table_entry(image, 0, 0, type, 8192, 10000);
        write_table_entry(image, 0, 1, 0x05, 30000, 10000);
        write_table_entry(image, 8192, 0, 0x06, 63, 2000);
        write_table_entry(image, 30000, 0, 0x0B, 63, 3000);
        Partition found{};
        ASSERT_TRUE(find_partition(image.fd(), 5, found));
        EXPECT_EQ(found.type, 0x06);
        EXPECT_EQ(found.first_sector, 8192u + 63);
        EXPECT_EQ(found.sector_count, 2000u);
        EXPECT_FALSE(find_partition(image.fd(), 6, found));
    }
}

// An extended partition whose table lies past the image's end holds no logical ones: the
// reason given is that there is no such partition.
TEST(FatPartitionTable, ExtendedPartitionPastTheImagesEnd) {
    ImageFile image(1024 * 1024);
    write_table_entry(image, 0, 0, 0x06, 63, 1000);
    write_table_entry(image, 0, 1, 0x05, 100000, 5000);
    for (const unsigned number : {5u, 6u}) {
        SCOPED_TRACE(number);
        Partition found{};
        EXPECT_FALSE(find_partition(image.fd(), number, found));
        EXPECT_EQ(missing_volume_reason(image.fd(), image.size(), number),
                  "no partition " + std::to_string(number));
    }
}

TEST(FatPartitionTable, FatTypesHiddenOrNot) {
    for (const uint8_t type :
         {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0x11, 0x14, 0x16, 0x1B, 0x1C, 0x1E}) {
        EXPECT_TRUE(is_fat_partition_type(type)) << int(type);
    }
    for (const uint8_t type : {0x00, 0x05, 0x07, 0x0F, 0x15, 0x83, 0x85, 0x21, 0x41, 0x81}) {
        EXPECT_FALSE(is_fat_partition_type(type)) << int(type);
    }
}

// A partition that the table says runs past the image's end (an image cut short) is
// read as far as the image goes, and it is the image that is short, not the partition.
TEST(FatPartitionTable, PartitionPastTheImagesEnd) {
    Shape shape{4000, 12};
    const uint32_t first = 64;
    const uint64_t cut = first * 512 + shape.data_start() + 100 * 512;
    ImageFile image(cut);
    write_boot_sector(image, first * 512, shape);
    set_entry(image, first * 512, shape, 0, 0xFF8);
    set_entry(image, first * 512, shape, 1, 0xFFF);
    write_table_entry(image, 0, 0, 0x01, first, static_cast<uint32_t>(shape.total_sectors()));
    FatVolume volume;
    ASSERT_TRUE(open_fat_volume(image.fd(), image.size(), 1, volume));
    EXPECT_EQ(volume.limit, cut - first * 512);
    EXPECT_FALSE(volume.limited_by_table);
    EXPECT_LT(volume.limit, claimed_bytes(volume));
}

// A partition whose table size is smaller than its boot sector's: the figures are the
// boot sector's, and nothing past the partition's end is read.
TEST(FatPartitionTable, PartitionShorterThanItsBootSector) {
    Shape shape{4000, 12};
    const uint32_t first = 64;
    ImageFile image(first * 512 + shape.bytes() + 1024 * 1024);
    write_boot_sector(image, first * 512, shape);
    set_entry(image, first * 512, shape, 0, 0xFF8);
    set_entry(image, first * 512, shape, 1, 0xFFF);
    // Two directories in the root: one inside the table's size, one past it.
    const uint64_t table_sectors = shape.data_start() / 512 + 1000;
    write_table_entry(image, 0, 0, 0x01, first, static_cast<uint32_t>(table_sectors));
    const uint64_t root = first * 512 + shape.root_start();
    write_entry(image, root, "NEAR       ", 0x10, 500, 0);
    write_entry(image, root + 32, "FAR        ", 0x10, 3000, 0);
    set_entry(image, first * 512, shape, 500, 0xFFF);
    set_entry(image, first * 512, shape, 3000, 0xFFF);
    write_entry(image, first * 512 + shape.cluster_start(500), "IN_NEAR    ", 0, 0, 1);
    write_entry(image, first * 512 + shape.cluster_start(3000), "IN_FAR     ", 0, 0, 1);

    FatVolume volume;
    ASSERT_TRUE(open_fat_volume(image.fd(), image.size(), 1, volume));
    EXPECT_EQ(volume.start, first * 512);
    EXPECT_EQ(volume.limit, table_sectors * 512);
    EXPECT_EQ(volume.cluster_count, shape.clusters);
    EXPECT_EQ(volume.free_clusters, shape.clusters - 2);
    EntryRead ending{};
    EXPECT_EQ(names_in(volume, 500, ending), std::vector<std::string>{"IN_NEAR"});
    EXPECT_EQ(ending, EntryRead::end);
    EXPECT_EQ(names_in(volume, 3000, ending), std::vector<std::string>{});
    EXPECT_EQ(ending, EntryRead::broken);
    // The same volume given its full size in the table reads both.
    write_table_entry(image, 0, 0, 0x01, first, static_cast<uint32_t>(shape.total_sectors()));
    ASSERT_TRUE(open_fat_volume(image.fd(), image.size(), 1, volume));
    EXPECT_EQ(names_in(volume, 3000, ending), std::vector<std::string>{"IN_FAR"});
    // A table that leaves the FAT outside the partition leaves no volume.
    write_table_entry(image, 0, 0, 0x01, first, 4);
    EXPECT_FALSE(open_fat_volume(image.fd(), image.size(), 1, volume));
}

// FAT32 has no root area after its FATs to end inside the partition: a table that ends
// inside the active FAT leaves no volume, even where the image goes on past it.
TEST(FatPartitionTable, Fat32PartitionEndingInsideItsFat) {
    Shape shape{70000, 32};
    shape.root_entries = 0;
    shape.reserved = 32;
    shape.type_text = "FAT32   ";
    const uint32_t first = 64;
    ImageFile image(first * 512 + shape.bytes());
    write_boot_sector(image, first * 512, shape);
    set_entry(image, first * 512, shape, 0, 0x0FFFFFF8);
    set_entry(image, first * 512, shape, 1, 0x0FFFFFFF);
    set_entry(image, first * 512, shape, shape.root_cluster, 0x0FFFFFFF);
    const uint64_t fat_end = shape.fat_start() + (uint64_t(shape.clusters) + 2) * 4;
    const uint64_t last_fat_sector = (fat_end + 511) / 512; // holds the FAT's last entry
    const std::pair<uint64_t, bool> cases[] = {
        {last_fat_sector - 1, false}, {last_fat_sector, true}, {shape.total_sectors(), true}};
    for (const auto& [sectors, usable] : cases) {
        SCOPED_TRACE(sectors);
        write_table_entry(image, 0, 0, 0x0C, first, static_cast<uint32_t>(sectors));
        FatVolume volume;
        ASSERT_EQ(open_fat_volume(image.fd(), image.size(), 1, volume), usable);
        if (usable) {
            EXPECT_EQ(volume.free_clusters, shape.clusters - 1);
        }
    }
}

} // namespace
