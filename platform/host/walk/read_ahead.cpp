// Directories are read in units of one listing buffer: a getdents64 call fills it, then
// the status of each entry is read into the buffer's own records, so a listing costs no
// memory beyond its buffers. Only one thread at a time reads a directory's listing, but
// its buffers' status calls may run on every thread, which spreads a huge directory over
// the pool. The walk's thread takes the buffers of the directory it is in, in order,
// and does that directory's work itself when no other thread has begun it: with one
// thread, everything happens there, just as the walk asks for it.
//
// A directory is opened through its parent's descriptor while the parent is still open
// (a deep chain never walks its path again), otherwise by its path from the drive root,
// refusing symbolic links and mount points on the way.
#include "platform/host/walk/read_ahead.h"
#include "disk/directory_paths.h"
#include "platform/host/threads/threads.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zemrath::host {

namespace {

constexpr size_t buffer_bytes = size_t{16} * 1024;
// 4 MB of listings at most are held ahead of the walk.
constexpr size_t buffer_limit = 256;
// Threads waiting for room are woken in batches, not for every buffer or directory.
constexpr size_t wake_batch = 32;
constexpr size_t close_batch = 8;
// Buffers only the walk's own directory may take, so that reading ahead never starves it.
constexpr size_t buffer_reserve = 2;
constexpr Size directory_window = 1024;
constexpr size_t descriptor_limit = 256;
// Paths from the root longer than this are opened a piece at a time.
constexpr size_t path_piece_limit = PATH_MAX - 2 * (NAME_MAX + 1);
// d_off of a record the walk is not to be handed.
constexpr off64_t skipped_record = -1;

struct DirectoryRead;

struct ListingBuffer {
    alignas(dirent64) char bytes[buffer_bytes];
    long filled = 0;
    bool statted = false;
    int stat_error = 0;
    DirectoryRead* owner = nullptr;
};

struct DirectoryRead {
    Size index = 0;
    Size parent = 0;
    Size name_offset = 0;
    Size name_length = 0;
    std::string name;     // opened below `through` when that is set
    std::string relative; // otherwise this path from the drive root
    DirectoryRead* through = nullptr;
    int fd = -1;
    bool owns_fd = true;
    int users = 0;     // its own hold until walked, and each child opening through it
    bool held = false; // the own hold
    bool started = false;
    bool busy = false; // a thread opens it or reads its listing
    bool eof = false;
    bool walked = false;
    int error = 0;
    std::deque<ListingBuffer*> buffers; // read and not yet walked, in order
};

// Directories a thread begins at once: fewer turns of the lock per directory.
constexpr size_t begin_batch = 4;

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

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The lock is held for a few dozen instructions at a time: a thread that finds it taken
// spins briefly before sleeping, so that letting go of it seldom has to wake a sleeper.
class PoolLock {
  public:
    void lock() {
        for (int spin = 0; spin < 400; ++spin) {
            if (held_.try_lock()) {
                return;
            }
            relax();
        }
        held_.lock();
    }
    void unlock() { held_.unlock(); }

  private:
    std::mutex held_;
};

void stop_threads();

struct Pool {
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    // The program ends through _exit once its readers are stopped; a process that ends
    // through exit() instead, as a test harness does, stops them here.
    ~Pool() { stop_threads(); }

    PoolLock mutex;
    std::condition_variable_any work_ready;
    std::condition_variable_any walk_ready;
    std::vector<std::thread> threads;
    bool stopping = false;
    bool walk_waiting = false;

    ReadAheadDrive drive{-1, 0, {}};
    unsigned wanted_threads = 1;
    Word attributes = 0;
    bool predicting = true; // directories come as the walk was handed them
    Size handed_directories = 0;

