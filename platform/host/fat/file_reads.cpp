/*
 * Repeats pread until the whole range has arrived, which leaves the descriptor's own file position
 * untouched.
 */
#include "platform/host/fat/file_reads.h"

#include <cerrno>
#include <unistd.h>

namespace zemrath::host {

bool read_at(int fd, uint64_t offset, void* bytes, uint64_t count) {
    auto* at = static_cast<uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t got = pread(fd, at, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended early, which fails just as an error does.
        if (got <= 0) {
            return false;
        }
        at += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<uint64_t>(got);
    }
    return true;
}

} // namespace zemrath::host
