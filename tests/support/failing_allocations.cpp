// Preloaded into the Linux program (LD_PRELOAD) by the allocation tests: with
// ZEMRATH_FAIL_ALLOCATIONS_AFTER=N in its environment, the first N allocations are made
// and every one after them fails, as when memory runs out for good at that point.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

constexpr long unread = -2;
std::atomic<long> allowed{unread};
std::atomic<long> made{0};

bool refused() {
    long after = allowed.load(std::memory_order_relaxed);
    if (after == unread) {
        // Allocations come before the environment is set up: read it once it is.
        const char* setting = std::getenv("ZEMRATH_FAIL_ALLOCATIONS_AFTER");
        if (setting == nullptr) {
            return false;
        }
        after = std::atol(setting);
        allowed.store(after, std::memory_order_relaxed);
    }
    if (after < 0 || made.fetch_add(1, std::memory_order_relaxed) < after) {
        return false;
    }
    errno = ENOMEM;
    return true;
}

} // namespace

extern "C" {

void* malloc(size_t size) noexcept {
    return refused() ? nullptr : __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    return refused() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept {
    return refused() ? nullptr : __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    return refused() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    return refused() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    if (refused()) {
        return ENOMEM;
    }
    void* made_block = __libc_memalign(alignment, size);
    if (made_block == nullptr) {
        return ENOMEM;
    }
    *block = made_block;
    return 0;
}

} // extern "C"