    std::deque<DirectoryRead> window;
    Size front_index = 0;
    Size next_created = 0;
    Size next_unstarted = 0;
    Size walking = 0;
    std::vector<DirectoryRead*> resumable;
    std::deque<ListingBuffer*> status_pending;
    std::vector<std::unique_ptr<ListingBuffer>> buffers;
    std::vector<ListingBuffer*> free_buffers;
    size_t open_count = 0;
    size_t opening = 0;
    std::vector<int> to_close; // given up by the walk's thread, closed by the pool's
    size_t open_budget = 0;
};

Pool pool;

// The walk's own position, touched by its thread only.
struct WalkPosition {
    DirectoryRead* read = nullptr;
    const DirectoryTable* table = nullptr;
    ListingBuffer* buffer = nullptr;
    long next = 0;
    int dots_left = 0;
    std::deque<ListingBuffer*> taken;  // statted, in order, not yet handed
    std::vector<ListingBuffer*> spent; // handed, to go back at the next turn of the lock
    bool complete = false;             // every buffer of the directory is taken
    int error = 0;
};
WalkPosition position;

UnreadableDirectories unreadable{0, {}, 0};

bool is_dot_name(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Failures that only say the tree changed under the walk, or met a mount point.
bool is_quiet_failure(int error) {
    return error == 0 || error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV;
}

// --- Opening --------------------------------------------------------------------------

bool openat2_unusable = false;

// Walks `path` one name at a time, checking each directory's device.
int open_by_names(int start, const std::string& path, int& error) {
    int at = start;
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string name = path.substr(begin, end - begin);
        const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is only the call's on failure: after a refused openat2 it still holds
        // that refusal, which must not mark a directory opened here as unreadable.
        error = fd < 0 ? errno : 0;
        struct stat status {};
        if (fd >= 0 && (fstat(fd, &status) != 0 || status.st_dev != pool.drive.device)) {
            close(fd);
            error = EXDEV;
        }
        if (at != start) {
            close(at);
        }
        if (fd < 0 || error == EXDEV) {
            return -1;
        }
        at = fd;
        begin = end + 1;
    }
    return at;
}

int open_beneath(int start, const std::string& path, int& error) {
    if (!__atomic_load_n(&openat2_unusable, __ATOMIC_RELAXED)) {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = syscall(SYS_openat2, start, path.c_str(), &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        error = errno;
        if (error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG) {
            __atomic_store_n(&openat2_unusable, true, __ATOMIC_RELAXED);
        } else if (error != EXDEV) {
            return -1;
        }
        // A mount point, or a bind mount of the same file system, on the way: the
        // devices decide.
    }
    return open_by_names(start, path, error);
}

int open_from_root(const std::string& relative, int& error) {
    const int root = pool.drive.root_fd;
    if (relative.size() <= path_piece_limit) {
        return open_beneath(root, relative, error);
    }
    int at = root;
    size_t begin = 0;
    while (begin < relative.size()) {
        size_t end = relative.size();
        if (end - begin > path_piece_limit) {
            end = relative.rfind('/', begin + path_piece_limit);
        }
        const int fd = open_beneath(at, relative.substr(begin, end - begin), error);
        if (at != root) {
            close(at);
        }
        if (fd < 0) {
            return -1;
        }
        at = fd;
        begin = end + 1;
    }
    return at;
}

// --- Status of a listing buffer's entries --------------------------------------------

void read_status(int fd, Word attributes, ListingBuffer& buffer) {
    for (long at = 0; at < buffer.filled;) {
        auto* record = reinterpret_cast<dirent64*>(buffer.bytes + at);
        at += record->d_reclen;
        const char* name = record->d_name;
        record->d_off = skipped_record;
        if (is_dot_name(name)) {
            continue;
        }
        const Byte hidden = name[0] == '.' ? attribute_hidden : 0;
        if (hidden != 0 && (attributes & attribute_hidden) == 0) {
            continue;
        }
        struct stat status {};
        if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!is_quiet_failure(errno) && buffer.stat_error == 0) {
                buffer.stat_error = errno;
            }
            continue; // gone since the directory was read
        }
        if (S_ISDIR(status.st_mode)) {
            // A file system mounted inside the drive belongs to a drive of its own.
            if ((attributes & attribute_directory) == 0 || status.st_dev != pool.drive.device) {
                continue;
            }
            record->d_off = attribute_directory | hidden;
            record->d_ino = 0;
            continue;
        }
        record->d_off = hidden;
        record->d_ino = static_cast<UnsignedFigure>(status.st_size);
    }
}

// --- The window, under the pool's lock -----------------------------------------------

DirectoryRead* read_of(Size index) {
    if (index < pool.front_index || index - pool.front_index >= pool.window.size()) {
        return nullptr;
    }
    return &pool.window[index - pool.front_index];
}

