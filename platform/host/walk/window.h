// The window of the read-ahead: the directories the walk has been handed and not yet
// finished, in the walk's order, with the listing buffers and descriptors they hold,
// and the pool of threads that read them. Everything here is shared between the
// walk's thread and the pool's, and guarded by one lock, `pool_lock`: the fields
// marked GUARDED_BY are touched only with it held, the functions marked REQUIRES only
// called with it held; clang checks both (-Wthread-safety).
#pragma once

#include "console/services.h"
#include "platform/host/walk/directory_reading.h"
#include "platform/host/walk/open_below.h"
#include "platform/host/walk/pool_lock.h"

#include <atomic>
#include <deque>
#include <optional>
#include <pthread.h>
#include <string>

namespace zemrath::host {

// 8 MB of listings at most are held ahead of the walk; a small directory's buffer holds
// one page of it, the rest never touched.
constexpr size_t buffer_limit = 512;
// Threads waiting for room are woken in batches, not for every buffer or directory.
constexpr size_t wake_batch = 32;
constexpr size_t close_batch = 32;
// Buffers only the walk's own directory may take, so that reading ahead never starves it.
constexpr size_t buffer_reserve = 2;
// Directories handed to the walk are taken into the window this far ahead of it: far
// enough that a directory's children come in while it is still open.
constexpr Size directory_window = 8192;
// Descriptors the read-ahead holds at most, its own and those kept for children. The
// walk takes a tree level by level, so every directory of one level is kept open until
// its children are opened: a wide level needs thousands, and without them its children
// are opened by their whole path from the root.
constexpr size_t descriptor_limit = 16384;
// Below this budget the walk's thread closes what it is done with at once.
constexpr size_t scarce_descriptors = 1024;
// ZEMRATH_THREADS is taken up to this.
constexpr size_t thread_limit = 64;

extern PoolLock pool_lock;

struct DirectoryRead;

// A listing buffer belongs to one thread while it fills it or reads its entries'
// status, then, once `statted`, to the walk.
struct ListingBuffer : ListingBytes {
    bool statted GUARDED_BY(pool_lock) = false;
    int stat_error = 0;
    DirectoryRead* owner GUARDED_BY(pool_lock) = nullptr;
    // The links of the queues below, kept in the buffers themselves: with memory short,
    // the read-ahead must never need any to hand a buffer on. A buffer is in one
    // directory's queue (or the walk's) and, while its status is to be read, in the
    // pool's queue of those.
    ListingBuffer* next_in_listing = nullptr;
    ListingBuffer* next_pending = nullptr;
};

// A queue of buffers linked through their field `Link`.
template <ListingBuffer* ListingBuffer::*Link> struct BufferQueue {
    ListingBuffer* first = nullptr;
    ListingBuffer* last = nullptr;

    bool empty() const { return first == nullptr; }
    void push_back(ListingBuffer* buffer) {
        buffer->*Link = nullptr;
        if (last != nullptr) {
            last->*Link = buffer;
        } else {
            first = buffer;
        }
        last = buffer;
    }
    ListingBuffer* pop_front() {
        ListingBuffer* buffer = first;
        first = buffer->*Link;
        if (first == nullptr) {
            last = nullptr;
        }
        return buffer;
    }
    // Takes out `buffer`, which follows `before` (null: it is the first).
    void remove(ListingBuffer* before, ListingBuffer* buffer) {
        if (before == nullptr) {
            (void)pop_front();
            return;
        }
        before->*Link = buffer->*Link;
        if (last == buffer) {
            last = before;
        }
    }
};
using ListingQueue = BufferQueue<&ListingBuffer::next_in_listing>;
using PendingQueue = BufferQueue<&ListingBuffer::next_pending>;

struct DirectoryRead {
    // Set when the directory enters the window, then only read.
    Size index = 0;
    Size parent = 0;
    Size name_offset = 0;
    Size name_length = 0;
    std::string name;     // opened below `through` (an ancestor) by these names, when set
    std::string relative; // otherwise this path from the drive root

    DirectoryRead* through GUARDED_BY(pool_lock) = nullptr;
    int fd GUARDED_BY(pool_lock) = -1;
    bool owns_fd GUARDED_BY(pool_lock) = true;
    // Its own hold until walked, and each child opening through it.
    int users GUARDED_BY(pool_lock) = 0;
    bool held GUARDED_BY(pool_lock) = false; // the own hold
    bool started GUARDED_BY(pool_lock) = false;
    bool busy GUARDED_BY(pool_lock) = false; // a thread opens it or reads its listing
    bool eof GUARDED_BY(pool_lock) = false;
    bool walked GUARDED_BY(pool_lock) = false;
    int error GUARDED_BY(pool_lock) = 0;
    Size parts GUARDED_BY(pool_lock) = 0; // listing buffers filled so far
    // Read and not yet walked, in order.
    ListingQueue buffers GUARDED_BY(pool_lock);
    // In the pool's list of directories whose listing reads on, linked here.
    bool resumable GUARDED_BY(pool_lock) = false;
    DirectoryRead* next_resumable GUARDED_BY(pool_lock) = nullptr;
};

struct Pool {
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    // The program ends through _exit once its readers are stopped; a process that ends
    // through exit() instead, as a test harness does, stops them here.
    ~Pool();

