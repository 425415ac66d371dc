// The cluster size and the byte figures come from the four words of Get Disk Free
// Space, each a count that widens without its sign.
#include "disk/capacity.h"
#include "disk/disk_figures.h"
#include "platform/fake/fake_machine.h"

#include <gtest/gtest.h>

namespace zemrath {
namespace {

struct CapacityCase {
    const char* what;
    Word sectors_per_cluster;
    Word bytes_per_sector;
    Word total_clusters;
    Word free_clusters;
    UnsignedFigure bytes_per_cluster;
    UnsignedFigure total_bytes;
    UnsignedFigure free_bytes;
};

class Capacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(Capacity, GivesClusterSizeAndByteFigures) {
    const CapacityCase& c = GetParam();
    fake::reset();
    fake::FakeDrive& d = fake::add_drive('D');
    d.sectors_per_cluster = c.sectors_per_cluster;
    d.bytes_per_sector = c.bytes_per_sector;
    d.total_clusters = c.total_clusters;
    d.free_clusters = c.free_clusters;

    survey_capacity('D');

    EXPECT_EQ(disk_figures.bytes_per_cluster, c.bytes_per_cluster);
    EXPECT_EQ(disk_figures.total_bytes, c.total_bytes);
    EXPECT_EQ(disk_figures.free_bytes, c.free_bytes);
    EXPECT_EQ(fake::machine.log, std::vector<std::string>{"21h/36h 4"});
}

INSTANTIATE_TEST_SUITE_P(
    Drives, Capacity,
    ::testing::Values(
        CapacityCase{"worked_example", 4, 512, 40000, 12345, 2048, 81920000, 25282560},
        CapacityCase{"clusters_of_32768", 64, 512, 1000, 10, 32768, 32768000, 327680},
        CapacityCase{"counts_above_32767", 1, 512, 65535, 50000, 512, 33553920, 25600000},
        CapacityCase{"largest_fat16_drive", 64, 512, 65535, 65535, 32768, 2147450880, 2147450880},
        CapacityCase{"no_free_clusters", 4, 512, 40000, 0, 2048, 81920000, 0},
        // The full product: 64 KB clusters must not fold to 0, and figures past 2 GB
        // keep their value.
        CapacityCase{"clusters_of_65536", 128, 512, 40000, 3, 65536, 2621440000u, 196608},
        CapacityCase{"largest_cluster_size", 65535, 65535, 1, 1, 4294836225u, 4294836225u,
                     4294836225u},
        // 2^32 exactly is one more than the largest figure; a product that wraps to a
        // small figure (65,536 x 65,537 clusters' worth) stops there too.
        CapacityCase{"total_of_2_to_the_32", 1024, 1024, 4096, 4095, 1048576, 4294967295u,
                     4293918720u},
        CapacityCase{"product_far_past_the_largest", 65535, 65535, 65535, 2, 4294836225u,
                     4294967295u, 4294967295u}),
    [](const ::testing::TestParamInfo<CapacityCase>& param_info) { return param_info.param.what; });

TEST(CapacityDrive, LowerCaseLetterSelectsTheSameDrive) {
    fake::reset();
    fake::FakeDrive& d = fake::add_drive('D');
    d.total_clusters = 777;
    fake::add_drive('E').total_clusters = 999;

    survey_capacity('d');

    EXPECT_EQ(fake::machine.log, std::vector<std::string>{"21h/36h 4"});
    EXPECT_EQ(disk_figures.total_bytes, 777 * 2048);
}

TEST(QueryFreeSpace, GivesEachWordInItsOwnPlace) {
    // Four different words, so that no two can trade places unseen (the cluster size,
    // a product, would not show sectors and bytes swapped).
    const struct {
        const char* drive;
        const char* logged;
    } cases[] = {{"", "21h/36h 0"}, {"D", "21h/36h 4"}, {"d", "21h/36h 4"}};
    for (const auto& c : cases) {
        fake::reset();
        fake::machine.default_drive = 3;
        fake::FakeDrive& d = fake::add_drive('D');
        d.free_clusters = 11;
        d.total_clusters = 22;
        d.bytes_per_sector = 33;
        d.sectors_per_cluster = 44;
        Word free_clusters = 0;
        Word total_clusters = 0;
        Word bytes_per_sector = 0;
        Word sectors_per_cluster = 0;

        query_free_space(text_of(c.drive), free_clusters, total_clusters, bytes_per_sector,
                         sectors_per_cluster);

        EXPECT_EQ(fake::machine.log, std::vector<std::string>{c.logged}) << c.drive;
        EXPECT_EQ(free_clusters, 11) << c.drive;
        EXPECT_EQ(total_clusters, 22) << c.drive;
        EXPECT_EQ(bytes_per_sector, 33) << c.drive;
        EXPECT_EQ(sectors_per_cluster, 44) << c.drive;
    }
}

} // namespace
} // namespace zemrath
