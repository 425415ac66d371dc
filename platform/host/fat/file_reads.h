// Reads of an image file or block device at a byte offset, whole or not at all.
#pragma once

#include <cstdint>

namespace zemrath::host {

// Reads `count` bytes at `offset` of `fd`; false when any of them cannot be read (an
// error, or the end of the file before them).
bool read_at(int fd, uint64_t offset, void* bytes, uint64_t count);

} // namespace zemrath::host