void release_user(DirectoryRead& read) {
    if (--read.users == 0 && read.fd >= 0) {
        if (read.owns_fd) {
            // Closing takes the walk's thread longer than anything else it does for a
            // directory: the pool's threads do it, unless descriptors are scarce or
            // those threads are slow to come round to it.
            if (pool.threads.empty() || pool.open_budget < descriptor_limit / 4 ||
                pool.open_count >= pool.open_budget || pool.to_close.size() >= 2 * close_batch) {
                close(read.fd);
                --pool.open_count;
            } else {
                pool.to_close.push_back(read.fd);
                if (pool.to_close.size() == close_batch) {
                    pool.work_ready.notify_one();
                }
            }
        }
        read.fd = -1;
    }
}

void close_given_up(std::unique_lock<PoolLock>& lock) {
    std::vector<int> closing;
    closing.swap(pool.to_close);
    lock.unlock();
    for (const int fd : closing) {
        close(fd);
    }
    lock.lock();
    pool.open_count -= closing.size();
}

size_t buffers_available() {
    return pool.free_buffers.size() + (buffer_limit - pool.buffers.size());
}

// Reading ahead always leaves the walk's own directory a few buffers.
bool may_take_buffers(size_t count, bool walk_thread) {
    return buffers_available() >= count + (walk_thread ? 0 : buffer_reserve);
}

ListingBuffer* take_buffer() {
    if (pool.free_buffers.empty()) {
        pool.buffers.push_back(std::make_unique<ListingBuffer>());
        pool.free_buffers.push_back(pool.buffers.back().get());
    }
    ListingBuffer* buffer = pool.free_buffers.back();
    pool.free_buffers.pop_back();
    buffer->filled = 0;
    buffer->statted = false;
    buffer->stat_error = 0;
    buffer->owner = nullptr;
    return buffer;
}

void give_back(ListingBuffer* buffer) {
    pool.free_buffers.push_back(buffer);
    if (pool.free_buffers.size() == wake_batch && !pool.threads.empty()) {
        pool.work_ready.notify_all();
    }
}

void tell_walk(const DirectoryRead& read) {
    if (pool.walk_waiting && read.index == pool.walking) {
        pool.walk_ready.notify_one();
    }
}

void mark_begun(DirectoryRead& read, Work& work) {
    read.started = true;
    read.busy = true;
    ++pool.opening;
    work.begun[work.begun_count] = &read;
    work.begun_buffers[2 * work.begun_count] = take_buffer();
    work.begun_buffers[2 * work.begun_count + 1] = take_buffer();
    ++work.begun_count;
    while (pool.next_unstarted < pool.next_created) {
        const DirectoryRead* next = read_of(pool.next_unstarted);
        if (next != nullptr && !next->started) {
            break;
        }
        ++pool.next_unstarted;
    }
}

Work status_work(const std::deque<ListingBuffer*>::iterator& at) {
    Work work;
    work.kind = WorkKind::status;
    work.buffer = *at;
    pool.status_pending.erase(at);
    return work;
}

Work step_work(DirectoryRead& read) {
    Work work;
    work.kind = WorkKind::step;
    work.read = &read;
    read.busy = true;
    std::erase(pool.resumable, &read);
    return work;
}

// The next directory not yet opened, when it is inside the window and a descriptor and
// buffers are to be had for it.
DirectoryRead* next_to_begin() {
    DirectoryRead* read = read_of(pool.next_unstarted);
    if (read == nullptr || read->started || read->index > pool.walking + directory_window ||
        pool.open_count + pool.opening >= pool.open_budget || !may_take_buffers(2, false)) {
        return nullptr;
    }
    return read;
}