    // The drive, set while no thread of the pool runs.
    DriveOpener drive;
    std::string root_path; // as the user knows it, for messages

    PoolCondition work_ready;
    PoolCondition walk_ready;
    // Fixed arrays rather than containers that grow: memory that runs out while the
    // tree is read leaves the pool fewer buffers or threads, never a failed insertion.
    pthread_t threads[thread_limit] GUARDED_BY(pool_lock) = {};
    size_t thread_count GUARDED_BY(pool_lock) = 0;
    bool stopping GUARDED_BY(pool_lock) = false;
    bool walk_waiting GUARDED_BY(pool_lock) = false;
    // Work done on the walk's own directory: counted with the lock held, watched without.
    std::atomic<Size> walk_news{0};
    // Threads of the pool asleep for want of work. The walk's thread wakes one at most:
    // a thread that wakes and finds more work than its own wakes the next, so that the
    // cost of waking is spread over the pool rather than borne by the walk.
    size_t idle_threads GUARDED_BY(pool_lock) = 0;
    unsigned wanted_threads GUARDED_BY(pool_lock) = 1;
    Word attributes GUARDED_BY(pool_lock) = 0;

    // Made by the first read of a drive (make_window), not as the program starts: a deque
    // takes memory as it is made.
    std::optional<std::deque<DirectoryRead>> window GUARDED_BY(pool_lock);
    Size front_index GUARDED_BY(pool_lock) = 0;
    Size next_created GUARDED_BY(pool_lock) = 0;
    Size next_unstarted GUARDED_BY(pool_lock) = 0;
    Size walking GUARDED_BY(pool_lock) = 0;
    DirectoryRead* resumable GUARDED_BY(pool_lock) = nullptr; // linked through the reads
    PendingQueue status_pending GUARDED_BY(pool_lock);
    // Every buffer made, the first `buffer_reserve` of them kept from drive to drive.
    ListingBuffer* buffers[buffer_limit] GUARDED_BY(pool_lock) = {};
    size_t buffer_count GUARDED_BY(pool_lock) = 0;
    ListingBuffer* free_buffers[buffer_limit] GUARDED_BY(pool_lock) = {};
    size_t free_count GUARDED_BY(pool_lock) = 0;
    size_t buffer_cap GUARDED_BY(pool_lock) = buffer_limit; // lower once memory ran out
    size_t open_count GUARDED_BY(pool_lock) = 0;
    size_t opening GUARDED_BY(pool_lock) = 0;
    // Given up by the walk's thread, closed by the pool's; past `2 * close_batch` the
    // walk's thread closes its own.
    int to_close[2 * close_batch] GUARDED_BY(pool_lock) = {};
    size_t to_close_count GUARDED_BY(pool_lock) = 0;
    size_t open_budget GUARDED_BY(pool_lock) = 0;
};

extern Pool pool;

// The read of table entry `index`, or null when it is not in the window.
DirectoryRead* read_of(Size index) REQUIRES(pool_lock);
// Puts table entry `index` at the window's end.
void create_read(const DirectoryTable& table, Size index) REQUIRES(pool_lock);
// The walk has finished directory `index`: its descriptor goes once no child needs it,
// and the directories walked before it leave the window.
void finish_walked(Size index) REQUIRES(pool_lock);
// One user of the directory's descriptor less: closed with the last.
void release_user(DirectoryRead& read) REQUIRES(pool_lock);
// Closes the descriptors the walk's thread gave up, with the lock let go meanwhile.
void close_given_up() REQUIRES(pool_lock);
// Adds `read` to the directories whose listing reads on, or takes it out.
void add_resumable(DirectoryRead& read) REQUIRES(pool_lock);
void remove_resumable(DirectoryRead& read) REQUIRES(pool_lock);

// Whether `count` buffers are free to take, making them where needed; reading ahead
// always leaves the walk's own directory a few.
bool may_take_buffers(size_t count, bool walk_thread) REQUIRES(pool_lock);
// One of the free buffers may_take_buffers has just vouched for.
ListingBuffer* take_buffer() REQUIRES(pool_lock);
void give_back(ListingBuffer* buffer) REQUIRES(pool_lock);
// The next directory not yet opened, when it is inside the window and a descriptor and
// buffers are to be had for it.
DirectoryRead* next_to_begin() REQUIRES(pool_lock);
// Marks `read` begun and moves on the first directory not yet begun.
void mark_started(DirectoryRead& read) REQUIRES(pool_lock);

// Stops and joins every thread of the pool.
void stop_threads() EXCLUDES(pool_lock);
// With no thread running: closes every descriptor but the drive root's and empties the
// window; of the buffers only the walk's reserve stays.
void clear_window() EXCLUDES(pool_lock);
// Makes the window where it is not yet made; false when memory runs out for it.
bool make_window() REQUIRES(pool_lock);
// The buffers the pool's threads leave to the walk, made before any is short; false
// when memory runs out before they are.
bool make_walk_reserve() REQUIRES(pool_lock);

// The path of table entry `index` from its ancestor `from` (the drive root: 0), its
// names joined by "/"; false when the entries on the way do not hold together (a parent
// not before its child, a name outside the table's storage) or do not pass `from`.
bool relative_path(const DirectoryTable& table, Size index, std::string& path, Size from = 0);

} // namespace zemrath::host
