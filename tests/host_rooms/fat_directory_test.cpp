// The DOS search's rules on FAT directory entries: which patterns match which stored
// names, which attribute masks find which entries, and the names the search gives.
#include "platform/host/fat/directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using zemrath::host::FatEntry;
using zemrath::host::SearchRule;

FatEntry entry_of(const char (&stored)[12], uint8_t attribute = 0) {
    FatEntry entry{};
    std::memcpy(entry.name, stored, 11);
    entry.attribute = attribute;
    return entry;
}

bool finds(const std::string& pattern, const FatEntry& entry, unsigned attributes) {
    SearchRule rule{};
    EXPECT_TRUE(zemrath::host::make_search_rule(pattern.data(), pattern.size(), attributes, rule));
    return zemrath::host::search_finds(rule, entry);
}

TEST(FatSearchRule, PatternsMatchStoredNamesAsDosDoes) {
    struct Case {
        const char* pattern;
        char stored[12];
        bool found;
    };
    const Case cases[] = {
        {"*.*", "IO      SYS", true},
        {"*.*", "DOS        ", true},
        {"*.*", ".          ", true},
        {"*", "DOS        ", true},
        {"*", "IO      SYS", false}, // no dot: the extension must be blank
        {"*", "AB      C  ", false}, // a star fills its own part only
        {"A*", "AB      C  ", false},
        {"*.C", "AB      C  ", true},
        {"IO.SYS", "IO      SYS", true},
        {"io.sys", "IO      SYS", true}, // the pattern is upper-cased, not the name
        {"fizz.z", "FIZZ    Z  ", true},
        {"abc{", "ABC{       ", true}, // not a letter: as it is
        {"ABC`", "ABC`       ", true},
        {"IO.SYS", "io      sys", false},
        {"I?.SYS", "IO      SYS", true},
        {"?.SYS", "IO      SYS", false},
        {"IO*.S*", "IOXX    SYS", true},
        {"*X.SYS", "IO      SYS", true}, // what follows a star is dropped
        {"LONGERNAME.TEXT", "LONGERNATEX", true},
        {"\xE5"
         "AB.TXT",
         "\x05"
         "AB     TXT",
         true},
        {"AB.TXT", "AB      TX ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(finds(c.pattern, entry_of(c.stored), 0x1E), c.found)
            << c.pattern << " / " << c.stored;
    }
}

TEST(FatSearchRule, AttributeMasksFindWhatTheyAskFor) {
    struct Case {
        unsigned mask; // of the search
        uint8_t entry; // the entry's attribute byte
        bool found;
    };
    const Case cases[] = {
        {0x00, 0x00, true},
        {0x00, 0x01, true},
        {0x00, 0x20, true},
        {0x00, 0x21, true},
        {0x00, 0x02, false},
        {0x02, 0x02, true},
        {0x02, 0x04, false},
        {0x06, 0x06, true},
        {0x16, 0x10, true},
        {0x06, 0x10, false},
        {0x10, 0x12, false},
        {0x1E, 0x12, true},
        // The label: found by any mask that holds its bit, and a mask of the label
        // alone (read-only and archive aside) finds nothing else.
        {0x1E, 0x08, true},
        {0x16, 0x08, false},
        {0x08, 0x08, true},
        {0x08, 0x28, true},
        {0x08, 0x00, false},
        {0x08, 0x10, false},
        {0x09, 0x00, false},
        {0x29, 0x00, false},
        // Long-name slots never.
        {0x1E, 0x0F, false},
        {0x08, 0x0F, false},
        {0x3F, 0x0F, false},
        {0x1E, 0xCF, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(finds("*.*", entry_of("NAME    EXT", c.entry), c.mask), c.found)
            << "entry " << int(c.entry) << " mask " << c.mask;
    }
}

TEST(FatSearchRule, EmptyPatternMakesNoRule) {
    SearchRule rule{};
    EXPECT_FALSE(zemrath::host::make_search_rule("", 0, 0x1E, rule));
}

TEST(FatPackedName, NameDotExtensionWithoutTrailingBlanks) {
    struct Case {
        char stored[12];
        const char* shown;
    };
    const Case cases[] = {
        {"IO      SYS", "IO.SYS"},
        {"COMMAND COM", "COMMAND.COM"},
        {"DOS        ", "DOS"},
        {"A B     C  ", "A B.C"},
        {".          ", "."},
        {"..         ", ".."},
        {"HELLO WORLD", "HELLO WO.RLD"},
        {"        TXT", ".TXT"},
        {"\x05"
         "BC        ",
         "\xE5"
         "BC"},
    };
    for (const Case& c : cases) {
        char name[13];
        const size_t length = zemrath::host::packed_name(entry_of(c.stored), name);
        EXPECT_EQ(std::string(name, length), c.shown);
        EXPECT_EQ(name[length], 0);
    }
}

} // namespace