Work work_for_pool() {
    DirectoryRead* stepped = nullptr;
    if (may_take_buffers(1, false)) {
        for (DirectoryRead* read : pool.resumable) {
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
    if (!pool.status_pending.empty() && pool.status_pending.front()->owner->index <= first) {
        return status_work(pool.status_pending.begin());
    }
    if (stepped != nullptr && stepped->index == first) {
        return step_work(*stepped);
    }
    Work work;
    while (unstarted != nullptr && work.begun_count < begin_batch) {
        work.kind = WorkKind::begin;
        mark_begun(*unstarted, work);
        unstarted = next_to_begin();
    }
    return work;
}

Work work_for_walk(DirectoryRead& read) {
    for (auto at = pool.status_pending.begin(); at != pool.status_pending.end(); ++at) {
        if ((*at)->owner == &read) {
            return status_work(at);
        }
    }
    Work work;
    if (read.busy || read.eof) {
        return work;
    }
    if (read.started && may_take_buffers(1, true)) {
        return step_work(read);
    }
    if (!read.started && may_take_buffers(2, true)) {
        work.kind = WorkKind::begin;
        mark_begun(read, work);
    }
    return work;
}

void pool_thread();

void start_threads() {
    for (unsigned i = 0; i < pool.wanted_threads; ++i) {
        pool.threads.push_back(thread_without_signals(pool_thread));
    }
}

void publish_buffer(DirectoryRead& read, ListingBuffer* buffer, ssize_t got, int error) {
    if (got > 0) {
        buffer->filled = got;
        buffer->owner = &read;
        read.buffers.push_back(buffer);
        pool.status_pending.push_back(buffer);
        pool.resumable.push_back(&read);
        // Only a directory larger than one buffer comes here: its status calls go to
        // other threads while this one reads on.
        if (pool.threads.empty()) {
            start_threads();
        }
        pool.work_ready.notify_one();
    } else {
        read.eof = true;
        read.error = error;
        give_back(buffer);
    }
}

// Opens a directory and reads it whole while it fits one buffer; the rest of a larger
// one is left in the second buffer, for its status calls to be spread over the pool.
void begin_directory(DirectoryRead& read, ListingBuffer* listing, ListingBuffer* rest,
                     std::unique_lock<PoolLock>& lock) {
    const int parent_fd = read.through != nullptr ? read.through->fd : -1;
    const Word attributes = pool.attributes;
    lock.unlock();

    int error = 0;
    const int fd = parent_fd >= 0 ? open_beneath(parent_fd, read.name, error)
                                  : open_from_root(read.relative, error);
    ssize_t got = 0;
    ssize_t more = 0;
    if (fd >= 0) {
        got = getdents64(fd, listing->bytes, buffer_bytes);
        if (got > 0) {
            listing->filled = got;
            read_status(fd, attributes, *listing);
            more = getdents64(fd, rest->bytes, buffer_bytes);
        }
        if (got < 0 || more < 0) {
            error = errno;
        }
    }

    lock.lock();
    --pool.opening;
    if (read.through != nullptr) {
        release_user(*read.through);
        read.through = nullptr;
    }
    if (fd >= 0) {
        read.fd = fd;
        read.held = true;
        ++read.users;
        ++pool.open_count;
    }
    if (got > 0) {
        listing->owner = &read;
        listing->statted = true;
        read.buffers.push_back(listing);
        publish_buffer(read, rest, more, error);
    } else {
        give_back(listing);
        publish_buffer(read, rest, 0, error);
    }
    read.busy = false;
    tell_walk(read);
}

// Does `work`, with the lock released for the system calls.
void run_work(Work& work, std::unique_lock<PoolLock>& lock) {
    switch (work.kind) {
    case WorkKind::none:
        return;
    case WorkKind::status: {
        DirectoryRead& read = *work.buffer->owner;
        const int fd = read.fd;
        const Word attributes = pool.attributes;
        lock.unlock();
        read_status(fd, attributes, *work.buffer);
        lock.lock();
        work.buffer->statted = true;
        tell_walk(read);
        return;
    }
    case WorkKind::step: {
        DirectoryRead& read = *work.read;
        ListingBuffer* buffer = take_buffer();
        const int fd = read.fd;
        lock.unlock();
        const ssize_t got = getdents64(fd, buffer->bytes, buffer_bytes);
        const int error = got < 0 ? errno : 0;
        lock.lock();
        publish_buffer(read, buffer, got, error);
        read.busy = false;
        tell_walk(read);
        return;
    }
    case WorkKind::begin:
        for (size_t i = 0; i < work.begun_count; ++i) {
            begin_directory(*work.begun[i], work.begun_buffers[2 * i],
                            work.begun_buffers[2 * i + 1], lock);
        }
        return;
    }
}

void pool_thread() {
    std::unique_lock<PoolLock> lock(pool.mutex);
    while (!pool.stopping) {
        if (pool.to_close.size() >= close_batch) {
            close_given_up(lock);
            continue;
        }
        Work work = work_for_pool();
        if (work.kind == WorkKind::none) {
            if (!pool.to_close.empty()) {
                close_given_up(lock);
                continue;
            }
            pool.work_ready.wait(lock);
            continue;
        }
        run_work(work, lock);
    }
}

// The walk's thread waits for its directory, doing its work itself where it can.
void help_or_wait(DirectoryRead& read, std::unique_lock<PoolLock>& lock) {
    Work work = work_for_walk(read);
    if (work.kind != WorkKind::none) {
        run_work(work, lock);
        return;
    }
    pool.walk_waiting = true;
    pool.walk_ready.wait(lock);
    pool.walk_waiting = false;
}

void stop_threads() {
    {
        const std::lock_guard<PoolLock> lock(pool.mutex);
        pool.stopping = true;
    }
    pool.work_ready.notify_all();
    for (std::thread& thread : pool.threads) {
        thread.join();
    }
    pool.threads.clear();
    pool.stopping = false;
}

// With no thread running: closes every descriptor and forgets the window.
void clear_window() {
    for (const int fd : pool.to_close) {
        close(fd);
    }
    pool.to_close.clear();
    for (DirectoryRead& read : pool.window) {
        if (read.fd >= 0 && read.owns_fd) {
            close(read.fd);
        }
    }
    pool.window.clear();
    pool.resumable.clear();
    pool.status_pending.clear();
    pool.free_buffers.clear();
    pool.buffers.clear();
    pool.open_count = 0;
    position = WalkPosition{};
}

std::string relative_path(const DirectoryTable& table, Size index) {
    std::string path(directory_path_length(table, empty_text, index), '/');
    write_directory_path(table, empty_text, index, path.data(), '/');
    return path;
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

void create_read(const DirectoryTable& table, Size index) {
    DirectoryRead read;
    read.index = index;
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
        DirectoryRead* parent = read_of(entry.parent);
        // A parent kept open for its children costs a descriptor until the last of
        // them is open: only while there are descriptors to spare.
        if (parent != nullptr && parent->fd >= 0 &&
            (!parent->owns_fd || pool.open_count < pool.open_budget / 2)) {
            read.through = parent;
            ++parent->users;
            read.name.assign(table.names + entry.name_offset, entry.name_length);
        } else {
            read.relative = relative_path(table, index);
        }
    }
    if (pool.window.empty()) {
        pool.front_index = index;
    }
    const bool started = read.started;
    pool.window.push_back(std::move(read));
    pool.next_created = index + 1;
    if (started && pool.next_unstarted == index) {
        pool.next_unstarted = index + 1;
    }
}

// The walk has finished directory `index`: its descriptor goes once no child needs it,
// and the directories walked before it leave the window.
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
    while (!pool.window.empty() && pool.window.front().walked && pool.window.front().users == 0) {
        pool.window.pop_front();
        ++pool.front_index;
    }
}

std::string shown_path(const DirectoryTable& table, Size index) {
    std::string path = pool.drive.root_path;
    const std::string below = relative_path(table, index);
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
        unreadable.first_path = shown_path(*position.table, index);
        unreadable.first_error = error;
    }
}

