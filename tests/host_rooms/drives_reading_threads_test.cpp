// How many threads read a drive: ZEMRATH_THREADS when it is a whole number of at least
// one, otherwise the program's own choice.
#include "platform/host/drives/drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace zemrath {
namespace {

struct ThreadsCase {
    const char* setting;
    unsigned expected; // 0: the choice made without the setting
};

class ReadingThreads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(ReadingThreads, FollowTheSettingWhenItIsAWholeNumber) {
    const int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    unsetenv("ZEMRATH_THREADS");
    const unsigned chosen = host::reading_threads(root);
    setenv("ZEMRATH_THREADS", GetParam().setting, 1);
    const unsigned threads = host::reading_threads(root);
    unsetenv("ZEMRATH_THREADS");
    close(root);

    EXPECT_GE(chosen, 1u);
    EXPECT_LE(chosen, 8u);
    EXPECT_EQ(threads, GetParam().expected == 0 ? chosen : GetParam().expected)
        << GetParam().setting;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadingThreads,
                         ::testing::Values(ThreadsCase{"1", 1}, ThreadsCase{"12", 12},
                                           ThreadsCase{"500", 64}, // a bound on the pool
                                           ThreadsCase{"0", 0}, ThreadsCase{"-3", 0},
                                           ThreadsCase{"", 0}, ThreadsCase{"4x", 0},
                                           ThreadsCase{"many", 0}));

} // namespace
} // namespace zemrath
