// The find area the searches of both kinds of drive fill: a host name of up to 255
// bytes, the longest a Linux file system gives, is kept whole (the walk opens a
// directory by the name it was handed); a longer one is cut; a shorter name after a
// longer one leaves nothing of it behind.
#include "platform/host/find_area/find_area.h"

#include <gtest/gtest.h>

#include <string>

namespace zemrath::host {
namespace {

TEST(FindArea, NamesUpToTheLongestHostNameAreKeptWhole) {
    struct Case {
        size_t length;
        size_t kept;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {12, 12}, {254, 254}, {255, 255}, {256, 255}, {400, 255}};
    FindArea found{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string name(c.length, 'n');
        for (size_t i = 0; i < c.length; ++i) {
            name[i] = static_cast<char>('a' + i % 26);
        }
        // A long name first, so that what is left of it would show behind a short one.
        give_entry(found, std::string(300, 'x').c_str(), 0, 0);
        give_entry(found, name.c_str(), static_cast<Byte>(0x10 | c.length % 2),
                   UnsignedFigure(c.length) * 1000);
        EXPECT_EQ(std::string(found.name), name.substr(0, c.kept));
        EXPECT_EQ(found.attribute, 0x10 | c.length % 2);
        EXPECT_EQ(found.size, UnsignedFigure(c.length) * 1000);
    }
}

} // namespace
} // namespace zemrath::host
