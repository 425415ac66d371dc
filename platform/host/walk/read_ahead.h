// The reading of a host directory tree in the walk's own order, ahead of the walk. The
// walk searches its directories breadth first, one after the other, in the order it was
// handed them as entries; so each directory it has been handed can be opened, listed and
// its entries' status read on a pool of threads before the walk asks for it. A window
// of directories, of listing buffers and of descriptors bounds what is read ahead.
#pragma once

#include "console/services.h"
#include "platform/host/walk/open_below.h"

#include <string>
#include <sys/types.h>

namespace zemrath::host {

struct ReadAheadDrive {
    int root_fd;
    dev_t device;
    std::string root_path;                // as the user knows it, for messages
    Openat2Call openat2 = system_openat2; // a test's stand-in, to refuse it
};

// One entry of a directory's listing as the walk is handed it.
struct ListedEntry {
    const char* name; // valid until the next call
    Byte attribute;
    UnsignedFigure size;
};

// Grows the process's descriptor table to all the read-ahead may hold. Called as the
// program starts, before any thread of its own: once a process has a second thread,
// each growth of the table waits for every processor to pass a quiet point, some
// milliseconds in which nothing opens.
void size_descriptor_table();
// Starts reading a drive, after stopping any earlier reading.
void read_ahead_begin(const ReadAheadDrive& drive, unsigned threads);
// Opens the listing of table entry `index` (the root is 0) for entries of `attributes`;
// false with `error` set when the directory cannot be opened.
bool read_ahead_open(const DirectoryTable& table, Size index, Word attributes, int& error);
// The listing's next entry; false at its end.
bool read_ahead_next(ListedEntry& entry);
// Stops the threads at once and closes every descriptor but the drive root's.
void read_ahead_stop();

// Directories whose listing or entries could not be read, counted as the walk met them.
struct UnreadableDirectories {
    Size count;
    std::string first_path;
    int first_error;
};
const UnreadableDirectories& unreadable_directories();

} // namespace zemrath::host
