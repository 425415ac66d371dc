// The floor of the walk benchmark: the least work a disk-usage walk must do on Linux, done
// as fast as plain system calls allow, so that every tool's time can be read against what
// the machine gives for the same tree. It reads each directory with getdents64 (a big
// one's entries shared out between the threads a batch at a time), takes every entry's
// allocated size with fstatat, counts a file of several links once, stays on the root's
// device and sums the bytes of every directory's subtree. It prints only the totals, so
// that none of the work can be left out.
//
// usage: zemrath_floor [-t THREADS] DIRECTORY
//   THREADS  walking threads at most (default: the usable processors, at most 8)
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A directory to read, or a batch of a big directory's entries to take the sizes of.
struct Task {
    int fd;
    std::uint32_t node;
    std::vector<char>* batch; // none: read the directory
};

// One per directory; a directory's node always comes after its parent's.
struct Node {
    std::uint32_t parent;
    std::uint32_t users; // tasks still using the directory's descriptor
    std::uint64_t bytes;
};

struct Found {
    int fd;
    std::uint64_t bytes;
};

struct Linked {
    ino_t inode;
    std::uint32_t node;
    std::uint64_t bytes;
};

// What a worker gathers from one task, and over all its tasks.
struct Gathered {
    std::uint64_t bytes = 0;
    std::vector<Found> found;
    std::vector<Linked> linked;
    std::uint64_t files = 0;
    std::uint64_t errors = 0;
};

// Every directory waiting to be read is open: a worker reads it from its descriptor and
// never by path. One lock taken once per task hands over its sum, its subdirectories and
// the next task. A worker starts another while there is more to do than the running ones
// take, so that a small tree costs no threads.
struct Walk {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Task> pending;
    std::vector<Node> nodes;
    std::vector<Linked> linked;
    int holding = 0; // workers with a task
    int idle = 0;    // workers waiting for one
    int threads = 1; // at most
    int started = 1;
    std::mutex starting;
    std::vector<std::thread> started_threads;
    bool done = false;
    dev_t device = 0;
    std::uint64_t files = 0;
    std::uint64_t errors = 0;
};

void work(Walk& walk);

void start_worker(Walk& walk) {
    std::lock_guard<std::mutex> held(walk.starting);
    walk.started_threads.emplace_back(work, std::ref(walk));
}

bool dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

void take_sizes(const Walk& walk, int fd, std::uint32_t node, const char* entries, long length,
                Gathered& gathered) {
    for (long at = 0; at < length;) {
        auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        at += entry->d_reclen;
        if (dot_or_dot_dot(entry->d_name))
            continue;
        struct stat status;
        if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            ++gathered.errors;
            continue;
        }
        std::uint64_t allocated = std::uint64_t(status.st_blocks) * 512;
        if (S_ISDIR(status.st_mode)) {
            if (status.st_dev != walk.device)
                continue;
            int inner = openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) {
                ++gathered.errors;
                gathered.bytes += allocated;
                continue;
            }
            gathered.found.push_back({inner, allocated});
        } else if (status.st_nlink > 1) {
            ++gathered.files;
            gathered.linked.push_back({status.st_ino, node, allocated});
        } else {
            ++gathered.files;
            gathered.bytes += allocated;
        }
    }
}

// A big directory's entries go out a batch at a time to workers that would otherwise
// wait; a small directory's all stay with its reader.
bool hand_off(Walk& walk, int fd, std::uint32_t node, const char* entries, long length) {
    bool start = false;
    {
        std::lock_guard<std::mutex> held(walk.lock);
        if (walk.idle == 0 && walk.started == walk.threads)
            return false;
        ++walk.nodes[node].users;
        walk.pending.push_back({fd, node, new std::vector<char>(entries, entries + length)});
        if (walk.idle > 0) {
            walk.wake.notify_one();
        } else {
            ++walk.started;
            start = true;
        }
    }
    if (start)
        start_worker(walk);
    return true;
}

void read_directory(Walk& walk, int fd, std::uint32_t node, char* buffer, std::size_t size,
                    Gathered& gathered) {
    for (;;) {
        long got = syscall(SYS_getdents64, fd, buffer, size);
        if (got <= 0) {
            gathered.errors += got < 0;
            return;
        }
        if (std::size_t(got) > size / 2 && hand_off(walk, fd, node, buffer, got))
            continue;
        take_sizes(walk, fd, node, buffer, got, gathered);
    }
}

