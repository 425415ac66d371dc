// Only one thread at a time reads a directory's listing, but its buffers' status calls
// may run on every thread, which spreads a huge directory over the pool. The walk's
// thread does its own directory's work itself when no other thread has begun it: with
// one thread, everything happens there, just as the walk asks for it.
#include "platform/host/walk/pool.h"
#include "platform/host/threads/threads.h"
#include "platform/host/walk/listing_records.h"

#include <algorithm>
#include <cstdint>
#include <pthread.h>
#include <unistd.h>

namespace zemrath::host {

namespace {

constexpr size_t reader_stack_bytes = size_t{512} * 1024;

// Directories a thread begins at once: fewer turns of the lock per directory. Only the
// few right after the walk's, which it may soon wait for, are begun one at a time, each
// published as soon as it is read: on a tree of small directories the readers keep
// only a little ahead of the walk, and one turn of the lock for each directory there
// cost them more than the walk's waits for a batch.
constexpr size_t begin_batch = 8;
constexpr Size batch_distance = 4;

enum class WorkKind : Byte { none, status, step, begin };

struct Work {
    WorkKind kind = WorkKind::none;
    ListingBuffer* buffer = nullptr; // status: the buffer whose entries to read
    DirectoryRead* read = nullptr;   // step: the directory to read on
    // begin: directories to open and read whole, with two buffers each (the listing,
    // and the rest of a large one).
    DirectoryRead* begun[begin_batch] = {};
    ListingBuffer* begun_buffers[2 * begin_batch] = {};
    size_t begun_count = 0;
};

void tell_walk(const DirectoryRead& read) REQUIRES(pool_lock) {
    if (read.index == pool.walking) {
        pool.walk_news.fetch_add(1, std::memory_order_release);
        if (pool.walk_waiting) {
            pool.walk_ready.notify_one();
        }
    }
}

// Waits a little with the lock let go, for the work on the walk's directory that some
// other thread is doing: most of it takes tens of microseconds, less than it takes to
// sleep and be woken. True when something was done meanwhile.
bool news_while_spinning() REQUIRES(pool_lock) {
    // Watched without the lock, which the thread doing the work needs to publish it.
    constexpr int pauses = 4096;
    const Size seen = pool.walk_news.load(std::memory_order_relaxed);
    pool_lock.unlock();
    bool news = false;
    for (int pause = 0; pause < pauses && !news; ++pause) {
        PoolLock::relax();
        news = pool.walk_news.load(std::memory_order_acquire) != seen;
    }
    pool_lock.lock();
    return news || pool.walk_news.load(std::memory_order_relaxed) != seen;
}

void add_begun(DirectoryRead& read, Work& work) REQUIRES(pool_lock) {
    mark_started(read);
    work.kind = WorkKind::begin;
    work.begun[work.begun_count] = &read;
    work.begun_buffers[2 * work.begun_count] = take_buffer();
    work.begun_buffers[2 * work.begun_count + 1] = take_buffer();
    ++work.begun_count;
}

// The status of `buffer`'s entries, which follows `before` in the pool's queue.
Work status_work(ListingBuffer* before, ListingBuffer* buffer) REQUIRES(pool_lock) {
    Work work;
    work.kind = WorkKind::status;
    work.buffer = buffer;
    pool.status_pending.remove(before, buffer);
    return work;
}

Work step_work(DirectoryRead& read) REQUIRES(pool_lock) {
    Work work;
    work.kind = WorkKind::step;
    work.read = &read;
    read.busy = true;
    remove_resumable(read);
    return work;
}

Work work_for_pool() REQUIRES(pool_lock) {
    DirectoryRead* stepped = nullptr;
    if (may_take_buffers(1, false)) {
        for (DirectoryRead* read = pool.resumable; read != nullptr; read = read->next_resumable) {
            if (!read->busy && (stepped == nullptr || read->index < stepped->index)) {
                stepped = read;
            }
        }
    }
    DirectoryRead* unstarted = next_to_begin();
    Size first = SIZE_MAX;
    if (stepped != nullptr) {
        first = stepped->index;
    }
    if (unstarted != nullptr && unstarted->index < first) {
        first = unstarted->index;
    }
    // A large directory's next part comes before the status of the parts read so far:
    // only one thread at a time reads its listing, while any may read their status, and
    // a thread that stats what it has just read leaves the listing waiting meanwhile.
    if (!pool.status_pending.empty() && pool.status_pending.first->owner->index < first) {
        return status_work(nullptr, pool.status_pending.first);
    }
    if (stepped != nullptr && stepped->index == first) {
        return step_work(*stepped);
    }
    Work work;
    const size_t batch =
        unstarted != nullptr && unstarted->index - pool.walking < batch_distance ? 1 : begin_batch;
    while (unstarted != nullptr && work.begun_count < batch) {
        add_begun(*unstarted, work);
        unstarted = next_to_begin();
    }
    return work;
}

Work work_for_walk(DirectoryRead& read) REQUIRES(pool_lock) {
    ListingBuffer* before = nullptr;
    for (ListingBuffer* at = pool.status_pending.first; at != nullptr; at = at->next_pending) {
        if (at->owner == &read) {
            return status_work(before, at);
        }
        before = at;
    }
    Work work;
    if (read.busy || read.eof) {
        return work;
    }
    if (read.started && may_take_buffers(1, true)) {
        return step_work(read);
    }
    if (!read.started && may_take_buffers(2, true)) {
        add_begun(read, work);
    }
    return work;
}

void publish_buffer(DirectoryRead& read, ListingBuffer* buffer, long got, int error)
    REQUIRES(pool_lock) {
    if (got > 0) {
        buffer->filled = got;
        buffer->statted = false;
        buffer->owner = &read;
        const bool more_than_one = ++read.parts > 1;
        read.buffers.push_back(buffer);
        pool.status_pending.push_back(buffer);
        add_resumable(read);
        // A directory larger than one buffer: its status calls go to other threads
        // while this one reads on. (The root's first buffer, read in steps, is the
        // walk's own to stat.)
        if (more_than_one) {
            start_threads();
            pool.work_ready.notify_one();
        }
    } else {
        read.eof = true;
        read.error = error;
        give_back(buffer);
    }
}

// The result of opening a directory and reading its first buffers, into the window.
void publish_begun(DirectoryRead& read, ListingBuffer* listing, ListingBuffer* rest,
                   const DirectoryStart& start) REQUIRES(pool_lock) {
    --pool.opening;
    if (read.through != nullptr) {
        release_user(*read.through);
        read.through = nullptr;
    }
    if (start.fd >= 0) {
        read.fd = start.fd;
        read.held = true;
        ++read.users;
        ++pool.open_count;
    }
    if (listing->filled > 0) {
        ++read.parts;
        listing->owner = &read;
        listing->statted = start.statted;
        read.buffers.push_back(listing);
        if (!start.statted) {
            pool.status_pending.push_back(listing);
        }
        publish_buffer(read, rest, start.more, start.error);
    } else {
        give_back(listing);
        publish_buffer(read, rest, 0, start.error);
    }
    read.busy = false;
    tell_walk(read);
}

// Opens each directory of the batch and reads it whole while it fits one buffer; the
// rest of a larger one is left in the second buffer, for its status calls to be spread
// over the pool. The lock is let go once for the whole batch.
void begin_directories(Work& work) REQUIRES(pool_lock) {
    int parent_fds[begin_batch];
    for (size_t i = 0; i < work.begun_count; ++i) {
        const DirectoryRead* through = work.begun[i]->through;
        parent_fds[i] = through != nullptr ? through->fd : -1;
    }
    const Word attributes = pool.attributes;
    pool_lock.unlock();
    DirectoryStart starts[begin_batch];
    for (size_t i = 0; i < work.begun_count; ++i) {
        const DirectoryRead& read = *work.begun[i];
        ListingBuffer& listing = *work.begun_buffers[2 * i];
        starts[i] =
            start_directory(pool.drive, DirectoryPlace{parent_fds[i], read.name, read.relative},
                            attributes, listing, *work.begun_buffers[2 * i + 1]);
        listing.stat_error = starts[i].stat_error;
    }
    pool_lock.lock();
    for (size_t i = 0; i < work.begun_count; ++i) {
        publish_begun(*work.begun[i], work.begun_buffers[2 * i], work.begun_buffers[2 * i + 1],
                      starts[i]);
    }
}

// Does `work`, with the lock let go for the system calls.
void run_work(Work& work) REQUIRES(pool_lock) {
    switch (work.kind) {
    case WorkKind::none:
        return;
    case WorkKind::status: {
        ListingBuffer& buffer = *work.buffer;
        DirectoryRead& read = *buffer.owner;
        const int fd = read.fd;
        const Word attributes = pool.attributes;
        pool_lock.unlock();
        buffer.stat_error =
            read_listing_status(fd, pool.drive.device, attributes, buffer.bytes, buffer.filled);
        pool_lock.lock();
        buffer.statted = true;
        tell_walk(read);
        return;
    }
    case WorkKind::step: {
        DirectoryRead& read = *work.read;
        ListingBuffer* buffer = take_buffer();
        const int fd = read.fd;
        pool_lock.unlock();
        int error = 0;
        const long got = read_listing_part(fd, *buffer, error);
        pool_lock.lock();
        publish_buffer(read, buffer, got, error);
        read.busy = false;
        tell_walk(read);
        return;
    }
    case WorkKind::begin:
        begin_directories(work);
        return;
    }
}

void* pool_thread(void*) EXCLUDES(pool_lock) {
    const PoolGuard guard(pool_lock);
    while (!pool.stopping) {
        if (pool.to_close_count >= close_batch) {
            close_given_up();
            continue;
        }
        Work work = work_for_pool();
        if (work.kind == WorkKind::none) {
            if (pool.to_close_count != 0) {
                close_given_up();
                continue;
            }
            ++pool.idle_threads;
            pool.work_ready.wait(pool_lock);
            --pool.idle_threads;
            continue;
        }
        if (pool.idle_threads != 0 &&
            (!pool.status_pending.empty() || next_to_begin() != nullptr)) {
            pool.work_ready.notify_one();
        }
        run_work(work);
    }
    return nullptr;
}

} // namespace

void start_threads() {
    if (pool.thread_count != 0 || pool.stopping) {
        return;
    }
    // A reader needs little stack: a small one leaves the address space to the
    // listings where it is limited (ulimit -v).
    pthread_attr_t small_stack;
    pthread_attr_init(&small_stack);
    pthread_attr_setstacksize(&small_stack, reader_stack_bytes);
    const SignalsBlockedForNewThreads blocked;
    const size_t wanted = std::min<size_t>(pool.wanted_threads, thread_limit);
    while (pool.thread_count < wanted) {
        pthread_t thread{};
        if (pthread_create(&thread, &small_stack, pool_thread, nullptr) != 0) {
            break; // out of processes, or of memory for a stack
        }
        pool.threads[pool.thread_count++] = thread;
    }
    pthread_attr_destroy(&small_stack);
    // The pool reads with the threads it got, down to none, when it reads at all: then
    // everything is read on the walk's thread, as it asks for it.
    pool.wanted_threads = static_cast<unsigned>(pool.thread_count);
}

void help_or_wait(DirectoryRead& read) {
    Work work = work_for_walk(read);
    if (work.kind != WorkKind::none) {
        run_work(work);
        return;
    }
    // Its directory is another thread's for now: rather than wait for it, the walk's
    // thread begins the next directory not yet begun, as one reader more. By the time
    // that is read, its own has mostly come in.
    if (read.busy && pool.thread_count != 0) {
        DirectoryRead* next = next_to_begin();
        if (next != nullptr) {
            add_begun(*next, work);
            run_work(work);
            return;
        }
    }
    if (pool.thread_count != 0 && news_while_spinning()) {
        return;
    }
    pool.walk_waiting = true;
    pool.walk_ready.wait(pool_lock);
    pool.walk_waiting = false;
}

} // namespace zemrath::host
