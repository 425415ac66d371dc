// The storage the Linux program gives the core: it grows, keeps what it holds, and says
// no to sizes no machine has instead of failing or waiting forever.
#include "console/services.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zemrath {
namespace {

TEST(HostStorage, AGrownTableKeepsItsEntriesAndNames) {
    DirectoryTable table{};
    bool grown = false;
    grow_directory_table(table, 1, 4, grown);
    ASSERT_TRUE(grown);
    // The third value is the name's length, matching the four bytes copied below, and the fourth
    // is the byte count; both are looked for again after the growth.
    table.entries[0] = DirectoryEntry{0, 0, 4, 2048, 0, 0, 0};
    std::memcpy(table.names, "ROOT", 4);

    // Both requests are far above the first, so entries and names must each be enlarged. The
    // checks go through the table again, as either array may have moved.
    grow_directory_table(table, 100'000, 1'000'000, grown);

    ASSERT_TRUE(grown);
    EXPECT_GE(table.entry_capacity, 100'000u);
    EXPECT_GE(table.name_capacity, 1'000'000u);
    EXPECT_EQ(table.entries[0].name_length, 4u);
    EXPECT_EQ(table.entries[0].bytes, 2048);
    EXPECT_EQ(std::memcmp(table.names, "ROOT", 4), 0);
}

TEST(HostStorage, EachTextUseHasItsOwnBufferThatKeepsItsText) {
    char* scan = nullptr;
    char* printed = nullptr;
    reserve_text_buffer(TextUse::scan_pattern, 5, scan);
    reserve_text_buffer(TextUse::printed_path, 5, printed);
    ASSERT_NE(scan, nullptr);
    ASSERT_NE(printed, nullptr);
    // Five bytes are four characters and the closing zero, which the string comparisons below rely
    // on.
    std::memcpy(scan, "\\*.*", 5);
    std::memcpy(printed, "C:\\A", 5);

    // Only the scan pointer is handed in again, so the printed one must stay valid as it was.
    reserve_text_buffer(TextUse::scan_pattern, 70'000, scan);

    ASSERT_NE(scan, nullptr);
    EXPECT_STREQ(scan, "\\*.*");
    EXPECT_STREQ(printed, "C:\\A");
}

TEST(HostStorage, SizesNoMachineHasAreRefusedAndWhatIsHeldStays) {
    DirectoryTable table{};
    bool grown = false;
    grow_directory_table(table, 2, 2, grown);
    ASSERT_TRUE(grown);
    table.entries[1].bytes = 512;

    // The flag is still true from the first growth, so the false below shows that the refusal
    // itself wrote it.
    grow_directory_table(table, SIZE_MAX, 2, grown);
    EXPECT_FALSE(grown);
    EXPECT_EQ(table.entries[1].bytes, 512);
    grow_directory_table(table, 2, SIZE_MAX, grown);
    EXPECT_FALSE(grown);
    EXPECT_EQ(table.entries[1].bytes, 512);

    char* text = nullptr;
    reserve_text_buffer(TextUse::search_pattern, SIZE_MAX, text);
    EXPECT_EQ(text, nullptr);
    Size* order = nullptr;
    reserve_directory_order(SIZE_MAX, order);
    EXPECT_EQ(order, nullptr);
    // This is the smallest count whose size in bytes overflows: with a Size of 8 bytes, 2^61
    // entries need 2^64 bytes, which wraps to 0.
    reserve_directory_order(SIZE_MAX / sizeof(Size) + 1, order);
    EXPECT_EQ(order, nullptr);

    reserve_directory_order(3, order);
    EXPECT_NE(order, nullptr);
}

} // namespace
} // namespace zemrath
