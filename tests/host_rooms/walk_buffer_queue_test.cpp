// The queues that link listing buffers through the buffers themselves: a buffer taken
// out from anywhere leaves the others in order, and one added after it goes last.
#include "platform/host/walk/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zemrath::host {
namespace {

TEST(BufferQueue, TakesOutAnyBufferAndKeepsTheOthersInOrder) {
    struct Case {
        size_t taken_out; // of the buffers a, b, c, in that order
        std::string left; // after "d" is added
    };
    const Case cases[] = {{0, "bcd"}, {1, "acd"}, {2, "abd"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken_out);
        std::vector<std::unique_ptr<ListingBuffer>> buffers;
        for (int i = 0; i < 4; ++i) {
            buffers.push_back(std::make_unique<ListingBuffer>());
        }
        ListingQueue queue;
        for (size_t i = 0; i < 3; ++i) {
            queue.push_back(buffers[i].get());
        }
        queue.remove(c.taken_out == 0 ? nullptr : buffers[c.taken_out - 1].get(),
                     buffers[c.taken_out].get());
        queue.push_back(buffers[3].get());
        std::string left;
        while (!queue.empty()) {
            const ListingBuffer* buffer = queue.pop_front();
            for (size_t i = 0; i < buffers.size(); ++i) {
                if (buffers[i].get() == buffer) {
                    left += static_cast<char>('a' + i);
                }
            }
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(queue.last, nullptr);
    }
}

} // namespace
} // namespace zemrath::host
