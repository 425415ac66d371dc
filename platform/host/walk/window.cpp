#include "platform/host/walk/window.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <unistd.h>

namespace zemrath::host {

PoolLock pool_lock;
Pool pool;

Pool::~Pool() {
    stop_threads();
    const PoolGuard guard(pool_lock);
    for (size_t i = 0; i < pool.buffer_count; ++i) {
        delete pool.buffers[i];
    }
    pool.buffer_count = 0;
    pool.free_count = 0;
}

void stop_threads() {
    pthread_t stopped[thread_limit];
    size_t count = 0;
    {
        const PoolGuard guard(pool_lock);
        pool.stopping = true;
        count = pool.thread_count;
        std::copy(pool.threads, pool.threads + count, stopped);
        pool.thread_count = 0;
    }
    pool.work_ready.notify_all();
    for (size_t i = 0; i < count; ++i) {
        pthread_join(stopped[i], nullptr);
    }
    const PoolGuard guard(pool_lock);
    pool.stopping = false;
}

DirectoryRead* read_of(Size index) {
    if (!pool.window || index < pool.front_index ||
        index - pool.front_index >= pool.window->size()) {
        return nullptr;
    }
    return &(*pool.window)[index - pool.front_index];
}

namespace {

// Whether entry `at` holds together: its parent before it, its name inside the storage.
bool entry_holds(const DirectoryTable& table, Size at) {
    if (at >= table.entry_capacity) {
        return false;
    }
    const DirectoryEntry& entry = table.entries[at];
    return entry.parent < at && entry.name_length != 0 &&
           entry.name_offset <= table.name_bytes_used &&
           entry.name_length <= table.name_bytes_used - entry.name_offset;
}

// The nearest ancestor of entry `index` whose descriptor is open in the window, and may
// stay open for one more child, with `above` set to it; null for none. The drive root
// counts only for its own children: a root kept in the window for deeper ones would hold
// the whole window behind it.
DirectoryRead* nearest_open_ancestor(const DirectoryTable& table, Size index, Size& above)
    REQUIRES(pool_lock) {
    above = 0;
    if (!entry_holds(table, index)) {
        return nullptr;
    }
    for (Size at = table.entries[index].parent; at != 0; at = table.entries[at].parent) {
        if (at < pool.front_index || !entry_holds(table, at)) {
            break; // every ancestor further up came earlier still: none is in the window
        }
        DirectoryRead* ancestor = read_of(at);
        // One kept open for its descendants costs a descriptor until the last of them
        // is open: only while there are descriptors to spare.
        if (ancestor != nullptr && ancestor->fd >= 0 &&
            (!ancestor->owns_fd || pool.open_count < pool.open_budget / 4 * 3)) {
            above = at;
            return ancestor;
        }
    }
    DirectoryRead* root = table.entries[index].parent == 0 ? read_of(0) : nullptr;
    return root != nullptr && root->fd >= 0 ? root : nullptr;
}

} // namespace

bool relative_path(const DirectoryTable& table, Size index, std::string& path, Size from) {
    path.clear();
    // Climbed from the entry itself rather than through its links, each step checked:
    // a table the walk did not fill whole must not send a write astray.
    Size length = 0;
    for (Size at = index; at != from;) {
        if (at == 0 || !entry_holds(table, at)) {
            return false;
        }
        const DirectoryEntry& entry = table.entries[at];
        length += entry.name_length + (entry.parent != from ? 1 : 0);
        at = entry.parent;
    }
    path.assign(length, '/');
    Size end = length;
    for (Size at = index; at != from; at = table.entries[at].parent) {
        const DirectoryEntry& entry = table.entries[at];
        end -= entry.name_length;
        path.replace(end, entry.name_length, table.names + entry.name_offset, entry.name_length);
        end -= entry.parent != from ? 1 : 0;
    }
    return true;
}

void create_read(const DirectoryTable& table, Size index) {
    if (!pool.window) {
        pool.window.emplace(); // a walk that did not begin with the root
    }
    DirectoryRead read;
    read.index = index;
    DirectoryRead* through = nullptr;
    if (index == 0) {
        // The drive's own descriptor, which an earlier search of the root may have read
        // to its end: read again from the start.
        lseek(pool.drive.root_fd, 0, SEEK_SET);
        read.fd = pool.drive.root_fd;
        read.owns_fd = false;
        read.users = 1;
        read.held = true;
        read.started = true; // open already: read on in steps
    } else {
        const DirectoryEntry& entry = table.entries[index];
        read.parent = entry.parent;
        read.name_offset = entry.name_offset;
        read.name_length = entry.name_length;
        // Opened below the nearest ancestor still open, by the names from there: the
        // fewer names, the shorter the kernel's walk of the path.
        Size above = 0;
        through = nearest_open_ancestor(table, index, above);
        if (through != nullptr && above == entry.parent) {
            read.name.assign(table.names + entry.name_offset, entry.name_length);
        } else if (through != nullptr ? !relative_path(table, index, read.name, above)
                                      : !relative_path(table, index, read.relative)) {
            through = nullptr;
            // Not a directory of this drive: it fails to open, as a vanished one does.
            read.started = true;
            read.eof = true;
            read.error = ENOENT;
        }
    }
    read.through = through;
    const bool started = read.started;
    // What may run out of memory comes first: a window that cannot grow is left as it was.
    pool.window->push_back(std::move(read));
    if (through != nullptr) {
        ++through->users;
    }
    if (pool.window->size() == 1) {
        pool.front_index = index;
    }
    pool.next_created = index + 1;
    if (started && pool.next_unstarted == index) {
        pool.next_unstarted = index + 1;
    }
}

void release_user(DirectoryRead& read) {
    if (--read.users == 0 && read.fd >= 0) {
        if (read.owns_fd) {
            // Closing takes the walk's thread longer than anything else it does for a
            // directory: the pool's threads do it, unless descriptors are scarce or
            // those threads are slow to come round to it.
            if (pool.thread_count == 0 || pool.open_budget < scarce_descriptors ||
                pool.open_count >= pool.open_budget || pool.to_close_count >= 2 * close_batch) {
                close(read.fd);
                --pool.open_count;
            } else {
                pool.to_close[pool.to_close_count++] = read.fd;
                if (pool.to_close_count == close_batch) {
                    pool.work_ready.notify_one();
                }
            }
        }
        read.fd = -1;
    }
}

void finish_walked(Size index) {
    DirectoryRead* read = read_of(index);
    if (read == nullptr || read->walked) {
        return;
    }
    read->walked = true;
    if (read->held) {
        read->held = false;
        release_user(*read);
    }
    while (pool.window && !pool.window->empty() && pool.window->front().walked &&
           pool.window->front().users == 0) {
        pool.window->pop_front();
        ++pool.front_index;
    }
}

void close_given_up() {
    int closing[2 * close_batch];
    const size_t count = pool.to_close_count;
    std::copy(pool.to_close, pool.to_close + count, closing);
    pool.to_close_count = 0;
    pool_lock.unlock();
    for (size_t i = 0; i < count; ++i) {
        close(closing[i]);
    }
    pool_lock.lock();
    pool.open_count -= count;
}

void add_resumable(DirectoryRead& read) {
    if (!read.resumable) {
        read.resumable = true;
        read.next_resumable = pool.resumable;
        pool.resumable = &read;
    }
}

void remove_resumable(DirectoryRead& read) {
    if (!read.resumable) {
        return;
    }
    read.resumable = false;
    DirectoryRead** link = &pool.resumable;
    while (*link != &read) {
        link = &(*link)->next_resumable;
    }
    *link = read.next_resumable;
    read.next_resumable = nullptr;
}

bool may_take_buffers(size_t count, bool walk_thread) {
    const size_t wanted = count + (walk_thread ? 0 : buffer_reserve);
    // Buffers are made as they are first wanted, until the limit or until memory runs
    // out: then the pool reads on with those it has.
    while (pool.free_count < wanted && pool.buffer_count < pool.buffer_cap) {
        ListingBuffer* made = new (std::nothrow) ListingBuffer;
        if (made == nullptr) {
            pool.buffer_cap = pool.buffer_count;
            break;
        }
        pool.buffers[pool.buffer_count++] = made;
        pool.free_buffers[pool.free_count++] = made;
    }
    return pool.free_count >= wanted;
}

bool make_window() {
    if (!pool.window) {
        try {
            pool.window.emplace();
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

bool make_walk_reserve() {
    return may_take_buffers(buffer_reserve, true);
}

ListingBuffer* take_buffer() {
    // Not touched here: a buffer's fields lie past its 16 kB of listing, on a line some
    // other processor wrote last, and its taker sets each field before it is read.
    return pool.free_buffers[--pool.free_count];
}

void give_back(ListingBuffer* buffer) {
    pool.free_buffers[pool.free_count++] = buffer;
    if (pool.free_count == wake_batch && pool.idle_threads != 0) {
        pool.work_ready.notify_one();
    }
}

DirectoryRead* next_to_begin() {
    DirectoryRead* read = read_of(pool.next_unstarted);
    // The walk's next directory, when it is the only one ahead (a deep chain), is left
    // to the walk's own thread: handing it over would only cost a wake-up each way.
    if (read == nullptr || read->started || read->index > pool.walking + directory_window ||
        (read->index == pool.walking + 1 && pool.next_created == read->index + 1) ||
        pool.open_count + pool.opening >= pool.open_budget || !may_take_buffers(2, false)) {
        return nullptr;
    }
    return read;
}

void mark_started(DirectoryRead& read) {
    read.started = true;
    read.busy = true;
    ++pool.opening;
    while (pool.next_unstarted < pool.next_created) {
        const DirectoryRead* next = read_of(pool.next_unstarted);
        if (next != nullptr && !next->started) {
            break;
        }
        ++pool.next_unstarted;
    }
}

void clear_window() {
    const PoolGuard guard(pool_lock);
    for (size_t i = 0; i < pool.to_close_count; ++i) {
        close(pool.to_close[i]);
    }
    pool.to_close_count = 0;
    if (pool.window) {
        for (DirectoryRead& read : *pool.window) {
            if (read.fd >= 0 && read.owns_fd) {
                close(read.fd);
            }
        }
        pool.window->clear();
    }
    pool.resumable = nullptr;
    pool.status_pending = PendingQueue{};
    // The walk's reserve stays made: with memory short, it may not be had again.
    const size_t kept = std::min(pool.buffer_count, buffer_reserve);
    for (size_t i = kept; i < pool.buffer_count; ++i) {
        delete pool.buffers[i];
        pool.buffers[i] = nullptr;
    }
    pool.buffer_count = kept;
    std::copy(pool.buffers, pool.buffers + kept, pool.free_buffers);
    pool.free_count = kept;
    pool.buffer_cap = buffer_limit;
    pool.open_count = 0;
}

} // namespace zemrath::host