// Switches to reading each directory only when the walk asks for it, from the root.
void stop_predicting() {
    stop_threads();
    clear_window();
    pool.predicting = false;
}

// Under the lock: the walk's handed buffers go back to the pool.
void give_back_walked_buffers() {
    for (ListingBuffer* buffer : position.spent) {
        give_back(buffer);
    }
    position.spent.clear();
    if (position.buffer != nullptr) {
        give_back(position.buffer);
        position.buffer = nullptr;
    }
    for (ListingBuffer* buffer : position.taken) {
        give_back(buffer);
    }
    position.taken.clear();
}

// Under the lock: moves the statted buffers at the front of the directory's listing to
// the walk; false when there is none yet and the listing has not ended.
bool take_statted_buffers(DirectoryRead& read) {
    bool took = false;
    while (!read.buffers.empty() && read.buffers.front()->statted) {
        ListingBuffer* buffer = read.buffers.front();
        read.buffers.pop_front();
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

} // namespace

void read_ahead_begin(const ReadAheadDrive& drive, unsigned threads) {
    read_ahead_stop();
    pool.drive = drive;
    pool.wanted_threads = threads > 1 ? threads : 0;
    pool.predicting = true;
    pool.handed_directories = 0;
    pool.next_created = 0;
    pool.next_unstarted = 0;
    pool.walking = 0;
    pool.front_index = 0;
    rlimit files{};
    const size_t allowed = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                               ? static_cast<size_t>(files.rlim_cur)
                               : descriptor_limit * 4;
    // Room kept for the standard descriptors, the terminal, the drive root and the walk's
    // own directory opened a piece at a time.
    constexpr size_t kept = 48;
    pool.open_budget = allowed > kept ? std::min(descriptor_limit, allowed - kept) : 0;
}

bool read_ahead_open(const DirectoryTable& table, Size index, Word attributes, int& error) {
    std::unique_lock<PoolLock> lock(pool.mutex);
    give_back_walked_buffers();
    const bool in_order = index == 0 ? pool.next_created == 0
                                     : index == pool.walking + 1 && index <= pool.next_created;
    if (pool.predicting &&
        (!in_order || position.read != nullptr || (index > 0 && attributes != pool.attributes) ||
         pool.handed_directories < index || (index > 0 && !entry_is_sound(table, index)))) {
        lock.unlock();
        stop_predicting();
        lock.lock();
    }
    if (!pool.predicting) {
        lock.unlock();
        clear_window();
        lock.lock();
        pool.next_created = index;
        pool.next_unstarted = index;
    }
    position.table = &table;
    pool.attributes = attributes;
    const Size previous = pool.walking;
    pool.walking = index;
    if (index >= pool.next_created) {
        create_read(table, index);
    }
    DirectoryRead* read = read_of(index);
    if (index > 0 && (read->parent != table.entries[index].parent ||
                      read->name_offset != table.entries[index].name_offset ||
                      read->name_length != table.entries[index].name_length)) {
        lock.unlock();
        stop_predicting();
        return read_ahead_open(table, index, attributes, error);
    }
    if (pool.predicting) {
        const Size first_new = pool.next_created;
        const Size last = std::min(pool.handed_directories,
                                   index + (pool.wanted_threads > 0 ? directory_window : 0));
        for (Size next = first_new; next <= last && entry_is_sound(table, next); ++next) {
            create_read(table, next);
        }
        if (pool.threads.empty() && pool.wanted_threads > 0 && pool.next_created > index + 1) {
            start_threads();
        }
        if (index > 0) {
            finish_walked(previous);
        }
        read = read_of(index);
        if (!pool.threads.empty() &&
            (pool.next_created - first_new >= wake_batch || index % wake_batch == 0)) {
            pool.work_ready.notify_all();
        }
    }

    position.read = read;
    position.next = 0;
    position.dots_left = index == 0 ? 0 : 2;
    position.complete = false;
    position.error = 0;
    while (read->fd < 0 && !read->eof) {
        help_or_wait(*read, lock);
    }
    if (read->fd < 0 && read->buffers.empty()) {
        error = read->error;
        note_if_unreadable(index, error);
        position.read = nullptr;
        const bool walk_done = pool.predicting && index >= pool.handed_directories;
        lock.unlock();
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
            if (record->d_off == skipped_record) {
                continue;
            }
            entry = ListedEntry{record->d_name, static_cast<Byte>(record->d_off),
                                static_cast<UnsignedFigure>(record->d_ino)};
            if ((entry.attribute & attribute_directory) != 0) {
                ++pool.handed_directories;
            }
            return true;
        }
        if (buffer != nullptr) {
            position.spent.push_back(buffer);
            position.buffer = nullptr;
        }
        if (!position.taken.empty()) {
            position.buffer = position.taken.front();
            position.taken.pop_front();
            position.next = 0;
            continue;
        }
        if (position.complete) {
            break;
        }
        std::unique_lock<PoolLock> lock(pool.mutex);
        give_back_walked_buffers();
        while (!take_statted_buffers(*read)) {
            help_or_wait(*read, lock);
        }
    }

    note_if_unreadable(read->index, position.error);
    position.read = nullptr;
    if (pool.predicting && read->index >= pool.handed_directories) {
        // Nothing is left to read: no thread outlives the walk.
        read_ahead_stop();
    }
    return false;
}

void read_ahead_stop() {
    stop_threads();
    clear_window();
}

const UnreadableDirectories& unreadable_directories() {
    return unreadable;
}

} // namespace zemrath::host
