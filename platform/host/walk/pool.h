// The threads of the read-ahead and the work they share with the walk's thread: the
// next directory to open, the next part of a large listing, the status of a listing
// buffer's entries, always the one earliest in the walk's order first.
#pragma once

#include "platform/host/walk/window.h"

namespace zemrath::host {

// Starts the pool's threads when it has none yet.
void start_threads() REQUIRES(pool_lock);
// The walk's thread, waiting for `read`: does its work itself where it can, otherwise
// sleeps until a thread of the pool has done some of it.
void help_or_wait(DirectoryRead& read) REQUIRES(pool_lock);

} // namespace zemrath::host