void work(Walk& walk) {
    static constexpr std::size_t buffer_size = 64 * 1024;
    std::vector<char> buffer(buffer_size);
    Gathered gathered;
    bool holding = false;
    Task current{};
    for (;;) {
        int closing = -1;
        bool start = false;
        {
            std::unique_lock<std::mutex> held(walk.lock);
            if (holding) {
                walk.nodes[current.node].bytes += gathered.bytes;
                if (--walk.nodes[current.node].users == 0)
                    closing = current.fd;
                for (const Found& directory : gathered.found) {
                    walk.pending.push_back(
                        {directory.fd, std::uint32_t(walk.nodes.size()), nullptr});
                    walk.nodes.push_back({current.node, 1, directory.bytes});
                }
                // This worker takes one of them; the others are for the idle ones.
                for (std::size_t woken = 1;
                     woken < gathered.found.size() && int(woken) <= walk.idle; ++woken)
                    walk.wake.notify_one();
                gathered.bytes = 0;
                gathered.found.clear();
            }
            if (walk.pending.empty()) {
                if (holding) {
                    holding = false;
                    if (--walk.holding == 0) {
                        walk.done = true;
                        walk.wake.notify_all();
                    }
                }
                ++walk.idle;
                walk.wake.wait(held, [&] { return walk.done || !walk.pending.empty(); });
                --walk.idle;
                if (walk.pending.empty()) {
                    walk.files += gathered.files;
                    walk.errors += gathered.errors;
                    walk.linked.insert(walk.linked.end(), gathered.linked.begin(),
                                       gathered.linked.end());
                    return;
                }
            }
            current = walk.pending.back();
            walk.pending.pop_back();
            if (!holding) {
                holding = true;
                ++walk.holding;
            }
            start = !walk.pending.empty() && walk.idle == 0 && walk.started < walk.threads;
            walk.started += start;
        }
        if (closing >= 0)
            close(closing);
        if (start)
            start_worker(walk);
        if (current.batch) {
            take_sizes(walk, current.fd, current.node, current.batch->data(),
                       long(current.batch->size()), gathered);
            delete current.batch;
        } else {
            read_directory(walk, current.fd, current.node, buffer.data(), buffer_size, gathered);
        }
    }
}

int usable_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

// Every waiting directory holds a descriptor, so a wide tree needs many at once. The
// table is grown here, before any thread exists: grown later, each growth would hold up
// every thread for a grace period of the kernel's read-copy-update.
void make_room_for_descriptors() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    int highest = int(std::min<rlim_t>(limit.rlim_cur, 1 << 16)) - 1;
    if (dup2(0, highest) == highest)
        close(highest);
}

} // namespace

int main(int argc, char** argv) {
    int threads = std::min(usable_processors(), 8);
    int argument = 1;
    if (argc > 2 && std::strcmp(argv[1], "-t") == 0) {
        threads = std::max(1, std::atoi(argv[2]));
        argument = 3;
    }
    if (argument + 1 != argc) {
        std::fprintf(stderr, "usage: zemrath_floor [-t THREADS] DIRECTORY\n");
        return 2;
    }
    make_room_for_descriptors();
    Walk walk;
    int root = open(argv[argument], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status;
    if (root < 0 || fstat(root, &status) != 0) {
        std::perror(argv[argument]);
        return 1;
    }
    walk.device = status.st_dev;
    walk.nodes.push_back({0, 1, std::uint64_t(status.st_blocks) * 512});
    walk.pending.push_back({root, 0, nullptr});

    walk.threads = threads;
    work(walk);
    // Every start happens while its starter holds a directory, so before the walk ends.
    for (std::thread& other : walk.started_threads)
        other.join();

    // A file of several links counts once, in the first directory to hold it.
    std::sort(walk.linked.begin(), walk.linked.end(), [](const Linked& a, const Linked& b) {
        return a.inode != b.inode ? a.inode < b.inode : a.node < b.node;
    });
    std::uint64_t links = 0;
    for (std::size_t at = 0; at < walk.linked.size(); ++at) {
        if (at > 0 && walk.linked[at].inode == walk.linked[at - 1].inode) {
            ++links;
            continue;
        }
        walk.nodes[walk.linked[at].node].bytes += walk.linked[at].bytes;
    }
    for (std::size_t node = walk.nodes.size() - 1; node > 0; --node)
        walk.nodes[walk.nodes[node].parent].bytes += walk.nodes[node].bytes;

    std::printf(
        "%llu bytes in %zu directories, %llu files (%llu further links), %d threads started\n",
        static_cast<unsigned long long>(walk.nodes[0].bytes), walk.nodes.size(),
        static_cast<unsigned long long>(walk.files - links), static_cast<unsigned long long>(links),
        walk.started);
    if (walk.errors) {
        std::fprintf(stderr, "zemrath_floor: %llu entries could not be read\n",
                     static_cast<unsigned long long>(walk.errors));
        return 1;
    }
    return 0;
}
