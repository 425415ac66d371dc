// Whether a drive's root holds a path: by whole names, so that /mnt/a holds /mnt/a/b
// but not /mnt/ab, and "/" holds every path.
#include "platform/host/drives/drives.h"

#include <gtest/gtest.h>

namespace zemrath {
namespace {

struct HoldsCase {
    const char* root;
    const char* path;
    bool holds;
};

class Holds : public ::testing::TestWithParam<HoldsCase> {};

TEST_P(Holds, ByWholeNames) {
    EXPECT_EQ(host::holds(GetParam().root, GetParam().path), GetParam().holds)
        << GetParam().root << " " << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Holds,
    ::testing::Values(HoldsCase{"/", "/", true}, HoldsCase{"/", "/mnt/a", true},
                      HoldsCase{"/mnt/a", "/mnt/a", true}, HoldsCase{"/mnt/a", "/mnt/a/b", true},
                      HoldsCase{"/mnt/a", "/mnt/ab", false},
                      HoldsCase{"/mnt/a", "/mnt/ab/c", false},
                      HoldsCase{"/mnt/ab", "/mnt/a", false}, HoldsCase{"/mnt/a", "/mnt", false},
                      HoldsCase{"/mnt/a", "/", false}, HoldsCase{"/mnt/a", "/mnt/b", false},
                      HoldsCase{"/mnt/a", "/mnt/a-b", false},
                      HoldsCase{"/mnt/a", "/x/mnt/a", false}));

} // namespace
} // namespace zemrath
