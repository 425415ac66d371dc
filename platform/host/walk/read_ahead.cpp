// The walk's side of the read-ahead: it takes the buffers of the directory it is in, in
// order, and hands their entries out one at a time. While the walk asks for directories
// in the order it was handed them, the window runs ahead of it; a walk that leaves that
// order (another table, another attribute set, an entry it never handed) stops the
// pool, and each directory is then read only when asked for, opened from the root.
#include "platform/host/walk/read_ahead.h"
#include "platform/host/ending/ending.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/walk/listing_records.h"
#include "platform/host/walk/pool.h"
#include "platform/host/walk/window.h"

#include <algorithm>
#include <fcntl.h>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace zemrath::host {

namespace {

// The walk's own position, touched by its thread only.
struct WalkPosition {
    DirectoryRead* read = nullptr;
    const DirectoryTable* table = nullptr;
    ListingBuffer* buffer = nullptr;
    long next = 0;
    int dots_left = 0;
    ListingQueue taken;    // statted, in order, not yet handed
    ListingQueue spent;    // handed, to go back at the next turn of the lock
    bool complete = false; // every buffer of the directory is taken
    int error = 0;
};
WalkPosition position;

// Also the walk's thread only.
bool predicting = true; // directories come as the walk was handed them
Size handed_directories = 0;

UnreadableDirectories unreadable{0, {}, 0};

std::string shown_path(const DirectoryTable& table, Size index) {
    std::string path = pool.root_path;
    std::string below;
    (void)relative_path(table, index, below);
    if (!below.empty()) {
        if (path.empty() || path.back() != '/') {
            path += '/';
        }
        path += below;
    }
    return path;
}

void note_if_unreadable(Size index, int error) {
    if (!is_quiet_failure(error) && unreadable.count++ == 0) {
        unreadable.first_error = error;
        try {
            unreadable.first_path = shown_path(*position.table, index);
        } catch (const std::bad_alloc&) {
            unreadable.first_path.clear(); // the note then names no path
        }
    }
}

// Not even the walk's own directory can be read with what memory is left: the report
// would pass for the whole tree's without it.
[[noreturn]] void end_out_of_memory() EXCLUDES(pool_lock) {
    flush_standard_output();
    constexpr char line[] = "zemrath: out of memory while reading the drive\n";
    write_to_standard_error(line, sizeof line - 1);
    end_process(1, RunEndCause::finished);
}

// Puts table entry `index` at the window's end; false when memory runs out for it.
bool window_takes(const DirectoryTable& table, Size index) REQUIRES(pool_lock) {
    try {
        create_read(table, index);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The process's descriptor table grows by doubling as descriptors are opened, and in a
// process of several threads each doubling waits for every processor to pass a quiet
// point: some milliseconds in which no reader gets on. Grown once, to all the read-ahead
// may hold, before the program has a second thread (the clock's) where it can be.
void grow_descriptor_table(size_t descriptors) {
    const int high = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(descriptors));
    if (high >= 0) {
        close(high);
    }
}

// Room kept for the standard descriptors, the terminal, the drive root and the walk's
// own directory opened a piece at a time.
constexpr size_t kept_descriptors = 48;

// The descriptors the read-ahead may hold open, from the process's limit.
size_t descriptor_budget() {
    rlimit files{};
    const size_t allowed = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                               ? static_cast<size_t>(files.rlim_cur)
                               : descriptor_limit * 4;
    return allowed > kept_descriptors ? std::min(descriptor_limit, allowed - kept_descriptors) : 0;
}

void forget_window() EXCLUDES(pool_lock) {
    clear_window();
    position = WalkPosition{};
}

// Switches to reading each directory only when the walk asks for it, from the root.
void stop_predicting() EXCLUDES(pool_lock) {
    stop_threads();
    forget_window();
    predicting = false;
}

// The walk's handed buffers go back to the pool.
void give_back_walked_buffers() REQUIRES(pool_lock) {
    while (!position.spent.empty()) {
        give_back(position.spent.pop_front());
    }
    if (position.buffer != nullptr) {
        give_back(position.buffer);
        position.buffer = nullptr;
    }
    while (!position.taken.empty()) {
        give_back(position.taken.pop_front());
    }
}

// Moves the statted buffers at the front of the directory's listing to the walk; false
// when there is none yet and the listing has not ended.
bool take_statted_buffers(DirectoryRead& read) REQUIRES(pool_lock) {
    bool took = false;
    while (!read.buffers.empty() && read.buffers.first->statted) {
        ListingBuffer* buffer = read.buffers.pop_front();
        if (position.error == 0) {
            position.error = buffer->stat_error;
        }
        position.taken.push_back(buffer);
        took = true;
    }
    if (read.buffers.empty() && read.eof) {
        position.complete = true;
        if (position.error == 0) {
            position.error = read.error;
        }
        return true;
    }
    return took;
}

// Whether entry `index` of the table is whole: written by the walk, within its storage.
bool entry_is_sound(const DirectoryTable& table, Size index) {
    if (index >= table.entry_capacity) {
        return false;
    }
    const DirectoryEntry& entry = table.entries[index];
    return entry.parent < index && entry.name_length > 0 &&
           entry.name_offset <= table.name_bytes_used &&
           entry.name_length <= table.name_bytes_used - entry.name_offset;
}

// Whether the walk still asks for the directories in the order it was handed them, so
// that what the window read ahead is what it wants.
bool follows_prediction(const DirectoryTable& table, Size index, Word attributes)
    REQUIRES(pool_lock) {
    const bool in_order = index == 0 ? pool.next_created == 0
                                     : index == pool.walking + 1 && index <= pool.next_created;
    return in_order && position.read == nullptr && (index == 0 || attributes == pool.attributes) &&
           handed_directories >= index && (index == 0 || entry_is_sound(table, index));
}

// Whether the window's read of `index` is of the entry the table holds now.
bool read_is_of_entry(const DirectoryRead& read, const DirectoryTable& table, Size index) {
    if (index == 0) {
        return true;
    }
    const DirectoryEntry& entry = table.entries[index];
    return read.parent == entry.parent && read.name_offset == entry.name_offset &&
           read.name_length == entry.name_length;
}

// Takes into the window the directories handed since the walk's last step, as far as
// the window reaches, and lets go of the directory the walk has left.
void extend_window(const DirectoryTable& table, Size index, Size previous) REQUIRES(pool_lock) {
    const Size first_new = pool.next_created;
    const Size last =
        std::min(handed_directories, index + (pool.wanted_threads > 0 ? directory_window : 0));
    try {
        for (Size next = first_new; next <= last && entry_is_sound(table, next); ++next) {
            create_read(table, next);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the window reaches no further for now.
    }
    // Threads only once there is more ahead than the walk's next directory.
    if (pool.wanted_threads > 0 && pool.next_created > index + 2) {
        start_threads();
    }
    if (index > 0) {
        finish_walked(previous);
    }
    if (pool.thread_count != 0 &&
        (pool.next_created - first_new >= wake_batch || index % wake_batch == 0) &&
        pool.idle_threads != 0 && next_to_begin() != nullptr) {
        pool.work_ready.notify_one();
    }
}

// Waits until the directory is open, or known not to open.
void wait_for_directory(DirectoryRead& read) REQUIRES(pool_lock) {
    while (read.fd < 0 && !read.eof) {
        help_or_wait(read);
    }
}

} // namespace

void read_ahead_begin(const ReadAheadDrive& drive, unsigned threads) {
    read_ahead_stop();
    pool.drive.root_fd = drive.root_fd;
    pool.drive.device = drive.device;
    pool.drive.openat2 = drive.openat2 != nullptr ? drive.openat2 : system_openat2;
    pool.drive.openat2_refused.store(false);
    pool.root_path = drive.root_path;
    predicting = true;
    handed_directories = 0;
    PoolGuard guard(pool_lock);
    pool.wanted_threads = threads > 1 ? threads : 0;
    pool.next_created = 0;
    pool.next_unstarted = 0;
    pool.walking = 0;
    pool.front_index = 0;
    pool.open_budget = descriptor_budget();
    const bool reserved = make_window() && make_walk_reserve();
    // Already grown where the program did so as it started: then this costs one call.
    grow_descriptor_table(pool.open_budget + kept_descriptors);
    if (!reserved) {
        guard.unlock();
        end_out_of_memory();
    }
}

void size_descriptor_table() {
    // The soft limit is raised as far as the hard one allows, up to what the read-ahead
    // can use: directories kept open for their children are opened by one name each.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        files.rlim_cur < descriptor_limit + kept_descriptors) {
        files.rlim_cur =
            files.rlim_max == RLIM_INFINITY
                ? descriptor_limit + kept_descriptors
                : std::min<rlim_t>(files.rlim_max, descriptor_limit + kept_descriptors);
        (void)setrlimit(RLIMIT_NOFILE, &files);
    }
    grow_descriptor_table(descriptor_budget() + kept_descriptors);
}

bool read_ahead_open(const DirectoryTable& table, Size index, Word attributes, int& error) {
    PoolGuard guard(pool_lock);
    give_back_walked_buffers();
    if (predicting && !follows_prediction(table, index, attributes)) {
        guard.unlock();
        stop_predicting();
        guard.lock();
    }
    if (!predicting) {
        guard.unlock();
        forget_window();
        guard.lock();
        pool.next_created = index;
        pool.next_unstarted = index;
    }
    position.table = &table;
    pool.attributes = attributes;
    const Size previous = pool.walking;
    pool.walking = index;
    if (index >= pool.next_created && !window_takes(table, index)) {
        guard.unlock();
        if (!predicting) {
            end_out_of_memory();
        }
        // What the window holds goes, and with it the memory it took.
        stop_predicting();
        return read_ahead_open(table, index, attributes, error);
    }
    DirectoryRead* read = read_of(index);
    if (read == nullptr || !read_is_of_entry(*read, table, index)) {
        // Not what the window holds for it: read it alone, from the root.
        guard.unlock();
        stop_predicting();
        return read_ahead_open(table, index, attributes, error);
    }
    if (predicting) {
        extend_window(table, index, previous);
        read = read_of(index);
    }

    position.read = read;
    position.next = 0;
    position.dots_left = index == 0 ? 0 : 2;
    position.complete = false;
    position.error = 0;
    wait_for_directory(*read);
    if (read->fd < 0 && read->buffers.empty()) {
        error = read->error;
        note_if_unreadable(index, error);
        position.read = nullptr;
        const bool walk_done = predicting && index >= handed_directories;
        guard.unlock();
        if (walk_done) {
            read_ahead_stop();
        }
        return false;
    }
    take_statted_buffers(*read);
    return true;
}

bool read_ahead_next(ListedEntry& entry) {
    if (position.dots_left > 0) {
        entry = ListedEntry{position.dots_left == 2 ? "." : "..", attribute_directory, 0};
        --position.dots_left;
        return true;
    }
    DirectoryRead* read = position.read;
    if (read == nullptr) {
        return false;
    }
    for (;;) {
        ListingBuffer* buffer = position.buffer;
        while (buffer != nullptr && position.next < buffer->filled) {
            const auto* record = reinterpret_cast<const dirent64*>(buffer->bytes + position.next);
            position.next += record->d_reclen;
            const EntryStatus status = stored_status(*record);
            if (!status.handed) {
                continue;
            }
            entry = ListedEntry{record->d_name, status.attribute, status.size};
            if ((entry.attribute & attribute_directory) != 0) {
                ++handed_directories;
            }
            return true;
        }
        if (buffer != nullptr) {
            position.spent.push_back(buffer);
            position.buffer = nullptr;
        }
        if (!position.taken.empty()) {
            position.buffer = position.taken.pop_front();
            position.next = 0;
            continue;
        }
        if (position.complete) {
            break;
        }
        const PoolGuard guard(pool_lock);
        give_back_walked_buffers();
        while (!take_statted_buffers(*read)) {
            help_or_wait(*read);
        }
    }

    note_if_unreadable(read->index, position.error);
    position.read = nullptr;
    if (predicting && read->index >= handed_directories) {
        // Nothing is left to read: no thread outlives the walk.
        read_ahead_stop();
    }
    return false;
}

void read_ahead_stop() {
    if (PoolLock::held_here()) {
        return; // the run ends from inside the read-ahead: the process goes with its threads
    }
    stop_threads();
    forget_window();
}

const UnreadableDirectories& unreadable_directories() {
    return unreadable;
}

} // namespace zemrath::host
